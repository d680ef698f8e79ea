// Takes days out of a device's weekly time intervals that start at a given
// time; answers with the device's interval list, then tells the remote
// server.
#include "action.h"
#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "cgi-slots.h"
#include "logger.h"
#include "notification.h"

#include <cstdio>
#include <string>

namespace {

const char LOG_NAME[] = "plageDel.php";
const char ERROR_HEAD[] = "plageDel.php: ";
constexpr int EVERY_DAY = 0x7f;

int answer()
{
    int number = 0;
    if (Cgi_frame_read_present_device(ERROR_HEAD, &number) != 0)
        return 1;
    Notification notification = Notification_begin(LOG_NAME);
    Notification_add(notification, "number=", std::to_string(number));

    int hours = 0;
    int minutes = 0;
    if (Cgi_slots_read_time("start", &hours, &minutes) != 0) {
        Cgi_frame_answer_missing_field("start");
        return 1;
    }
    Notification_add(notification, "&start=", Notification_format("%02d:%02d", hours, minutes));
    interval_t interval{Cgi_slots_minute_of_day(hours, minutes), 0, EVERY_DAY};
    std::string days;
    if (Cgi_frame_read_field("days", &days) == 0) {
        Notification_add(notification, "&days=", days);
        interval.days = Cgi_slots_day_mask(days);
    }
    Notification_add_key(notification);

    if (Actions_del_interval(number, interval) != 0) {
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
