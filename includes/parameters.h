#pragma once
// The questions the regulation and relay threads ask before they switch a
// device: water flow, filtration, level floats and contacts, water
// temperature and the alarm thresholds of the probes. Every answer is built
// on the spot from the sensors and actions tables (both attached); nothing is
// kept between calls and no lock is held across the reads of one answer.
//
// A sensor of a type is usable when it is the lowest-numbered present sensor
// of that type and no calibration runs on it; only that one is considered.

// 1 when water flows, else 0.
int Parameters_strong_flow();
// 1 when no filter pump is present or one of the first 8 present is on (status 1).
int Parameters_filter_on();
// 1 when one of the first 8 present filling valves is in automatic mode; a
// valve on by hand does not count, whatever the name says.
int Parameters_valve_exists_not_off();
// 1 when one of the first 8 present heating devices runs programme code 2
// (max); the second heater's type does not count.
int Parameters_smart_max();

// Floats and contacts: 1 when closed (available value above 0.5), else 0;
// without a usable sensor the answer given in brackets. A float is closed
// when the water reaches it: Parameters_low_level gives 0, not 1, for low
// water.
int Parameters_low_level();    // bottom float (1)
int Parameters_mid_level();    // middle float (1)
int Parameters_high_level();   // high float (0; 1 in the process-step edition)
int Parameters_switch_closed(); // contact (1)
int Parameters_other_closed();  // input of the "other" type (1)

// Values of usable sensors: 0 with *value written, or -1 with *value untouched.
int Parameters_get_temperature(float *value); // temperature sensor, else the Modbus chlorine probe's temperature
int Parameters_get_conductivity(float *value);
int Parameters_get_ph(float *value);
int Parameters_get_orp(float *value);
int Parameters_get_cl(float *value); // analogue chlorine probe, else the Modbus one

// Thresholds of the present sensor of the type (calibration or not): 0 with
// the sensor's bound, or -1 with the default written (12.0, 40.0, 0.0, 6.8,
// 7.7; the redox thresholds leave *value untouched).
int Parameters_get_min_temperature_threshold(float *value);
int Parameters_get_max_temperature_alarm(float *value);
int Parameters_get_yesterday_max_temperature(float *value);
int Parameters_get_min_ph_threshold(float *value);
int Parameters_get_max_ph_threshold(float *value);
int Parameters_get_min_orp_threshold(float *value);
int Parameters_get_max_orp_threshold(float *value);
