#pragma once
// Chlorine pumps (type 4), on the free chlorine; outside its intervals a
// pump with intervals is dosed like one without.

#include "dosing.h"

void cl_cycle(dosing_state_t &state);
void cl_shutdown(dosing_state_t &state);
