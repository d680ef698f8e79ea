// pH- and pH+ pumps: timed injections from the pH error.
#include "ph.h"

#include "dosing.h"

#include "catalogue.h"
#include "user.h"

#include <optional>

namespace {

// The texts are those that peers and stored logs know, byte for byte: their
// spelling, case and spacing stay as they are, the odd ones on purpose.
const dosing_family_t PH_MINUS_FAMILY = {
    .thread = "ph_minus_thread",
    .type = PH_MINUS_PUMP,
    .exclusive = true,
    .debug_lines = false,
    .all_devices = "PH- pump OFF (all devices).",
    .flow = "PH- pump OFF (flow).",
    .wait = "PH- pump OFF (wait 5 s).",
    .other_running = "PH- pump OFF (Redox is running).",
    .program_on = "PH- pump ON  (program).",
    .program_off = "PH- pump OFF (program).",
    .probe_sensor = nullptr,
    .ph_sensor = "PH- pump OFF (pH sensor).",
    .ph_too_high = "PH- pump OFF (pH sensor over 10).",
    .ph_too_low = nullptr,
    .temperature_sensor = "PH- pump OFF (temperature sensor).",
    .too_cold = "PH- pump OFF (too cold).",
    .setpoint_reached = "PH- pump OFF (stepoint reached).", // "stepoint": kept on purpose
    // A pH- pump that reached its value says "PH+": kept on purpose.
    .correct = "PH+ pump OFF (Smart).",
    .smart_off = "PH- pump OFF (Smart).",
    .ran_today = "PH- pump OFF (pH+ ran today).",
    .daily_max = "PH- pump OFF (Daily max reached).",
    .smart_on = "PH- pump ON (Smart).",
    .shutdown = "PH- pump OFF (shutdown).",
};

const dosing_family_t PH_PLUS_FAMILY = {
    .thread = "ph_plus_thread",
    .type = PH_PLUS_PUMP,
    .exclusive = false,
    .debug_lines = false,
    .all_devices = "PH+ pump OFF (all devices).",
    .flow = "PH+ pump OFF (flow).",
    .wait = "ph- pump OFF (wait 5 s).", // a pH+ pump that says "ph-": kept on purpose
    .other_running = nullptr,
    .program_on = "PH+ pump ON  (program).",
    .program_off = "PH+ pump OFF (program).",
    .probe_sensor = nullptr,
    .ph_sensor = "PH+ pump OFF (pH sensor).",
    .ph_too_high = nullptr,
    // Written below pH 3, although it says "over 10": kept on purpose.
    .ph_too_low = "PH+ pump OFF (pH sensor over 10).",
    .temperature_sensor = "PH+ pump OFF (temperature sensor).",
    .too_cold = "PH+ pump OFF (too cold).",
    .setpoint_reached = nullptr,
    .correct = "PH+ pump OFF (Smart).",
    .smart_off = "PH+ pump OFF (Smart).",
    .ran_today = "PH+ pump OFF (PH- ran today).",
    .daily_max = "PH+ pump OFF (Daily max reached).",
    .smart_on = "PH+ pump ON (Smart).",
    .shutdown = "PH+ pump OFF (shutdown).",
};

// What a pump doses with, read in this order: its set-point, the basin
// volume and type, its power and its band (etalon).
struct ph_settings_t {
    float setpoint;
    float volume;
    int user_type;
    float power;
    float tolerance;
};

ph_settings_t ph_settings(const dosing_visit_t &v)
{
    ph_settings_t s;
    s.setpoint = Actions_get_setpoint(v.num);
    s.volume = User_get_volume();
    s.user_type = User_get_type();
    s.power = Actions_get_power(v.num);
    s.tolerance = Actions_get_etalon(v.num);
    // The band narrows as the pause grows, and turns negative after three
    // hours.
    time_t last_stop = v.state.last_stops[v.idx];
    if (last_stop > 0)
        s.tolerance = static_cast<float>(s.tolerance * (1 - (v.now - last_stop) / 10800.0));
    return s;
}

// The water temperature and its lower alarm threshold; without them the
// pump is switched off and the result is false.
bool ph_water_temperature(const dosing_visit_t &v, double &temperature, float &temperature_min)
{
    if (water_temperature(temperature, temperature_min))
        return true;
    timed_off(v, v.family.temperature_sensor);
    return false;
}

// A pump that runs doses until its injection's end; one that is off waits
// for its pause, for the bar that a dose of the other kind set today and for
// its daily limit. True when it may start an injection now.
bool ph_may_start(const dosing_visit_t &v, bool running)
{
    if (injecting(v, running) || pausing(v, Actions_get_codesequence(v.num) == PROGRAMME_MAX ? 1000 : 2500))
        return false;
    if (Actions_can_run_today(v.num) == 0) {
        timed_off(v, v.family.ran_today);
        return false;
    }
    if (Actions_is_max_daily_runtime_reached(v.num) == 1) {
        timed_off(v, v.family.daily_max);
        return false;
    }
    return true;
}

// The injection for `error` pH units, in seconds; nothing, the injection
// refused, when it cannot be computed.
std::optional<int> ph_injection(const dosing_visit_t &v, const ph_settings_t &s, double error, double temperature,
                                float temperature_min)
{
    if (!sound_factors(s.power, s.volume, temperature_min)) {
        refuse_injection(v);
        return std::nullopt;
    }
    double seconds = error * (100.0 / s.power) * s.volume * (temperature / temperature_min);
    if (is_spa(s.user_type))
        seconds *= 4.0;
    std::optional<int> duration = whole_seconds(seconds);
    if (!duration)
        refuse_injection(v);
    return duration;
}

// The injection starts; the pumps of `opposite_type` may not dose for the
// rest of the day.
void ph_inject(const dosing_visit_t &v, int seconds, int opposite_type)
{
    inject(v, seconds);
    int opposite[REGULATED_DEVICES_MAX];
    int count = Actions_find_type(opposite_type, opposite, REGULATED_DEVICES_MAX);
    for (int i = 0; i < count; ++i)
        Actions_dont_run_today(opposite[i]);
}

// The pH- pump: acid while the pH is above its set-point, never while an
// oxidiser runs. It needs the pH and both pH thresholds, water of 4 degrees
// or more, and stops above pH 10.
void ph_minus_visit(const dosing_visit_t &v)
{
    const dosing_family_t &f = v.family;
    if (held_off_by_frost_or_flow(v) || waits_for_flow(v))
        return;
    if (one_is_on(REDOX_PUMP) || one_is_on(UV_OXY)) {
        timed_off(v, f.other_running);
        v.state.filter_status = 0;
        return;
    }
    if (interval_step(v) != interval_verdict::none)
        return;

    double temperature = 0.0;
    float temperature_min = 0.0f;
    if (!ph_water_temperature(v, temperature, temperature_min))
        return;
    if (temperature < 4.0) {
        timed_off(v, f.too_cold);
        return;
    }
    double ph = 0.0;
    float min_ph = 0.0f, max_ph = 0.0f;
    if (!ph_and_thresholds(ph, min_ph, max_ph)) {
        timed_off(v, f.ph_sensor);
        Logger_debug(35, "%s(): no pH / pHmin / pHmax.", f.thread);
        return;
    }
    if (ph > 10.0) {
        timed_off(v, f.ph_too_high);
        Actions_set_status(v.num, STATUS_OFF);
        // The same debug line as a missing pH, kept on purpose.
        Logger_debug(35, "%s(): no pH / pHmin / pHmax.", f.thread);
        return;
    }

    const ph_settings_t s = ph_settings(v);
    if (ph < s.setpoint) {
        timed_off(v, f.setpoint_reached);
        return;
    }
    const bool running = Actions_get_status(v.num) == STATUS_ON;
    if (running ? ph <= s.setpoint : ph <= s.setpoint + s.tolerance / 2) {
        timed_off(v, f.correct);
        return;
    }
    if (!ph_may_start(v, running))
        return;

    // pH units to correct, in single precision: above the upper threshold
    // twice the band.
    double error = static_cast<double>(ph > max_ph ? 2 * s.tolerance : static_cast<float>(ph - s.setpoint));
    std::optional<int> duration = ph_injection(v, s, error, temperature, temperature_min);
    if (!duration)
        return;
    if (!is_spa(s.user_type) && *duration <= 5)
        *duration += 5;
    Logger_debug(35, "%s(): correction needed for %d''.", f.thread, *duration);
    ph_inject(v, *duration, PH_PLUS_PUMP);
}

// The pH+ pump: base while the pH is below its set-point. It needs the pH
// mean alone, water at its lower alarm threshold or more, and stops below
// pH 3.
void ph_plus_visit(const dosing_visit_t &v)
{
    const dosing_family_t &f = v.family;
    if (held_off_by_frost_or_flow(v) || waits_for_flow(v))
        return;
    if (interval_step(v) != interval_verdict::none)
        return;

    double temperature = 0.0;
    float temperature_min = 0.0f;
    if (!ph_water_temperature(v, temperature, temperature_min))
        return;
    if (temperature < temperature_min) {
        timed_off(v, f.too_cold);
        return;
    }
    double ph = 0.0;
    if (!average(SLOT_PH, ph)) {
        timed_off(v, f.ph_sensor);
        return;
    }
    if (ph < 3.0) {
        timed_off(v, f.ph_too_low);
        return;
    }

    const ph_settings_t s = ph_settings(v);
    const bool running = Actions_get_status(v.num) == STATUS_ON;
    if (running ? ph >= s.setpoint : ph >= s.setpoint - s.tolerance / 2) {
        timed_off(v, f.correct);
        return;
    }
    if (!ph_may_start(v, running))
        return;

    // pH units to correct, in double.
    double error = s.setpoint - ph;
    if (error <= 0.0) { // base would raise a pH already high enough
        timed_off(v, f.smart_off);
        return;
    }
    std::optional<int> duration = ph_injection(v, s, error, temperature, temperature_min);
    if (!duration)
        return;
    if (!is_spa(s.user_type) && *duration <= 5)
        *duration = 0;
    Logger_debug(35, "%s(): correction needed for %d'.", f.thread, *duration);
    ph_inject(v, *duration, PH_MINUS_PUMP);
}

} // namespace

void ph_minus_cycle(dosing_state_t &state) { dosing_cycle(state, PH_MINUS_FAMILY, ph_minus_visit); }
void ph_minus_shutdown(dosing_state_t &) { switch_off_on_shutdown(PH_MINUS_PUMP, PH_MINUS_FAMILY.shutdown); }
void ph_plus_cycle(dosing_state_t &state) { dosing_cycle(state, PH_PLUS_FAMILY, ph_plus_visit); }
void ph_plus_shutdown(dosing_state_t &) { switch_off_on_shutdown(PH_PLUS_PUMP, PH_PLUS_FAMILY.shutdown); }
