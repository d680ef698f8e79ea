/*
 * Builds the JSON documents of the web service from the shared device, sensor and user records.
 * Web_service_init checks the API key and maps the three tables. Each Web_service_get_* entry then
 * adds its keys to the caller's root object and returns 0. Values come from the Actions_,
 * Sensors_, Input_parameters_ and User_ accessors and are mostly written as texts through set_text
 * and set_format. Children are handed over with the jansson _new calls, so the root owns
 * everything added to it.
 */
#include "web-services.h"

#include "action.h"
#include "apikey.h"
#include "catalogue.h"
#include "clock.h"
#include "edition.h"
#include "input-parameters.h"
#include "logger.h"
#include "paths.h"
#include "sensor.h"
#include "user.h"
#include "version.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Size of every local text buffer; set_format cuts longer output to 4095 bytes.
constexpr int TEXT_BUFFER_SIZE = 4096;
// Number of samples in the compact status's liveSensor array, always filled to this count.
constexpr int MINI_HISTORY_SIZE = 8;
// Written in place of a reading or a date that cannot be had.
const char NOT_AVAILABLE[] = "N/A";

// The interface version of these documents.
const char *const _Server_base_version = "v.0.1.0";

// ---- building blocks ------------------------------------------------------------

// A text that is not valid UTF-8 gives no value, and the key stays out.
void set_text(json_t *object, const char *key, const char *text)
{
    json_object_set_new(object, key, json_string(text));
}

