#pragma once
// Filling valves (type 21): open while the water level is low, closed once
// it is reached; the floats override the level sensor.

#include "shared.h"

void valve_cycle(device_list_t &valves);
void valve_shutdown(device_list_t &valves);
