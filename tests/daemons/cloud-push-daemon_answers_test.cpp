// The sensors and devices answers applied to the tables.
#include "cloud-push-daemon.h"

#include "cloud-fixture.h"


// Equality and printing for interval_t let EXPECT_EQ compare whole Lists of intervals and show
// them on failure.
static bool operator==(const interval_t &a, const interval_t &b)
{
    return a.start == b.start && a.stop == b.stop && a.days == b.days;
}

static std::ostream &operator<<(std::ostream &out, const interval_t &itv)
{
    // days is printed in hex, and std::dec is restored so that later output on the same stream is
    // not left in hex.
    return out << "{" << itv.start << ", " << itv.stop << ", 0x" << std::hex << itv.days << std::dec << "}";
}

namespace {

using List = std::vector<interval_t>;

using Answers_test = Cloud_daemon_test;

// Sixteen "é" (32 bytes of UTF-8) as the server may send them, escaped or
// not, and the fifteen that a 32-byte name field keeps.
std::string repeated(const std::string &text, int times)
{
    // Concatenates times copies of text; zero or a negative count gives an empty string.
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}
// The escaped form is JSON text, six characters per "é", which the parser must decode. The raw
// form is the two UTF-8 bytes themselves.
const std::string sixteen_e_escaped = repeated("\\u00e9", 16);
const std::string sixteen_e_raw = repeated("\xC3\xA9", 16);
// 30 bytes. The name field keeps 31 bytes (compare "Water of the big pool, north si", which is 31
// characters). The 16th "é" would need bytes 31 and 32, so it is dropped whole rather than split.
std::string fifteen_e() { return repeated("\xC3\xA9", 15); }

// ---- sensors --------------------------------------------------------------------------

// Sensor 2: ORP probe, present. Sensor 3: absent, no type. Sensor 7:
// temperature, status 4, calibrated with its own factor.
void prepare_sensors()
{
    Sensors_set_type(2, 5);
    Sensors_set_status(2, 1);
    Sensors_set_type(7, 1);
    Sensors_set_status(7, 4);
    Sensors_set_calibration_status(7, 1);
    Sensors_set_calibration_a(7, 2.5f);
}

void expect_statuses(std::vector<std::pair<int, int>> statuses)
{
    // Each pair is (sensor number, expected status), and the number is streamed into the failure
    // message.
    for (auto [num, status] : statuses)
        EXPECT_EQ(Sensors_get_status(num), status) << "sensor " << num;
}

TEST_F(Answers_test, SensorsAnswer)
{
    // Each case gives a description, the server's body, whether the callback accepts it, a check
    // on the tables afterwards and, optionally, an expected log message. The cases show the
    // following rules. A JSON integer for a real setting is ignored and the type's default (450
    // for minSensor) is kept. A text is read from its leading number, so " 0.5 mV" gives 0.5. A
    // listed sensor with status 0 ends present. A typeless node or a non-object element stops the
    // list with presences left unapplied, though earlier nodes stay applied. A body that is not
    // JSON, not an object, or lacks "analyse" is refused with the tables unchanged.
    const std::vector<Answer_case> cases = {
        {"an empty list: every sensor absent", R"({"analyse": []})", true,
         [] { expect_statuses({{2, 0}, {3, 0}, {7, 0}}); }, "apply_sensor_presences(): Setting sensor #7 absent."},
        {"not a list: nothing changes", R"({"analyse": {}})", true, [] { expect_statuses({{2, 1}, {3, 0}, {7, 4}}); },
         "parse_all_sensor_nodes_from_json_array(): sensors node is not an array."},
        {"a listed sensor becomes present, the others absent",
         R"({"analyse": [{"numero": 3, "sensorType": 5, "minSensor": 6}]})", true,
         [] {
             expect_statuses({{2, 0}, {3, 1}, {7, 0}});
             EXPECT_EQ(Sensors_get_type(3), 5);
             EXPECT_EQ(Sensors_get_normal_min(3), 450.0f) << "a JSON integer is no real: the type's own";
         },
         "configure_sensor_type_from_json_node(): Changing sensor #3 to 5."},
        {"reals given as reals or texts", R"({"analyse": [{"numero": 3, "sensorType": 5, "minSensor": 6.0,
             "maxSensor": "8", "alarmMin": "-1.5e1", "alarmMax": 99.25, "offsetSensor": " 0.5 mV"}]})",
         true,
         [] {
             EXPECT_EQ(Sensors_get_normal_min(3), 6.0f);
             EXPECT_EQ(Sensors_get_normal_max(3), 8.0f);
             EXPECT_EQ(Sensors_get_alarm_min(3), -15.0f);
             EXPECT_EQ(Sensors_get_alarm_max(3), 99.25f);
             EXPECT_EQ(Sensors_get_offset(3), 0.5f);
         }},
        {"unreadable settings are skipped", R"({"analyse": [{"numero": 3, "sensorType": 5, "minSensor": "low",
             "maxSensor": true, "nameSensor": 12}]})",
         true,
         [] {
             expect_statuses({{3, 1}});
             EXPECT_EQ(Sensors_get_normal_min(3), 450.0f);
             EXPECT_EQ(Sensors_get_normal_max(3), 750.0f);
             EXPECT_STRNE(Sensors_get_name(3), "");
         },
         "get_float_param_from_json_node(): param 'maxSensor' is not a real nor a string."},
        {"numbers as texts", R"({"analyse": [{"numero": " 2", "sensorType": "5 ORP", "status": "3"}]})", true,
         [] { expect_statuses({{2, 3}, {7, 0}}); }},
        {"status 0 of a listed sensor ends as present", R"({"analyse": [{"numero": 2, "sensorType": 5, "status": 0}]})",
         true, [] { expect_statuses({{2, 1}}); }, "apply_sensor_presences(): Setting sensor #2 present."},
        {"a listed sensor keeps the status it is given",
         R"({"analyse": [{"numero": 2, "sensorType": 5, "status": 3}, {"numero": 7, "sensorType": 1}]})", true,
         [] { expect_statuses({{2, 3}, {7, 4}}); }},
        {"the same type keeps calibration and settings",
         R"({"analyse": [{"numero": 7, "sensorType": 1, "nameSensor": "Water of the big pool, north side"}]})", true,
         [] {
             EXPECT_EQ(Sensors_get_calibration_a(7), 2.5f);
             EXPECT_EQ(Sensors_get_calibration_status(7), 1);
             EXPECT_STREQ(Sensors_get_name(7), "Water of the big pool, north si");
         }},
        {"a long name is cut after its last whole character",
         R"({"analyse": [{"numero": 7, "sensorType": 1, "nameSensor": ")" + sixteen_e_escaped + R"("}]})", true,
         [] { EXPECT_EQ(std::string(Sensors_get_name(7)), fifteen_e()); }},
        {"a node without type: the nodes before it stay, no presence changes",
         R"({"analyse": [{"numero": 2, "sensorType": 5, "minSensor": 1.0}, {"numero": 7}, {"numero": 3, "sensorType": 4}]})",
         true,
         [] {
             EXPECT_EQ(Sensors_get_normal_min(2), 1.0f);
             expect_statuses({{2, 1}, {3, 0}, {7, 4}});
             EXPECT_EQ(Sensors_get_type(3), 0);
         },
         "configure_sensor_type_from_json_node(): node doesn't have a type."},
        {"a sensor number beyond the table", R"({"analyse": [{"numero": 33, "sensorType": 5}]})", true,
         [] { expect_statuses({{2, 1}, {7, 4}}); }, "get_sensor_number_from_json_node(): sensor number 33 is invalid."},
        {"no number", R"({"analyse": [{"sensorType": 5}]})", true, [] { expect_statuses({{2, 1}}); },
         "get_sensor_number_from_json_node(): node doesn't have a number."},
        {"a type beyond the catalogue", R"({"analyse": [{"numero": 2, "sensorType": 24}]})", true,
         [] { EXPECT_EQ(Sensors_get_type(2), 5); }, "configure_sensor_type_from_json_node(): sensor type 24 is invalid."},
        {"an element that is not an object", R"({"analyse": [{"numero": 3, "sensorType": 4}, 5]})", true,
         [] { expect_statuses({{2, 1}, {3, 0}}); }, "sensor node is not an object."},
        {"not JSON: refused", "<html>500</html>", false, [] { expect_statuses({{2, 1}, {7, 4}}); },
         "sensor_write_callback(): Unable to parse server answer: '<html>500</html>'"},
        {"not an object: refused", "[]", false, [] { expect_statuses({{2, 1}}); },
         "sensor_write_callback(): root node is not an object."},
        {"no list: refused", R"({"devices": []})", false, [] { expect_statuses({{2, 1}}); },
         "sensor_write_callback(): no analyse key on root node."},
    };
    // Runs each case against the same starting tables built by prepare_sensors.
    run_answer_cases(cases, sensor_write_callback, prepare_sensors);
}