__attribute__((format(printf, 3, 4))) void set_format(json_t *object, const char *key, const char *format, ...)
{
    char buffer[TEXT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    // vsnprintf writes at most 4095 characters and a terminator, so an overlong value comes out
    // truncated.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    set_text(object, key, buffer);
}

// Integers go out as decimal texts such as "12", not as JSON numbers.
void set_int(json_t *object, const char *key, int value) { set_format(object, key, "%d", value); }

// An array holding one text.
void set_one_text_array(json_t *object, const char *key, const char *text)
{
    json_t *array = json_array();
    // A text that jansson refuses gives a null value, which the append does not add, so the array
    // stays empty.
    json_array_append_new(array, json_string(text));
    json_object_set_new(object, key, array);
}

// "YYYY-MM-DD hh:mm:ss" of `seconds` broken down as UTC; "N/A" for a time
// that cannot be broken down.
std::string date_text(long long seconds)
{
    // Example: 0 gives "1970-01-01 00:00:00".
    time_t instant = static_cast<time_t>(seconds);
    struct tm broken_down;
    char buffer[TEXT_BUFFER_SIZE];
    if (gmtime_r(&instant, &broken_down) == nullptr ||
        std::strftime(buffer, sizeof buffer, "%F %T", &broken_down) == 0)
        return NOT_AVAILABLE;
    return buffer;
}

std::string local_now_text()
{
    // Clock_now is shifted by the user's offset in seconds and then broken down as UTC: with an
    // offset of 7200, the text shows UTC plus two hours.
    return date_text(static_cast<long long>(Clock_now()) + User_get_time_offset());
}

// ---- devices ----------------------------------------------------------------------

// The name copied out of the shared record, never past its field.
std::string action_name(int num)
{
    const char *name = Actions_get_name(num);
    // Copies at most ACTION_NAME_SIZE - 1 bytes, so a name whose field holds no terminator is cut
    // there.
    return std::string(name, strnlen(name, ACTION_NAME_SIZE - 1));
}

// Whatever the key "isOff" says, "1" when the device is on.
const char *is_off_text(int num)
{
    int status = Actions_get_status(num);
    // STATUS_SEQUENCE_SENT counts as on as well as STATUS_ON.
    return (status == STATUS_ON || status == STATUS_SEQUENCE_SENT) ? "1" : "0";
}

const char *security_text(int num)
{
    // Values 0 to 2 pass through; any other value, negatives included, shows as "3".
    switch (Actions_get_security(num)) {
    case 0: return "0";
    case 1: return "1";
    case 2: return "2";
    default: return "3";
    }
}

// The mode as device-prefs-cgi indexes it: 0 on, 1 off, 2 automatic.
const char *selected_index_text(int num)
{
    // Any mode other than MODE_ON and MODE_AUTO shows as 1.
    switch (Actions_get_mode(num)) {
    case MODE_ON: return "0";
    case MODE_AUTO: return "2";
    default: return "1";
    }
}

// "isOff", "securite", "selectedIndex", "stateAct", "codeMode", "currentDate":
// the common tail of the simple and compact device statuses.
void add_action_state(json_t *object, int num)
{
    set_text(object, "isOff", is_off_text(num));
    set_text(object, "securite", security_text(num));
    set_text(object, "selectedIndex", selected_index_text(num));
    // Only MODES_ON_OFF_AUTO has three states; every other list, opening and closing included,
    // shows "1/2".
    int modes_list = Actions_get_modes_list(num);
    set_one_text_array(object, "stateAct", modes_list == MODES_ON_OFF_AUTO ? "1/2/3" : "1/2");
    const char *modes;
    switch (modes_list) {
    case MODES_ON_OFF_AUTO: modes = "ON/OFF/AUTO"; break;
    case MODES_OPENING_OFF: modes = "OPENING/OFF"; break;
    case MODES_CLOSING_OFF: modes = "CLOSING/OFF"; break;
    default: modes = "ON/OFF"; break;
    }
    set_one_text_array(object, "codeMode", modes);
    // The clock is read at each call, so devices in one document may show different seconds.
    set_text(object, "currentDate", local_now_text().c_str());
}

// The short device status: its number appears twice, under "number" and "nmAction", and is
// followed by the common state keys.
json_t *get_simple_action_status(int action_number)
{
    json_t *object = json_object();
    set_text(object, "nameAction", action_name(action_number).c_str());
    set_int(object, "idActionType", Actions_get_type(action_number));
    set_int(object, "number", action_number);
    set_int(object, "nmAction", action_number);
    add_action_state(object, action_number);
    return object;
}

// Adds the detailed keys to an object made by get_simple_action_status. Outside the process-step
// edition every value is written except a level or a sensor that the device lacks. Inside that
// edition, a value the device lacks is written as the empty text, so the key stays present.
void add_detailed_action_status(int action_number, json_t *js_node)
{
    int num = action_number;
    int type = Actions_get_type(num);
    // %f writes six decimals: 1.5 gives "1.500000".
    set_format(js_node, "power", "%f", static_cast<double>(Actions_get_power(num)));
    set_text(js_node, "unitPower", Actions_get_power_unit(type));
    // The process-step edition shows the set-point, the speed and the band
    // only where the device's type has them.
    if (!PROCESS_STEP_EDITION || Actions_has_setpoint(num) == 1)
        set_format(js_node, "consigne", "%f", static_cast<double>(Actions_get_setpoint(num)));
    else
        set_text(js_node, "consigne", "");
    set_text(js_node, "unitConsigne", Actions_get_setpoint_unit(type));
    set_text(js_node, "sequence", Actions_get_sequence_label(num));
    bool speed_shown = PROCESS_STEP_EDITION && Actions_has_speed(num) == 1;
    if (!PROCESS_STEP_EDITION || speed_shown)
        set_int(js_node, "vitesse", Actions_get_speed(num));
    else
        set_text(js_node, "vitesse", "");
    // Outside the process-step edition, speed_shown is false, so both keys are empty.
    set_text(js_node, "interval", speed_shown ? "1" : "");
    set_text(js_node, "typeVitesse", speed_shown ? "ON" : "");
    if (Actions_has_level(num) == 1)
        set_format(js_node, "niveau", "%.1f", static_cast<double>(Actions_get_level(num)));
    else
        set_text(js_node, "niveau", "");
    if (!PROCESS_STEP_EDITION || Actions_has_etalon(num) == 1)
        set_format(js_node, "etalon", "%.1f", static_cast<double>(Actions_get_etalon(num)));
    else
        set_text(js_node, "etalon", "");
    if (Actions_has_sensor(num) == 1)
        set_int(js_node, "nmSensor", Actions_get_sensor(num));
    else
        set_text(js_node, "nmSensor", "");
    set_int(js_node, "relay_type", Actions_get_relay_type(num));
    set_int(js_node, "selectedSeq", Actions_get_codesequence(num));
    // Both lists are looked up by the device's type, not by its number.
    set_one_text_array(js_node, "statProg", Actions_get_sequences_number(type));
    set_one_text_array(js_node, "codeProg", Actions_get_sequences_list(type));
}

// The device's intervals in list order; each names its device also as
// "nmAction" in the device views, not in the interval list document.
json_t *get_action_intervals(int action_number, bool with_nm_action = true)
{
    // Slots after the first one with no days are not shown.
    json_t *array = json_array();
    // Copied under the record's lock: never a list that a change is closing up.
    interval_t slots[ACTION_INTERVALS_NUMBER];
    // A failed copy gives an empty array, not an error.
    if (Actions_copy_intervals(action_number, slots) != 0)
        return array;
    for (const interval_t &slot : slots) {
        if (slot.days == 0)
            break;
        json_t *object = json_object();
        set_int(object, "action", action_number);
        if (with_nm_action)
            set_int(object, "nmAction", action_number);
        // start and stop are minutes of the day: 90 gives "01:30".
        set_format(object, "start", "%02d:%02d", slot.start / 60, slot.start % 60);
        set_format(object, "end", "%02d:%02d", slot.stop / 60, slot.stop % 60);
        std::string days;
        // Bit 0 is day 1: a mask of 5 sets bits 0 and 2 and gives "13".
        for (int day = 0; day < 7; ++day)
            if (slot.days & (1 << day))
                days += static_cast<char>('1' + day);
        set_text(object, "days", days.c_str());
        json_array_append_new(array, object);
    }
    return array;
}

int get_actions_summary(json_t *js_root)
{
    json_t *object = json_object();
    set_int(object, "nbre", Actions_get_total_number());
    set_int(object, "isOff", Actions_get_status_off_number());
    set_int(object, "auto", Actions_get_mode_auto_number());
    // optim goes out as a JSON integer, unlike the texts around it.
    json_object_set_new(object, "optim", json_integer(Actions_get_optimisation_ratio()));
    json_object_set_new(js_root, "accueil_appareil", object);
    return 0;
}

int get_actions_mini_statuses(json_t *js_root)
{
    json_t *array = json_array();
    // Devices are numbered from 1 to ACTIONS_NUMBER; a device whose presence reads 0 is left out.
    for (int num = 1; num <= ACTIONS_NUMBER; ++num) {
        if (Actions_get_presence(num) == 0)
            continue;
        json_t *object = json_object();
        set_int(object, "number", num);
        set_int(object, "idActionType", Actions_get_type(num));
        json_array_append_new(array, object);
    }
    json_object_set_new(js_root, "relay", array);
    return 0;
}

// The compact device status used by Web_service_get_all: the sequence label becomes textDevice,
// today's runtime is added, and the common state keys follow.
json_t *get_action_status_v_2(int action_number)
{
    int num = action_number;
    int type = Actions_get_type(num);
    json_t *object = json_object();
    set_text(object, "nameAction", action_name(num).c_str());
    set_int(object, "idActionType", type);
    set_int(object, "nmAction", num);
    set_text(object, "textDevice", Actions_get_sequence_label(num));
    if (Actions_has_setpoint(num) == 1)
        set_format(object, "consigne", "%f", static_cast<double>(Actions_get_setpoint(num)));
    else
        set_text(object, "consigne", "");
    set_text(object, "unitConsigne", Actions_get_setpoint_unit(type));
    set_text(object, "soldeNiveau", "");
    // Read once: the three parts of one count, even across a second or the
    // day switch.
    int runtime = Actions_get_today_runtime(num);
    // Seconds are split into hours, minutes and seconds: 3725 gives "01:02:05". Hours above 99
    // take more digits.
    set_format(object, "consoJour", "%02d:%02d:%02d", runtime / 3600, (runtime % 3600) / 60, runtime % 60);
    add_action_state(object, num);
    return object;
}

// ---- sensors ----------------------------------------------------------------------

// How many decimals a sensor type shows.
const char *type_precision(int sensor_type)
{
    // Used for thresholds, extremes, offsets and history; the live value takes its format from
    // live_value_source, which can differ.
    switch (sensor_type) {
    case SENSOR_ORP: case SENSOR_FLOW: case SENSOR_PH_MINUS_CAN: case SENSOR_FLOCCULANT_CAN: case SENSOR_CHLORINE_CAN:
    case SENSOR_COVER_CLOSED: case SENSOR_HIGH_FLOAT: case SENSOR_MIDDLE_FLOAT: case SENSOR_BOTTOM_FLOAT:
        return "%.0f";
    case SENSOR_EC: case SENSOR_MODBUS_CHLORINE: case SENSOR_CHLORINE: case SENSOR_WATER_LEVEL:
    case SENSOR_NORSUP_TEMPERATURE:
        return "%.2f";
    default:
        return "%.1f";
    }
}

void get_formated_value(float value, int sensor_type, char *buffer, int length)
{
    // snprintf gets length - 1 bytes including its terminator, so at most length - 2 characters
    // are written before the last byte is set to NUL again.
    std::snprintf(buffer, static_cast<size_t>(length - 1), type_precision(sensor_type), static_cast<double>(value));
    buffer[length - 1] = '\0';
}

// Where the live value of a sensor type comes from, and how it is written.
struct Live_value_source {
    // AVERAGE and LATEST read an input-parameter slot; CONVERTED reads the sensor record's
    // converted value and ignores the slot.
    enum { AVERAGE, LATEST, CONVERTED } kind;
    int slot; // input-parameter slot of AVERAGE and LATEST
    const char *format;
};

// Formats here can differ from type_precision: a salinity live value shows three decimals, while
// its thresholds show one through the default.
Live_value_source live_value_source(int sensor_type)
{
    switch (sensor_type) {
    case SENSOR_TEMPERATURE: return {Live_value_source::AVERAGE, 0, "%.1f"};
    case SENSOR_SALINITY: return {Live_value_source::AVERAGE, 1, "%.3f"};
    case SENSOR_PRESSURE: return {Live_value_source::CONVERTED, 0, "%.1f"};
    case SENSOR_PH: return {Live_value_source::AVERAGE, 2, "%.2f"};
    case SENSOR_ORP: return {Live_value_source::AVERAGE, 3, "%.0f"};
    case SENSOR_EC: return {Live_value_source::AVERAGE, 4, "%.2f"};
    case SENSOR_MODBUS_CHLORINE: return {Live_value_source::AVERAGE, 5, "%.2f"};
    case SENSOR_CHLORINE: return {Live_value_source::AVERAGE, 12, "%.2f"};
    case SENSOR_FLOW: return {Live_value_source::CONVERTED, 0, "%.0f"};
    case SENSOR_PH_MINUS_CAN: case SENSOR_FLOCCULANT_CAN: return {Live_value_source::CONVERTED, 0, "%.1f"};
    case SENSOR_CHLORINE_CAN: return {Live_value_source::CONVERTED, 0, "%.2f"};
    case SENSOR_COVER_CLOSED: return {Live_value_source::CONVERTED, 0, "%.0f"};
    case SENSOR_WATER_LEVEL: return {Live_value_source::LATEST, 7, "%.2f"};
    case SENSOR_CONTACT: case SENSOR_OTHER: return {Live_value_source::CONVERTED, 0, "%.0f"};
    case SENSOR_SECOND_TEMPERATURE: return {Live_value_source::AVERAGE, 8, "%.1f"};
    case SENSOR_NORSUP_TEMPERATURE: return {Live_value_source::LATEST, 10, "%.3f"};
    case SENSOR_HAMMAM_TEMPERATURE: return {Live_value_source::CONVERTED, 0, "%.2f"};
    case SENSOR_HIGH_FLOAT: case SENSOR_MIDDLE_FLOAT: case SENSOR_BOTTOM_FLOAT:
        return {Live_value_source::CONVERTED, 0, "%.0f"};
    // The unnamed type shows the Modbus chlorine probe's average.
    case SENSOR_UNNAMED: return {Live_value_source::AVERAGE, 5, "%.2f"};
    default: return {Live_value_source::CONVERTED, 0, "%.1f"};
    }
}

// The live value, "N/A" when its source has none.
void live_value_text(int num, const Live_value_source &source, char *buffer)
{
    // Preset to N/A, so a read that does not return 0 leaves this text.
    std::snprintf(buffer, TEXT_BUFFER_SIZE, "%s", NOT_AVAILABLE);
    double average_or_latest = 0.0;
    float converted = 0.0f;
    switch (source.kind) {
    case Live_value_source::AVERAGE:
        if (Input_parameters_get_average_value(source.slot, &average_or_latest, nullptr) == 0)
            std::snprintf(buffer, TEXT_BUFFER_SIZE, source.format, average_or_latest);
        break;
    case Live_value_source::LATEST:
        if (Input_parameters_get_instant_value(source.slot, &average_or_latest, nullptr) == 0)
            std::snprintf(buffer, TEXT_BUFFER_SIZE, source.format, average_or_latest);
        break;
    case Live_value_source::CONVERTED:
        if (Sensors_get_converted_value(num, &converted) == 0)
            std::snprintf(buffer, TEXT_BUFFER_SIZE, source.format, static_cast<double>(converted));
        break;
    }
}

// A reading of the record written with the type precision, or "N/A" when
// `read` does not return 0.
void set_reading(json_t *object, const char *key, int num, int type, int (*read)(int, float *))
{
    float value = 0.0f;
    char buffer[TEXT_BUFFER_SIZE];
    // get_formated_value receives the whole buffer size and writes the value with the type's
    // precision.
    if (read(num, &value) == 0)
        get_formated_value(value, type, buffer, TEXT_BUFFER_SIZE);
    else
        std::snprintf(buffer, sizeof buffer, "%s", NOT_AVAILABLE);
    set_text(object, key, buffer);
}

// length defaults to the whole buffer; the compact status passes one byte less.
void set_precise(json_t *object, const char *key, float value, int type, int length = TEXT_BUFFER_SIZE)
{
    char buffer[TEXT_BUFFER_SIZE];
    get_formated_value(value, type, buffer, length);
    set_text(object, key, buffer);
}

void set_calibration_factors(json_t *object, int num)
{
    // The factors from a to d become the x cubed, x squared, x and constant terms, each with eight
    // decimals.
    set_format(object, "x3CalibrationFactor", "%.8f", static_cast<double>(Sensors_get_calibration_a(num)));
    set_format(object, "x2CalibrationFactor", "%.8f", static_cast<double>(Sensors_get_calibration_b(num)));
    set_format(object, "xCalibrationFactor", "%.8f", static_cast<double>(Sensors_get_calibration_c(num)));
    set_format(object, "constCalibrationFactor", "%.8f", static_cast<double>(Sensors_get_calibration_d(num)));
}

json_t *get_simple_sensor_status(int sensor_number)
{
    int num = sensor_number;
    int type = Sensors_get_type(num);
    Live_value_source source = live_value_source(type);
    json_t *object = json_object();
    set_int(object, "number", num);
    set_int(object, "nmSensor", num);
    set_int(object, "sensorType", type);
    int status = Sensors_get_status(num);
    // SENSOR_ABSENT shows as "0", status 2 as "2", and every other status as "1".
    set_text(object, "etatSensor", status == SENSOR_ABSENT ? "0" : status == 2 ? "2" : "1");
    set_text(object, "nameSensor", Sensors_get_name(num));
    set_text(object, "idTheme", "1");
    char buffer[TEXT_BUFFER_SIZE];
    live_value_text(num, source, buffer);
    set_text(object, "liveSensor", buffer);
    set_text(object, "unitConsigne", Sensors_get_unit(type));
    float raw = 0.0f;
    if (Sensors_get_raw_value(num, &raw) == 0)
        std::snprintf(buffer, sizeof buffer, source.format, static_cast<double>(raw));
    else
        std::snprintf(buffer, sizeof buffer, "%s", NOT_AVAILABLE);
    set_text(object, "rawSensor", buffer);
    set_int(object, "variation", Sensors_get_trend(num));
    return object;
}

// Adds the detailed keys to an object made by get_simple_sensor_status. Its dates are broken down
// as UTC with no user offset, unlike the devices' currentDate, and a timestamp of 0 shows the
// epoch date.
void add_detailed_sensor_status(int sensor_number, json_t *js_node)
{
    int num = sensor_number;
    int type = Sensors_get_type(num);
    set_text(js_node, "currentDate", date_text(Sensors_get_last_timestamp(num)).c_str());
    set_precise(js_node, "minSensor", Sensors_get_normal_min(num), type);
    set_precise(js_node, "maxSensor", Sensors_get_normal_max(num), type);
    set_precise(js_node, "alarmMin", Sensors_get_alarm_min(num), type);
    set_precise(js_node, "alarmMax", Sensors_get_alarm_max(num), type);
    set_precise(js_node, "offsetSensor", Sensors_get_offset(num), type);
    set_int(js_node, "typeCalibration", Sensors_get_calibration_type(num));
    set_text(js_node, "dateCalib", date_text(Sensors_get_calibration_date(num)).c_str());
    set_int(js_node, "statusCalibration", Sensors_get_calibration_status(num));
    set_calibration_factors(js_node, num);
    set_reading(js_node, "live2", num, type, Sensors_get_raw_value_2);
    set_reading(js_node, "live3", num, type, Sensors_get_raw_value_3);
    set_precise(js_node, "yesterdayMin", Sensors_get_yesterday_min(num), type);
    set_precise(js_node, "yesterdayMax", Sensors_get_yesterday_max(num), type);
    set_precise(js_node, "todayMin", Sensors_get_today_min(num), type);
    set_precise(js_node, "todayMax", Sensors_get_today_max(num), type);
}

json_t *get_sensor_history(int sensor_number)
{
    // Holds SENSORS_HISTORY_SECONDS samples. Only as many as Sensors_get_history returns are read,
    // so a negative count gives an empty array.
    std::vector<Sensors_history_item_t> samples(SENSORS_HISTORY_SECONDS);
    json_t *array = json_array();
    int count = Sensors_get_history(sensor_number, samples.data(), SENSORS_HISTORY_SECONDS);
    for (int i = 0; i < count; ++i) {
        // A sample with no positive timestamp is skipped.
        if (samples[i].timestamp <= 0)
            continue;
        json_t *object = json_object();
        set_format(object, "releve", "%.2f", static_cast<double>(samples[i].value));
        set_text(object, "insertion", date_text(samples[i].timestamp).c_str());
        json_array_append_new(array, object);
    }
    return array;
}

int get_sensors_summary(json_t *js_root)
{
    json_t *object = json_object();
    set_int(object, "nbre", Sensors_get_active_number());
    set_int(object, "low", Sensors_get_below_min_threshold_number());
    set_int(object, "high", Sensors_get_above_max_threshold_number());
    double temperature = 0.0;
    // temp is left out, not written as N/A, when slot 0 has no average.
    if (Input_parameters_get_average_value(0, &temperature, nullptr) == 0)
        set_format(object, "temp", "%.1f", temperature);
    json_object_set_new(js_root, "accueil_analyse", object);
    return 0;
}

int get_sensors_mini_statuses(json_t *js_root)
{
    json_t *array = json_array();
    for (int num = 1; num <= SENSORS_COUNT; ++num) {
        if (Sensors_get_status(num) == SENSOR_ABSENT)
            continue;
        json_t *object = json_object();
        set_int(object, "number", num);
        set_int(object, "sensorType", Sensors_get_type(num));
        json_array_append_new(array, object);
    }
    json_object_set_new(js_root, "sensor", array);
    return 0;
}

json_t *get_mini_history(int sensor_number)
{
    // Zeroed first, so slots the history does not fill, or all of them when it fails, show 0 in
    // the type's precision, such as "0.0".
    Sensors_history_item_t samples[MINI_HISTORY_SIZE] = {};
    Sensors_get_history(sensor_number, samples, MINI_HISTORY_SIZE);
    int type = Sensors_get_type(sensor_number);
    json_t *array = json_array();
    char buffer[TEXT_BUFFER_SIZE];
    for (const Sensors_history_item_t &sample : samples) {
        get_formated_value(sample.value, type, buffer, TEXT_BUFFER_SIZE);
        json_array_append_new(array, json_string(buffer));
    }
    return array;
}

json_t *get_sensor_status_v_2(int sensor_number)
{
    // The compact status keeps the last byte of its buffer unused.
    constexpr int LENGTH = TEXT_BUFFER_SIZE - 1;
    int num = sensor_number;
    int type = Sensors_get_type(num);
    json_t *object = json_object();
    set_int(object, "sensorType", type);
    set_int(object, "nmSensor", num);
    set_text(object, "currentDate", date_text(Sensors_get_last_timestamp(num)).c_str());
    int status = Sensors_get_status(num);
    // SENSOR_ABSENT and statuses 2 to 4 pass through as their own digits; any other status shows
    // as "1".
    if (status == SENSOR_ABSENT || status == 2 || status == 3 || status == 4)
        set_int(object, "etatSensor", status);
    else
        set_text(object, "etatSensor", "1");
    set_text(object, "nameSensor", Sensors_get_name(num));
    // Here minSensor and maxSensor are today's extremes, while the detailed status uses the same
    // keys for the normal range.
    set_precise(object, "minSensor", Sensors_get_today_min(num), type, LENGTH);
    set_precise(object, "maxSensor", Sensors_get_today_max(num), type, LENGTH);
    set_precise(object, "alarmMin", Sensors_get_alarm_min(num), type, LENGTH);
    set_precise(object, "alarmMax", Sensors_get_alarm_max(num), type, LENGTH);
    // In this status liveSensor is an array of eight history texts, unlike the single live text of
    // the simple status.
    json_object_set_new(object, "liveSensor", get_mini_history(num));
    set_text(object, "unitConsigne", Sensors_get_unit(type));
    set_precise(object, "offsetSensor", Sensors_get_offset(num), type, LENGTH);
    set_int(object, "typeCalibration", Sensors_get_calibration_type(num));
    set_text(object, "dateCalib", date_text(Sensors_get_calibration_date(num)).c_str());
    set_int(object, "statusCalibration", Sensors_get_calibration_status(num));
    set_calibration_factors(object, num);
    return object;
}

// ---- installation ---------------------------------------------------------------

const char *lang_text()
{
    // Codes 1 to 5 name their language; any other code, 0 included, shows EN.
    switch (User_get_lang()) {
    case 1: return "FR";
    case 2: return "ES";
    case 3: return "IT";
    case 4: return "DE";
    case 5: return "JP";
    default: return "EN";
    }
}

// Only 1 means imperial; every other value is metric.
const char *unit_text() { return User_get_unit() == 1 ? "imperial" : "metric"; }

int get_meteo_status(json_t *js_root)
{
    json_t *object = json_object();
    set_text(object, "date", local_now_text().c_str());
    json_t *array = json_array();
    json_array_append_new(array, object);
    json_object_set_new(js_root, "meteo", array);
    return 0;
}

// The first line of the board's model file, up to its first NUL byte (the
// file ends with one); the empty text when it cannot be read.
std::string board_model()
{
    char buffer[TEXT_BUFFER_SIZE] = {};
    FILE *file = std::fopen(Paths_file("/proc/device-tree/model").c_str(), "r");
    if (file == nullptr)
        return "";
    if (std::fgets(buffer, sizeof buffer, file) == nullptr)
        buffer[0] = '\0';
    std::fclose(file);
    // fgets or the zeroed buffer already ends the text; setting the last byte keeps the copy
    // bounded.
    buffer[TEXT_BUFFER_SIZE - 1] = '\0';
    return buffer;
}

int get_general_informations(json_t *js_root)
{
    json_t *array = json_array();
    json_t *firmware = json_object();
    set_text(firmware, "firmware-version", FIRMWARE_VERSION);
    json_array_append_new(array, firmware);
    json_t *board = json_object();
    set_text(board, "som-model", board_model().c_str());
    json_array_append_new(array, board);
    json_object_set_new(js_root, "infos", array);
    return 0;
}

int get_user_v_1(json_t *js_root)
{
    json_t *object = json_object();
    set_text(object, "lang", lang_text());
    set_format(object, "volume", "%.1f", static_cast<double>(User_get_volume()));
#if defined(QALVO_PROCESS_STEP)
    set_int(object, "etape", User_get_process_step());
#endif
    int type = User_get_type();
    // Types 2 and 3 give "0" and any other type gives "1"; get_user_v_2 uses the same test to
    // choose between spa and piscine.
    set_text(object, "typeBassin", (type == 2 || type == 3) ? "0" : "1");
    set_text(object, "unit", unit_text());
    set_int(object, "contract", User_get_contract());
    json_t *array = json_array();
    json_array_append_new(array, object);
    json_object_set_new(js_root, "user", array);
    return 0;
}

json_t *get_user_v_2()
{
    json_t *object = json_object();
    set_text(object, "qalvo", FIRMWARE_VERSION);
    set_text(object, "version", _Server_base_version);
    set_text(object, "lang", lang_text());
#if defined(QALVO_PROCESS_STEP)
    set_int(object, "etape", User_get_process_step());
#endif
    set_format(object, "volume", "%.1f", static_cast<double>(User_get_volume()));
#if defined(QALVO_PROCESS_STEP)
    set_format(object, "volume air optique", "%.1f", static_cast<double>(User_get_volume_optic_air()));
    set_format(object, "volume eau optique", "%.1f", static_cast<double>(User_get_volume_optic_water()));
#endif
    int type = User_get_type();
    set_text(object, "typeBassin", (type == 2 || type == 3) ? "spa" : "piscine");
    // Types 1 and 3 give _INT, so type 3 is both a spa and _INT.
    set_text(object, "typeAbris", (type == 1 || type == 3) ? "_INT" : "_EXT");
    set_text(object, "unit", unit_text());
    return object;
}

#if defined(QALVO_PROCESS_STEP)
int get_process_status(json_t *js_root)
{
    json_t *array = json_array();
    json_t *object = json_object();
    set_int(object, "etape", User_get_process_step());
    json_array_append_new(array, object);
    json_object_set_new(js_root, "process", array);
    return 0;
}
#endif

} // namespace

