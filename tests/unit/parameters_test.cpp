// The derived regulation parameters on small states of the actions and
// sensors tables, created under the test's private names.
#include "parameters.h"

#include "action.h"
#include "clock.h"
#include "input-parameters.h"
#include "sensor.h"
#include "test-env.h"
#include "user.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// Types used below.
constexpr int FILTER_PUMP = 1, HEATING = 7, FILLING_VALVE = 21;
// These are sensor types; the line above holds device types.
constexpr int TEMPERATURE = 1, PRESSURE = 3, PH = 4, ORP = 5, EC = 6, MODBUS_CL = 7, CL = 8, FLOW = 9;
constexpr int CONTACT = 15, OTHER = 16, HIGH_FLOAT = 20, MID_FLOAT = 21, BOTTOM_FLOAT = 22;

// A fixed clock lets a probe's age be set exactly as NOW minus its last_timestamp.
constexpr time_t NOW = 1797103641; // 2026-12-12 19:27:21 UTC

// Describes one actions record. num is 1-based into the table, and presence defaults to 1, so a
// device is present unless a case gives 0.
struct Device {
    int num;
    int type;
    int status = 0;
    int mode = 0;
    int code = 0;
    int presence = 1;
};

// Describes one sensors record. calibration_status 2 marks calibrating. Status 0 marks absent,
// while 1 and 3 both count as present.
struct Sensor {
    int num;
    int type;
    std::optional<float> value; // the converted value, when available
    int calibration_status = 1;
    int status = 1;
};

class Parameters_test : public Qalvo_test {
protected:
    void SetUp() override
    {
        Qalvo_test::SetUp();
        Clock_set_realtime({NOW, 0});
        ASSERT_EQ(Actions_create(), 0);
        ASSERT_EQ(Input_parameters_create(), 0);
        ASSERT_EQ(Sensors_create(), 0);
        ASSERT_EQ(User_create(), 0);
        // given() and sensor() write the tables directly through _Actions and _Sensors once these
        // calls have succeeded.
        ASSERT_EQ(Sensors_access(), 0);
    }

    // Clears both tables, then writes the given records straight into them.
    void given(const std::vector<Device> &devices, const std::vector<Sensor> &sensors = {})
    {
        // Every record is reset first, so nothing from an earlier case reaches the next. Only the
        // fields these tests use are reset.
        for (action_t &record : _Actions->action) {
            record.presence = 0;
            record.type = 0;
            record.status = 0;
            record.mode = 0;
            record.codesequence = 0;
        }
        for (sensor_t &record : _Sensors->sensor) {
            record.status = 0;
            record.type = 0;
            record.conv_value_available = 0;
            record.calibration_status = 0;
        }
        for (const Device &d : devices) {
            // num is 1-based: num 1 is action[0], and it must lie within the table.
            action_t &record = _Actions->action[d.num - 1];
            record.presence = d.presence;
            record.type = d.type;
            record.status = d.status;
            record.mode = d.mode;
            record.codesequence = d.code;
        }
        for (const Sensor &s : sensors) {
            sensor_t &record = _Sensors->sensor[s.num - 1];
            record.status = s.status;
            record.type = s.type;
            record.calibration_status = s.calibration_status;
            // A missing value stores 0 with availability 0, so the code under test has to look at
            // the flag, not the value.
            record.conv_value = s.value.value_or(0.0f);
            record.conv_value_available = s.value.has_value() ? 1 : 0;
        }
    }

    // Gives 1-based access to a sensor record, for the fields given() leaves alone.
    sensor_t &sensor(int num) { return _Sensors->sensor[num - 1]; }
};

struct Flow_case {
    const char *what;
    std::vector<Device> devices;
    std::vector<Sensor> sensors;
    int strong_flow;
    int filter_on;
};

