// Hammam steam generators and sauna heaters: thermostats on their cabin's
// temperature, off while the door is open.
#include "hammam.h"

#include "heating.h"

#include "catalogue.h"
#include "input-parameters.h"
#include "parameters.h"

#include <optional>

namespace {

constexpr int SECOND_TEMPERATURE_SLOT = 8;
constexpr int HAMMAM_TEMPERATURE_SLOT = 9;
constexpr const char *DOOR_OPEN = "Switch_Off/door open (security).";

// The temperature average of `slot`; when there is none the device is
// switched off with `message` and the result is empty.
std::optional<double> cabin_temperature(int num, int slot, const char *message)
{
    double temperature = 0.0;
    if (Input_parameters_get_average_value(slot, &temperature, nullptr) == 0)
        return temperature;
    off_rule(num, message);
    return std::nullopt;
}

// True when the door contact reports the door open; the device is then
// switched off.
bool door_open(int num)
{
    if (Parameters_switch_closed() != 0)
        return false;
    off_rule(num, DOOR_OPEN);
    return true;
}

// The texts are kept byte for byte as peers and stored logs know them: the
// two spaces of the interval OFF texts, and the sauna's "spa", on purpose.
void hammam_visit(int num)
{
    float setpoint = Actions_get_setpoint(num);
    float etalon = Actions_get_etalon(num);
    std::optional<double> temperature =
        cabin_temperature(num, HAMMAM_TEMPERATURE_SLOT, "Heating OFF (temperature sensor).");
    if (!temperature || door_open(num))
        return;
    interval_t itv[ACTION_INTERVALS_NUMBER];
    if (read_action_intervals(num, itv))
        interval_thermostat("hammam_thread", num, itv, *temperature, setpoint, etalon / 2.0,
                            {"Heating OFF (temp reached).", "Heating hammam ON (program).",
                             "Heating hammam  OFF (program)."});
    else
        smart_thermostat(num, *temperature, setpoint, etalon, Actions_get_codesequence(num) == PROGRAMME_ECO);
}

void sauna_visit(int num)
{
    const char *no_temperature = "Heating spa OFF (temperature sensor).";
    std::optional<double> temperature = cabin_temperature(num, SECOND_TEMPERATURE_SLOT, no_temperature);
    if (!temperature)
        return;
    float setpoint = Actions_get_setpoint(num);
    float etalon = Actions_get_etalon(num);
    if (door_open(num))
        return;
    interval_t itv[ACTION_INTERVALS_NUMBER];
    if (read_action_intervals(num, itv)) {
        interval_thermostat("sauna_thread", num, itv, *temperature, setpoint, etalon,
                            {"Heating OFF (Smart).", "Heating spa ON (program).", "Heating spa  OFF (program)."});
        return;
    }
    // The thermostat looks at the temperature, the door and the set-point once more.
    temperature = cabin_temperature(num, SECOND_TEMPERATURE_SLOT, no_temperature);
    if (!temperature || door_open(num))
        return;
    setpoint = Actions_get_setpoint(num);
    smart_thermostat(num, *temperature, setpoint, etalon, Actions_get_codesequence(num) == PROGRAMME_ECO);
}

} // namespace

void hammam_cycle(device_list_t &generators)
{
    refresh_and_reset(generators, HAMMAM);
    visit_automatic(generators, hammam_visit);
}

void hammam_shutdown(device_list_t &) { stop_automatic_devices(HAMMAM); }

void sauna_cycle(device_list_t &saunas)
{
    refresh_and_reset(saunas, SAUNA);
    visit_automatic(saunas, sauna_visit);
}

void sauna_shutdown(device_list_t &) { stop_automatic_devices(SAUNA); }
