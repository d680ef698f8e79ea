// regulation-daemon: decides, every few seconds, the status of each device
// in automatic mode of fifteen device types. It drives no hardware: it writes
// only the statuses (and the pH pumps' may-run-today flags) that relay-daemon
// turns into relay levels and Modbus commands.
#include "regulation-daemon.h"

#include "catalogue.h"
#include "clock.h"
#include "daemon.h"
#include "input-parameters.h"
#include "logger.h"
#include "parameters.h"
#include "sensor.h"
#include "user.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>

namespace {

// The frame every regulation thread shares: its start line, then one cycle
// per period until the stop request, then the family's shutdown rule. The
// first decision comes one period after the start. A stop request ends the
// period's sleep at once; the cycle under way still finishes.
template <typename State>
void *regulation_loop(const char *name, int period_s, void (*cycle)(State &), void (*shutdown)(State &),
                      void (*start)(State &) = nullptr)
{
    Logger_debug(30, "%s(): starting.", name);
    State state;
    if (start != nullptr)
        start(state);
    while (_Must_quit == 0) {
        Daemon_sleep(std::chrono::seconds(period_s));
        cycle(state);
    }
    shutdown(state);
    return nullptr;
}

} // namespace

// ---- filter pumps, heating, filling valve, hammam and sauna, lighting -------------------

void *filter_thread(void *) { return regulation_loop(__func__, 3, filter_cycle, filter_shutdown, filter_start); }
void *heating_thread(void *) { return regulation_loop(__func__, 3, heating_cycle, heating_shutdown); }
void *norsup_thread(void *) { return regulation_loop(__func__, 3, heating_cycle, heating_shutdown, norsup_start); }
void *valve_thread(void *) { return regulation_loop(__func__, 3, valve_cycle, stop_listed_actions); }
void *hammam_thread(void *) { return regulation_loop(__func__, 3, hammam_cycle, stop_listed_actions); }
void *sauna_thread(void *) { return regulation_loop(__func__, 3, sauna_cycle, stop_listed_actions); }
void *lighting_thread(void *) { return regulation_loop(__func__, 6, lighting_cycle, lighting_shutdown); }
void *robot_thread(void *) { return regulation_loop(__func__, 6, robot_cycle, robot_shutdown); }
void *led_thread(void *) { return regulation_loop(__func__, 6, led_cycle, stop_listed_actions); }

// ============ dosing families below: pH, redox and UV/OXY, chlorine, electrolysis ============

std::mutex _Acid_oxidiser_mtx;