// ---- devices --------------------------------------------------------------------------

constexpr int MONDAY = 0x01;
constexpr int SATURDAY = 0x20;
constexpr int SUNDAY = 0x40;

// What a reader of device num's intervals sees.
List intervals(int num)
{
    List list;
    const interval_t *slots = Actions_get_intervals(num);
    // Stops at the first slot whose days are 0 or after ACTION_INTERVALS_NUMBER slots, so any slot
    // after an empty one is not listed.
    for (int i = 0; i < ACTION_INTERVALS_NUMBER && slots[i].days != 0; ++i)
        list.push_back(slots[i]);
    return list;
}

// Device 4: a pH- pump (level, sensor, set-point band), present, automatic
// and off, normal relay, one interval. Device 5: a filter pump, present,
// inverted relay. Device 9: absent, with an interval.
void prepare_devices()
{
    Actions_set_type(4, 2);
    Actions_set_presence(4, 1);
    Actions_set_mode(4, 2);
    Actions_set_status(4, 0);
    Actions_add_interval(4, {600, 720, MONDAY});
    Actions_set_type(5, 1);
    Actions_set_presence(5, 1);
    Actions_set_relay_type(5, 1);
    Actions_add_interval(9, {0, 60, SUNDAY});
}

// A devices answer with `devices` and `plages` (JSON texts; null leaves the key out).
std::string devices_answer(const char *devices, const char *plages)
{
    std::string body = "{";
    // With only plages given, no comma is written; with both null, the body is "{}".
    if (devices != nullptr)
        body += std::string("\"devices\": ") + devices;
    if (plages != nullptr)
        body += std::string(devices != nullptr ? ", " : "") + "\"plages\": " + plages;
    return body + "}";
}

