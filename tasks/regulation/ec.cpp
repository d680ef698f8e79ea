// Electrolysers: a hysteresis on the redox potential.
#include "ec.h"

#include "dosing.h"

#include "catalogue.h"
#include "parameters.h"

namespace {

// The electrolysers have no timers: only their texts are those of a dosing
// family. The texts are those that peers and stored logs know, byte for
// byte, the odd ones on purpose.
const dosing_family_t ELECTROLYSIS_FAMILY = {
    .thread = "ec_thread",
    .type = ELECTROLYSIS,
    .exclusive = false,
    .debug_lines = false,
    .all_devices = "Electrolyse OFF (all devices).",
    .flow = "Electrolyse OFF (flow).",
    .wait = nullptr,
    .other_running = nullptr,
    .program_on = "Electrolyse ON  (program).",
    .program_off = "Electrolyse pump OFF (program).", // "pump": kept on purpose
    .probe_sensor = "Electrolyse OFF (ORP sensor).",
    .ph_sensor = "Electrolyse OFF (pH sensor).",
    .ph_too_high = "Electrolyse OFF (pH too high).",
    .ph_too_low = nullptr,
    .temperature_sensor = "Electrolyse OFF (temperature sensor).",
    .too_cold = "Electrolyse OFF (too cold).",
    .setpoint_reached = nullptr,
    .correct = nullptr,
    .smart_off = "Electrolyse OFF (Smart).",
    .ran_today = nullptr,
    .daily_max = nullptr,
    .smart_on = "Electrolyse ON (Smart).",
    .shutdown = "Electrolyse OFF (shutdown).",
};

// A plain hysteresis on the redox potential: on below set-point - band, off
// at set-point + band. Its intervals switch it first; the redox rule of the
// same visit has the last word.
void ec_visit(int num)
{
    const dosing_family_t &f = ELECTROLYSIS_FAMILY;
    auto off = [num](const char *message) { off_rule(num, message); };
    if (_Automatic_devices_must_stop != 0) {
        off(f.all_devices);
        return;
    }
    if (Parameters_strong_flow() == 0) {
        off(f.flow);
        return;
    }
    interval_t itv[ACTION_INTERVALS_NUMBER];
    if (read_action_intervals(num, itv)) {
        Logger_debug(35, "%s(): user programmed some intervals.", f.thread);
        if (check_action_intervals(itv) == 1)
            on_rule(num, f.program_on);
        else
            off(f.program_off);
    }
    double orp = 0.0;
    if (!average(SLOT_ORP, orp)) {
        off(f.probe_sensor);
        return;
    }
    if (!water_fit_for_dosing(f, off))
        return;
    float setpoint = Actions_get_setpoint(num);
    float tolerance = Actions_get_etalon(num);
    if (Actions_get_codesequence(num) == PROGRAMME_MAX)
        tolerance /= 2;
    if (Actions_get_status(num) == STATUS_ON) {
        if (orp >= setpoint + tolerance)
            off(f.smart_off);
    } else if (orp < setpoint - tolerance) {
        on_rule(num, f.smart_on);
    }
}

} // namespace

void ec_cycle(ec_state_t &state)
{
    refresh_and_reset(state.actions, ELECTROLYSIS);
    visit_automatic(state.actions, ec_visit);
}

void ec_shutdown(ec_state_t &) { switch_off_on_shutdown(ELECTROLYSIS, ELECTROLYSIS_FAMILY.shutdown); }
