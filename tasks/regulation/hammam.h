#pragma once
// Hammam steam generators (type 20, on the hammam temperature) and sauna
// heaters (type 19, on the second temperature): thermostats with intervals,
// eco and max programmes, off while the door is open.

#include "shared.h"

void hammam_cycle(device_list_t &generators);
void hammam_shutdown(device_list_t &generators);
void sauna_cycle(device_list_t &saunas);
void sauna_shutdown(device_list_t &saunas);