TEST_F(Answers_test, DevicesAnswer)
{
    // The cases show that an answer lacking "plages" is refused even though its devices are
    // already applied, while one lacking "devices" changes nothing. An unlisted device becomes
    // absent, as device 5 does. selectedIndex maps 0 to mode 1, 1 to mode 0 and 2 to mode 2, and
    // leaves the status as it was. Out-of-range security, mode, speed or type values keep the
    // previous value. The level, sensor and etalon are read only for type 2, so type 1 keeps 0, 0
    // and 1.0. relay_type is read only for a device whose relay is already inverted, and is then
    // taken as given.
    const std::vector<Answer_case> cases = {
        {"empty lists: every device absent, every interval gone", devices_answer("[]", "[]"), true,
         [] {
             EXPECT_EQ(Actions_get_presence(4), 0);
             EXPECT_EQ(Actions_get_presence(5), 0);
             EXPECT_TRUE(intervals(4).empty());
             EXPECT_TRUE(intervals(9).empty());
         },
         "apply_action_presences(): Setting action number 5 absent."},
        {"no intervals key: devices applied, refused", devices_answer("[]", nullptr), false,
         [] {
             EXPECT_EQ(Actions_get_presence(4), 0);
             EXPECT_EQ(intervals(4), (List{{600, 720, MONDAY}}));
         },
         "action_write_callback(): no plages key on root node."},
        {"no devices key: refused, nothing changes", devices_answer(nullptr, "[]"), false,
         [] {
             EXPECT_EQ(Actions_get_presence(4), 1);
             EXPECT_EQ(intervals(4).size(), 1u);
         },
         "action_write_callback(): no devices key on root node."},
        {"intervals not a list: they stay", devices_answer(R"([{"numero": 4, "idActionType": 2}])", "{}"), true,
         [] {
             EXPECT_EQ(intervals(4), (List{{600, 720, MONDAY}}));
             EXPECT_EQ(intervals(9), (List{{0, 60, SUNDAY}}));
             EXPECT_EQ(Actions_get_presence(4), 1);
             EXPECT_EQ(Actions_get_presence(5), 0);
         },
         "parse_all_interval_nodes_from_json_array(): interval node is not an array."},
        {"on from automatic: the mode only", devices_answer(R"([{"numero": 4, "idActionType": 2, "selectedIndex": 0}])", "[]"),
         true,
         [] {
             EXPECT_EQ(Actions_get_mode(4), 1);
             EXPECT_EQ(Actions_get_status(4), 0);
         },
         "configure_action_mode_from_json_node(): Changing action #4 mode to 1."},
        {"off and automatic", devices_answer(R"([{"numero": 4, "idActionType": 2, "selectedIndex": "1"},
             {"numero": 5, "idActionType": 1, "selectedIndex": 2}])", "[]"),
         true,
         [] {
             EXPECT_EQ(Actions_get_mode(4), 0);
             EXPECT_EQ(Actions_get_mode(5), 2);
         }},
        {"a mode beyond the list", devices_answer(R"([{"numero": 4, "idActionType": 2, "selectedIndex": 3}])", "[]"),
         true, [] { EXPECT_EQ(Actions_get_mode(4), 2); }, "configure_action_mode_from_json_node(): mode 3 is invalid."},
        {"security within 0..3 only",
         devices_answer(R"([{"numero": 4, "idActionType": 2, "securite": 3}, {"numero": 5, "idActionType": 1, "securite": 4}])",
                        "[]"),
         true,
         [] {
             EXPECT_EQ(Actions_get_security(4), 3);
             EXPECT_EQ(Actions_get_security(5), 1);
         },
         "configure_action_security_from_json_node(): security 4 is invalid."},
        {"a set-point as a JSON integer is not read",
         devices_answer(R"([{"numero": 4, "idActionType": 2, "consigne": 28}, {"numero": 5, "idActionType": 1, "consigne": 28.0}])",
                        "[]"),
         true,
         [] {
             EXPECT_EQ(Actions_get_setpoint(4), 7.2f);
             EXPECT_EQ(Actions_get_setpoint(5), 28.0f);
         },
         "get_float_param_from_json_node(): param 'consigne' is not a real nor a string."},
        {"capabilities follow the type",
         devices_answer(R"([{"numero": 4, "idActionType": 2, "niveau": 3.5, "nmSensor": 7, "etalon": "0.2"},
             {"numero": 5, "idActionType": 1, "niveau": 3.5, "nmSensor": 7, "etalon": "0.2"}])",
                        "[]"),
         true,
         [] {
             EXPECT_EQ(Actions_get_level(4), 3.5f);
             EXPECT_EQ(Actions_get_sensor(4), 7);
             EXPECT_EQ(Actions_get_etalon(4), 0.2f);
             EXPECT_EQ(Actions_get_level(5), 0.0f);
             EXPECT_EQ(Actions_get_sensor(5), 0);
             EXPECT_EQ(Actions_get_etalon(5), 1.0f);
         }},
        {"a new type loads its defaults before the node's settings",
         devices_answer(R"([{"numero": 5, "idActionType": 2, "niveau": 3.5, "puissance": "12.5"}])", "[]"), true,
         [] {
             EXPECT_EQ(Actions_get_type(5), 2);
             EXPECT_EQ(Actions_get_level(5), 3.5f);
             EXPECT_EQ(Actions_get_power(5), 12.5f);
             EXPECT_EQ(Actions_get_mode(5), 0);
         },
         "configure_action_type_from_json_node(): Changing action #5 to 2."},
        {"relay polarity only of inverted devices, as given",
         devices_answer(R"([{"numero": 4, "idActionType": 2, "relay_type": 1}, {"numero": 5, "idActionType": 1, "relay_type": 5}])",
                        "[]"),
         true,
         [] {
             EXPECT_EQ(Actions_get_relay_type(4), 0);
             EXPECT_EQ(Actions_get_relay_type(5), 5);
         }},
        {"inverted to normal", devices_answer(R"([{"numero": 5, "idActionType": 1, "relay_type": "0"}])", "[]"), true,
         [] { EXPECT_EQ(Actions_get_relay_type(5), 0); }},
        {"colour programmes 0..18 only",
         devices_answer(R"([{"numero": 4, "idActionType": 2, "vitesse": 18}, {"numero": 5, "idActionType": 1, "vitesse": 19}])",
                        "[]"),
         true,
         [] {
             EXPECT_EQ(Actions_get_speed(4), 18);
             EXPECT_EQ(Actions_get_speed(5), 0);
         },
         "configure_action_speed_from_json_node(): speed 19 is invalid."},
        {"the programme code ends as selectedSeq says",
         devices_answer(R"([{"numero": 4, "idActionType": 2, "sequence": "ECO", "selectedSeq": 3, "nameAction": "pH"}])",
                        "[]"),
         true,
         [] {
             EXPECT_EQ(Actions_get_codesequence(4), 3);
             EXPECT_STREQ(Actions_get_name(4), "pH");
         }},
        {"a long name is cut after its last whole character",
         devices_answer((R"([{"numero": 4, "idActionType": 2, "nameAction": ")" + sixteen_e_raw + R"("}])").c_str(),
                        "[]"),
         true, [] { EXPECT_EQ(std::string(Actions_get_name(4)), fifteen_e()); }},
        {"a bad device node: earlier nodes stay, presences and intervals still applied",
         devices_answer(R"([{"numero": 9, "idActionType": 1, "securite": 2}, {"numero": 25, "idActionType": 1}])",
                        R"([{"numero": 9, "start": "1:00", "end": "2:00", "days": "1"}])"),
         true,
         [] {
             // Node 9 was applied before number 25 failed. Presences stay as they were (9 still
             // absent, 4 still present), yet the intervals answer still replaces every device's
             // list, which leaves 4 empty.
             EXPECT_EQ(Actions_get_security(9), 2);
             EXPECT_EQ(Actions_get_presence(9), 0);
             EXPECT_EQ(Actions_get_presence(4), 1);
             EXPECT_EQ(intervals(9), (List{{60, 120, MONDAY}}));
             EXPECT_TRUE(intervals(4).empty());
         },
         "get_action_number_from_json_node(): action number 25 is invalid."},
        {"a type beyond the catalogue", devices_answer(R"([{"numero": 4, "idActionType": 25}])", "[]"), true,
         [] { EXPECT_EQ(Actions_get_type(4), 2); }, "configure_action_type_from_json_node(): action type 25 is invalid."},
        {"a device element that is not an object", devices_answer("[[]]", "[]"), true,
         [] { EXPECT_EQ(Actions_get_presence(4), 1); }, "device node is not an object."},
    };
    run_answer_cases(cases, action_write_callback, prepare_devices);
}