namespace {

constexpr int SLOT_TEMPERATURE = 0, SLOT_PH = 2, SLOT_ORP = 3, SLOT_CHLORINE = 5;
constexpr int PROGRAMME_MAX = 2;

// What tells one dosing family from another: its device type, whether it
// takes part in the acid/oxidiser exclusion, and its texts (null where the
// family has no such step).
struct dosing_family_t {
    const char *thread; // the thread function's name, in debug lines
    int type;
    bool exclusive;     // holds _Acid_oxidiser_mtx over each visit
    bool debug_lines;   // a debug line with most of its stops (redox, UV/OXY)
    const char *all_devices, *flow, *wait;
    const char *other_running; // acid held off by an oxidiser, or the reverse
    const char *program_on, *program_off;
    const char *probe_sensor;  // the family's own probe (redox or chlorine) unavailable
    const char *ph_sensor;
    const char *ph_too_high, *ph_too_low; // pH beyond its alarm thresholds (pH pumps: the probe's range)
    const char *temperature_sensor, *too_cold;
    const char *setpoint_reached, *correct, *smart_off, *ran_today, *daily_max, *smart_on, *shutdown;
};

// One visit of a device in automatic mode: its place in the list and the
// cycle's "now".
struct dosing_visit_t {
    dosing_state_t &state;
    const dosing_family_t &family;
    int idx;
    int num;
    time_t now;
};

// The OFF rule of the dosing threads: it also starts the pause.
void timed_off(const dosing_visit_t &v, const char *message)
{
    if (off_rule(v.num, message))
        v.state.last_stops[v.idx] = v.now;
}

// The fresh 30-minute mean of an input parameter.
bool average(int slot, double &value) { return Input_parameters_get_average_value(slot, &value, nullptr) == 0; }

bool water_temperature(double &temperature, float &temperature_min)
{
    return average(SLOT_TEMPERATURE, temperature) && Parameters_get_min_temperature_threshold(&temperature_min) == 0;
}

bool ph_and_thresholds(double &ph, float &min_ph, float &max_ph)
{
    return average(SLOT_PH, ph) && Parameters_get_min_ph_threshold(&min_ph) == 0 &&
           Parameters_get_max_ph_threshold(&max_ph) == 0;
}

// The pH and the water temperature with their thresholds, as the redox,
// UV/OXY, chlorine and electrolysis families need them.
struct water_t {
    double ph = 0.0;
    float min_ph = 0.0f, max_ph = 0.0f;
    double temperature = 0.0;
    float temperature_min = 0.0f;
};

// Nothing when a value or threshold is missing, the pH lies above its upper
// threshold (or, for a family with a text for it, below its lower one) or the
// water is too cold: `off` has then switched the device off with the
// family's text.
template <typename Off>
std::optional<water_t> water_fit_for_dosing(const dosing_family_t &f, Off off)
{
    water_t w;
    if (!ph_and_thresholds(w.ph, w.min_ph, w.max_ph)) {
        if (f.debug_lines)
            Logger_debug(35, "%s(): no pH / pHmin / pHmax.", f.thread);
        off(f.ph_sensor);
        return std::nullopt;
    }
    if (w.ph > w.max_ph) {
        off(f.ph_too_high);
        return std::nullopt;
    }
    if (f.ph_too_low != nullptr && w.ph < w.min_ph) {
        off(f.ph_too_low);
        return std::nullopt;
    }
    if (!water_temperature(w.temperature, w.temperature_min)) {
        if (f.debug_lines)
            Logger_debug(35, "%s(): yesterday temp or min temp unavailable.", f.thread);
        off(f.temperature_sensor);
        return std::nullopt;
    }
    if (w.temperature < w.temperature_min) {
        if (f.debug_lines)
            Logger_debug(35, "%s(): yesterday temp (%f) too cold < %f).", f.thread, w.temperature,
                         static_cast<double>(w.temperature_min));
        off(f.too_cold);
        return std::nullopt;
    }
    return w;
}

bool is_spa(int user_type) { return user_type == 2 || user_type == 3; }

// True when one of the first eight devices of `type` is on.
bool one_is_on(int type)
{
    int list[REGULATED_DEVICES_MAX];
    int count = Actions_find_type(type, list, REGULATED_DEVICES_MAX);
    return std::any_of(list, list + count, [](int num) { return Actions_get_status(num) == STATUS_ON; });
}

// Frost stop and water flow; true when the device was held off.
bool held_off_by_frost_or_flow(const dosing_visit_t &v)
{
    if (_Automatic_devices_must_stop != 0) {
        timed_off(v, v.family.all_devices);
        return true;
    }
    if (Parameters_strong_flow() == 0) {
        if (v.family.debug_lines)
            Logger_debug(35, "%s(): flow too weak.", v.family.thread);
        timed_off(v, v.family.flow);
        return true;
    }
    return false;
}

// Once the water flows, the first device to see it waits one cycle more
// (and again after each lowering of the flag); true when it waits.
bool waits_for_flow(const dosing_visit_t &v)
{
    int prev_filter_status = Parameters_strong_flow();
    if (Parameters_strong_flow() != 1 || v.state.filter_status != 0)
        return false;
    if (v.family.debug_lines)
        Logger_debug(35, "%s(): flow too weak.", v.family.thread);
    timed_off(v, v.family.wait);
    v.state.filter_status = prev_filter_status;
    return true;
}

enum class interval_verdict { none, inside, outside };

// A device with intervals: on inside them (without a timed injection), off
// outside them.
interval_verdict interval_step(const dosing_visit_t &v)
{
    interval_t itv[ACTION_INTERVALS_NUMBER];
    if (!read_action_intervals(v.num, itv))
        return interval_verdict::none;
    Logger_debug(35, "%s(): user programmed some intervals.", v.family.thread);
    if (check_action_intervals(itv) == 1) {
        on_rule(v.num, v.family.program_on);
        v.state.stop_times[v.idx] = 0;
        return interval_verdict::inside;
    }
    timed_off(v, v.family.program_off);
    return interval_verdict::outside;
}

// A device already on doses until its injection's end (without one, until
// another rule stops it); true when it is on.
bool injecting(const dosing_visit_t &v, bool running)
{
    if (!running)
        return false;
    time_t stop = v.state.stop_times[v.idx];
    if (stop > 0 && v.now >= stop) {
        if (v.family.debug_lines)
            Logger_debug(35, "%s(): stop time reached.", v.family.thread);
        timed_off(v, v.family.smart_off);
    }
    return true;
}

// The pause after the last stop; true while it lasts.
bool pausing(const dosing_visit_t &v, int latency)
{
    if (v.now - v.state.last_stops[v.idx] >= latency)
        return false;
    Logger_debug(35, "%s(): still in previous activation period.", v.family.thread);
    return true;
}

// No injection comes from a divisor or a factor that is not above 0.
bool sound_factors(float power, float volume, float temperature_min)
{
    return power > 0.0f && volume > 0.0f && temperature_min > 0.0f;
}

// A duration rounded half away from zero to whole seconds; nothing when it is
// not finite or lies beyond the int range.
std::optional<int> whole_seconds(double seconds)
{
    double rounded = std::round(seconds);
    if (!std::isfinite(rounded) || rounded < INT_MIN || rounded > INT_MAX)
        return std::nullopt;
    return static_cast<int>(rounded);
}

// An injection that cannot be computed is not made.
void refuse_injection(const dosing_visit_t &v)
{
    Logger_debug(35, "%s(): no injection (power, volume, minimum temperature or duration out of range).",
                 v.family.thread);
    timed_off(v, v.family.smart_off);
}

// The timed injection: on for `seconds` from now. A duration of 0 or less
// ends at the next cycle; its end never wraps past the clock's range.
void inject(const dosing_visit_t &v, int seconds)
{
    on_rule(v.num, v.family.smart_on);
    time_t room = std::numeric_limits<time_t>::max() - v.now;
    v.state.stop_times[v.idx] = v.now + std::clamp<time_t>(seconds, 0, room);
}

void dosing_cycle(dosing_state_t &state, const dosing_family_t &family, void (*visit)(const dosing_visit_t &))
{
    time_t now = monotonic_now();
    if (state.pumps.refresh(family.type)) {
        stop_all_actions(state.pumps.actions, state.pumps.count);
        set_all_timestamps(state.last_stops, state.pumps.count);
        std::fill(std::begin(state.stop_times), std::end(state.stop_times), 0);
    }
    for (int idx = 0; idx < state.pumps.count; ++idx) {
        if (action_is_on_automatic_mode(state.pumps.actions, idx) == 0)
            continue;
        std::unique_lock<std::mutex> exclusion(_Acid_oxidiser_mtx, std::defer_lock);
        if (family.exclusive)
            exclusion.lock();
        visit({state, family, idx, state.pumps.actions[idx], now});
    }
}

} // namespace

