#pragma once
// Electrolysers (type 6): a hysteresis on the redox potential, no timers.
// "ec" names the electrolysis here, not the conductivity that the sensors
// call EC.

#include "shared.h"

struct ec_state_t {
    device_list_t actions;
};
void ec_cycle(ec_state_t &state);
void ec_shutdown(ec_state_t &state);
