// Takes days out of a device's weekly time intervals that start at a given
// time; answers with the device's interval list, then tells the remote
// server.
#include "action.h"
#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "cgi-slots.h"
#include "interval-text.h"
#include "notification.h"

#include <string>

namespace {

const char LOG_NAME[] = "plageDel.php";
constexpr int EVERY_DAY = 0x7f;

int answer()
{
    int number = 0;
    if (Cgi_frame_read_present_device("plageDel.php: ", &number) != 0)
        return 1;
    Notification notification = Notification_begin(LOG_NAME);
    Notification_add(notification, "number=", std::to_string(number));
    // The stop plays no part in a deletion.
    interval_t interval{0, 0, EVERY_DAY};
    if (Cgi_slots_time_field("start", notification, &interval.start) != 0)
        return 1;
    std::string days;
    if (Cgi_frame_read_field("days", &days) == 0) {
        Notification_add(notification, "&days=", days);
        interval.days = Interval_text_days(days);
    }
    Notification_add_key(notification);
    return Cgi_slots_finish(LOG_NAME, number, Actions_del_interval(number, interval), notification);
}

} // namespace

int cgiMain() { return Cgi_frame_run(LOG_NAME, answer); }
