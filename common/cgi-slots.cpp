#include "cgi-slots.h"

#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "logger.h"
#include "numtext.h"
#include "web-services.h"

#include <jansson.h>

#include <cstdio>

namespace {

constexpr long long MINUTES_PER_DAY = 1440;

} // namespace

int Cgi_slots_read_time(const char *name, int *hours, int *minutes)
{
    std::string text;
    if (Cgi_frame_read_field(name, &text) != 0)
        return -1;
    const char *p = text.c_str();
    int h = 0;
    int m = 0;
    if (Numtext_scan_int(&p, &h) != 0 || *p++ != ':' || Numtext_scan_int(&p, &m) != 0)
        return -1;
    *hours = h;
    *minutes = m;
    return 0;
}

int Cgi_slots_minute_of_day(int hours, int minutes)
{
    return static_cast<int>((static_cast<long long>(hours) * 60 + minutes) % MINUTES_PER_DAY);
}

int Cgi_slots_day_mask(const std::string &text)
{
    int mask = 0;
    for (char c : text)
        if (c >= '1' && c <= '7')
            mask |= 1 << (c - '1');
    return mask;
}

int Cgi_slots_time_field(const char *name, Notification &notification, int *minute)
{
    int hours = 0;
    int minutes = 0;
    if (Cgi_slots_read_time(name, &hours, &minutes) != 0) {
        Cgi_frame_answer_missing_field(name);
        return -1;
    }
    Notification_add(notification, std::string("&") + name + "=", Notification_format("%02d:%02d", hours, minutes));
    *minute = Cgi_slots_minute_of_day(hours, minutes);
    return 0;
}

int Cgi_slots_finish(const char *log_name, int number, int table_result, const Notification &notification)
{
    if (table_result != 0) {
        std::fputs("false", cgiOut);
        return 1;
    }
    json_t *root = json_object();
    Web_service_get_interval_list(root, number);
    Cgi_frame_write_document(root);
    // The answer is complete before the remote server is asked.
    std::fflush(cgiOut);
    Notification_send(notification);
    Logger_debug(50, "%s: end.", log_name);
    return 0;
}
