#pragma once
// regulation-daemon: one thread per family of automatically regulated
// devices. Each thread rebuilds its device list every cycle and decides the
// status of each of its devices in automatic mode (mode 2) from the shared
// tables, the clock and its own state. The decisions of a family are one
// cycle function of its state, so that tests run them at exact instants.

#include "regulation/filter.h"
#include "regulation/hammam.h"
#include "regulation/heating.h"
#include "regulation/lighting.h"
#include "regulation/shared.h"
#include "regulation/valve.h"

#include "action.h"

#include <ctime>
#include <mutex>
#include <optional>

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
