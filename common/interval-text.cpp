/*
 * Parses "hours:minutes" texts and weekday digit lists, and turns an hour and minute into a minute
 * of the day, wrapped either as a whole or field by field.
 */
#include "interval-text.h"

#include "action.h"
#include "numtext.h"

int Interval_text_time(const char *text, int *hours, int *minutes)
{
    int h = 0;
    int m = 0;
    if (Numtext_scan_int(&text, &h) != 0 || *text++ != ':' || Numtext_scan_int(&text, &m) != 0)
        return -1;
    *hours = h;
    *minutes = m;
    return 0;
}

int Interval_text_web_minute(int hours, int minutes)
{
    return static_cast<int>((static_cast<long long>(hours) * 60 + minutes) % MINUTES_PER_DAY);
}

int Interval_text_answer_minute(int hours, int minutes) { return (hours % 24) * 60 + minutes % 60; }

int Interval_text_days(std::string_view text)
{
    int mask = 0;
    // Each digit 1 to 7 sets bit digit-1, and other characters are skipped: "135" gives 1|4|16 =
    // 21.
    for (char c : text)
        if (c >= '1' && c <= '7')
            mask |= 1 << (c - '1');
    return mask;
}
