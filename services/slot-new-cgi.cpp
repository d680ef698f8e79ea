// Adds a weekly time interval to a device; answers with the device's
// interval list, then tells the remote server.
#include "action.h"
#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "cgi-slots.h"
#include "interval-text.h"
#include "notification.h"

#include <string>

namespace {

const char LOG_NAME[] = "plageAdd.php";

int answer()
{
    int number = 0;
    if (Cgi_frame_read_present_device("plageAdd.php: ", &number) != 0)
        return 1;
    Notification notification = Notification_begin(LOG_NAME);
    Notification_add(notification, "number=", std::to_string(number));
    // Zeroed first; start and stop both come from the request, and unlike a deletion the days
    // field is required.
    interval_t interval{};
    // A bad start ends the request before the end field is read.
    if (Cgi_slots_time_field("start", notification, &interval.start) != 0 ||
        Cgi_slots_time_field("end", notification, &interval.stop) != 0)
        return 1;
    std::string days;
    // A missing days field ends the request before the key is added or the actions are touched.
    if (Cgi_frame_read_field("days", &days) != 0) {
        Cgi_frame_answer_missing_field("days");
        return 1;
    }
    Notification_add(notification, "&days=", days);
    Notification_add_key(notification);
    // The days text is converted only after it has gone into the notification exactly as received.
    interval.days = Interval_text_days(days);
    return Cgi_slots_finish(LOG_NAME, number, Actions_add_interval(number, interval), notification);
}

} // namespace

int cgiMain() { return Cgi_frame_run(LOG_NAME, answer); }
