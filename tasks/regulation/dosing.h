#pragma once
// The steps that the dosing families share (pH, redox and UV/OXY, chlorine;
// electrolysis for its texts and its look at the water): the dosing state
// and its timers, the frost, flow and interval rules, the look at the pH and
// the water temperature, the pause and the timed injection.

#include "shared.h"

#include "logger.h"

#include <ctime>
#include <mutex>
#include <optional>

// Acid (pH- pumps) and the oxidisers dosed on the redox potential (redox
// pumps, UV/OXY treatment) never dose together: their three threads each hold
// this lock over the visit of one device, from the look at the other
// family's statuses to the ON rule. Taken before any table lock.
extern std::mutex _Acid_oxidiser_mtx;

// A dosing thread (pH-, pH+, redox, UV/OXY, chlorine): its devices and, by
// position in the list, their timers in monotonic seconds. A change of the
// list switches its automatic devices off and restarts every timer.
struct dosing_state_t {
    device_list_t pumps;
    // The device's last switch-off by the thread (or the list change): the
    // pause before the next timed injection runs from it.
    time_t last_stops[REGULATED_DEVICES_MAX] = {};
    // The end of the running timed injection; 0 none.
    time_t stop_times[REGULATED_DEVICES_MAX] = {};
    // Flow flag, not a device status: 0 until a device has waited one cycle
    // with water flowing; the pH- thread lowers it while an oxidiser runs,
    // the redox and UV/OXY threads while a pH- pump runs.
    int filter_status = 0;
};

constexpr int SLOT_TEMPERATURE = 0, SLOT_PH = 2, SLOT_ORP = 3, SLOT_CHLORINE = 5;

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
void timed_off(const dosing_visit_t &v, const char *message);
// The fresh 30-minute mean of an input parameter.
bool average(int slot, double &value);
bool water_temperature(double &temperature, float &temperature_min);
bool ph_and_thresholds(double &ph, float &min_ph, float &max_ph);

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
// family's text. The debug lines say "yesterday temp" for the 30-minute mean
// and one has an unpaired parenthesis: kept on purpose, as stored logs have
// them.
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

bool is_spa(int user_type);
// True when one of the first eight devices of `type` is on.
bool one_is_on(int type);
// Frost stop and water flow; true when the device was held off.
bool held_off_by_frost_or_flow(const dosing_visit_t &v);
// Once the water flows, the first device to see it waits one cycle more
// (and again after each lowering of the flag); true when it waits.
bool waits_for_flow(const dosing_visit_t &v);

enum class interval_verdict { none, inside, outside };

// A device with intervals: on inside them (without a timed injection), off
// outside them.
interval_verdict interval_step(const dosing_visit_t &v);
// A device already on doses until its injection's end (without one, until
// another rule stops it); true when it is on.
bool injecting(const dosing_visit_t &v, bool running);
// The pause after the last stop; true while it lasts.
bool pausing(const dosing_visit_t &v, int latency);
// No injection comes from a divisor or a factor that is not above 0.
bool sound_factors(float power, float volume, float temperature_min);
// A duration rounded half away from zero to whole seconds; nothing when it is
// not finite or lies beyond the int range.
std::optional<int> whole_seconds(double seconds);
// An injection that cannot be computed is not made.
void refuse_injection(const dosing_visit_t &v);
// The timed injection: on for `seconds` from now. A duration of 0 or less
// ends at the next cycle; its end never wraps past the clock's range.
void inject(const dosing_visit_t &v, int seconds);

// One cycle of a dosing thread: the list rebuilt (a change switches its
// automatic devices off and restarts the timers), then `visit` for each
// device in automatic mode, under the acid/oxidiser lock for the families
// that take part in it.
void dosing_cycle(dosing_state_t &state, const dosing_family_t &family, void (*visit)(const dosing_visit_t &));
