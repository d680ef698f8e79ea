#pragma once
// Redox pumps (type 13) and UV/OXY treatment (type 18), on the redox
// potential; both are held off while a pH- pump runs.

#include "dosing.h"

void orp_cycle(dosing_state_t &state);
void orp_shutdown(dosing_state_t &state);
void oxy_uv_cycle(dosing_state_t &state);
void oxy_uv_shutdown(dosing_state_t &state);
