#pragma once
// pH- pumps (type 2) and pH+ pumps (type 3): timed injections from the pH
// error; a pump that doses bars the opposite pumps for the rest of the day.

#include "dosing.h"

void ph_minus_cycle(dosing_state_t &state);
void ph_minus_shutdown(dosing_state_t &state);
void ph_plus_cycle(dosing_state_t &state);
void ph_plus_shutdown(dosing_state_t &state);
