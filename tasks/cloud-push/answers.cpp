// The answers of the sensors and devices services applied to the tables:
// the sensors and devices the installation has, their types and settings,
// and the weekly intervals of every device.
#include "cloud-push-daemon.h"
#include "answers.h"

#include "interval-text.h"
#include "logger.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <variant>

int _Sensor_presences[SENSORS_COUNT];
int _Action_presences[ACTIONS_NUMBER];

namespace {

constexpr int ACTION_TYPES = 24;
constexpr int LAST_SPEED = 18;

} // namespace

// ---- field readers ---------------------------------------------------------------------

int get_integer_param_from_json_node(json_t *node, const char *key, int *value)
{
    return Cloud_json_report(Cloud_json_int(node, key, value), key,
                             {35, __func__, nullptr, "%s(): unable to parse integer from param '%s'",
                              "%s(): param '%s' is not an int nor a string."});
}

int get_float_param_from_json_node(json_t *node, const char *key, float *value)
{
    return Cloud_json_report(Cloud_json_real(node, key, value), key,
                             {35, __func__, nullptr, "%s(): unable to parse real from param '%s'",
                              "%s(): param '%s' is not a real nor a string."});
}

// ---- the settings of a node ------------------------------------------------------------

namespace {

// Key `key` of `node` stored in record `num` by `setter`, when it is present
// and readable: a real (get_float_param_from_json_node), an integer
// (get_integer_param_from_json_node) or a JSON string, each by the type of
// its setter.
void set_param(json_t *node, const char *key, int num, void (*setter)(int, float))
{
    float value;
    if (get_float_param_from_json_node(node, key, &value) == 0)
        setter(num, value);
}

void set_param(json_t *node, const char *key, int num, void (*setter)(int, int))
{
    int value;
    if (get_integer_param_from_json_node(node, key, &value) == 0)
        setter(num, value);
}

void set_param(json_t *node, const char *key, int num, void (*setter)(int, const char *))
{
    if (const char *text = json_string_value(json_object_get(node, key)))
        setter(num, text);
}

// One optional setting of a node: its key, its setter, and for a setting
// that only some records have, the test of the record (non-zero: it has it).
// A missing or unreadable key leaves the setting as it is and does not make
// the node fail.
struct Node_setting_t {
    const char *key;
    std::variant<void (*)(int, float), void (*)(int, int), void (*)(int, const char *)> setter;
    int (*applies)(int num) = nullptr;
};

// The settings of a node stored in record `num`, in the order of the table,
// each also when equal to the stored value.
void apply_settings(std::span<const Node_setting_t> settings, json_t *node, int num)
{
    for (const Node_setting_t &setting : settings) {
        if (setting.applies != nullptr && setting.applies(num) == 0)
            continue;
        std::visit([&](auto setter) { set_param(node, setting.key, num, setter); }, setting.setter);
    }
}

// The optional settings of a sensor node.
const Node_setting_t SENSOR_SETTINGS[] = {
    {"minSensor", Sensors_set_normal_min},
    {"maxSensor", Sensors_set_normal_max},
    {"alarmMin", Sensors_set_alarm_min},
    {"alarmMax", Sensors_set_alarm_max},
    {"status", Sensors_set_status},
    {"offsetSensor", Sensors_set_offset},
    {"nameSensor", Sensors_set_name},
};

// The device settings that are checked before they are stored. Their lines
// name the functions that set them one by one before the settings became a
// table, as the stored logs know them.

void set_security(int num, int security)
{
    const char *func = "configure_action_security_from_json_node";
    if (security < 0 || security > 3) {
        Logger_debug(35, "%s(): security %d is invalid.", func, security);
        return;
    }
    if (security != Actions_get_security(num)) {
        Logger_debug(35, "%s(): Changing action #%d security to %d.", func, num, security);
        Actions_set_security(num, security);
    }
}

// The mode of the web interface's index: only when it changes.
void set_mode_of_index(int num, int index)
{
    const char *func = "configure_action_mode_from_json_node";
    // The web interface's order is on, off, automatic; the modes are off, on, automatic.
    int mode = index == 0 ? 1 : index == 1 ? 0 : index;
    if (mode < 0 || mode > 2) {
        Logger_debug(35, "%s(): mode %d is invalid.", func, mode);
        return;
    }
    if (mode != Actions_get_mode(num)) {
        Logger_debug(35, "%s(): Changing action #%d mode to %d.", func, num, mode);
        Actions_set_mode(num, mode);
    }
}

void set_speed(int num, int speed)
{
    // Only the colour programmes that exist.
    if (speed < 0 || speed > LAST_SPEED) {
        Logger_debug(35, "%s(): speed %d is invalid.", "configure_action_speed_from_json_node", speed);
        return;
    }
    Actions_set_speed(num, speed);
}

// A device wired the normal way (relay type 0) never has its polarity
// changed from here.
int relay_inverted(int num) { return Actions_get_relay_type(num) != 0; }

// The optional settings of a device node. The capability tests see the
// device as the node's own type change left it; "sequence" comes before
// "selectedSeq", so that the programme code ends as "selectedSeq" says.
const Node_setting_t ACTION_SETTINGS[] = {
    {"securite", set_security},
    {"selectedIndex", set_mode_of_index},
    {"consigne", Actions_set_setpoint},
    {"sequence", Actions_set_sequence_label},
    {"vitesse", set_speed},
    {"niveau", Actions_set_level, Actions_has_level},
    {"puissance", Actions_set_power},
    {"selectedSeq", Actions_set_codesequence},
    {"nmSensor", Actions_set_sensor, Actions_has_sensor},
    {"etalon", Actions_set_etalon, Actions_has_etalon},
    {"nameAction", Actions_set_name},
    {"relay_type", Actions_set_relay_type, relay_inverted},
};

} // namespace

