// Redox pumps and UV/OXY treatment: timed injections from the redox error.
#include "orp.h"

#include "dosing.h"

#include "catalogue.h"
#include "parameters.h"
#include "user.h"

#include <optional>

namespace {

// The texts are those that peers and stored logs know, byte for byte: their
// spelling, case and spacing stay as they are, the odd ones on purpose.
const dosing_family_t REDOX_FAMILY = {
    .thread = "orp_thread",
    .type = REDOX_PUMP,
    .exclusive = true,
    .debug_lines = true,
    .all_devices = "Redox pump OFF (all devices).",
    .flow = "Redox pump OFF (flow).",
    .wait = "Redox pump OFF (wait 5 s).",
    .other_running = "Redox pump OFF (PH- is running).",
    .program_on = "Redox pump ON  (program).",
    .program_off = "Redox pump OFF (program).",
    .probe_sensor = "Redox pump OFF (ORP sensor).",
    .ph_sensor = "Redox pump OFF (pH sensor).",
    .ph_too_high = "Redox OFF (pH too high).",
    .ph_too_low = nullptr,
    .temperature_sensor = "Redox pump OFF (temperature sensor).",
    .too_cold = "Redox pump OFF (too cold).",
    .setpoint_reached = nullptr,
    .correct = "Redox pump OFF (Smart).",
    .smart_off = "Redox pump OFF (Smart).",
    .ran_today = nullptr,
    .daily_max = "Redox pump OFF (Daily max reached).",
    .smart_on = "Redox pump ON (Smart).",
    .shutdown = "Redox pump OFF (shutdown).",
};

const dosing_family_t UV_OXY_FAMILY = {
    .thread = "oxy_uv_thread",
    .type = UV_OXY,
    .exclusive = true,
    .debug_lines = true,
    .all_devices = "OXY pump OFF (all devices).",
    .flow = "OXY pump OFF (flow).",
    .wait = "OXY pump OFF (wait 5 s).",
    .other_running = "OXY pump OFF (PH- is running).",
    .program_on = "OXY pump ON  (program).",
    .program_off = "OXY pump OFF (program).",
    .probe_sensor = "OXY pump OFF (ORP sensor).",
    .ph_sensor = "OXY pump OFF (pH sensor).",
    .ph_too_high = "OXY OFF (pH too high).",
    .ph_too_low = "OXY OFF (pH too low).",
    .temperature_sensor = "OXY pump OFF (temperature sensor).",
    .too_cold = "OXY pump OFF (too cold).",
    .setpoint_reached = nullptr,
    .correct = "OXY pump OFF (Smart).",
    .smart_off = "OXY pump OFF (Smart).",
    .ran_today = nullptr,
    .daily_max = nullptr,
    .smart_on = "OXY pump ON (Smart).",
    .shutdown = "OXY pump OFF (shutdown).",
};

// The redox pump doses while the redox potential is below its set-point; the
// UV/OXY treatment while it is above its set-point or below the lower alarm
// threshold.
void orp_visit(const dosing_visit_t &v)
{
    const dosing_family_t &f = v.family;
    const bool uv = f.type == UV_OXY;
    if (held_off_by_frost_or_flow(v))
        return;
    const bool acid_running = one_is_on(PH_MINUS_PUMP);
    if (acid_running) {
        timed_off(v, f.other_running);
        v.state.filter_status = 0;
    }
    // The flow wait that follows holds the device off while the acid runs;
    // should the water stop flowing between its two looks, the acid still
    // keeps it off.
    if (waits_for_flow(v) || acid_running || interval_step(v) != interval_verdict::none)
        return;

    double orp = 0.0;
    float min_orp = 0.0f, max_orp = 0.0f;
    if (!average(SLOT_ORP, orp) || Parameters_get_min_orp_threshold(&min_orp) != 0 ||
        Parameters_get_max_orp_threshold(&max_orp) != 0) {
        if (uv)
            Logger_debug(35, "%s(): no ORP / pHmin / pHmax.", f.thread);
        else
            Logger_debug(35, "%s(): no orp value.", f.thread);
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
    const bool running = Actions_get_status(v.num) == STATUS_ON;
    bool correct;
    if (uv)
        correct = running ? (min_orp <= orp && orp <= setpoint) || orp > max_orp
                          : min_orp <= orp && orp <= setpoint - tolerance;
    else
        correct = running ? orp >= setpoint : orp >= setpoint - tolerance / 2;
    if (correct) {
        Logger_debug(35, "%s(): ORP value is correct.", f.thread);
        timed_off(v, f.correct);
        return;
    }
    if (injecting(v, running) || pausing(v, Actions_get_codesequence(v.num) == PROGRAMME_MAX ? 1500 : 2800))
        return;
    if (!uv && Actions_is_max_daily_runtime_reached(v.num) == 1) {
        Logger_debug(35, "%s(): max daily runtime reached.", f.thread);
        timed_off(v, f.daily_max);
        return;
    }
    // mV to correct, in single precision.
    float error = 0.0f;
    if (uv)
        error = static_cast<float>(orp < min_orp ? setpoint - orp : orp - setpoint);
    else
        error = static_cast<float>(orp < min_orp ? (setpoint - orp) + tolerance : setpoint - orp);
    if (error <= 0.0f) { // dosing would push the value the wrong way
        Logger_debug(35, "%s(): ORP value is correct.", f.thread);
        timed_off(v, f.smart_off);
        return;
    }
    if (!sound_factors(power, volume, water->temperature_min)) {
        refuse_injection(v);
        return;
    }
    float x = error / power * volume;
    double y = x * (water->temperature / water->temperature_min);
    std::optional<int> duration = whole_seconds(is_spa(user_type) ? y : y / 10.0);
    if (!duration) {
        refuse_injection(v);
        return;
    }
    if (!is_spa(user_type) && *duration <= 5)
        *duration = 0;
    Logger_debug(35, "%s(): correction needed for %d'.", f.thread, *duration);
    inject(v, *duration);
}

} // namespace

void orp_cycle(dosing_state_t &state) { dosing_cycle(state, REDOX_FAMILY, orp_visit); }
void orp_shutdown(dosing_state_t &) { switch_off_on_shutdown(REDOX_PUMP, REDOX_FAMILY.shutdown); }
void oxy_uv_cycle(dosing_state_t &state) { dosing_cycle(state, UV_OXY_FAMILY, orp_visit); }
void oxy_uv_shutdown(dosing_state_t &) { switch_off_on_shutdown(UV_OXY, UV_OXY_FAMILY.shutdown); }
