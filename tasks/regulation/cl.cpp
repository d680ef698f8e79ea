// Chlorine pumps: timed injections from the chlorine error.
#include "cl.h"

#include "dosing.h"

#include "catalogue.h"
#include "user.h"

#include <optional>

namespace {

// The texts are those that peers and stored logs know, byte for byte: their
// spelling, case and spacing stay as they are, the odd ones on purpose.
const dosing_family_t CHLORINE_FAMILY = {
    .thread = "cl_thread",
    .type = CHLORINE_PUMP,
    .exclusive = false,
    .debug_lines = false,
    .all_devices = "Chlorine pump OFF (all devices).",
    .flow = "Chlorine pump OFF (flow).",
    .wait = "chlorine pump OFF (wait 5 s).",
    .other_running = nullptr,
    .program_on = "Chlorine pump ON  (program).",
    .program_off = "Chlorine pump OFF (program).",
    .probe_sensor = "Chlorine pump OFF (Chlorine sensor).",
    .ph_sensor = "Chlorine pump OFF (pH sensor).",
    .ph_too_high = "Chlorine pump OFF(pH too high).",
    .ph_too_low = nullptr,
    .temperature_sensor = "Chlorine pump OFF (temperature sensor).",
    .too_cold = "Chlorine pump OFF (too cold).",
    .setpoint_reached = nullptr,
    .correct = "Chlorine pump OFF (Smart).",
    .smart_off = "Chlorine pump OFF (Smart).",
    .ran_today = nullptr,
    .daily_max = "Chlorine pump OFF (Daily max reached).",
    .smart_on = "Chlorine pump ON (Smart).",
    .shutdown = "Redox pump OFF (shutdown).", // a chlorine pump that says "Redox": kept on purpose
};

// Outside its intervals a pump with intervals is dosed in the same cycle like
// a pump without; the pause follows the installation type.
void cl_visit(const dosing_visit_t &v)
{
    const dosing_family_t &f = v.family;
    if (held_off_by_frost_or_flow(v) || waits_for_flow(v) || interval_step(v) == interval_verdict::inside)
        return;

    double cl = 0.0;
    if (!average(SLOT_CHLORINE, cl)) {
        timed_off(v, f.probe_sensor);
        return;
    }
    std::optional<water_t> water = water_fit_for_dosing(f, [&v](const char *message) { timed_off(v, message); });
    if (!water)
        return;

    float setpoint = Actions_get_setpoint(v.num);
    float volume = User_get_volume();
    int user_type = User_get_type();
    float power = Actions_get_power(v.num);
    float tolerance = Actions_get_etalon(v.num);
    if (Actions_get_codesequence(v.num) == PROGRAMME_MAX)
        tolerance /= 2;
    const bool running = Actions_get_status(v.num) == STATUS_ON;
    if (running ? cl >= setpoint : cl >= setpoint - tolerance / 2) {
        timed_off(v, f.correct);
        return;
    }
    if (injecting(v, running) || pausing(v, is_spa(user_type) ? 1500 : 2800))
        return;
    if (Actions_is_max_daily_runtime_reached(v.num) == 1) {
        timed_off(v, f.daily_max);
        return;
    }
    double error = setpoint - cl;
    if (error <= 0.0) { // nothing to add
        timed_off(v, f.smart_off);
        return;
    }
    if (!sound_factors(power, volume, water->temperature_min)) {
        refuse_injection(v);
        return;
    }
    double seconds = error * (300.0 / power) * volume * (water->temperature / water->temperature_min);
    if (is_spa(user_type))
        seconds *= 3.0;
    std::optional<int> duration = whole_seconds(seconds);
    if (!duration) {
        refuse_injection(v);
        return;
    }
    Logger_debug(35, "%s(): correction needed for %d'.", f.thread, *duration);
    inject(v, *duration);
}

} // namespace

void cl_cycle(dosing_state_t &state) { dosing_cycle(state, CHLORINE_FAMILY, cl_visit); }
void cl_shutdown(dosing_state_t &) { switch_off_on_shutdown(CHLORINE_PUMP, CHLORINE_FAMILY.shutdown); }
