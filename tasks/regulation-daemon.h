#pragma once
// regulation-daemon: one thread per family of automatically regulated
// devices. Each thread rebuilds its device list every cycle and decides the
// status of each of its devices in automatic mode (mode 2) from the shared
// tables, the clock and its own state. The decisions of a family are one
// cycle function of its state, so that tests run them at exact instants.

#include "action.h"

#include <atomic>
#include <ctime>

// Frost stop, owned by the filter thread: 1 while a filter pump sees water
// colder than 3.9 degrees; the dosing and electrolysis threads then keep
// their automatic devices off.
extern std::atomic<int> _Automatic_devices_must_stop;

// At most this many devices of one type are regulated.
constexpr int REGULATED_DEVICES_MAX = 8;

// ---- helpers shared by the families -------------------------------------------

// 1 when the current local minute and weekday lie inside one of the slots
// `itv[0..15]` (the scan ends at the first slot without days), else 0; 0
// while the clock is not set (local year 2017 or earlier).
int check_action_intervals(const interval_t *itv);
// The one-bit day mask of the day before `day` (Monday's bit gives Sunday's).
int previous_day(int day);
// Every listed device in mode 2 gets status 0, without a message line.
void stop_all_actions(const int *actions, int actions_number);
// 0 as soon as a filter pump has a mode other than 0; otherwise 1, also when
// there is no filter pump.
int all_filter_pumps_are_forced_off();
int action_is_on_automatic_mode(const int *actions, int action_idx);
// The current monotonic second in stamps[0..number-1].
void set_all_timestamps(time_t *stamps, int number);

// Device `num`'s interval slots, copied under its record lock into `itv`;
// true when it has intervals (its first slot has days).
bool read_action_intervals(int num, interval_t (&itv)[ACTION_INTERVALS_NUMBER]);

// The OFF rule: a device whose status is 1 gets status 0 and `message` is
// written as a message line; true when it was switched off. Status 0 or 2:
// nothing.
bool off_rule(int num, const char *message);
// The ON rule: a device whose status is 0 gets status 1 and `message` is
// written; true when it was switched on.
bool on_rule(int num, const char *message);

// The present devices of one type that a thread regulates, rebuilt at each
// cycle.
struct device_list_t {
    int actions[REGULATED_DEVICES_MAX] = {};
    int count = 0;
    // Rebuilds the list from the table; true when its devices differ from
    // the previous list's (a device came, went or was replaced), which
    // resets the thread's per-device state.
    bool refresh(int type);
};

// The monotonic clock's second (the dosing timers' "now").
time_t monotonic_now();

// ---- the fifteen regulation threads, in their start order ------------------------
// Each takes the program name (unused) and returns null.
void *filter_thread(void *);
void *ph_minus_thread(void *);
void *ph_plus_thread(void *);
void *orp_thread(void *);
void *oxy_uv_thread(void *);
void *cl_thread(void *);
void *ec_thread(void *);
void *heating_thread(void *);
void *lighting_thread(void *);
void *valve_thread(void *);
void *hammam_thread(void *);
void *norsup_thread(void *);
void *sauna_thread(void *);
void *robot_thread(void *);
void *led_thread(void *);

// ---- the families' states and cycles ------------------------------------------
// A family's `<family>_cycle(state)` is one cycle of its thread after the
// sleep; `<family>_shutdown(state)` its rule when the daemon stops.

// ---- filter pumps, heating, filling valve, hammam and sauna, lighting ---------------

// ============ dosing families below: pH, redox and UV/OXY, chlorine, electrolysis ============

// ============ end of the dosing families ============
