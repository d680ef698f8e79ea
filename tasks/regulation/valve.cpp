// Filling valves: open while the water level is low, closed once it is
// reached.
#include "valve.h"

#include "catalogue.h"
#include "input-parameters.h"
#include "parameters.h"

namespace {

constexpr int WATER_LEVEL_SLOT = 7;

void valve_visit(int num)
{
    // The high float closes the valve before anything else, whatever the sensor reads.
    if (Parameters_high_level() == 1) {
        off_rule(num, "Valve OFF (Smart Max).");
        return;
    }
    if (Parameters_low_level() == 0) {
        on_rule(num, "Valve ON (Smart Max).");
        return;
    }
    double level = 0.0;
    // A failed level reading closes the valve instead of filling blind.
    if (Input_parameters_get_average_value(WATER_LEVEL_SLOT, &level, nullptr) != 0) {
        off_rule(num, "Valve off (level sensor).");
        return;
    }
    float setpoint = Actions_get_setpoint(num);
    float etalon = Actions_get_etalon(num);
    // Setpoint 50, etalon 5: an open valve closes at 50 and a closed one opens below 45; in
    // between, the valve keeps its status.
    if (setpoint_reached(num, level, setpoint, etalon))
        off_rule(num, "Valve OFF (Level reached).");
    else if (level < static_cast<double>(setpoint) - etalon)
        on_rule(num, "Valve ON (Smart Max).");
}

} // namespace

void valve_cycle(device_list_t &valves)
{
    refresh_and_reset(valves, FILLING_VALVE);
    visit_automatic(valves, valve_visit);
}

// The list is ignored; the devices of the type are looked up again.
void valve_shutdown(device_list_t &) { stop_automatic_devices(FILLING_VALVE); }