// ---- sensors answer -------------------------------------------------------------------

size_t sensor_write_callback(char *data, size_t size, size_t count, void *)
{
    Json root = Cloud_answer_root(__func__, data, size, count, 35, "%s(): received: '%s'.");
    if (!root)
        return 0;
    json_t *sensors = Cloud_required_key(__func__, root.get(), "analyse");
    if (sensors == nullptr)
        return 0;
    considere_all_sensors_as_absent();
    if (parse_all_sensor_nodes_from_json_array(sensors) == 0)
        apply_sensor_presences();
    return size * count;
}

int parse_all_sensor_nodes_from_json_array(json_t *array)
{
    Cloud_list_lines lines = {35, __func__, "%s(): sensors node is not an array.", "%s(): sensor node is not an object."};
    return Cloud_json_each_object(array, lines, parse_sensor_node) == CLOUD_LIST_DONE ? 0 : -1;
}

int parse_sensor_node(json_t *node)
{
    int num;
    if (get_sensor_number_from_json_node(node, &num) != 0 || configure_sensor_type_from_json_node(node, num) != 0)
        return -1;
    considere_sensor_as_present(num);
    apply_settings(SENSOR_SETTINGS, node, num);
    return 0;
}

int get_sensor_number_from_json_node(json_t *node, int *number)
{
    if (get_integer_param_from_json_node(node, "numero", number) != 0) {
        Logger_debug(35, "%s(): node doesn't have a number.", __func__);
        return -1;
    }
    if (*number < 1 || *number > SENSORS_COUNT) {
        Logger_debug(35, "%s(): sensor number %d is invalid.", __func__, *number);
        return -1;
    }
    return 0;
}

