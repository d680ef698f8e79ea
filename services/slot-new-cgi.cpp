// Adds a weekly time interval to a device; answers with the device's
// interval list, then tells the remote server.
#include "action.h"
#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "cgi-slots.h"
#include "logger.h"
#include "notification.h"

#include <cstdio>
#include <string>

namespace {

const char LOG_NAME[] = "plageAdd.php";
const char ERROR_HEAD[] = "plageAdd.php: ";

int answer()
{
    int number = 0;
    if (Cgi_frame_read_present_device(ERROR_HEAD, &number) != 0)
        return 1;
    Notification notification = Notification_begin(LOG_NAME);
    Notification_add(notification, "number=", std::to_string(number));

    int start_hours = 0;
    int start_minutes = 0;
    if (Cgi_slots_read_time("start", &start_hours, &start_minutes) != 0) {
        Cgi_frame_answer_missing_field("start");
        return 1;
    }
    Notification_add(notification, "&start=", Notification_format("%02d:%02d", start_hours, start_minutes));
    int end_hours = 0;
    int end_minutes = 0;
    if (Cgi_slots_read_time("end", &end_hours, &end_minutes) != 0) {
        Cgi_frame_answer_missing_field("end");
        return 1;
    }
    Notification_add(notification, "&end=", Notification_format("%02d:%02d", end_hours, end_minutes));
    std::string days;
    if (Cgi_frame_read_field("days", &days) != 0) {
        Cgi_frame_answer_missing_field("days");
        return 1;
    }
    Notification_add(notification, "&days=", days);
    Notification_add_key(notification);

    interval_t interval{Cgi_slots_minute_of_day(start_hours, start_minutes),
                        Cgi_slots_minute_of_day(end_hours, end_minutes), Cgi_slots_day_mask(days)};
    if (Actions_add_interval(number, interval) != 0) {
        std::fputs("false", cgiOut);
        return 1;
    }
    Cgi_slots_write_intervals(number);
    std::fflush(cgiOut);
    Notification_send(notification);
    Logger_debug(50, "%s: end.", LOG_NAME);
    return 0;
}

} // namespace

int cgiMain() { return Cgi_frame_run(LOG_NAME, answer); }
