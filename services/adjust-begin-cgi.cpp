// Starts a calibration point of a sensor on the calibration server.
#include "calibration.h"
#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "logger.h"

#include <cstdio>

namespace {

const char LOG_NAME[] = "calibrateStart";
const char ERROR_HEAD[] = "calibrateStart: ";

} // namespace

int cgiMain()
{
    return Cgi_frame_run(LOG_NAME, [] {
        int number = 0;
        if (Cgi_frame_read_sensor_number(LOG_NAME, &number) != 0)
            return 1;
        int point = 0;
        // The point is required. A missing or unreadable field gets the frame's missing-field
        // answer, headed by ERROR_HEAD.
        if (Cgi_frame_read_int("point", &point) != 0) {
            Cgi_frame_answer_missing_field("point", ERROR_HEAD);
            return 1;
        }
        // Zero and negative points are refused, logged and echoed back; for example, point=-1
        // answers "Invalid point number '-1'.".
        if (point <= 0) {
            Logger_error("Invalid point number '%d'.", point);
            std::fprintf(cgiOut, "Invalid point number '%d'.\n", point);
            return 1;
        }
        // "nan" and "inf" are no reference values.
        float value = 0.0f;
        if (Cgi_frame_read_float("value", &value) != 0) {
            Cgi_frame_answer_missing_field("value", ERROR_HEAD);
            return 1;
        }
        // The sensors table is attached only after all three fields have passed, so a malformed
        // request never reaches Calibration_start.
        if (Cgi_frame_access_sensors("Internal error while accessing sensors database.") != 0)
            return 1;
        // The body is "true" only when Calibration_start returns 0.
        std::fputs(Calibration_start(number, point, value) == 0 ? "true" : "false", cgiOut);
        return 0;
    });
}
