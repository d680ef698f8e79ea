// Starts a calibration point of a sensor on the calibration server.
#include "calibration.h"
#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "logger.h"
#include "numtext.h"
#include "sensor.h"

#include <cstdio>

namespace {

const char LOG_NAME[] = "calibrateStart";
constexpr int FIELD_BUFFER_SIZE = 1024;

// Field `name` read whole and converted by `convert`; else the error line and
// the answer of a missing field, and false.
template <typename Number>
bool read_field(const char *name, int (*convert)(const char *, Number *), Number *number)
{
    char buffer[FIELD_BUFFER_SIZE];
    if (cgiFormString(name, buffer, FIELD_BUFFER_SIZE) == CGI_FORM_SUCCESS && convert(buffer, number) == 0)
        return true;
    Logger_error("%s: Invalid or missing parameter '%s'.", LOG_NAME, name);
    std::fprintf(cgiOut, "Invalid or missing parameter '%s'.\n", name);
    return false;
}

} // namespace

int cgiMain()
{
    return Cgi_frame_run(LOG_NAME, [] {
        int number = 0;
        if (Cgi_frame_read_sensor_number(LOG_NAME, &number) != 0)
            return 1;
        int point = 0;
        if (!read_field("point", Numtext_to_int, &point))
            return 1;
        if (point <= 0) {
            Logger_error("Invalid point number '%d'.", point);
            std::fprintf(cgiOut, "Invalid point number '%d'.\n", point);
            return 1;
        }
        // "nan" and "inf" are no reference values.
        float value = 0.0f;
        if (!read_field("value", Numtext_to_float, &value))
            return 1;
        if (Cgi_frame_access_sensors("Internal error while accessing sensors database.") != 0)
            return 1;
        std::fputs(Calibration_start(number, point, value) == 0 ? "true" : "false", cgiOut);
        return 0;
    });
}
