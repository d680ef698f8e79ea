// pH- and pH+ pumps: timed injections from the pH error.
#include "ph.h"

#include "dosing.h"

#include "catalogue.h"
#include "user.h"

#include <optional>

namespace {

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
    .setpoint_reached = "PH- pump OFF (stepoint reached).",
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
    .wait = "ph- pump OFF (wait 5 s).",
    .other_running = nullptr,
    .program_on = "PH+ pump ON  (program).",
    .program_off = "PH+ pump OFF (program).",
    .probe_sensor = nullptr,
    .ph_sensor = "PH+ pump OFF (pH sensor).",
    .ph_too_high = nullptr,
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

// The pH- thread needs pH and both pH thresholds and stops above pH 10, the
// pH+ thread needs pH alone and stops below pH 3.
void ph_visit(const dosing_visit_t &v)
{
    const dosing_family_t &f = v.family;
    const bool minus = f.type == PH_MINUS_PUMP;
    if (held_off_by_frost_or_flow(v) || waits_for_flow(v))
        return;
    if (minus && (one_is_on(REDOX_PUMP) || one_is_on(UV_OXY))) {
        timed_off(v, f.other_running);
        v.state.filter_status = 0;
        return;
    }
    if (interval_step(v) != interval_verdict::none)
        return;

    double temperature = 0.0;
    float temperature_min = 0.0f;
    if (!water_temperature(temperature, temperature_min)) {
        timed_off(v, f.temperature_sensor);
        return;
    }
    if (minus ? temperature < 4.0 : temperature < temperature_min) {
        timed_off(v, f.too_cold);
        return;
    }
    double ph = 0.0;
    float min_ph = 0.0f, max_ph = 0.0f;
    if (minus ? !ph_and_thresholds(ph, min_ph, max_ph) : !average(SLOT_PH, ph)) {
        timed_off(v, f.ph_sensor);
        if (minus)
            Logger_debug(35, "%s(): no pH / pHmin / pHmax.", f.thread);
        return;
    }
    if (minus ? ph > 10.0 : ph < 3.0) {
        timed_off(v, minus ? f.ph_too_high : f.ph_too_low);
        if (minus) {
            Actions_set_status(v.num, STATUS_OFF);
            Logger_debug(35, "%s(): no pH / pHmin / pHmax.", f.thread);
        }
        return;
    }

    float setpoint = Actions_get_setpoint(v.num);
    float volume = User_get_volume();
    int user_type = User_get_type();
    float power = Actions_get_power(v.num);
    float tolerance = Actions_get_etalon(v.num);
    if (minus && ph < setpoint) {
        timed_off(v, f.setpoint_reached);
        return;
    }
    // The band narrows as the pause grows, and turns negative after three
    // hours.
    time_t last_stop = v.state.last_stops[v.idx];
    if (last_stop > 0)
        tolerance = static_cast<float>(tolerance * (1 - (v.now - last_stop) / 10800.0));
    const bool running = Actions_get_status(v.num) == STATUS_ON;
    const bool correct = minus ? (running ? ph <= setpoint : ph <= setpoint + tolerance / 2)
                               : (running ? ph >= setpoint : ph >= setpoint - tolerance / 2);
    if (correct) {
        timed_off(v, f.correct);
        return;
    }
    if (injecting(v, running) || pausing(v, Actions_get_codesequence(v.num) == PROGRAMME_MAX ? 1000 : 2500))
        return;
    if (Actions_can_run_today(v.num) == 0) {
        timed_off(v, f.ran_today);
        return;
    }
    if (Actions_is_max_daily_runtime_reached(v.num) == 1) {
        timed_off(v, f.daily_max);
        return;
    }

    // pH units to correct: the pH- error in single precision, the pH+ one in double.
    double error = minus ? static_cast<double>(ph > max_ph ? 2 * tolerance : static_cast<float>(ph - setpoint))
                         : setpoint - ph;
    if (!minus && error <= 0.0) { // base would raise a pH already high enough
        timed_off(v, f.smart_off);
        return;
    }
    if (!sound_factors(power, volume, temperature_min)) {
        refuse_injection(v);
        return;
    }
    double seconds = error * (100.0 / power) * volume * (temperature / temperature_min);
    if (is_spa(user_type))
        seconds *= 4.0;
    std::optional<int> duration = whole_seconds(seconds);
    if (!duration) {
        refuse_injection(v);
        return;
    }
    if (!is_spa(user_type) && *duration <= 5)
        *duration = minus ? *duration + 5 : 0;
    if (minus)
        Logger_debug(35, "%s(): correction needed for %d''.", f.thread, *duration);
    else
        Logger_debug(35, "%s(): correction needed for %d'.", f.thread, *duration);
    inject(v, *duration);

    int opposite[REGULATED_DEVICES_MAX];
    int count = Actions_find_type(minus ? PH_PLUS_PUMP : PH_MINUS_PUMP, opposite, REGULATED_DEVICES_MAX);
    for (int i = 0; i < count; ++i)
        Actions_dont_run_today(opposite[i]);
}

} // namespace

void ph_minus_cycle(dosing_state_t &state) { dosing_cycle(state, PH_MINUS_FAMILY, ph_visit); }
void ph_minus_shutdown(dosing_state_t &) { switch_off_on_shutdown(PH_MINUS_PUMP, PH_MINUS_FAMILY.shutdown); }
void ph_plus_cycle(dosing_state_t &state) { dosing_cycle(state, PH_PLUS_FAMILY, ph_visit); }
void ph_plus_shutdown(dosing_state_t &) { switch_off_on_shutdown(PH_PLUS_PUMP, PH_PLUS_FAMILY.shutdown); }
