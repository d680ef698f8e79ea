// Whether a sensor's last calibration point is done, and then the sensor's
// current raw value.
#include "calibration.h"
#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "logger.h"
#include "sensor.h"

#include <climits>
#include <cstdio>

namespace {

const char LOG_NAME[] = "calibrateResult";
// Shown when no raw value was stored within the last 30 s.
constexpr int NO_RAW_VALUE = 1000;

// Truncated towards zero, held to the int range.
int whole_part(float value)
{
    if (value >= 2147483648.0f)
        return INT_MAX;
    if (value <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

int cgiMain()
{
    return Cgi_frame_run(LOG_NAME, [] {
        int number = 0;
        if (Cgi_frame_read_sensor_number(LOG_NAME, &number) != 0)
            return 1;
        if (Cgi_frame_access_sensors("Internal error while accessing sensors database.") != 0)
            return 1;
        if (Calibration_status(number) != 0) {
            std::fputs("false", cgiOut);
            return 0;
        }
        float raw = 0.0f;
        std::fprintf(cgiOut, "%d", Sensors_get_raw_value(number, &raw) == 0 ? whole_part(raw) : NO_RAW_VALUE);
        return 0;
    });
}
