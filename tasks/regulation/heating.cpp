// Heaters and the second heater: thermostats on the water temperature (the
// second heater's on its unit's), inside their intervals or in an eco or max
// programme, while the filtration runs.
#include "heating.h"

#include "catalogue.h"
#include "input-parameters.h"
#include "logger.h"
#include "parameters.h"

namespace {

// Input parameter whose average the second heater regulates on; norsup_start puts it into the
// state.
constexpr int NORSUP_TEMPERATURE_SLOT = 10;

} // namespace

void interval_thermostat(const char *thread, int num, const interval_t *itv, double temperature, float setpoint,
                         double band, const interval_texts_t &texts)
{
    Logger_debug(35, "%s(): user programmed some intervals.", thread);
    // The set-point test comes first, so a reached set-point switches off even inside an interval;
    // on_rule and off_rule log only on a real change.
    if (setpoint_reached(num, temperature, setpoint, band))
        off_rule(num, texts.reached);
    else if (check_action_intervals(itv) == 1)
        on_rule(num, texts.on);
    else
        off_rule(num, texts.off);
}

void smart_thermostat(int num, double temperature, float setpoint, double band, bool eco)
{
    // Only the ON text depends on eco; the caller chose the band.
    if (setpoint_reached(num, temperature, setpoint, band))
        off_rule(num, "Heating OFF (Smart).");
    else if (eco)
        on_rule(num, "Heating ON (Smart Eco).");
    else
        on_rule(num, "Heating ON (Smart Max).");
}

namespace {

void heater_visit(const heating_state_t &state, int num)
{
    // The checks run in this order; the first that fails switches the device off with its own text
    // and ends the visit.
    if (Parameters_filter_on() == 0) {
        off_rule(num, "Heating OFF (if filter pump exists > must be on).");
        return;
    }
    if (Parameters_low_level() == 0) {
        off_rule(num, "Heating OFF (low level of water).");
        return;
    }
    float setpoint = Actions_get_setpoint(num);
    float etalon = Actions_get_etalon(num);
    double temperature = 0.0;
    float temperature_min = 0.0f;
    if (Input_parameters_get_average_value(state.temperature_slot, &temperature, nullptr) != 0 ||
        Parameters_get_min_temperature_threshold(&temperature_min) != 0) {
        off_rule(num, "Heating OFF (temperature sensor not available).");
        return;
    }
    if (Parameters_strong_flow() == 0) {
        off_rule(num, "Heating OFF (multi test - flow).");
        return;
    }
    interval_t itv[ACTION_INTERVALS_NUMBER];
    if (read_action_intervals(num, itv)) {
        interval_thermostat(state.name, num, itv, temperature, setpoint, etalon / 2.0,
                            {"Heating OFF (temp reached).", "Heating ON (program).", "Heating OFF (program)."});
        return;
    }
    bool eco = Actions_get_codesequence(num) == PROGRAMME_ECO;
    // Eco takes the whole etalon as band, max half: with setpoint 28 and etalon 2, a stopped
    // heater restarts below 26 in eco, below 27 in max.
    smart_thermostat(num, temperature, setpoint, eco ? etalon : etalon / 2.0, eco);
}

} // namespace

// Must run before the second heater's first heating_cycle; the defaults are the plain heaters'
// type, slot 0 and name.
void norsup_start(heating_state_t &state)
{
    state.type = SECOND_HEATING;
    state.temperature_slot = NORSUP_TEMPERATURE_SLOT;
    state.name = "norsup_thread";
}

void heating_cycle(heating_state_t &state)
{
    refresh_and_reset(state.heaters, state.type);
    // Also true with no filter pump at all; automatic heaters are then stopped silently and none
    // is visited.
    if (all_filter_pumps_are_forced_off() == 1) {
        stop_all_actions(state.heaters.actions, state.heaters.count);
        return;
    }
    visit_automatic(state.heaters, [&state](int num) { heater_visit(state, num); });
}

void heating_shutdown(heating_state_t &state) { stop_automatic_devices(state.type); }
