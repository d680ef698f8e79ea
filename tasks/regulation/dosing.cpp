// The dosing steps that the pH, redox, UV/OXY, chlorine and electrolysis
// families share.
#include "dosing.h"

#include "catalogue.h"
#include "input-parameters.h"
#include "parameters.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <limits>

std::mutex _Acid_oxidiser_mtx;

// The pause clock in last_stops restarts only when off_rule returns true; otherwise the earlier
// stop time stands.
void timed_off(const dosing_visit_t &v, const char *message)
{
    if (off_rule(v.num, message))
        v.state.last_stops[v.idx] = v.now;
}

// A return of 0 from Input_parameters_get_average_value means the mean was available; the third
// output is not asked for.
bool average(int slot, double &value) { return Input_parameters_get_average_value(slot, &value, nullptr) == 0; }

bool water_temperature(double &temperature, float &temperature_min)
{
    // Because of the short-circuit, the minimum threshold is not read when the temperature mean is
    // missing.
    return average(SLOT_TEMPERATURE, temperature) && Parameters_get_min_temperature_threshold(&temperature_min) == 0;
}

bool ph_and_thresholds(double &ph, float &min_ph, float &max_ph)
{
    return average(SLOT_PH, ph) && Parameters_get_min_ph_threshold(&min_ph) == 0 &&
           Parameters_get_max_ph_threshold(&max_ph) == 0;
}

bool is_spa(int user_type) { return user_type == 2 || user_type == 3; }

bool one_is_on(int type)
{
    int list[REGULATED_DEVICES_MAX];
    // count can be 0, and any_of then yields false.
    int count = Actions_find_type(type, list, REGULATED_DEVICES_MAX);
    return std::any_of(list, list + count, [](int num) { return Actions_get_status(num) == STATUS_ON; });
}

bool held_off_by_frost_or_flow(const dosing_visit_t &v)
{
    // Raised and cleared by the filter thread; it is checked before the flow, so its text wins.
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

bool waits_for_flow(const dosing_visit_t &v)
{
    // The flow is read before the check, and the flag later takes this reading. A device that sees
    // flow 1 while the flag is 0 is held off once; the next device or cycle then finds the flag
    // raised.
    int prev_filter_status = Parameters_strong_flow();
    if (Parameters_strong_flow() != 1 || v.state.filter_status != 0)
        return false;
    if (v.family.debug_lines)
        Logger_debug(35, "%s(): flow too weak.", v.family.thread);
    timed_off(v, v.family.wait);
    v.state.filter_status = prev_filter_status;
    return true;
}

interval_verdict interval_step(const dosing_visit_t &v)
{
    interval_t itv[ACTION_INTERVALS_NUMBER];
    if (!read_action_intervals(v.num, itv))
        return interval_verdict::none;
    Logger_debug(35, "%s(): user programmed some intervals.", v.family.thread);
    // Inside an interval the injection end is cleared, so injecting() keeps the device on with no
    // end time.
    if (check_action_intervals(itv) == 1) {
        on_rule(v.num, v.family.program_on);
        v.state.stop_times[v.idx] = 0;
        return interval_verdict::inside;
    }
    timed_off(v, v.family.program_off);
    return interval_verdict::outside;
}

bool injecting(const dosing_visit_t &v, bool running)
{
    if (!running)
        return false;
    time_t stop = v.state.stop_times[v.idx];
    // A stop of 0 means no end. Past the end the device is switched off, but true is still
    // returned, so a new injection waits at least until the next cycle and its pause.
    if (stop > 0 && v.now >= stop) {
        if (v.family.debug_lines)
            Logger_debug(35, "%s(): stop time reached.", v.family.thread);
        timed_off(v, v.family.smart_off);
    }
    return true;
}

bool pausing(const dosing_visit_t &v, int latency)
{
    // For example, a pool chlorine pump (latency 2800) last stopped at 1000 still pauses at now
    // 3799 (2799 < 2800) and goes on at 3800.
    if (v.now - v.state.last_stops[v.idx] >= latency)
        return false;
    Logger_debug(35, "%s(): still in previous activation period.", v.family.thread);
    return true;
}

bool sound_factors(float power, float volume, float temperature_min)
{
    return power > 0.0f && volume > 0.0f && temperature_min > 0.0f;
}

std::optional<int> whole_seconds(double seconds)
{
    // Rounds half away from zero: 12.5 becomes 13 and -2.5 becomes -3.
    double rounded = std::round(seconds);
    if (!std::isfinite(rounded) || rounded < INT_MIN || rounded > INT_MAX)
        return std::nullopt;
    return static_cast<int>(rounded);
}

void refuse_injection(const dosing_visit_t &v)
{
    Logger_debug(35, "%s(): no injection (power, volume, minimum temperature or duration out of range).",
                 v.family.thread);
    timed_off(v, v.family.smart_off);
}

void inject(const dosing_visit_t &v, int seconds)
{
    on_rule(v.num, v.family.smart_on);
    time_t room = std::numeric_limits<time_t>::max() - v.now;
    // A duration of 0 or less gives stop == now, so injecting() ends it at the next cycle. The
    // upper bound room keeps now plus seconds from overflowing time_t.
    v.state.stop_times[v.idx] = v.now + std::clamp<time_t>(seconds, 0, room);
}

void dosing_cycle(dosing_state_t &state, const dosing_family_t &family, void (*visit)(const dosing_visit_t &))
{
    time_t now = monotonic_now();
    // When the device list changes, the old positions mean nothing, so every timer is reset before
    // any visit.
    if (state.pumps.refresh(family.type)) {
        stop_all_actions(state.pumps.actions, state.pumps.count);
        set_all_timestamps(state.last_stops, state.pumps.count);
        std::fill(std::begin(state.stop_times), std::end(state.stop_times), 0);
    }
    for (int idx = 0; idx < state.pumps.count; ++idx) {
        if (action_is_on_automatic_mode(state.pumps.actions, idx) == 0)
            continue;
        // The lock is deferred and taken only for exclusive families. It is released at the end of
        // each iteration, so it covers exactly one device's visit.
        std::unique_lock<std::mutex> exclusion(_Acid_oxidiser_mtx, std::defer_lock);
        if (family.exclusive)
            exclusion.lock();
        visit({state, family, idx, state.pumps.actions[idx], now});
    }
}
