#pragma once
// regulation-daemon: one thread per family of automatically regulated
// devices. Each thread rebuilds its device list every cycle and decides the
// status of each of its devices in automatic mode (mode 2) from the shared
// tables, the clock and its own state. The decisions of a family are one
// cycle function of its state, so that tests run them at exact instants.

// The families' states and cycles, one header per family: a family's
// `<family>_cycle(state)` is one cycle of its thread after the sleep;
// `<family>_shutdown(state)` its rule when the daemon stops.
#include "regulation/cl.h"
#include "regulation/dosing.h"
#include "regulation/ec.h"
#include "regulation/filter.h"
#include "regulation/hammam.h"
#include "regulation/heating.h"
#include "regulation/lighting.h"
#include "regulation/orp.h"
#include "regulation/ph.h"
#include "regulation/shared.h"
#include "regulation/valve.h"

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
