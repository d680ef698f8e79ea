// The JSON documents of the web interface, built from a small table state at
// a fixed instant and compared byte for byte as json_dumps(root, 0) writes
// them.
#include "web-services.h"

#include "action.h"
#include "apikey.h"
#include "clock.h"
#include "input-parameters.h"
#include "logger.h"
#include "sensor.h"
#include "user.h"

#include "test-env.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// 2026-12-12 19:27:21 UTC.
constexpr time_t NOW = 1797103641;
// NOW as the documents print it; SetUp sets the time offset to 0, so local time equals UTC.
const char NOW_TEXT[] = "2026-12-12 19:27:21";

// Takes ownership of root. It serialises with flags 0, giving jansson's ", " and ": " separators
// that the expected texts use, then frees the text and drops the reference. It returns "(nothing)"
// when json_dumps fails.
std::string dumped(json_t *root)
{
    char *text = json_dumps(root, 0);
    std::string dump = text != nullptr ? text : "(nothing)";
    std::free(text);
    json_decref(root);
    return dump;
}

// Gives a web service a fresh empty object to fill and returns its dump, so each expectation
// compares a whole document.
std::string document(const std::function<void(json_t *)> &fill)
{
    json_t *root = json_object();
    fill(root);
    return dumped(root);
}

// The text at `path` of a JSON document: keys, or array positions written
// as numbers; "<absent>" when there is nothing there.
std::string text_at(const std::string &doc, std::initializer_list<std::string> path)
{
    // An unparsable document leaves root null; every step then yields null and the result is
    // "<absent>". Strings come back without quotes, and anything else is dumped. json_incref is
    // needed because dumped releases one reference.
    json_error_t error;
    json_t *root = json_loads(doc.c_str(), 0, &error);
    json_t *node = root;
    for (const std::string &step : path) {
        if (json_is_array(node))
            node = json_array_get(node, std::stoul(step));
        else
            node = json_object_get(node, step.c_str());
    }
    std::string text = "<absent>";
    if (json_is_string(node))
        text = json_string_value(node);
    else if (node != nullptr)
        text = dumped(json_incref(node));
    json_decref(root);
    return text;
}

class Web_views_test : public Qalvo_test {
protected:
    void SetUp() override
    {
        Qalvo_test::SetUp();
        log_to_root();
        // The clock is fixed before any document is built so that currentDate fields equal
        // NOW_TEXT. The four tables are created before any setter runs.
        Clock_set_realtime({NOW, 0});
        ASSERT_EQ(User_create(), 0);
        ASSERT_EQ(Actions_create(), 0);
        ASSERT_EQ(Input_parameters_create(), 0);
        ASSERT_EQ(Sensors_create(), 0);
        ASSERT_EQ(Sensors_access(), 0);
        User_set_time_offset(0);
    }

    // Device and sensor numbers start at 1, so number n is at index n - 1.
    static action_t &device(int num) { return _Actions->action[num - 1]; }
    static sensor_t &sensor(int num) { return _Sensors->sensor[num - 1]; }

    // Device 4: a pH- pump in automatic mode, running, programme ECO, with
    // two intervals; device 9: a filter pump, off.
    static void two_devices()
    {
        Actions_set_presence(4, 1);
        Actions_set_type(4, 2);
        Actions_set_name(4, "Dose pH");
        Actions_set_mode(4, 2);
        device(4).status = 1;
        // 25 * 3600 + 61 = 90061 s, shown in consoJour as "25:01:01".
        device(4).today_runtime = 25 * 3600 + 61;
        // Each interval is {start minute, end minute, day bits}. 1410 gives "23:30", 90 gives
        // "01:30", and 65 has bits 0 and 6 set, giving days "17". For the second interval, 480 and
        // 600 give "08:00" and "10:00", and 255 gives "1234567".
        device(4).interval[0] = {1410, 90, 65};
        device(4).interval[1] = {480, 600, 255};
        Actions_set_presence(9, 1);
        Actions_set_type(9, 1);
        Actions_set_name(9, "Filtration");
    }

