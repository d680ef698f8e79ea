// Lighting and cleaning robots on inside their intervals, LED lighting
// outside them.
#include "lighting.h"

#include "catalogue.h"
#include "logger.h"

namespace {

// True when the device's own intervals hold the current local minute.
bool inside_intervals(int num)
{
    interval_t itv[ACTION_INTERVALS_NUMBER];
    read_action_intervals(num, itv);
    return check_action_intervals(itv) == 1;
}

// On inside the intervals, off outside (or without any).
void follow_intervals(device_list_t &list, int type, const char *on, const char *off)
{
    refresh_and_reset(list, type);
    visit_automatic(list, [on, off](int num) {
        if (inside_intervals(num))
            on_rule(num, on);
        else
            off_rule(num, off);
    });
}

} // namespace

void lighting_cycle(device_list_t &lights)
{
    follow_intervals(lights, LIGHTING, "Lighting ON (program).", "Lighting OFF (program).");
}

void lighting_shutdown(device_list_t &) { switch_off_on_shutdown(LIGHTING, "Lighting OFF (shutdown)."); }

void robot_cycle(device_list_t &robots)
{
    follow_intervals(robots, ROBOT, "Robot ON (program).", "Robot OFF (program).");
}

void robot_shutdown(device_list_t &) { switch_off_on_shutdown(ROBOT, "Robot OFF (shutdown)."); }

void led_cycle(device_list_t &leds)
{
    refresh_and_reset(leds, LED_LIGHTING);
    visit_automatic(leds, [](int num) {
        if (!inside_intervals(num)) {
            on_rule(num, "Lighting ON (interval program).");
            return;
        }
        // Status 2 (on, its colour programme sent) goes off as well: left
        // alone it would stay lit for ever. relay-daemon sends the programme
        // again at the next switch-on.
        int status = Actions_get_status(num);
        if (status == STATUS_ON || status == STATUS_SEQUENCE_SENT) {
            Actions_set_status(num, STATUS_OFF);
            Logger_message("Lighting OFF (interval program).");
        }
    });
}

void led_shutdown(device_list_t &) { stop_automatic_devices(LED_LIGHTING); }
