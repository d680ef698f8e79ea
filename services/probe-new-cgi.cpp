// Declares a sensor present with a sensor type.
#include "catalogue.h"
#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "cgi-inventory.h"
#include "sensor.h"

namespace {

const Cgi_inventory PROGRAM = {
    "sensorAdd.php", "nmSensor", "sensor", SENSORS_COUNT, "sensor", SENSORS_TYPE_COUNT, Sensors_access,
    "Sensors access error", "Internal error while accessing sensors database.\n",
    [](int number, int type) {
        // The type is written before the status, so the sensor turns present only once its new
        // type is in place.
        Sensors_set_type(number, type);
        Sensors_set_status(number, SENSOR_PRESENT);
    },
};

} // namespace

int cgiMain() { return Cgi_frame_run(PROGRAM.log_name, [] { return Cgi_inventory_answer(PROGRAM); }); }
