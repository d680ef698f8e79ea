#include "cgi-slots.h"

#include "cgi-frame.h"
#include "numtext.h"
#include "web-services.h"

#include <jansson.h>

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

void Cgi_slots_write_intervals(int number)
{
    json_t *root = json_object();
    Web_service_get_interval_list(root, number);
    Cgi_frame_write_document(root);
}
