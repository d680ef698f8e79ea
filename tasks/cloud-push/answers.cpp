// The answers of the sensors and devices services applied to the tables:
// the sensors and devices the installation has, their types and settings,
// and the weekly intervals of every device.
//
// Many lines below name a function that no longer exists as such
// ("get_sensor_number_from_json_node", "configure_action_mode_from_json_node"):
// they read as the stored logs and their readers have always known them.
#include "cloud-push-daemon.h"

#include "action.h"
#include "catalogue.h"
#include "interval-text.h"
#include "logger.h"
#include "sensor.h"

#include <algorithm>
#include <array>
#include <span>
#include <variant>
#include <vector>

namespace {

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

// Setting `what` of device `num` (its getter `get`, its setter `set`) made
// `value`: refused outside 0..`last`, stored only when it changes.
void set_checked(const char *func, const char *what, int num, int value, int last, int (*get)(int),
                 void (*set)(int, int))
{
    if (value < 0 || value > last) {
        Logger_debug(35, "%s(): %s %d is invalid.", func, what, value);
        return;
    }
    if (value != get(num)) {
        Logger_debug(35, "%s(): Changing action #%d %s to %d.", func, num, what, value);
        set(num, value);
    }
}

void set_security(int num, int security)
{
    set_checked("configure_action_security_from_json_node", "security", num, security, 3, Actions_get_security,
                Actions_set_security);
}

// The mode of the web interface's index.
void set_mode_of_index(int num, int index)
{
    // The web interface's order is on, off, automatic; the modes are off, on, automatic.
    int mode = index == 0 ? MODE_ON : index == 1 ? MODE_OFF : index;
    set_checked("configure_action_mode_from_json_node", "mode", num, mode, MODE_AUTO, Actions_get_mode,
                Actions_set_mode);
}

void set_speed(int num, int speed)
{
    // Only the colour programmes that exist.
    if (speed < 0 || speed > LAST_COLOUR_PROGRAMME) {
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

// ---- the sensors and devices lists -------------------------------------------------------

// The lines of a node's record number: each a format of `func`, then the number.
struct Number_lines_t {
    const char *func;
    const char *missing;
    const char *invalid;
};

// The record number of a node, its key "numero": 0 with a number of
// 1..`records`, else -1 after its line.
int get_record_number_from_json_node(json_t *node, int records, const Number_lines_t &lines, int *number)
{
    if (get_integer_param_from_json_node(node, "numero", number) != 0) {
        Logger_debug(35, lines.missing, lines.func);
        return -1;
    }
    if (*number < 1 || *number > records) {
        Logger_debug(35, lines.invalid, lines.func, *number);
        return -1;
    }
    return 0;
}

// The sensors answer and the devices answer list their records alike: what
// tells the two apart. Each line is a format of its `func`, then the numbers
// it shows.
struct Record_list_t {
    int records; // the table's records, numbered from 1
    int types;   // the last type of the catalogue
    const char *type_key;
    int (*get_type)(int num);
    void (*set_type)(int num, int type);
    bool (*present)(int num);
    void (*set_present)(int num, bool present);
    // One mark per record: whether the answer being applied lists it.
    std::span<int> marks;
    std::span<const Node_setting_t> settings;
    Cloud_list_lines list_lines;
    Number_lines_t number_lines;
    struct {
        const char *func;
        const char *missing;
        const char *invalid;
        int change_level;
        const char *change;
    } type_lines;
    struct {
        const char *func;
        const char *present;
        const char *absent;
    } presence_lines;
};

std::array<int, SENSORS_COUNT> _Sensor_presences;
std::array<int, ACTIONS_NUMBER> _Action_presences;

// Clears the marks for the answer about to be applied. Despite its name it
// makes no record absent: apply_record_presences does, once the whole list
// has been read.
void considere_all_records_as_absent(const Record_list_t &list) { std::ranges::fill(list.marks, 0); }

// Marks record `num` as listed by the answer; its presence changes only in
// apply_record_presences.
void considere_record_as_present(const Record_list_t &list, int num) { list.marks[static_cast<size_t>(num - 1)] = 1; }

// The records listed made present, the others absent; a listed record that
// is present keeps its status.
void apply_record_presences(const Record_list_t &list)
{
    for (int num = 1; num <= list.records; ++num) {
        bool present = list.present(num);
        bool listed = list.marks[static_cast<size_t>(num - 1)] != 0;
        if (listed && !present) {
            Logger_debug(35, list.presence_lines.present, list.presence_lines.func, num);
            list.set_present(num, true);
        } else if (!listed && present) {
            Logger_debug(35, list.presence_lines.absent, list.presence_lines.func, num);
            list.set_present(num, false);
        }
    }
}

// The type of a node stored in record `num`, when it differs from the
// record's; storing it loads the type's defaults. 0, or -1 without a type
// of the catalogue.
int configure_record_type_from_json_node(const Record_list_t &list, json_t *node, int num)
{
    int type;
    if (get_integer_param_from_json_node(node, list.type_key, &type) != 0) {
        Logger_debug(35, list.type_lines.missing, list.type_lines.func);
        return -1;
    }
    if (type < 1 || type > list.types) {
        Logger_debug(35, list.type_lines.invalid, list.type_lines.func, type);
        return -1;
    }
    if (type != list.get_type(num)) {
        Logger_debug(list.type_lines.change_level, list.type_lines.change, list.type_lines.func, num, type);
        list.set_type(num, type);
    }
    return 0;
}

// One node: its number and type (else it fails), its mark, then its settings.
int parse_record_node(const Record_list_t &list, json_t *node)
{
    int num;
    if (get_record_number_from_json_node(node, list.records, list.number_lines, &num) != 0 ||
        configure_record_type_from_json_node(list, node, num) != 0)
        return -1;
    considere_record_as_present(list, num);
    apply_settings(list.settings, node, num);
    return 0;
}

// The list of an answer applied node by node. A bad list or node stops it
// there: the nodes before it stay applied, and no presence changes.
void apply_record_list(const Record_list_t &list, json_t *array)
{
    considere_all_records_as_absent(list);
    auto parse_node = [&list](json_t *node) { return parse_record_node(list, node); };
    if (Cloud_json_each_object(array, list.list_lines, parse_node) == CLOUD_LIST_DONE)
        apply_record_presences(list);
}

const Record_list_t SENSOR_LIST = {
    .records = SENSORS_COUNT,
    .types = SENSORS_TYPE_COUNT,
    .type_key = "sensorType",
    .get_type = Sensors_get_type,
    .set_type = Sensors_set_type,
    .present = [](int num) { return Sensors_get_status(num) != SENSOR_ABSENT; },
    .set_present = [](int num, bool present) { Sensors_set_status(num, present ? SENSOR_PRESENT : SENSOR_ABSENT); },
    .marks = _Sensor_presences,
    .settings = SENSOR_SETTINGS,
    .list_lines = {35, "parse_all_sensor_nodes_from_json_array", "%s(): sensors node is not an array.",
                   "%s(): sensor node is not an object."},
    .number_lines = {"get_sensor_number_from_json_node", "%s(): node doesn't have a number.",
                     "%s(): sensor number %d is invalid."},
    .type_lines = {"configure_sensor_type_from_json_node", "%s(): node doesn't have a type.",
                   "%s(): sensor type %d is invalid.", 35, "%s(): Changing sensor #%d to %d."},
    .presence_lines = {"apply_sensor_presences", "%s(): Setting sensor #%d present.",
                       "%s(): Setting sensor #%d absent."},
};

const Record_list_t ACTION_LIST = {
    .records = ACTIONS_NUMBER,
    .types = DEVICE_TYPES,
    .type_key = "idActionType",
    .get_type = Actions_get_type,
    .set_type = Actions_set_type,
    .present = [](int num) { return Actions_get_presence(num) != 0; },
    .set_present = [](int num, bool present) { Actions_set_presence(num, present ? 1 : 0); },
    .marks = _Action_presences,
    .settings = ACTION_SETTINGS,
    .list_lines = {35, "parse_all_action_nodes_from_json_array", "%s(): actions node is not an array.",
                   "%s(): device node is not an object."},
    .number_lines = {"get_action_number_from_json_node", "%s(): action node doesn't have a number.",
                     "%s(): action number %d is invalid."},
    .type_lines = {"configure_action_type_from_json_node", "%s(): action node doesn't have a type.",
                   "%s(): action type %d is invalid.", 30, "%s(): Changing action #%d to %d."},
    .presence_lines = {"apply_action_presences", "%s(): Setting action number %d present.",
                       "%s(): Setting action number %d absent."},
};

// ---- the intervals -----------------------------------------------------------------------

// The intervals of an answer, gathered per device before they replace the
// devices' lists.
using Interval_lists_t = std::array<std::vector<interval_t>, ACTIONS_NUMBER>;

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

int get_interval_from_interval_node(json_t *node, interval_t *itv)
{
    if (get_time_from_interval_node(node, "start", &itv->start) != 0 ||
        get_time_from_interval_node(node, "end", &itv->stop) != 0 || get_days_from_interval_node(node, itv) != 0)
        return -1;
    return 0;
}

// One interval node added to the lists; a bad node is skipped.
void parse_interval_node(json_t *node, Interval_lists_t &lists)
{
    static const Number_lines_t NUMBER_LINES = {"get_action_number_from_interval_node",
                                                "%s(): interval node doesn't have a number.",
                                                "%s(): interval number %d is invalid."};
    int num;
    interval_t itv{};
    if (get_record_number_from_json_node(node, ACTIONS_NUMBER, NUMBER_LINES, &num) != 0 ||
        get_interval_from_interval_node(node, &itv) != 0)
        return;
    if (itv.days == 0) {
        Logger_debug(35, "%s(): interval of action #%d has no day.", __func__, num);
        return;
    }
    lists[static_cast<size_t>(num - 1)].push_back(itv);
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

} // namespace

// ---- the answers -----------------------------------------------------------------------

size_t sensor_write_callback(char *data, size_t size, size_t count, void *)
{
    Json root = Cloud_answer_root(__func__, data, size, count, 35, "%s(): received: '%s'.");
    if (!root)
        return 0;
    json_t *sensors = Cloud_required_key(__func__, root.get(), "analyse");
    if (sensors == nullptr)
        return 0;
    apply_record_list(SENSOR_LIST, sensors);
    return size * count;
}

size_t action_write_callback(char *data, size_t size, size_t count, void *)
{
    Json root = Cloud_answer_root(__func__, data, size, count, 35, "%s(): received: '%s'.");
    if (!root)
        return 0;
    json_t *devices = Cloud_required_key(__func__, root.get(), "devices");
    if (devices == nullptr)
        return 0;
    apply_record_list(ACTION_LIST, devices);
    // Without intervals the answer is refused, the devices' changes kept.
    json_t *intervals = Cloud_required_key(__func__, root.get(), "plages");
    if (intervals == nullptr)
        return 0;
    parse_all_interval_nodes_from_json_array(intervals);
    return size * count;
}
