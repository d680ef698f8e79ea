#pragma once
// What the regulation families share: the frost stop, the device lists, the
// OFF and ON rules, the interval test and the thermostats' switching point.

#include "action.h"

#include <atomic>
#include <ctime>

// Frost stop, owned by the filter thread: 1 while a filter pump sees water
// colder than 3.9 degrees; the dosing and electrolysis threads then keep
// their automatic devices off. Whatever the name says, the other families'
// devices are not stopped.
extern std::atomic<int> _Automatic_devices_must_stop;

// At most this many devices of one type are regulated.
constexpr int REGULATED_DEVICES_MAX = 8;

// Minutes of the day in 0..1439 whatever a slot holds.
int day_minute(int minutes);

// 1 when the current local minute and weekday lie inside one of the slots
// `itv[0..15]` (the scan ends at the first slot without days), else 0; 0
// while the clock is not set (local year 2017 or earlier).
int check_action_intervals(const interval_t *itv);
// The one-bit day mask of the day before `day` (Monday's bit gives Sunday's).
int previous_day(int day);
// Every listed device in mode 2 gets status 0, without a message line: not
// all devices, only the automatic ones.
void stop_all_actions(const int *actions, int actions_number);
// 0 as soon as a filter pump has a mode other than 0 (forced off: off by
// hand); otherwise 1, also when there is no filter pump.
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
    // The devices' numbers (the tables call a device an action).
    int actions[REGULATED_DEVICES_MAX] = {};
    int count = 0;
    // Rebuilds the list from the table; true when its devices differ from
    // the previous list's (a device came, went or was replaced), which
    // resets the thread's per-device state.
    bool refresh(int type);
};

// The monotonic clock's second (the dosing timers' "now").
time_t monotonic_now();

// ---- what the filter, heating, valve, hammam, sauna and lighting families share ------

// The thermostats' switching point: a running device (status 1) at its
// set-point, any other from `setpoint - band`. In double, so that a reading
// equal to the point as the user set it counts whatever its precision.
double thermostat_point(int num, float setpoint, double band);
bool setpoint_reached(int num, double value, float setpoint, double band);

// Runs `visit` on each listed device in automatic mode, in list order.
template <typename Visit>
void visit_automatic(const device_list_t &list, Visit visit)
{
    for (int i = 0; i < list.count; ++i)
        if (action_is_on_automatic_mode(list.actions, i) == 1)
            visit(list.actions[i]);
}

// Rebuilds the list; when its devices changed, every automatic one of the new
// list is switched off without a message line, so that a device coming in
// or a restart always begins from off.
void refresh_and_reset(device_list_t &list, int type);

// The shutdown of the threads that say so: every automatic device of the type
// that is on is switched off with `message`.
void switch_off_on_shutdown(int type, const char *message);

// The shutdown of the heaters, second heaters, filling valves, hammams,
// saunas and LED lighting: the devices of the type are looked up again, not
// taken from the last cycle's list, which is empty before the thread's first
// cycle and misses a device declared since; `stop_all_actions` then puts
// every automatic one (an LED's status 2 included) to 0, without a message
// line. A stop leaves none of them on, whenever it comes.
void stop_automatic_devices(int type);