int configure_sensor_type_from_json_node(json_t *node, int num)
{
    int type;
    if (get_integer_param_from_json_node(node, "sensorType", &type) != 0) {
        Logger_debug(35, "%s(): node doesn't have a type.", __func__);
        return -1;
    }
    if (type < 1 || type > SENSORS_TYPE_COUNT) {
        Logger_debug(35, "%s(): sensor type %d is invalid.", __func__, type);
        return -1;
    }
    if (type != Sensors_get_type(num)) {
        Logger_debug(35, "%s(): Changing sensor #%d to %d.", __func__, num, type);
        Sensors_set_type(num, type);
    }
    return 0;
}

void considere_all_sensors_as_absent() { std::fill(std::begin(_Sensor_presences), std::end(_Sensor_presences), 0); }

void considere_sensor_as_present(int num) { _Sensor_presences[num - 1] = 1; }

void apply_sensor_presences()
{
    for (int num = 1; num <= SENSORS_COUNT; ++num) {
        int status = Sensors_get_status(num);
        if (_Sensor_presences[num - 1] != 0 && status == 0) {
            Logger_debug(35, "%s(): Setting sensor #%d present.", __func__, num);
            Sensors_set_status(num, 1);
        } else if (_Sensor_presences[num - 1] == 0 && status != 0) {
            Logger_debug(35, "%s(): Setting sensor #%d absent.", __func__, num);
            Sensors_set_status(num, 0);
        }
    }
}

// ---- devices answer -------------------------------------------------------------------

size_t action_write_callback(char *data, size_t size, size_t count, void *)
{
    Json root = Cloud_answer_root(__func__, data, size, count, 35, "%s(): received: '%s'.");
    if (!root)
        return 0;
    json_t *devices = Cloud_required_key(__func__, root.get(), "devices");
    if (devices == nullptr)
        return 0;
    considere_all_actions_as_absent();
    if (parse_all_action_nodes_from_json_array(devices) == 0)
        apply_action_presences();
    json_t *intervals = Cloud_required_key(__func__, root.get(), "plages");
    if (intervals == nullptr)
        return 0;
    parse_all_interval_nodes_from_json_array(intervals);
    return size * count;
}

int parse_all_action_nodes_from_json_array(json_t *array)
{
    Cloud_list_lines lines = {35, __func__, "%s(): actions node is not an array.", "%s(): device node is not an object."};
    return Cloud_json_each_object(array, lines, parse_action_node) == CLOUD_LIST_DONE ? 0 : -1;
}

int parse_action_node(json_t *node)
{
    int num;
    if (get_action_number_from_json_node(node, &num) != 0 || configure_action_type_from_json_node(node, num) != 0)
        return -1;
    considere_action_as_present(num);
    apply_settings(ACTION_SETTINGS, node, num);
    return 0;
}

int get_action_number_from_json_node(json_t *node, int *number)
{
    if (get_integer_param_from_json_node(node, "numero", number) != 0) {
        Logger_debug(35, "%s(): action node doesn't have a number.", __func__);
        return -1;
    }
    if (*number < 1 || *number > ACTIONS_NUMBER) {
        Logger_debug(35, "%s(): action number %d is invalid.", __func__, *number);
        return -1;
    }
    return 0;
}

int configure_action_type_from_json_node(json_t *node, int num)
{
    int type;
    if (get_integer_param_from_json_node(node, "idActionType", &type) != 0) {
        Logger_debug(35, "%s(): action node doesn't have a type.", __func__);
        return -1;
    }
    if (type < 1 || type > ACTION_TYPES) {
        Logger_debug(35, "%s(): action type %d is invalid.", __func__, type);
        return -1;
    }
    if (type != Actions_get_type(num)) {
        Logger_debug(30, "%s(): Changing action #%d to %d.", __func__, num, type);
        Actions_set_type(num, type);
    }
    return 0;
}

void considere_all_actions_as_absent() { std::fill(std::begin(_Action_presences), std::end(_Action_presences), 0); }

void considere_action_as_present(int num) { _Action_presences[num - 1] = 1; }