// ---- start routine and entry points -------------------------------------------------

int Web_service_init()
{
    // Each step must succeed before the next one runs. The first failure is logged and gives -1,
    // and tables mapped by earlier steps stay mapped.
    if (Api_key_init() != 0) {
        Logger_error("Error while initialising the API key.");
        return -1;
    }
    if (Api_key_check_env() != 0) {
        Logger_error("Wrong API key.");
        return -1;
    }
    if (Actions_access() != 0) {
        Logger_error("Unable to access the actions shared memory.");
        return -1;
    }
    if (Sensors_access() != 0) {
        Logger_error("Unable to access the sensors shared memory.");
        return -1;
    }
    if (User_access() != 0) {
        Logger_error("Unable to access the user shared memory.");
        return -1;
    }
    return 0;
}

// Unlike the general status, accueil_analyse and accueil_appareil hold here one compact status for
// each present sensor and device, not summaries.
int Web_service_get_all(json_t *js_root)
{
    json_t *user = json_array();
    json_array_append_new(user, get_user_v_2());
    json_object_set_new(js_root, "user", user);

    json_t *sensors = json_array();
    for (int num = 1; num <= SENSORS_COUNT; ++num)
        if (Sensors_get_status(num) != SENSOR_ABSENT)
            json_array_append_new(sensors, get_sensor_status_v_2(num));
    json_object_set_new(js_root, "accueil_analyse", sensors);

    json_t *devices = json_array();
    for (int num = 1; num <= ACTIONS_NUMBER; ++num)
        if (Actions_get_presence(num) != 0)
            json_array_append_new(devices, get_action_status_v_2(num));
    json_object_set_new(js_root, "accueil_appareil", devices);
    return 0;
}