    // Sensor 2: a pH probe with a fresh raw value, three seconds of history
    // and a 30-minute average of 7.234.
    static void one_sensor()
    {
        Sensors_set_type(2, 4);
        Sensors_set_status(2, 1);
        Sensors_set_name(2, "pH bassin");
        sensor_t &s = sensor(2);
        s.raw_value = 1612.5f;
        s.conv_value = 7.1f;
        // Five seconds old is under the 30-second limit, so rawSensor is shown; the detail's
        // currentDate prints this timestamp, not NOW.
        s.last_timestamp = NOW - 5;
        s.trend = 2;
        s.offset = 0.1f;
        s.calibration_date = 1797000000;
        s.calibration_a = 0.0f;
        s.calibration_b = 0.5f;
        s.calibration_c = -0.25f;
        s.calibration_d = 10.125f;
        s.raw_value_3 = 3.5f;
        s.raw_value_3_set = 1;
        s.today_min = 7.0f;
        // Shown with one decimal in the compact view: 7.46 becomes "7.5".
        s.today_max = 7.46f;
        s.yesterday_min = 6.9f;
        s.yesterday_max = 7.6f;
        // History is listed in slot order with two decimals, so 7.3 appears as "7.30".
        s.history_seconds[0] = {7.21f, NOW - 1};
        s.history_seconds[1] = {7.18f, NOW - 2};
        s.history_seconds[2] = {7.3f, NOW - 3};
        // Input slot 2 feeds the live value of this type-4 probe: 7.234 is shown as "7.23".
        ASSERT_EQ(Input_parameters_set_value(2, 7.234), 0);
    }

    static void installation()
    {
        // Through the rules of InstallationTexts this gives lang "EN", typeBassin "spa", typeAbris
        // "_INT" and unit "imperial".
        User_set_lang(0);
        User_set_type(3);
        User_set_unit(1);
        User_set_volume(42.5f);
        User_set_contract(1);
    }
};

// Stops before the closing brace, so the list documents add "}" while the detail appends its extra
// keys.
const char DEVICE_4_SIMPLE[] =
    R"({"nameAction": "Dose pH", "idActionType": "2", "number": "4", "nmAction": "4", "isOff": "1", )"
    R"("securite": "1", "selectedIndex": "2", "stateAct": ["1/2/3"], "codeMode": ["ON/OFF/AUTO"], )"
    R"("currentDate": "2026-12-12 19:27:21")";
const char SENSOR_2_SIMPLE[] =
    R"({"number": "2", "nmSensor": "2", "sensorType": "4", "etatSensor": "1", "nameSensor": "pH bassin", )"
    R"("idTheme": "1", "liveSensor": "7.23", "unitConsigne": "pt", "rawSensor": "1612.50", "variation": "2")";

// ---- devices --------------------------------------------------------------------

TEST_F(Web_views_test, DeviceListHoldsEveryPresentDeviceInNumberOrder)
{
    // With no device present the list is empty but the key is still written.
    EXPECT_EQ(document(Web_service_get_all_actions_statuses), R"({"devices": []})");
    two_devices();
    EXPECT_EQ(document(Web_service_get_all_actions_statuses),
              std::string(R"({"devices": [)") + DEVICE_4_SIMPLE +
                  R"(}, {"nameAction": "Filtration", "idActionType": "1", "number": "9", "nmAction": "9", )"
                  R"("isOff": "0", "securite": "1", "selectedIndex": "1", "stateAct": ["1/2/3"], )"
                  R"("codeMode": ["ON/OFF/AUTO"], "currentDate": "2026-12-12 19:27:21"}]})");
}

TEST_F(Web_views_test, DeviceStateTexts)
{
    struct Case {
        int mode, status, security, modes_list;
        const char *is_off, *securite, *selected_index, *state_act, *code_mode;
    };
    // isOff is "1" only for status 1 or 2. securite shows 0 to 2 as they are and anything else as
    // "3". Mode 1 selects index "0", mode 2 selects "2", and every other mode selects "1".
    // modes_list 1, 2 and 3 choose their own texts, and any other value falls back to "1/2" with
    // "ON/OFF".
    const Case cases[] = {
        {1, 1, 0, 1, "1", "0", "0", "1/2/3", "ON/OFF/AUTO"},
        {2, 0, 1, 2, "0", "1", "2", "1/2", "OPENING/OFF"},
        {0, 2, 2, 3, "1", "2", "1", "1/2", "CLOSING/OFF"},
        {7, 3, 9, 0, "0", "3", "1", "1/2", "ON/OFF"},
        {-1, -1, -1, 5, "0", "3", "1", "1/2", "ON/OFF"},
    };
    Actions_set_presence(6, 1);
    Actions_set_type(6, 9);
    for (const Case &c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", status " + std::to_string(c.status));
        device(6).mode = c.mode;
        device(6).status = c.status;
        device(6).security = c.security;
        device(6).modes_list = c.modes_list;
        // Both list documents must give the same texts; Web_service_get_all keeps its devices
        // under "accueil_appareil".
        for (auto get : {Web_service_get_all_actions_statuses, Web_service_get_all}) {
            std::string doc = document(get);
            const char *list = get == Web_service_get_all ? "accueil_appareil" : "devices";
            EXPECT_EQ(text_at(doc, {list, "0", "isOff"}), c.is_off);
            EXPECT_EQ(text_at(doc, {list, "0", "securite"}), c.securite);
            EXPECT_EQ(text_at(doc, {list, "0", "selectedIndex"}), c.selected_index);
            EXPECT_EQ(text_at(doc, {list, "0", "stateAct", "0"}), c.state_act);
            EXPECT_EQ(text_at(doc, {list, "0", "codeMode", "0"}), c.code_mode);
        }
    }
}

