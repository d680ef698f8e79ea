// All active sensors, or one sensor in detail with its history.
#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "logger.h"
#include "sensor.h"
#include "web-services.h"

namespace {

const char LOG_NAME[] = "getAnalyse";

} // namespace

int cgiMain()
{
    return Cgi_frame_run(LOG_NAME, [] {
        // -1 means all sensors. A missing or unreadable number, or one out of range such as 0 or
        // SENSORS_COUNT+1, falls back to the full list instead of an error.
        int number = -1;
        if (Cgi_frame_read_number("number", "nmSensor", &number) != 0 || number < 1 || number > SENSORS_COUNT)
            number = -1;
        json_t *root = json_object();
        // For a sensor whose status is 0, the detailed call adds nothing, leaving an empty object
        // to be written.
        if (number != -1)
            Web_service_get_detailed_sensor_status(root, number);
        else
            Web_service_get_all_sensors_statuses(root);
        Cgi_frame_write_document(root);
        Logger_debug(50, "%s: end.", LOG_NAME);
        return 0;
    });
}
