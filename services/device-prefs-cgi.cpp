// Changes one device: its mode, settings, programme, relay polarity and
// name, field by field; then tells the remote server what it applied.
#include "action.h"
#include "catalogue.h"
#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "logger.h"
#include "notification.h"
#include "numtext.h"

#include <cstdio>
#include <string>

namespace {

const char LOG_NAME[] = "updateDevice.php";

int read_number(const std::string &text, int *value) { return Numtext_to_int(text.c_str(), value); }
int read_number(const std::string &text, float *value) { return Numtext_to_float(text.c_str(), value); }

// Gives device `number` the number in `text` through `set`; false when the
// text holds no number.
template <typename Value> bool apply_number(int number, const std::string &text, void (*set)(int, Value))
{
    Value value{};
    if (read_number(text, &value) != 0)
        return false;
    set(number, value);
    return true;
}

// A number field applied whatever the device's type; its text goes into the
// notification also when it is no number.
template <typename Value> void any_device_field(Notification &notification, int number, const char *name, void (*set)(int, Value))
{
    std::string text;
    if (Cgi_frame_read_field(name, &text) != 0)
        return;
    apply_number(number, text, set);
    Notification_add(notification, std::string("&") + name + "=", text);
}

// A number field that only some device types take: for another type the
// notification gets the name with an empty value; for such a type, the text
// when it is a number, else nothing.
template <typename Value>
void offered_field(Notification &notification, int number, const char *name, int (*offered)(int),
                   void (*set)(int, Value))
{
    std::string text;
    if (Cgi_frame_read_field(name, &text) != 0)
        return;
    std::string head = std::string("&") + name + "=";
    if (!offered(number))
        Notification_add_text(notification, head);
    else if (apply_number(number, text, set))
        Notification_add(notification, head, text);
}

// The mode index: 0 on, 1 off, 2 automatic (only for devices that offer it).
// 0 when applied; otherwise the refusal is answered and the result is 1.
int apply_mode(int number, int index)
{
    switch (index) {
    case 0:
        Actions_set_mode(number, MODE_ON);
        Actions_set_status(number, STATUS_ON);
        return 0;
    case 1:
        Actions_set_mode(number, MODE_OFF);
        Actions_set_status(number, STATUS_OFF);
        return 0;
    case 2:
        if (Actions_get_modes_list(number) != MODES_ON_OFF_AUTO) {
            std::fputs("Automatic mode forbidden for this device.\n", cgiOut);
            return 1;
        }
        Actions_set_mode(number, MODE_AUTO);
        return 0;
    default:
        Logger_error("Invalid mode '%d'", index);
        std::fprintf(cgiOut, "Invalid value for %s '%d'.\n", "index", index);
        return 1;
    }
}

int answer()
{
    if (Actions_access() != 0) {
        Logger_error("Actions access error.");
        std::fputs("Internal error while accessing actions database.\n", cgiOut);
        return 1;
    }
    int number = 0;
    if (Cgi_frame_read_present_device("", &number) != 0)
        return 1;

    Notification notification = Notification_begin(LOG_NAME);
    Notification_add(notification, "number=", std::to_string(number));
    int index = 0;
    if (Cgi_frame_read_int("index", &index) == 0) {
        if (apply_mode(number, index) != 0)
            return 1;
        Notification_add(notification, "&index=", std::to_string(index));
    }
    any_device_field(notification, number, "val", Actions_set_power);
    offered_field(notification, number, "con", Actions_has_setpoint, Actions_set_setpoint);
    std::string text;
    if (Cgi_frame_read_field("seq", &text) == 0) {
        Actions_set_sequence_label(number, text.c_str());
        Notification_add(notification, "&seq=", text);
    }
    any_device_field(notification, number, "codeSeq", Actions_set_codesequence);
    offered_field(notification, number, "vit", Actions_has_speed, Actions_set_speed);
    offered_field(notification, number, "bid", Actions_has_level, Actions_set_level);
    offered_field(notification, number, "etalon", Actions_has_etalon, Actions_set_etalon);
    offered_field(notification, number, "sensor", Actions_has_sensor, Actions_set_sensor);
    int polarity = 0;
    if (Cgi_frame_read_int("normal", &polarity) == 0) {
        Actions_set_relay_type(number, polarity == 0 ? 0 : 1);
        Notification_add(notification, "&normal=", std::to_string(polarity));
    }
    if (Cgi_frame_read_field("name", &text) == 0) {
        Actions_set_name(number, text.c_str());
        Notification_add(notification, "&name=", text);
    }
    Notification_add_key(notification);

    Logger_debug(60, "%s: calling %s", LOG_NAME, notification.query.c_str());
    std::fputs(Notification_send(notification) == 0 ? "true\n" : "false\n", cgiOut);
    Logger_debug(50, "%s: end.", LOG_NAME);
    return 0;
}

} // namespace

int cgiMain() { return Cgi_frame_run(LOG_NAME, answer); }