TEST_F(Parameters_test, FlowAndFiltration)
{
    const Device pump_on{1, FILTER_PUMP, 1};
    const Device pump_off{1, FILTER_PUMP, 0};
    std::vector<Device> nine_pumps_last_on;
    // Pumps go in records 3 to 11 with only the last one on, and the case expects neither strong
    // flow nor filtration from it.
    for (int num = 1; num <= 9; ++num)
        nine_pumps_last_on.push_back({num + 2, FILTER_PUMP, num == 9 ? 1 : 0});
    // The cases trace these thresholds. A flow meter above 0.5 means strong flow (0.6 yes, 0.5
    // no), and pressure from 0.2 upward does (0.2 yes, 0.19 no). The lowest present flow meter
    // decides before pressure even when unavailable, while a calibrating one is skipped.
    const Flow_case cases[] = {
        {"nothing at all", {}, {}, 0, 1},
        {"pump with status 2 only", {{4, FILTER_PUMP, 2}}, {}, 0, 0},
        {"pump on alone", {pump_on}, {}, 1, 1},
        {"absent pump on counts as none", {{1, FILTER_PUMP, 1, 0, 0, 0}}, {}, 0, 1},
        {"nine pumps, only the ninth on", nine_pumps_last_on, {}, 0, 0},
        {"pump on, flow meter 0.3", {pump_on}, {{2, FLOW, 0.3f}}, 0, 1},
        {"pump on, flow meter 0.6", {pump_on}, {{2, FLOW, 0.6f}}, 1, 1},
        {"pump on, flow meter exactly 0.5", {pump_on}, {{2, FLOW, 0.5f}}, 0, 1},
        {"pump on, flow meter unavailable beats pressure", {pump_on}, {{2, FLOW, {}}, {3, PRESSURE, 1.0f}}, 0, 1},
        {"pump on, pressure 0.2", {pump_on}, {{3, PRESSURE, 0.2f}}, 1, 1},
        {"pump on, pressure 0.19", {pump_on}, {{3, PRESSURE, 0.19f}}, 0, 1},
        {"pump on, pressure unavailable", {pump_on}, {{3, PRESSURE, {}}}, 0, 1},
        {"flow meter calibrating: pressure decides", {pump_on}, {{2, FLOW, 0.0f, 2}, {3, PRESSURE, 1.0f}}, 1, 1},
        {"flow meter calibrating: pumps decide", {pump_on}, {{2, FLOW, 0.0f, 2}}, 1, 1},
        {"stopped filtration beats flow meter", {pump_off}, {{2, FLOW, 1.0f}}, 0, 0},
        {"no pump, flow meter 1.0", {}, {{2, FLOW, 1.0f}}, 1, 1},
        {"no pump, pressure 0.5", {}, {{3, PRESSURE, 0.5f}}, 1, 1},
        {"absent flow meter is not looked at", {pump_on}, {{2, FLOW, 0.0f, 1, 0}}, 1, 1},
        {"lowest present flow meter decides", {pump_on}, {{2, FLOW, 0.0f}, {7, FLOW, 1.0f}}, 0, 1},
        {"status 3 is present", {pump_on}, {{2, FLOW, 0.0f, 1, 3}}, 0, 1},
        {"heating on is no filter pump", {{1, HEATING, 1}}, {}, 0, 1},
    };
    for (const Flow_case &c : cases) {
        SCOPED_TRACE(c.what);
        given(c.devices, c.sensors);
        EXPECT_EQ(Parameters_strong_flow(), c.strong_flow);
        EXPECT_EQ(Parameters_filter_on(), c.filter_on);
    }
}