int Web_service_get_all_actions_statuses(json_t *js_root)
{
    json_t *devices = json_array();
    for (int num = 1; num <= ACTIONS_NUMBER; ++num)
        if (Actions_get_presence(num) != 0)
            json_array_append_new(devices, get_simple_action_status(num));
    json_object_set_new(js_root, "devices", devices);
    return 0;
}

int Web_service_get_all_sensors_statuses(json_t *js_root)
{
    json_t *sensors = json_array();
    for (int num = 1; num <= SENSORS_COUNT; ++num)
        if (Sensors_get_status(num) != SENSOR_ABSENT)
            json_array_append_new(sensors, get_simple_sensor_status(num));
    json_object_set_new(js_root, "analyse", sensors);
    return 0;
}

int Web_service_get_detailed_action_status(json_t *js_root, int action_number)
{
    // An out-of-range or absent device leaves the root untouched and still returns 0.
    if (action_number < 1 || action_number > ACTIONS_NUMBER || Actions_get_presence(action_number) == 0)
        return 0;
    json_t *device = get_simple_action_status(action_number);
    add_detailed_action_status(action_number, device);
    json_t *devices = json_array();
    json_array_append_new(devices, device);
    json_object_set_new(js_root, "devices", devices);
    // The detailed view's intervals also carry nmAction.
    json_object_set_new(js_root, "plages", get_action_intervals(action_number));
    return 0;
}