// ---- pH- and pH+ pumps ------------------------------------------------------------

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

void *ph_minus_thread(void *) { return regulation_loop(__func__, 3, ph_minus_cycle, ph_minus_shutdown); }
void *ph_plus_thread(void *) { return regulation_loop(__func__, 3, ph_plus_cycle, ph_plus_shutdown); }

// ---- redox pumps and UV/OXY treatment ------------------------------------------------

namespace {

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

void *orp_thread(void *) { return regulation_loop(__func__, 3, orp_cycle, orp_shutdown); }
void *oxy_uv_thread(void *) { return regulation_loop(__func__, 3, oxy_uv_cycle, oxy_uv_shutdown); }

// ---- chlorine pumps ---------------------------------------------------------------

namespace {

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
    .shutdown = "Redox pump OFF (shutdown).",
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

void *cl_thread(void *) { return regulation_loop(__func__, 3, cl_cycle, cl_shutdown); }

// ---- electrolysis -----------------------------------------------------------------

namespace {

// The electrolysers have no timers: only their texts are those of a dosing
// family.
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
    .program_off = "Electrolyse pump OFF (program).",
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

void *ec_thread(void *) { return regulation_loop(__func__, 3, ec_cycle, ec_shutdown); }

// ============ end of the dosing families ============

#ifndef QALVO_NO_MAIN
int main(int argc, char *argv[])
{
    if (int status = Daemon_start(argc, argv, {.with_messages = true, .start_level = 30}); status != DAEMON_GO_ON)
        return status;
    install_signal_handler();
    if (Actions_access() != 0) {
        Logger_error("%s(): unable to access the actions table.", "main");
        return 1;
    }
    if (Sensors_access() != 0) {
        Logger_error("%s(): unable to access the sensors table.", "main");
        return 1;
    }
    if (User_access() != 0) {
        Logger_error("%s(): unable to access the user table.", "main");
        return 1;
    }
    void *name = argv[0];
    const Daemon_thread_t threads[] = {
        {filter_thread, name, "%s(): unable to start the filter task."},
        {ph_minus_thread, name, "%s(): unable to start the pH- task."},
        {ph_plus_thread, name, "%s(): unable to start the pH+ task."},
        {orp_thread, name, "%s(): unable to start the ORP task."},
        {oxy_uv_thread, name, "%s(): unable to start the UV oxy task."},
        {cl_thread, name, "%s(): unable to start the Cl task."},
        {ec_thread, name, "%s(): unable to start the electrolyse task."},
        {heating_thread, name, "%s(): unable to start the heating task."},
        {lighting_thread, name, "%s(): unable to start the lighting task."},
        {valve_thread, name, "%s(): unable to start the electrovalve task."},
        {hammam_thread, name, "%s(): unable to start the hammam task."},
        {norsup_thread, name, "%s(): unable to start the norsup task."},
        {sauna_thread, name, "%s(): unable to start the sauna task."},
        {robot_thread, name, "%s(): unable to start the robot task."},
        {led_thread, name, "%s(): unable to start the led task."},
    };
    return Daemon_run(threads, std::size(threads), {.poll_s = 2});
}
#endif
