#include "cgi-frame.h"

#include "cgi-adapter.h"
#include "logger.h"
#include "numtext.h"
#include "sensor.h"
#include "web-services.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int FIELD_BUFFER_SIZE = 1024;

} // namespace

int Cgi_frame_run(const char *log_name, const std::function<int()> &answer, int start_level)
{
    Logger_setup(log_name, false);
    Logger_debug(start_level, "%s: start.", log_name);
    if (Web_service_init() != 0) {
        std::fputs("false\n", cgiOut);
        return 1;
    }
    cgiHeaderContentType("text/plain");
    return answer();
}

void Cgi_frame_write_document(json_t *root)
{
    char *text = json_dumps(root, 0);
    if (text == nullptr)
        return;
    std::fprintf(cgiOut, "\n%s", text);
    std::free(text);
}

int Cgi_frame_read_number(const char *field, const char *fallback_field, int *number)
{
    char buffer[FIELD_BUFFER_SIZE];
    if (cgiFormString(field, buffer, FIELD_BUFFER_SIZE) != CGI_FORM_SUCCESS &&
        cgiFormString(fallback_field, buffer, FIELD_BUFFER_SIZE) != CGI_FORM_SUCCESS)
        return -1;
    return Numtext_to_int(buffer, number);
}

int Cgi_frame_read_sensor_number(const char *log_name, int *number)
{
    if (Cgi_frame_read_number("number", "nmSensor", number) != 0) {
        Logger_error("%s: Invalid or missing parameter %s/%s.", log_name, "number", "nmSensor");
        std::fprintf(cgiOut, "Invalid or missing parameter %s/%s.", "number", "nmSensor");
        return -1;
    }
    if (*number < 1 || *number > SENSORS_COUNT) {
        Logger_error("Invalid sensor number '%d'.", *number);
        std::fprintf(cgiOut, "Invalid sensor number '%d'.\n", *number);
        return -1;
    }
    return 0;
}

int Cgi_frame_access_sensors(const char *error_line)
{
    if (Sensors_access() == 0)
        return 0;
    Logger_error("%s", error_line);
    std::fputs("Internal error while accessing sensors database.\n", cgiOut);
    return -1;
}
