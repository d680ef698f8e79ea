/*
 * Shared steps of the CGI programs. Cgi_frame_run sets up logging and the web service, writes the
 * text/plain header and hands over to the program's answer, whose result becomes the exit status.
 * The readers fetch a request field through cgiFormString and turn it into a number with Numtext.
 * The answer helpers log an error and also print it as the response body. The device and sensor
 * readers put these together and reject a number outside the allowed range.
 */
#include "cgi-frame.h"

#include "action.h"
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
        // When setup fails, "false" goes out with no Content-type header before it.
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
    // The document starts with a line break, after whatever the program has already printed.
    std::fprintf(cgiOut, "\n%s", text);
    std::free(text);
}

int Cgi_frame_read_field(const char *name, std::string *text)
{
    char buffer[FIELD_BUFFER_SIZE];
    // Only a complete, non-empty value counts. A missing, empty or truncated field all give -1;
    // the buffer holds 1023 bytes, so a 1024-byte value is refused.
    if (cgiFormString(name, buffer, FIELD_BUFFER_SIZE) != CGI_FORM_SUCCESS)
        return -1;
    *text = buffer;
    return 0;
}

int Cgi_frame_read_int(const char *name, int *value)
{
    std::string text;
    return Cgi_frame_read_field(name, &text) == 0 ? Numtext_to_int(text.c_str(), value) : -1;
}

int Cgi_frame_read_float(const char *name, float *value)
{
    std::string text;
    return Cgi_frame_read_field(name, &text) == 0 ? Numtext_to_float(text.c_str(), value) : -1;
}

int Cgi_frame_read_number(const char *field, const char *fallback_field, int *number)
{
    std::string text;
    // The fallback field is read only when the first one is missing or empty. A first field that
    // holds text but no number still fails, without trying the fallback.
    if (Cgi_frame_read_field(field, &text) != 0 && Cgi_frame_read_field(fallback_field, &text) != 0)
        return -1;
    return Numtext_to_int(text.c_str(), number);
}

void Cgi_frame_answer_missing_number(const char *error_head, const char *field, const char *fallback_field)
{
    Logger_error("%sInvalid or missing parameter %s/%s.", error_head, field, fallback_field);
    std::fprintf(cgiOut, "Invalid or missing parameter %s/%s.", field, fallback_field);
}

void Cgi_frame_answer_missing_field(const char *name, const char *error_head)
{
    Logger_error("%sInvalid or missing parameter '%s'.", error_head, name);
    std::fprintf(cgiOut, "Invalid or missing parameter '%s'.\n", name);
}

int Cgi_frame_read_present_device(const char *error_head, int *number)
{
    if (Cgi_frame_read_number("number", "nmAction", number) != 0) {
        Cgi_frame_answer_missing_number(error_head, "number", "nmAction");
        return -1;
    }
    // The range is checked first, so Actions_get_presence only ever gets a number from 1 to
    // ACTIONS_NUMBER.
    if (*number < 1 || *number > ACTIONS_NUMBER) {
        Logger_error("Invalid action number '%d'.", *number);
        std::fputs("Invalid action number.\n", cgiOut);
        return -1;
    }
    // Any result other than 1, including an error, counts as no device.
    if (Actions_get_presence(*number) != 1) {
        Logger_error("No action present with number '%d'.", *number);
        std::fputs("No action device present with this number.\n", cgiOut);
        return -1;
    }
    return 0;
}

int Cgi_frame_read_sensor_number(const char *log_name, int *number)
{
    if (Cgi_frame_read_number("number", "nmSensor", number) != 0) {
        // The temporary string lasts until the end of the full expression, so its c_str stays
        // valid for the call.
        Cgi_frame_answer_missing_number((std::string(log_name) + ": ").c_str(), "number", "nmSensor");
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
