#pragma once
// regulation-daemon: one thread per family of automatically regulated
// devices. Each thread rebuilds its device list every cycle and decides the
// status of each of its devices in automatic mode (mode 2) from the shared
// tables, the clock and its own state. The decisions of a family are one
// cycle function of its state, so that tests run them at exact instants.

#include "action.h"
#include "catalogue.h"

#include <atomic>
#include <ctime>
#include <mutex>
#include <optional>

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

// Filter pumps (type 1): on inside their own intervals or, without any,
// inside intervals computed from the basin volume, the pump's flow and the
// water temperature; outside them on for a heater in smart max mode that
// needs heat, else off. The thread also raises and clears the frost stop.
struct filter_state_t {
    device_list_t pumps;
    // The water temperature last read for a pump without own intervals; the
    // smart max rule compares the heaters' set-points with it.
    std::optional<double> temperature;
};
// At thread start: every automatic filter pump off, without a message line.
void filter_start(filter_state_t &state);
void filter_cycle(filter_state_t &state);
void filter_shutdown(filter_state_t &state);
// The intervals of a pump without own ones, from its programme code (3
// winter: four half hours a day; 2 day: around noon; others: around
// midnight), the basin volume (m3), the pump's flow (m3/h) and the water
// temperature; `itv` ends with a slot without days. False, with no interval,
// when the flow is 0 or less or the duration is not a number.
bool filter_computed_intervals(int sequence, float volume, float power, double temperature,
                               interval_t (&itv)[ACTION_INTERVALS_NUMBER]);

// Heaters (type 7, on the water temperature) and the second heater (type 24,
// on the temperature its unit reports): while the filtration runs with flow
// and water, inside their intervals up to the set-point, or without
// intervals an eco or max thermostat.
struct heating_state_t {
    int type = HEATING;
    int temperature_slot = 0; // input parameter regulated on
    const char *name = "heating_thread";
    device_list_t heaters;
};
// Makes the state the second heater's (type 24, slot 10, "norsup_thread").
void norsup_start(heating_state_t &state);
void heating_cycle(heating_state_t &state);
void heating_shutdown(heating_state_t &state);

// The shutdown rule of the heaters, filling valves, hammams, saunas and LED
// lighting: every automatic device of the last cycle's list off, without a
// message line.
void stop_listed_actions(device_list_t &list);

// Filling valves (type 21): open while the water level is low, closed once
// it is reached; the floats override the level sensor.
void valve_cycle(device_list_t &valves);

// Hammam steam generators (type 20, on the hammam temperature) and sauna
// heaters (type 19, on the second temperature): thermostats with intervals,
// eco and max programmes, off while the door is open.
void hammam_cycle(device_list_t &generators);
void sauna_cycle(device_list_t &saunas);

// Lighting (type 9) and cleaning robots (type 17) are on inside their
// intervals; LED lighting (type 16) is on outside them.
void lighting_cycle(device_list_t &lights);
void lighting_shutdown(device_list_t &lights);
void robot_cycle(device_list_t &robots);
void robot_shutdown(device_list_t &robots);
void led_cycle(device_list_t &leds);

// ============ dosing families below: pH, redox and UV/OXY, chlorine, electrolysis ============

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
    // Flow flag: 0 until a device has waited one cycle with water flowing;
    // the pH- thread lowers it while an oxidiser runs, the redox and UV/OXY
    // threads while a pH- pump runs.
    int filter_status = 0;
};

// pH- pumps (type 2) and pH+ pumps (type 3): timed injections from the pH
// error; a pump that doses bars the opposite pumps for the rest of the day.
void ph_minus_cycle(dosing_state_t &state);
void ph_minus_shutdown(dosing_state_t &state);
void ph_plus_cycle(dosing_state_t &state);
void ph_plus_shutdown(dosing_state_t &state);

// Redox pumps (type 13) and UV/OXY treatment (type 18), on the redox
// potential; both are held off while a pH- pump runs.
void orp_cycle(dosing_state_t &state);
void orp_shutdown(dosing_state_t &state);
void oxy_uv_cycle(dosing_state_t &state);
void oxy_uv_shutdown(dosing_state_t &state);

// Chlorine pumps (type 4), on the free chlorine; outside its intervals a
// pump with intervals is dosed like one without.
void cl_cycle(dosing_state_t &state);
void cl_shutdown(dosing_state_t &state);

// Electrolysers (type 6): a hysteresis on the redox potential, no timers.
struct ec_state_t {
    device_list_t actions;
};
void ec_cycle(ec_state_t &state);
void ec_shutdown(ec_state_t &state);

// ============ end of the dosing families ============
