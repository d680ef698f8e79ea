#pragma once
// Filter pumps (type 1): on inside their own intervals or, without any,
// inside intervals computed from the basin volume, the pump's flow and the
// water temperature; outside them on for a heater in smart max mode that
// needs heat, else off. The thread also raises and clears the frost stop.

#include "shared.h"

#include <optional>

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