TEST_F(Answers_test, Intervals)
{
    // Times are hours*60+minutes, each reduced by the remainder with its sign kept. "8:30" gives
    // 510 and " 7:5" gives 425. "25:75" gives 1*60+15 = 75, and "-1:30" gives -60+30 = -30. Days
    // "1x1 9" give MONDAY only. Two nodes with the same start and stop join their days into one
    // slot, so days 1 and 7 give MONDAY|SUNDAY. Days "" or "0" skip the node. A non-object element
    // ends the list, so later nodes are not read.
    const std::vector<Answer_case> cases = {
        {"hours and minutes, days by number",
         devices_answer("[]", R"([{"numero": 4, "start": "8:30", "end": "20:00", "days": "67"}])"), true,
         [] { EXPECT_EQ(intervals(4), (List{{510, 1200, SATURDAY | SUNDAY}})); }},
        {"numbers as texts and integers",
         devices_answer("[]", R"([{"numero": "4", "start": " 7:5", "end": "8:00", "days": "1x1 9"}])"), true,
         [] { EXPECT_EQ(intervals(4), (List{{425, 480, MONDAY}})); }},
        {"hours and minutes reduced with their sign",
         devices_answer("[]", R"([{"numero": 4, "start": "25:75", "end": "-1:30", "days": "1"}])"), true,
         [] { EXPECT_EQ(intervals(4), (List{{75, -30, MONDAY}})); }},
        {"the same start and stop join their days",
         devices_answer("[]", R"([{"numero": 4, "start": "8:00", "end": "9:00", "days": "1"},
             {"numero": 4, "start": "8:00", "end": "9:00", "days": "7"}])"),
         true, [] { EXPECT_EQ(intervals(4), (List{{480, 540, MONDAY | SUNDAY}})); }},
        {"a node without days is skipped",
         devices_answer("[]", R"([{"numero": 4, "start": "1:00", "end": "2:00", "days": ""},
             {"numero": 4, "start": "1:00", "end": "3:00", "days": "0"},
             {"numero": 4, "start": "4:00", "end": "5:00", "days": "2"}])"),
         true, [] { EXPECT_EQ(intervals(4), (List{{240, 300, 0x02}})); }},
        {"bad nodes are skipped",
         devices_answer("[]", R"([{"numero": 4, "start": "8h30", "end": "9:00", "days": "1"},
             {"numero": 4, "start": 830, "end": "9:00", "days": "1"},
             {"numero": 4, "start": "8:30", "days": "1"},
             {"numero": 4, "start": "8:30", "end": "9:00", "days": 1},
             {"numero": 25, "start": "8:30", "end": "9:00", "days": "1"},
             {"start": "8:30", "end": "9:00", "days": "1"},
             {"numero": 9, "start": "8:30", "end": "9:00", "days": "3"}])"),
         true,
         [] {
             EXPECT_TRUE(intervals(4).empty());
             EXPECT_EQ(intervals(9), (List{{510, 540, 0x04}}));
         },
         "get_time_from_interval_node(): unable to parse interval time parameter string."},
        {"an element that is not an object ends the list",
         devices_answer("[]", R"([{"numero": 9, "start": "8:30", "end": "9:00", "days": "3"}, 1,
             {"numero": 4, "start": "8:30", "end": "9:00", "days": "1"}])"),
         true,
         [] {
             EXPECT_EQ(intervals(9), (List{{510, 540, 0x04}}));
             EXPECT_TRUE(intervals(4).empty());
         },
         "parse_all_interval_nodes_from_json_array(): interval node is not an object."},
    };
    run_answer_cases(cases, action_write_callback, prepare_devices);
}