TEST_F(Web_views_test, DeviceDetailWithItsIntervals)
{
    two_devices();
    // The detail repeats the list keys, adds the type-dependent ones, and lists the intervals
    // under "plages".
    EXPECT_EQ(document([](json_t *root) { Web_service_get_detailed_action_status(root, 4); }),
              std::string(R"({"devices": [)") + DEVICE_4_SIMPLE +
                  R"(, "power": "35.000000", "unitPower": "ml/min", "consigne": "7.200000", "unitConsigne": "pt", )"
                  R"("sequence": "ECO", "vitesse": "0", "interval": "", "typeVitesse": "", "niveau": "10.0", )"
                  R"("etalon": "0.3", "nmSensor": "1", "relay_type": "0", "selectedSeq": "1", "statProg": ["1/2/3"], )"
                  R"("codeProg": ["Plage/Eco/Max"]}], "plages": [)"
                  R"({"action": "4", "nmAction": "4", "start": "23:30", "end": "01:30", "days": "17"}, )"
                  R"({"action": "4", "nmAction": "4", "start": "08:00", "end": "10:00", "days": "1234567"}]})");
}

TEST_F(Web_views_test, DetailOfAnAbsentOrUnknownDeviceIsEmpty)
{
    two_devices();
    // A number that is not present, zero, negative or past the table yields no keys at all, not
    // even an empty "devices".
    for (int num : {5, 0, 25, -1, 1000}) {
        SCOPED_TRACE(num);
        EXPECT_EQ(document([num](json_t *root) { Web_service_get_detailed_action_status(root, num); }), "{}");
    }
}

TEST_F(Web_views_test, DeviceKeysThatApplyOnlyToSomeTypes)
{
    struct Case {
        int type;
        const char *niveau, *nm_sensor, *consigne_detail, *consigne_compact;
    };
    // For types without a set-point the detail still writes "0.000000" while the compact view
    // leaves consigne empty.
    const Case cases[] = {
        {2, "10.0", "1", "7.200000", "7.200000"}, // level, sensor and set-point
        {1, "", "", "0.000000", ""},              // none of them
        {21, "", "", "50.000000", "50.000000"},   // a set-point only
        {11, "", "5", "0.000000", "0.000000"},    // a sensor, no level
    };
    Actions_set_presence(3, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        Actions_set_type(3, c.type);
        std::string detail = document([](json_t *root) { Web_service_get_detailed_action_status(root, 3); });
        EXPECT_EQ(text_at(detail, {"devices", "0", "niveau"}), c.niveau);
        EXPECT_EQ(text_at(detail, {"devices", "0", "nmSensor"}), c.nm_sensor);
        EXPECT_EQ(text_at(detail, {"devices", "0", "consigne"}), c.consigne_detail);
        EXPECT_EQ(text_at(detail, {"devices", "0", "interval"}), "");
        EXPECT_EQ(text_at(detail, {"devices", "0", "typeVitesse"}), "");
        EXPECT_EQ(text_at(document(Web_service_get_all), {"accueil_appareil", "0", "consigne"}), c.consigne_compact);
    }
}

TEST_F(Web_views_test, IntervalsEndAtTheFirstFreeSlot)
{
    Actions_set_presence(2, 1);
    Actions_set_type(2, 9);
    auto plages = [] {
        std::string doc = document([](json_t *root) { Web_service_get_detailed_action_status(root, 2); });
        return text_at(doc, {"plages"});
    };
    EXPECT_EQ(plages(), "[]");

    // Filling every slot must give 16 entries. The last one starts at 15 * 60 = 900 minutes,
    // "15:00", with days 1 << (15 % 7) = 2, shown as "2".
    for (int slot = 0; slot < ACTION_INTERVALS_NUMBER; ++slot)
        device(2).interval[slot] = {slot * 60, slot * 60 + 30, 1 << (slot % 7)};
    json_error_t error;
    json_t *all = json_loads(plages().c_str(), 0, &error);
    ASSERT_EQ(json_array_size(all), 16u);
    EXPECT_STREQ(json_string_value(json_object_get(json_array_get(all, 15), "start")), "15:00");
    EXPECT_STREQ(json_string_value(json_object_get(json_array_get(all, 15), "days")), "2");
    json_decref(all);

    // Days 0 marks a free slot and ends the list, so slots 2 to 15 are skipped although they are
    // filled.
    device(2).interval[1].days = 0;
    EXPECT_EQ(plages(), R"([{"action": "2", "nmAction": "2", "start": "00:00", "end": "00:30", "days": "1"}])");
    device(2).interval[0].days = 0;
    EXPECT_EQ(plages(), "[]");
}