int Web_service_get_interval_list(json_t *js_root, int action_number)
{
    // The number reaches Actions_copy_intervals as given; a failed copy gives an empty plages
    // array.
    json_object_set_new(js_root, "plages", get_action_intervals(action_number, false));
    return 0;
}

int Web_service_get_detailed_sensor_status(json_t *js_root, int sensor_number)
{
    // An out-of-range or absent sensor leaves the root untouched and still returns 0.
    if (sensor_number < 1 || sensor_number > SENSORS_COUNT || Sensors_get_status(sensor_number) == SENSOR_ABSENT)
        return 0;
    json_t *sensor = get_simple_sensor_status(sensor_number);
    add_detailed_sensor_status(sensor_number, sensor);
    json_t *sensors = json_array();
    json_array_append_new(sensors, sensor);
    json_object_set_new(js_root, "analyse", sensors);
    json_object_set_new(js_root, "historique", get_sensor_history(sensor_number));
    return 0;
}

int Web_service_get_general_status(json_t *js_root)
{
    // Each helper adds its own top-level key and returns 0, so their results are not checked.
    get_meteo_status(js_root);
    get_general_informations(js_root);
    get_user_v_1(js_root);
    get_sensors_summary(js_root);
    get_actions_summary(js_root);
    get_sensors_mini_statuses(js_root);
    get_actions_mini_statuses(js_root);
    return 0;
}

#if defined(QALVO_PROCESS_STEP)
int Web_service_get_process_status(json_t *js_root) { return get_process_status(js_root); }
#endif