// The keys whose reading failed, in the order of the debug lines.
std::vector<std::string> unreadable_keys(const std::string &debug)
{
    std::vector<std::string> keys;
    for (size_t at = debug.find("param '"); at != std::string::npos; at = debug.find("param '", at + 1)) {
        // 7 is the length of "param '", so the key starts just after the opening quote and runs to
        // the next quote.
        size_t begin = at + 7;
        keys.push_back(debug.substr(begin, debug.find('\'', begin) - begin));
    }
    return keys;
}

// The settings of a node are applied in one order, which the table's readers
// and the debug lines see.
TEST_F(Answers_test, SettingsAreAppliedInTheirOrder)
{
    // The JSON lists keys in the reverse of the applying order. The debug lines therefore show the
    // order the code uses, not the order of the text, and a value of true makes each read fail and
    // log its key.
    prepare_sensors();
    fresh_logs();
    EXPECT_TRUE(hand(sensor_write_callback, R"({"analyse": [{"nameSensor": true, "offsetSensor": true, "status": true,
        "alarmMax": true, "alarmMin": true, "maxSensor": true, "minSensor": true, "sensorType": 5, "numero": 2}]})"));
    EXPECT_EQ(unreadable_keys(debug()),
              (std::vector<std::string>{"minSensor", "maxSensor", "alarmMin", "alarmMax", "status", "offsetSensor"}));

    prepare_devices();
    // Device 4 is given an inverted relay so that relay_type is read, and fails, for it; for a
    // normal relay it is not read at all.
    Actions_set_relay_type(4, 1);
    fresh_logs();
    EXPECT_TRUE(hand(action_write_callback, R"({"devices": [{"relay_type": true, "nameAction": true, "etalon": true,
        "nmSensor": true, "selectedSeq": true, "puissance": true, "niveau": true, "vitesse": true, "sequence": true,
        "consigne": true, "selectedIndex": true, "securite": true, "idActionType": 2, "numero": 4}], "plages": []})"));
    EXPECT_EQ(unreadable_keys(debug()),
              (std::vector<std::string>{"securite", "selectedIndex", "consigne", "vitesse", "niveau", "puissance",
                                        "selectedSeq", "nmSensor", "etalon", "relay_type"}));
}