TEST_F(Parameters_test, ValveAndHeatingProgramme)
{
    struct Case {
        const char *what;
        std::vector<Device> devices;
        int valve_not_off;
        int smart_max;
    };
    std::vector<Device> nine_valves_last_auto;
    for (int num = 1; num <= 9; ++num)
        nine_valves_last_auto.push_back({num, FILLING_VALVE, 0, num == 9 ? 2 : 1});
    // Fields follow Device order: num, type, status, mode, code, presence. A valve counts with
    // mode 2, and a heating with code 2 makes smart_max 1 whatever its status and mode.
    const Case cases[] = {
        {"none", {}, 0, 0},
        {"valve automatic", {{5, FILLING_VALVE, 0, 2}}, 1, 0},
        {"valve forced on", {{5, FILLING_VALVE, 1, 1}}, 0, 0},
        {"absent valve automatic", {{5, FILLING_VALVE, 0, 2, 0, 0}}, 0, 0},
        {"nine valves, only the ninth automatic", nine_valves_last_auto, 0, 0},
        {"heating at max", {{2, HEATING, 0, 2, 2}}, 0, 1},
        {"heating on another programme", {{2, HEATING, 1, 2, 1}}, 0, 0},
        {"second heating at max", {{2, HEATING, 0, 2, 1}, {6, HEATING, 0, 0, 2}}, 0, 1},
        {"filter pump with code 2 is no heating", {{2, FILTER_PUMP, 1, 2, 2}}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        given(c.devices);
        EXPECT_EQ(Parameters_valve_exists_not_off(), c.valve_not_off);
        EXPECT_EQ(Parameters_smart_max(), c.smart_max);
    }
}

// Every level and contact answer runs through the same eight sensor states. Without a usable
// sensor the answer falls back to without_sensor, which is 0 only for the high float.
TEST_F(Parameters_test, FloatsAndContacts)
{
    struct Answer {
        const char *name;
        int (*answer)();
        int type;
        int without_sensor;
    };
    const Answer answers[] = {
        {"low level", Parameters_low_level, BOTTOM_FLOAT, 1},
        {"mid level", Parameters_mid_level, MID_FLOAT, 1},
        {"high level", Parameters_high_level, HIGH_FLOAT, 0},
        {"switch", Parameters_switch_closed, CONTACT, 1},
        {"other", Parameters_other_closed, OTHER, 1},
    };
    for (const Answer &a : answers) {
        SCOPED_TRACE(a.name);
        struct Case {
            const char *what;
            std::vector<Sensor> sensors;
            int expected;
        };
        // A value above 0.5 reads closed, and exactly 0.5 reads open. An unavailable value gives
        // 0, while an absent, other-type or calibrating sensor gives the fallback, even with
        // sensor 9 closed behind a calibrating sensor 4.
        const Case cases[] = {
            {"no sensor", {}, a.without_sensor},
            {"closed", {{4, a.type, 1.0f}}, 1},
            {"open", {{4, a.type, 0.0f}}, 0},
            {"exactly 0.5", {{4, a.type, 0.5f}}, 0},
            {"not available", {{4, a.type, {}}}, 0},
            {"absent", {{4, a.type, 1.0f, 1, 0}}, a.without_sensor},
            {"calibrating, another closed", {{4, a.type, 0.0f, 2}, {9, a.type, 1.0f}}, a.without_sensor},
            {"sensor of another type", {{4, a.type == CONTACT ? OTHER : CONTACT, 1.0f}}, a.without_sensor},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            given({}, c.sensors);
            EXPECT_EQ(a.answer(), c.expected);
        }
    }
}

// No answer writes this value, so finding it afterwards shows the answer left the output alone.
constexpr float UNTOUCHED = -123.0f;

struct Value_case {
    const char *what;
    std::vector<Sensor> sensors;
    int result;
    float value;
};

// Starts from UNTOUCHED, so the value check also proves whether the answer wrote anything.
void expect_value(int (*answer)(float *), const Value_case &c)
{
    SCOPED_TRACE(c.what);
    float value = UNTOUCHED;
    EXPECT_EQ(answer(&value), c.result);
    EXPECT_EQ(value, c.value);
}

TEST_F(Parameters_test, ValuesOfUsableProbes)
{
    struct Answer {
        const char *name;
        int (*answer)(float *);
        int type;
    };
    const Answer answers[] = {
        {"conductivity", Parameters_get_conductivity, EC},
        {"ph", Parameters_get_ph, PH},
        {"orp", Parameters_get_orp, ORP},
    };
    for (const Answer &a : answers) {
        SCOPED_TRACE(a.name);
        // The lowest-numbered present sensor of the type decides. A calibrating sensor 3 fails the
        // answer although sensor 8 is available, while an absent sensor 3 is skipped, so sensor
        // 8's 6.5 comes out.
        const Value_case cases[] = {
            {"no sensor", {}, -1, UNTOUCHED},
            {"available", {{3, a.type, 7.25f}}, 0, 7.25f},
            {"not available", {{3, a.type, {}}}, -1, UNTOUCHED},
            {"calibrating, another available", {{3, a.type, 7.0f, 2}, {8, a.type, 6.5f}}, -1, UNTOUCHED},
            {"lowest present one", {{3, a.type, 7.0f, 1, 0}, {8, a.type, 6.5f}}, 0, 6.5f},
        };
        for (const Value_case &c : cases) {
            given({}, c.sensors);
            expect_value(a.answer, c);
        }
    }
}

TEST_F(Parameters_test, ChlorineFallsToTheModbusProbeOnlyWithoutAnAnalogueOne)
{
    // The Modbus probe is used when there is no analogue chlorine probe, or when the analogue one
    // is calibrating. An analogue probe that is present but unavailable still fails the answer.
    const Value_case cases[] = {
        {"none", {}, -1, UNTOUCHED},
        {"analogue probe", {{2, CL, 1.5f}, {5, MODBUS_CL, 0.8f}}, 0, 1.5f},
        {"Modbus probe only", {{5, MODBUS_CL, 0.8f}}, 0, 0.8f},
        {"analogue probe not available", {{2, CL, {}}, {5, MODBUS_CL, 0.8f}}, -1, UNTOUCHED},
        {"analogue probe calibrating", {{2, CL, 1.5f, 2}, {5, MODBUS_CL, 0.8f}}, 0, 0.8f},
        {"Modbus probe calibrating", {{5, MODBUS_CL, 0.8f, 2}}, -1, UNTOUCHED},
    };
    for (const Value_case &c : cases) {
        given({}, c.sensors);
        expect_value(Parameters_get_cl, c);
    }
}

TEST_F(Parameters_test, TemperatureFallsToTheModbusProbeOnlyWithoutAUsableSensor)
{
    struct Case {
        Value_case base;
        time_t probe_age_s; // age of the Modbus probe's last reading; negative: its temperature never set
    };
    // The Modbus probe's temperature of 24.25 is used at 29 s old but not at 30 s. It is not used
    // if it was never set or the probe is calibrating, and it is used when the lowest temperature
    // sensor is calibrating even though sensor 6 is available.
    const Case cases[] = {
        {{"none", {}, -1, UNTOUCHED}, -1},
        {{"temperature sensor", {{2, TEMPERATURE, 26.5f}, {5, MODBUS_CL, 0.8f}}, 0, 26.5f}, 1},
        {{"sensor not available", {{2, TEMPERATURE, {}}, {5, MODBUS_CL, 0.8f}}, -1, UNTOUCHED}, 1},
        {{"sensor 2 calibrating, not sensor 6", {{2, TEMPERATURE, 26.5f, 2}, {6, TEMPERATURE, 27.0f}, {5, MODBUS_CL, 0.8f}},
          0, 24.25f}, 29},
        {{"sensor calibrating, no probe", {{2, TEMPERATURE, 26.5f, 2}, {6, TEMPERATURE, 27.0f}}, -1, UNTOUCHED}, -1},
        {{"probe reading 30 s old", {{5, MODBUS_CL, 0.8f}}, -1, UNTOUCHED}, 30},
        {{"probe temperature never set", {{5, MODBUS_CL, 0.8f}}, -1, UNTOUCHED}, -1},
        {{"probe calibrating", {{5, MODBUS_CL, 0.8f, 2}}, -1, UNTOUCHED}, 1},
    };
    for (const Case &c : cases) {
        given({}, c.base.sensors);
        // given() does not reset these fields, so each case sets them anew.
        sensor(5).raw_value_3 = 24.25f;
        sensor(5).raw_value_3_set = c.probe_age_s >= 0 ? 1 : 0;
        // For an age of 29, last_timestamp is NOW - 29. A never-set temperature gets timestamp 0
        // as well.
        sensor(5).last_timestamp = c.probe_age_s >= 0 ? NOW - c.probe_age_s : 0;
        expect_value(Parameters_get_temperature, c.base);
    }
}

TEST_F(Parameters_test, ThresholdsOfPresentProbesOrDefaults)
{
    struct Answer {
        const char *name;
        int (*answer)(float *);
        int type;
        float default_value; // written without the sensor
    };
    const Answer answers[] = {
        {"min temperature", Parameters_get_min_temperature_threshold, TEMPERATURE, 12.0f},
        {"max temperature", Parameters_get_max_temperature_alarm, TEMPERATURE, 40.0f},
        {"min ph", Parameters_get_min_ph_threshold, PH, 6.8f},
        {"max ph", Parameters_get_max_ph_threshold, PH, 7.7f},
        {"min orp", Parameters_get_min_orp_threshold, ORP, UNTOUCHED},
        {"max orp", Parameters_get_max_orp_threshold, ORP, UNTOUCHED},
    };
    for (const Answer &a : answers) {
        SCOPED_TRACE(a.name);
        // Answers named "min …" are expected to read alarm_min and the others alarm_max.
        const bool is_min = std::string(a.name).rfind("min", 0) == 0;
        const float bound = is_min ? 5.0f : 41.5f;
        // Without a present sensor the answer returns -1 but still writes its default. The ORP
        // answers' default is UNTOUCHED, which means they write nothing.
        const Value_case cases[] = {
            {"no sensor", {}, -1, a.default_value},
            {"absent sensor", {{4, a.type, {}, 1, 0}}, -1, a.default_value},
            // Present is enough: status 3, value unavailable, being calibrated.
            {"present, calibrating", {{4, a.type, {}, 2, 3}}, 0, bound},
            {"lowest present one", {{4, a.type, {}, 1, 0}, {6, a.type, 1.0f}}, 0, bound + 1.0f},
        };
        for (const Value_case &c : cases) {
            given({}, c.sensors);
            // The alarm bounds are written after given() for records 4 and 6: 5.0/41.5 and
            // 6.0/42.5, so sensor 6 reads one higher.
            for (int num : {4, 6}) {
                sensor(num).alarm_min = 5.0f + (num == 6 ? 1.0f : 0.0f);
                sensor(num).alarm_max = 41.5f + (num == 6 ? 1.0f : 0.0f);
            }
            expect_value(a.answer, c);
        }
    }
}

TEST_F(Parameters_test, YesterdayMaximumTemperature)
{
    struct Case {
        Value_case base;
        int yesterday_available;
    };
    // With yesterday_available 1 the answer gives yesterday_max, 29.5. With 0 it gives today_max,
    // 27.75, even though the sensor is calibrating or has no value. With no sensor it returns -1
    // and writes 0.0.
    const Case cases[] = {
        {{"no sensor", {}, -1, 0.0f}, 1},
        {{"after a day change", {{3, TEMPERATURE, {}, 2}}, 0, 29.5f}, 1},
        {{"first day: today's maximum", {{3, TEMPERATURE, {}}}, 0, 27.75f}, 0},
    };
    for (const Case &c : cases) {
        given({}, c.base.sensors);
        sensor(3).yesterday_max = 29.5f;
        sensor(3).today_max = 27.75f;
        sensor(3).yesterday_available = c.yesterday_available;
        expect_value(Parameters_get_yesterday_max_temperature, c.base);
    }
}

} // namespace
