// Filter pumps: on inside their own intervals or inside intervals computed
// from the basin volume, the pump's flow and the water temperature; the
// frost stop of the dosing devices.
#include "filter.h"

#include "catalogue.h"
#include "input-parameters.h"
#include "logger.h"
#include "parameters.h"
#include "user.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

namespace {

constexpr int WATER_TEMPERATURE_SLOT = 0;
constexpr int ALL_WEEK = 0x7f;
// Water colder than this (compared as doubles) stops the dosing devices.
constexpr double FROST_BELOW = 3.9;
// A computed filtration interval lasts at most a whole day less a minute, so
// that its start and stop never meet.
constexpr int LONGEST_FILTRATION = MINUTES_PER_DAY - 1;

// The smart max rule's temperature: the last one read for a pump without own
// intervals; while none was read, the current water temperature average.
std::optional<double> smart_max_temperature(const filter_state_t &state)
{
    if (state.temperature)
        return state.temperature;
    double now = 0.0;
    if (Input_parameters_get_average_value(WATER_TEMPERATURE_SLOT, &now, nullptr) == 0)
        return now;
    return std::nullopt;
}

// True at the first heater that needs heat: below its set-point while it
// runs, below its set-point less its band otherwise.
bool a_heater_needs_heat(double temperature)
{
    device_list_t heaters;
    heaters.refresh(HEATING);
    for (int i = 0; i < heaters.count; ++i) {
        int num = heaters.actions[i];
        float setpoint = Actions_get_setpoint(num);
        float etalon = Actions_get_etalon(num);
        if (temperature <= thermostat_point(num, setpoint, etalon))
            return true;
    }
    return false;
}

// One automatic pump; true when it is inside its intervals, which ends the
// visit of the pumps for this cycle.
bool filter_pump_visit(filter_state_t &state, int num)
{
    interval_t itv[ACTION_INTERVALS_NUMBER];
    if (!read_action_intervals(num, itv)) {
        double temperature = 0.0;
        float temperature_min = 0.0f;
        bool temperature_read = Input_parameters_get_average_value(WATER_TEMPERATURE_SLOT, &temperature, nullptr) == 0;
        if (temperature_read)
            state.temperature = temperature;
        if (!temperature_read || Parameters_get_min_temperature_threshold(&temperature_min) != 0) {
            off_rule(num, "Filter pump OFF (temperature sensor).");
            return false;
        }
        if (Parameters_low_level() == 0) {
            off_rule(num, "Filter pump stop(low sensor/ no water).");
            return false;
        }
        if (temperature < FROST_BELOW) {
            // The pump keeps its status: a running one goes on circulating.
            if (_Automatic_devices_must_stop.exchange(1) == 0)
                Logger_message("Stopping all devices (too cold).");
            return false;
        }
        _Automatic_devices_must_stop = 0;
        filter_computed_intervals(Actions_get_codesequence(num), User_get_volume(), Actions_get_power(num),
                                  temperature, itv);
    }
    if (check_action_intervals(itv) == 1) {
        on_rule(num, "Filter pump ON.");
        return true;
    }
    if (Parameters_smart_max() == 1) {
        // A heater in smart max mode keeps a pump as it is outside its
        // intervals: relay-daemon switches the first pump on for such a
        // heater, and an OFF here would make the relay flap.
        std::optional<double> temperature = smart_max_temperature(state);
        if (temperature && a_heater_needs_heat(*temperature))
            on_rule(num, "Filter pump ON (heater smart max).");
    } else {
        off_rule(num, "Filter pump OFF (program).");
    }
    return false;
}

} // namespace

bool filter_computed_intervals(int sequence, float volume, float power, double temperature,
                               interval_t (&itv)[ACTION_INTERVALS_NUMBER])
{
    std::fill(std::begin(itv), std::end(itv), interval_t{0, 0, 0});
    if (sequence == PROGRAMME_WINTER) {
        for (int i = 0; i < 4; ++i) {
            Logger_debug(35, "%s(): programming four intervals of 30'.", "filter_thread");
            itv[i] = {i * 360, i * 360 + 30, ALL_WEEK};
        }
        return true;
    }
    double duration = std::round(static_cast<double>(volume / power) * (temperature / 14.0) * 60.0 / 2.0);
    if (!(power > 0.0f) || !std::isfinite(duration)) {
        Logger_debug(35, "%s(): no filtration interval for a volume of %.1f and a flow of %.1f.", "filter_thread",
                     volume, power);
        return false;
    }
    int d = static_cast<int>(std::clamp(duration, 0.0, static_cast<double>(LONGEST_FILTRATION)));
    Logger_debug(35, "%s(): computing two intervals of %d' each.", "filter_thread", d);
    // Day: before and after the midday pause; otherwise around the night.
    int first_stop = sequence == PROGRAMME_DAY ? 720 : 1380;
    int second_start = sequence == PROGRAMME_DAY ? 840 : 240;
    itv[0] = {day_minute(first_stop - d), first_stop, ALL_WEEK};
    itv[1] = {second_start, day_minute(second_start + d), ALL_WEEK};
    return true;
}

void filter_start(filter_state_t &state)
{
    state.pumps.refresh(FILTER_PUMP);
    stop_all_actions(state.pumps.actions, state.pumps.count);
}

void filter_cycle(filter_state_t &state)
{
    state.pumps.refresh(FILTER_PUMP); // no reset: the pumps were switched off at start
    for (int i = 0; i < state.pumps.count; ++i)
        if (action_is_on_automatic_mode(state.pumps.actions, i) == 1 &&
            filter_pump_visit(state, state.pumps.actions[i]))
            break;
}

void filter_shutdown(filter_state_t &) { switch_off_on_shutdown(FILTER_PUMP, "filter pump OFF (shutdown)."); }