TEST_F(Answers_test, WholeInstallationInOneAnswer)
{
    // 24 devices with 16 intervals each: far more than one piece of a transfer.
    std::string devices = "[";
    std::string plages = "[";
    for (int num = 1; num <= ACTIONS_NUMBER; ++num) {
        devices += (num > 1 ? "," : "") + std::string(R"({"numero": )") + std::to_string(num) +
                   R"(, "idActionType": 1, "nameAction": "Device )" + std::to_string(num) + "\"}";
        for (int i = 0; i < ACTION_INTERVALS_NUMBER; ++i)
            plages += (num + i > 1 ? "," : "") + std::string(R"({"numero": )") + std::to_string(num) +
                      R"(, "start": ")" + std::to_string(i) + R"(:00", "end": ")" + std::to_string(i) +
                      R"(:30", "days": "1234567"})";
    }
    std::string body = devices_answer((devices + "]").c_str(), (plages + "]").c_str());
    // The body must exceed 16 KiB, so the answer arrives in more than one piece of the transfer.
    ASSERT_GT(body.size(), 16u * 1024);
    Stand_in_answer answer;
    answer.body = body;
    remote->answer("machineServer.php", answer);
    Http_slist headers = Cloud_header_list();
    // Runs the whole upload against the remote's answer for machineServer.php rather than handing
    // the body to the callback directly.
    EXPECT_EQ(upload_call(ACTIONS_UPLOAD, headers.get()), Upload_outcome::done);
    for (int num = 1; num <= ACTIONS_NUMBER; ++num) {
        SCOPED_TRACE(num);
        EXPECT_EQ(Actions_get_presence(num), 1);
        // A const char* compared with a std::string compares the text, not the pointer.
        EXPECT_EQ(Actions_get_name(num), "Device " + std::to_string(num));
        List list = intervals(num);
        ASSERT_EQ(list.size(), 16u);
        // The last interval, i 15, is 15:00 to 15:30, which gives 900 to 930 on all seven days
        // (0x7f).
        EXPECT_EQ(list[15], (interval_t{900, 930, 0x7f}));
    }
}

} // namespace
