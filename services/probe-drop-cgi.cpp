// Declares a sensor absent; its type, bounds and calibration stay.
#include "catalogue.h"
#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "cgi-inventory.h"
#include "sensor.h"

namespace {

const Cgi_inventory PROGRAM = {
    "sensorDel.php", "nmSensor", "sensor", SENSORS_COUNT, nullptr, 0, Sensors_access,
    "Sensors access error", "Internal error while accessing sensors database.\n",
    [](int number, int) { Sensors_set_status(number, SENSOR_ABSENT); },
};

} // namespace

int cgiMain() { return Cgi_frame_run(PROGRAM.log_name, [] { return Cgi_inventory_answer(PROGRAM); }); }