TEST_F(Web_views_test, DeviceNamesAreCheckedAndBounded)
{
    Actions_set_presence(1, 1);
    Actions_set_type(1, 9);
    struct Case {
        const char *what;
        std::string stored; // the name field's bytes
        std::string shown;
    };
    // A name that is not valid UTF-8 leaves the nameAction key out. A name filling the whole field
    // without a zero is cut to ACTION_NAME_SIZE - 1 bytes. nmAction is written either way.
    const Case cases[] = {
        {"plain", "Spot", "Spot"},
        {"UTF-8", "Lumi\xC3\xA8re", "Lumi\xC3\xA8re"},
        {"not UTF-8", "Lumi\xE8re", "<absent>"},
        {"no terminating zero in the field", std::string(ACTION_NAME_SIZE, 'n'), std::string(ACTION_NAME_SIZE - 1, 'n')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the field first keeps a longer earlier name from showing through a shorter one.
        std::memset(device(1).name, 0, ACTION_NAME_SIZE);
        std::memcpy(device(1).name, c.stored.data(), c.stored.size());
        for (auto get : {Web_service_get_all_actions_statuses, Web_service_get_all}) {
            std::string doc = document(get);
            const char *list = get == Web_service_get_all ? "accueil_appareil" : "devices";
            EXPECT_EQ(text_at(doc, {list, "0", "nameAction"}), c.shown);
            EXPECT_EQ(text_at(doc, {list, "0", "nmAction"}), "1");
        }
    }
}

TEST_F(Web_views_test, TodaysRunTimeIsShownUnwrapped)
{
    Actions_set_presence(8, 1);
    Actions_set_type(8, 9);
    const struct {
        int seconds;
        const char *shown;
    } cases[] = {{0, "00:00:00"}, {59, "00:00:59"}, {3600, "01:00:00"}, {25 * 3600 + 61, "25:01:01"},
                 {100 * 3600, "100:00:00"}};
    for (const auto &c : cases) {
        device(8).today_runtime = c.seconds;
        EXPECT_EQ(text_at(document(Web_service_get_all), {"accueil_appareil", "0", "consoJour"}), c.shown);
    }
}

// ---- sensors --------------------------------------------------------------------

TEST_F(Web_views_test, SensorListAndDetail)
{
    EXPECT_EQ(document(Web_service_get_all_sensors_statuses), R"({"analyse": []})");
    one_sensor();
    EXPECT_EQ(document(Web_service_get_all_sensors_statuses), std::string(R"({"analyse": [)") + SENSOR_2_SIMPLE + "}]}");
    // The detail adds limits, alarms, calibration and the history; the two decimals of history
    // values differ from the one decimal of today's minimum and maximum.
    EXPECT_EQ(document([](json_t *root) { Web_service_get_detailed_sensor_status(root, 2); }),
              std::string(R"({"analyse": [)") + SENSOR_2_SIMPLE +
                  R"(, "currentDate": "2026-12-12 19:27:16", "minSensor": "6.5", "maxSensor": "7.7", )"
                  R"("alarmMin": "2.0", "alarmMax": "10.0", "offsetSensor": "0.1", "typeCalibration": "2", )"
                  R"("dateCalib": "2026-12-11 14:40:00", "statusCalibration": "1", )"
                  R"("x3CalibrationFactor": "0.00000000", "x2CalibrationFactor": "0.50000000", )"
                  R"("xCalibrationFactor": "-0.25000000", "constCalibrationFactor": "10.12500000", )"
                  R"("live2": "N/A", "live3": "3.5", "yesterdayMin": "6.9", "yesterdayMax": "7.6", )"
                  R"("todayMin": "7.0", "todayMax": "7.5"}], "historique": [)"
                  R"({"releve": "7.21", "insertion": "2026-12-12 19:27:20"}, )"
                  R"({"releve": "7.18", "insertion": "2026-12-12 19:27:19"}, )"
                  R"({"releve": "7.30", "insertion": "2026-12-12 19:27:18"}]})");
}

TEST_F(Web_views_test, SensorDetailForEveryNumberWithAStatus)
{
    // Numbers 25 and 32 are valid once a status is set. Sensor 1 has no type or status in this
    // fixture, and 0, 33 and -4 are out of range, so all four give "{}".
    for (int num : {25, 32}) {
        SCOPED_TRACE(num);
        Sensors_set_type(num, 16);
        Sensors_set_status(num, 3);
        std::string doc = document([num](json_t *root) { Web_service_get_detailed_sensor_status(root, num); });
        EXPECT_EQ(text_at(doc, {"analyse", "0", "number"}), std::to_string(num));
        EXPECT_EQ(text_at(doc, {"historique"}), "[]");
    }
    for (int num : {1, 0, 33, -4}) {
        SCOPED_TRACE(num);
        EXPECT_EQ(document([num](json_t *root) { Web_service_get_detailed_sensor_status(root, num); }), "{}");
    }
}

TEST_F(Web_views_test, LiveValueSourceAndPrecisionByType)
{
    struct Case {
        int type;
        std::function<void()> feed;
        const char *live, *raw;
    };
    // Samples of `slot`, one a second, the last at NOW.
    auto average = [](int slot, std::vector<double> values) {
        return [slot, values] {
            time_t at = NOW - static_cast<time_t>(values.size());
            for (double value : values) {
                Clock_set_realtime({++at, 0});
                ASSERT_EQ(Input_parameters_set_value(slot, value), 0);
            }
        };
    };
    // Stores a converted value and marks it available, for types whose live value comes from
    // conv_value.
    auto converted = [](float value) {
        return [value] {
            sensor(3).conv_value = value;
            sensor(3).conv_value_available = 1;
        };
    };
    // The type chooses both the source of liveSensor and the number of decimals, and rawSensor
    // 12.3456 uses the same count: type 2 gives "12.346" and type 5 gives "12". Types 5 and 19
    // with no feed show "N/A". Unknown types such as 0 and 99 use one decimal.
    const Case cases[] = {
        {1, average(0, {26.25}), "26.2", "12.3"},
        {2, average(1, {4.5678}), "4.568", "12.346"},
        {3, converted(1.26f), "1.3", "12.3"},
        {4, average(2, {7.234}), "7.23", "12.35"},
        {5, average(3, {712.6}), "713", "12"},
        {5, [] {}, "N/A", "12"},
        {6, average(4, {1.234}), "1.23", "12.35"},
        {7, average(5, {0.5}), "0.50", "12.35"},
        {8, average(12, {0.75}), "0.75", "12.35"},
        {9, converted(3.0f), "3", "12"},
        {10, converted(0.0f), "0.0", "12.3"},
        {12, converted(1.0f), "1.00", "12.35"},
        {13, converted(1.0f), "1", "12"},
        {14, average(7, {1.0, 2.0}), "2.00", "12.35"}, // the latest sample, not the average 1.5
        {15, converted(1.0f), "1", "12"},
        {17, average(8, {30.04}), "30.0", "12.3"},
        {18, average(10, {28.0, 28.125}), "28.125", "12.346"},
        {19, converted(45.5f), "45.50", "12.35"},
        {19, [] {}, "N/A", "12.35"},
        {21, converted(1.0f), "1", "12"},
        {23, average(5, {1.5}), "1.50", "12.35"},
        {0, converted(2.25f), "2.2", "12.3"},
        {99, converted(2.75f), "2.8", "12.3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + ", live " + c.live);
        // No sample or average left from the previous case.
        std::memset(_Input_parameters->instant_value_timestamp, 0, sizeof _Input_parameters->instant_value_timestamp);
        std::memset(_Input_parameters->average_value_timestamp, 0, sizeof _Input_parameters->average_value_timestamp);
        sensor(3).type = c.type;
        sensor(3).status = 1;
        sensor(3).conv_value_available = 0;
        sensor(3).raw_value = 12.3456f;
        sensor(3).last_timestamp = NOW;
        c.feed();
        std::string doc = document(Web_service_get_all_sensors_statuses);
        EXPECT_EQ(text_at(doc, {"analyse", "0", "liveSensor"}), c.live);
        EXPECT_EQ(text_at(doc, {"analyse", "0", "rawSensor"}), c.raw);
    }
}

TEST_F(Web_views_test, RawValueIsShownWhileLessThanThirtySecondsOld)
{
    one_sensor();
    const struct {
        time_t age;
        const char *raw;
    } cases[] = {{0, "1612.50"}, {29, "1612.50"}, {30, "N/A"}, {3600, "N/A"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.age);
        sensor(2).last_timestamp = NOW - c.age;
        EXPECT_EQ(text_at(document(Web_service_get_all_sensors_statuses), {"analyse", "0", "rawSensor"}), c.raw);
    }
    sensor(2).last_timestamp = 0;
    EXPECT_EQ(text_at(document(Web_service_get_all_sensors_statuses), {"analyse", "0", "rawSensor"}), "N/A");
}

TEST_F(Web_views_test, SensorStatusTexts)
{
    Sensors_set_type(7, 15);
    const struct {
        int status;
        const char *simple, *compact;
    } cases[] = {{1, "1", "1"}, {2, "2", "2"}, {3, "1", "3"}, {4, "1", "4"}, {7, "1", "1"}, {-1, "1", "1"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        sensor(7).status = c.status;
        EXPECT_EQ(text_at(document(Web_service_get_all_sensors_statuses), {"analyse", "0", "etatSensor"}), c.simple);
        EXPECT_EQ(text_at(document(Web_service_get_all), {"accueil_analyse", "0", "etatSensor"}), c.compact);
    }
}

TEST_F(Web_views_test, PrecisionOfTheDetailedAndCompactKeys)
{
    const struct {
        int type;
        float offset;
        const char *shown;
    } cases[] = {{6, -0.25f, "-0.25"}, {5, 12.6f, "13"}, {1, 0.25f, "0.2"}, {16, -1.06f, "-1.1"}, {14, 0.125f, "0.12"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        sensor(5).type = c.type;
        sensor(5).status = 1;
        sensor(5).offset = c.offset;
        std::string detail = document([](json_t *root) { Web_service_get_detailed_sensor_status(root, 5); });
        EXPECT_EQ(text_at(detail, {"analyse", "0", "offsetSensor"}), c.shown);
        EXPECT_EQ(text_at(document(Web_service_get_all), {"accueil_analyse", "0", "offsetSensor"}), c.shown);
    }
}

TEST_F(Web_views_test, SensorNamesThatAreNotUtf8AreLeftOut)
{
    Sensors_set_type(4, 15);
    Sensors_set_status(4, 1);
    // The 0xE9 bytes are not valid UTF-8, so nameSensor is left out of both views while nmSensor
    // is still written.
    Sensors_set_name(4, "Vanne \xE9t\xE9");
    EXPECT_EQ(text_at(document(Web_service_get_all_sensors_statuses), {"analyse", "0", "nameSensor"}), "<absent>");
    EXPECT_EQ(text_at(document(Web_service_get_all), {"accueil_analyse", "0", "nameSensor"}), "<absent>");
    EXPECT_EQ(text_at(document(Web_service_get_all), {"accueil_analyse", "0", "nmSensor"}), "4");
}

// ---- installation and whole documents -------------------------------------------

TEST_F(Web_views_test, WholeInstallation)
{
    installation();
    // With no device or sensor present, both lists are empty arrays.
    EXPECT_EQ(document(Web_service_get_all),
              R"({"user": [{"qalvo": "v.0.30.0", "version": "v.0.1.0", "lang": "EN", "volume": "42.5", )"
              R"("typeBassin": "spa", "typeAbris": "_INT", "unit": "imperial"}], "accueil_analyse": [], )"
              R"("accueil_appareil": []})");
    two_devices();
    one_sensor();
    // The compact view's minSensor and maxSensor are today's values, where the detail shows fixed
    // limits. Its liveSensor array holds the history slots with one decimal, with "0.0" for unset
    // ones.
    EXPECT_EQ(document(Web_service_get_all),
              R"({"user": [{"qalvo": "v.0.30.0", "version": "v.0.1.0", "lang": "EN", "volume": "42.5", )"
              R"("typeBassin": "spa", "typeAbris": "_INT", "unit": "imperial"}], "accueil_analyse": [)"
              R"({"sensorType": "4", "nmSensor": "2", "currentDate": "2026-12-12 19:27:16", "etatSensor": "1", )"
              R"("nameSensor": "pH bassin", "minSensor": "7.0", "maxSensor": "7.5", "alarmMin": "2.0", )"
              R"("alarmMax": "10.0", "liveSensor": ["7.2", "7.2", "7.3", "0.0", "0.0", "0.0", "0.0", "0.0"], )"
              R"("unitConsigne": "pt", "offsetSensor": "0.1", "typeCalibration": "2", )"
              R"("dateCalib": "2026-12-11 14:40:00", "statusCalibration": "1", )"
              R"("x3CalibrationFactor": "0.00000000", "x2CalibrationFactor": "0.50000000", )"
              R"("xCalibrationFactor": "-0.25000000", "constCalibrationFactor": "10.12500000"}], )"
              R"("accueil_appareil": [{"nameAction": "Dose pH", "idActionType": "2", "nmAction": "4", )"
              R"("textDevice": "ECO", "consigne": "7.200000", "unitConsigne": "pt", "soldeNiveau": "", )"
              R"("consoJour": "25:01:01", "isOff": "1", "securite": "1", "selectedIndex": "2", "stateAct": ["1/2/3"], )"
              R"("codeMode": ["ON/OFF/AUTO"], "currentDate": "2026-12-12 19:27:21"}, )"
              R"({"nameAction": "Filtration", "idActionType": "1", "nmAction": "9", "textDevice": "MANUAL", )"
              R"("consigne": "", "unitConsigne": "", "soldeNiveau": "", "consoJour": "00:00:00", "isOff": "0", )"
              R"("securite": "1", "selectedIndex": "1", "stateAct": ["1/2/3"], "codeMode": ["ON/OFF/AUTO"], )"
              R"("currentDate": "2026-12-12 19:27:21"}]})");
}

TEST_F(Web_views_test, GeneralStatus)
{
    installation();
    two_devices();
    one_sensor();
    // The trailing NUL is stripped from som-model.
    write_root_file("/proc/device-tree/model", std::string("Qalvo board rev B\0", 18));
    // typeBassin here is "0" for type 3. The device summary counts two present devices, one with
    // isOff set and one in mode 2, and optim is a number rather than a string.
    EXPECT_EQ(document(Web_service_get_general_status),
              R"({"meteo": [{"date": "2026-12-12 19:27:21"}], "infos": [{"firmware-version": "v.0.30.0"}, )"
              R"({"som-model": "Qalvo board rev B"}], "user": [{"lang": "EN", "volume": "42.5", "typeBassin": "0", )"
              R"("unit": "imperial", "contract": "1"}], "accueil_analyse": {"nbre": "1", "low": "0", "high": "0"}, )"
              R"("accueil_appareil": {"nbre": "2", "isOff": "1", "auto": "1", "optim": 50}, )"
              R"("sensor": [{"number": "2", "sensorType": "4"}], )"
              R"("relay": [{"number": "4", "idActionType": "2"}, {"number": "9", "idActionType": "1"}]})");
}

TEST_F(Web_views_test, GeneralStatusWithNothingPresent)
{
    std::string doc = document(Web_service_get_general_status);
    // With nothing present every count is "0" and optim is the number 0.
    EXPECT_EQ(text_at(doc, {"accueil_appareil"}), R"({"nbre": "0", "isOff": "0", "auto": "0", "optim": 0})");
    EXPECT_EQ(text_at(doc, {"accueil_analyse"}), R"({"nbre": "0", "low": "0", "high": "0"})");
    EXPECT_EQ(text_at(doc, {"relay"}), "[]");
    EXPECT_EQ(text_at(doc, {"sensor"}), "[]");
}

TEST_F(Web_views_test, SensorsSummaryCountsAndWaterTemperature)
{
    for (int num : {1, 2, 3}) {
        Sensors_set_type(num, 4);
        Sensors_set_status(num, 1);
    }
    sensor(1).conv_value = 6.0f; // below 6.5
    sensor(2).conv_value = 8.0f; // above 7.7
    sensor(3).conv_value = 7.0f;
    // Sensors are counted as low or high from conv_value; the third sits between the bounds and
    // counts only in nbre.
    EXPECT_EQ(text_at(document(Web_service_get_general_status), {"accueil_analyse"}),
              R"({"nbre": "3", "low": "1", "high": "1"})");
    // The "temp" key appears only once input slot 0 has a value, and it is shown with one decimal:
    // 27.46 becomes "27.5".
    ASSERT_EQ(Input_parameters_set_value(0, 27.46), 0);
    EXPECT_EQ(text_at(document(Web_service_get_general_status), {"accueil_analyse", "temp"}), "27.5");
}

TEST_F(Web_views_test, InstallationTexts)
{
    struct Case {
        int lang, type, unit;
        const char *lang_text, *bassin_1, *bassin_2, *abris, *unit_text;
    };
    // Languages 0 to 5 have their own codes, and out-of-range values such as 7 and -3 give "EN".
    // The general typeBassin is "0" only for types 2 and 3, which the whole document calls "spa".
    // typeAbris is "_INT" only for types 1 and 3, and only unit 1 is "imperial".
    const Case cases[] = {
        {0, 0, 0, "EN", "1", "piscine", "_EXT", "metric"}, {1, 1, 1, "FR", "1", "piscine", "_INT", "imperial"},
        {2, 2, 2, "ES", "0", "spa", "_EXT", "metric"},     {3, 3, 0, "IT", "0", "spa", "_INT", "metric"},
        {4, 4, -1, "DE", "1", "piscine", "_EXT", "metric"}, {5, -1, 1, "JP", "1", "piscine", "_EXT", "imperial"},
        {7, 0, 0, "EN", "1", "piscine", "_EXT", "metric"},  {-3, 0, 0, "EN", "1", "piscine", "_EXT", "metric"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("lang " + std::to_string(c.lang) + ", type " + std::to_string(c.type));
        User_set_lang(c.lang);
        User_set_type(c.type);
        User_set_unit(c.unit);
        std::string general = document(Web_service_get_general_status);
        std::string whole = document(Web_service_get_all);
        EXPECT_EQ(text_at(general, {"user", "0", "lang"}), c.lang_text);
        EXPECT_EQ(text_at(whole, {"user", "0", "lang"}), c.lang_text);
        EXPECT_EQ(text_at(general, {"user", "0", "typeBassin"}), c.bassin_1);
        EXPECT_EQ(text_at(whole, {"user", "0", "typeBassin"}), c.bassin_2);
        EXPECT_EQ(text_at(whole, {"user", "0", "typeAbris"}), c.abris);
        EXPECT_EQ(text_at(general, {"user", "0", "unit"}), c.unit_text);
        EXPECT_EQ(text_at(whole, {"user", "0", "unit"}), c.unit_text);
    }
}

TEST_F(Web_views_test, LocalNowCarriesTheTimeOffset)
{
    const struct {
        time_t utc;
        int offset;
        const char *shown;
    } cases[] = {
        {NOW, 0, NOW_TEXT},
        {1797118200, 3600, "2026-12-13 00:30:00"}, // 23:30 UTC
        {1797118200, -86400, "2026-12-11 23:30:00"},
    };
    Actions_set_presence(1, 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offset);
        Clock_set_realtime({c.utc, 0});
        User_set_time_offset(c.offset);
        EXPECT_EQ(text_at(document(Web_service_get_general_status), {"meteo", "0", "date"}), c.shown);
        EXPECT_EQ(text_at(document(Web_service_get_all_actions_statuses), {"devices", "0", "currentDate"}), c.shown);
    }
}

TEST_F(Web_views_test, BoardModel)
{
    const struct {
        const char *what;
        const char *file; // nullptr: no file
        size_t size;
        const char *shown;
    } cases[] = {
        {"text and a NUL byte", "Board A\0", 8, "Board A"},
        {"a line break stays", "Board B\nrest\n", 13, "Board B\n"},
        {"empty file", "", 0, ""},
        {"no file", nullptr, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the file first keeps the previous case's model from being read.
        std::remove(root_path("/proc/device-tree/model").c_str());
        if (c.file != nullptr)
            write_root_file("/proc/device-tree/model", std::string(c.file, c.size));
        EXPECT_EQ(text_at(document(Web_service_get_general_status), {"infos", "1", "som-model"}), c.shown);
    }
}

// ---- start routine --------------------------------------------------------------

TEST_F(Web_views_test, StartRoutineGatesOnTheKeyAndAttachesTheTables)
{
    // Only the key file's text without its trailing newline, matched exactly, is accepted. A
    // missing header, an empty value, a prefix or an extra trailing space each log one "Wrong API
    // key." line.
    write_root_file("/etc/api-key", "s3cret\n");
    const struct {
        const char *appid; // nullptr: no header
        int result;
        std::vector<std::string> errors;
    } cases[] = {
        {"s3cret", 0, {}},
        {nullptr, -1, {"Wrong API key."}},
        {"", -1, {"Wrong API key."}},
        {"s3cre", -1, {"Wrong API key."}},
        {"s3cret ", -1, {"Wrong API key."}},
        {"bad-appid", -1, {"Wrong API key."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.appid != nullptr ? c.appid : "(none)");
        // Resetting the process state detaches tables from the previous case, and deleting the
        // error log leaves only this case's lines.
        Qalvo_reset_process_state();
        std::remove(root_path("/tmp/qalvo.err").c_str());
        log_to_root();
        if (c.appid != nullptr)
            setenv("HTTP_APPID", c.appid, 1);
        else
            unsetenv("HTTP_APPID");
        EXPECT_EQ(Web_service_init(), c.result);
        std::vector<std::string> errors;
        for (const std::string &line : root_file_lines("/tmp/qalvo.err"))
            errors.push_back(line.substr(line.find("] ") + 22)); // after "[ERROR] YYYY/MM/DD hh:mm:ss "
        EXPECT_EQ(errors, c.errors);
        // All four tables are attached exactly when the key is accepted.
        EXPECT_EQ(_Actions != nullptr && _Sensors != nullptr && _User != nullptr && _Input_parameters != nullptr,
                  c.result == 0);
    }
}

} // namespace
