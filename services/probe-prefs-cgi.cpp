// Changes one sensor: offset, status, normal range, alarm thresholds, second
// and third raw values, name; can also feed it a raw value. Then tells the
// remote server what it applied.
#include "catalogue.h"
#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "logger.h"
#include "notification.h"
#include "sensor.h"

#include <cstdio>
#include <string>

namespace {

const char LOG_NAME[] = "updateSensor.php";
const char ERROR_HEAD[] = "updateSensor.php: ";

// A number field: applied through `set`, and into the notification with six
// decimals, when it holds a number.
void float_field(Notification &notification, int number, const char *name, void (*set)(int, float))
{
    float value = 0;
    if (Cgi_frame_read_float(name, &value) != 0)
        return;
    set(number, value);
    Notification_add(notification, std::string("&") + name + "=", Notification_format("%f", value));
}

int answer()
{
    int number = 0;
    if (Cgi_frame_read_number("number", "nmSensor", &number) != 0) {
        Cgi_frame_answer_missing_number(ERROR_HEAD, "number", "nmSensor");
        return 1;
    }
    if (number < 1 || number > SENSORS_COUNT) {
        Logger_error("Invalid sensor number '%d'.", number);
        std::fputs("Invalid sensor number.\n", cgiOut);
        return 1;
    }
    if (Sensors_get_status(number) == SENSOR_ABSENT) {
        std::fputs("No sensor present for this number.\n", cgiOut);
        return 1;
    }

    Notification notification = Notification_begin(LOG_NAME);
    Notification_add(notification, "number=", std::to_string(number));
    float_field(notification, number, "setsens", Sensors_set_offset);
    int status = 0;
    if (Cgi_frame_read_int("status", &status) == 0) {
        Sensors_set_status(number, status);
        Notification_add(notification, "&status=", std::to_string(status));
    }
    // The form's "alarmMin" and "alarmMax" are the normal range, its "min"
    // and "max" the alarm thresholds.
    float_field(notification, number, "alarmMin", Sensors_set_normal_min);
    float_field(notification, number, "alarmMax", Sensors_set_normal_max);
    float_field(notification, number, "min", Sensors_set_alarm_min);
    float_field(notification, number, "max", Sensors_set_alarm_max);
    float_field(notification, number, "live2", [](int num, float value) { Sensors_set_raw_value_2(num, value); });
    float_field(notification, number, "live3", [](int num, float value) { Sensors_set_raw_value_3(num, value); });
    float raw = 0;
    if (Cgi_frame_read_float("rawValue", &raw) == 0)
        Sensors_set_raw_value(number, raw);
    std::string name;
    if (Cgi_frame_read_field("nameSens", &name) == 0) {
        Sensors_set_name(number, name.c_str());
        Notification_add(notification, "&nameSens=", name);
    }
    Notification_add_key(notification);

    std::fputs(Notification_send(notification) == 0 ? "true" : "false", cgiOut);
    Logger_debug(50, "%s: end.", LOG_NAME);
    return 0;
}

} // namespace

int cgiMain() { return Cgi_frame_run(LOG_NAME, answer); }