void apply_action_presences()
{
    for (int num = 1; num <= ACTIONS_NUMBER; ++num) {
        int presence = Actions_get_presence(num);
        if (_Action_presences[num - 1] != 0 && presence == 0) {
            Logger_debug(35, "%s(): Setting action number %d present.", __func__, num);
            Actions_set_presence(num, 1);
        } else if (_Action_presences[num - 1] == 0 && presence != 0) {
            Logger_debug(35, "%s(): Setting action number %d absent.", __func__, num);
            Actions_set_presence(num, 0);
        }
    }
}

void parse_all_interval_nodes_from_json_array(json_t *array)
{
    Interval_lists_t lists;
    Cloud_list_lines lines = {35, __func__, "%s(): interval node is not an array.",
                              "%s(): interval node is not an object."};
    // An element that is not an object ends the list: the intervals before it count.
    auto add = [&lists](json_t *node) {
        parse_interval_node(node, lists);
        return 0;
    };
    if (Cloud_json_each_object(array, lines, add) == CLOUD_LIST_NOT_ARRAY)
        return;
    // Every device, listed or not, gets the list of the answer.
    for (int num = 1; num <= ACTIONS_NUMBER; ++num) {
        const std::vector<interval_t> &list = lists[static_cast<size_t>(num - 1)];
        Actions_replace_intervals(num, list.data(), static_cast<int>(list.size()));
    }
}

void parse_interval_node(json_t *node, Interval_lists_t &lists)
{
    int num;
    interval_t itv{};
    if (get_action_number_from_interval_node(node, &num) != 0 || get_interval_from_interval_node(node, &itv) != 0)
        return;
    if (itv.days == 0) {
        Logger_debug(35, "%s(): interval of action #%d has no day.", __func__, num);
        return;
    }
    lists[static_cast<size_t>(num - 1)].push_back(itv);
}

int get_action_number_from_interval_node(json_t *node, int *number)
{
    if (get_integer_param_from_json_node(node, "numero", number) != 0) {
        Logger_debug(35, "%s(): interval node doesn't have a number.", __func__);
        return -1;
    }
    if (*number < 1 || *number > ACTIONS_NUMBER) {
        Logger_debug(35, "%s(): interval number %d is invalid.", __func__, *number);
        return -1;
    }
    return 0;
}

int get_interval_from_interval_node(json_t *node, interval_t *itv)
{
    if (get_start_time_from_interval_node(node, itv) != 0 || get_stop_time_from_interval_node(node, itv) != 0 ||
        get_days_from_interval_node(node, itv) != 0)
        return -1;
    return 0;
}

int get_start_time_from_interval_node(json_t *node, interval_t *itv)
{
    return get_time_from_interval_node(node, "start", &itv->start);
}

int get_stop_time_from_interval_node(json_t *node, interval_t *itv)
{
    return get_time_from_interval_node(node, "end", &itv->stop);
}

int get_time_from_interval_node(json_t *node, const char *key, int *timeofday)
{
    json_t *value = json_object_get(node, key);
    if (value == nullptr)
        return -1;
    if (!json_is_string(value)) {
        Logger_debug(35, "%s(): interval time parameter is not a string.", __func__);
        return -1;
    }
    int hours = 0;
    int minutes = 0;
    if (Interval_text_time(json_string_value(value), &hours, &minutes) != 0) {
        Logger_debug(35, "%s(): unable to parse interval time parameter string.", __func__);
        return -1;
    }
    *timeofday = Interval_text_answer_minute(hours, minutes);
    return 0;
}

int get_days_from_interval_node(json_t *node, interval_t *itv)
{
    json_t *value = json_object_get(node, "days");
    if (value == nullptr)
        return -1;
    if (!json_is_string(value)) {
        // "string string": the line reads as the stored logs have always read it.
        Logger_debug(35, "%s(): interval days parameter is not string string.", __func__);
        return -1;
    }
    itv->days = Interval_text_days(json_string_value(value));
    return 0;
}

