// Cancels the calibration of a sensor on the calibration server.
#include "calibration.h"
#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "logger.h"
#include "sensor.h"

#include <cstdio>

namespace {

const char LOG_NAME[] = "calibrateCancel";

} // namespace

int cgiMain()
{
    // The sensor number is read and checked before the sensors table is attached. A failed step
    // returns 1 without writing anything further here.
    return Cgi_frame_run(LOG_NAME, [] {
        int number = 0;
        if (Cgi_frame_read_sensor_number(LOG_NAME, &number) != 0)
            return 1;
        if (Cgi_frame_access_sensors("Internal error while accessing sensors database.") != 0)
            return 1;
        // The body is the bare word "true" or "false", with no newline.
        std::fputs(Calibration_cancel(number) == 0 ? "true" : "false", cgiOut);
        return 0;
    });
}
