#pragma once
// Heaters (type 7, on the water temperature) and the second heater (type 24,
// on the temperature its unit reports): while the filtration runs with flow
// and water, inside their intervals up to the set-point, or without
// intervals an eco or max thermostat.

#include "shared.h"

#include "catalogue.h"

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

// ---- the heaters' thermostats, which the hammams and saunas share --------------------

// The interval branch of the heaters, hammams and saunas: off once the
// set-point is reached, else on inside the intervals and off outside.
struct interval_texts_t {
    const char *reached;
    const char *on;
    const char *off;
};

void interval_thermostat(const char *thread, int num, const interval_t *itv, double temperature, float setpoint,
                         double band, const interval_texts_t &texts);

// The thermostat without intervals: eco (programme 1) or max (any other),
// the programme read once by the caller, which chose `band` with it.
void smart_thermostat(int num, double temperature, float setpoint, double band, bool eco);
