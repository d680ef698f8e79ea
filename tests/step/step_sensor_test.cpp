// The process-step edition's two sensor rules: the pressure feeds input
// parameter 11, and without a usable high float the water counts as high.
#include "sensor-fixture.h"

#include "parameters.h"

#include <cmath>
#include <set>

namespace {

// These are the sensor type numbers of the pressure sensor and of the high float.
constexpr int PRESSURE = 3, HIGH_FLOAT = 20;

class Step_sensor_test : public Sensors_table_test {
protected:
    // Seconds in which the newest sample of `slot` was stored; 0 for none.
    static time_t fed_at(int slot) { return _Input_parameters->instant_value_timestamp[0][slot]; }
};

TEST_F(Step_sensor_test, PressureFeedsSlotEleven)
{
    uncalibrated(4, PRESSURE);
    Sensors_set_offset(4, 0.25f);
    ASSERT_EQ(Sensors_set_raw_value(4, 0.5f), 0);
    double value = 0.0;
    ASSERT_EQ(Input_parameters_get_instant_value(11, &value, nullptr), 0);
    // The raw 0.5 plus the 0.25 offset gives 0.75, and that converted value is what lands in slot
    // 11.
    EXPECT_EQ(value, 0.75) << "the converted value, offset included";
    EXPECT_EQ(fed_at(11), SENSOR_TEST_INSTANT);
}

TEST_F(Step_sensor_test, PressureDuringACalibrationFeedsNothing)
{
    uncalibrated(4, PRESSURE);
    // While calibration status 2 is set, the pressure reading is taken but slot 11 keeps a zero
    // timestamp.
    Sensors_set_calibration_status(4, 2);
    ASSERT_EQ(Sensors_set_raw_value(4, 0.8f), 0);
    EXPECT_EQ(fed_at(11), 0);
}

TEST_F(Step_sensor_test, SlotSixIsTheOnlySlotNoTypeFeeds)
{
    // One sensor of each type is fed, with the sensor number equal to its type; afterwards slot 6
    // must be the only slot with a zero timestamp.
    for (int type = 1; type <= SENSORS_TYPE_COUNT; ++type) {
        uncalibrated(type, type);
        ASSERT_EQ(Sensors_set_raw_value(type, 20.0f), 0);
    }
    std::set<int> unfed;
    for (int slot = 0; slot < INPUT_PARAMETERS_COUNT; ++slot)
        if (fed_at(slot) == 0)
            unfed.insert(slot);
    EXPECT_EQ(unfed, std::set<int>{6});
}

TEST_F(Step_sensor_test, HighLevelWithoutAUsableFloatIsHigh)
{
    struct Float {
        int num;
        int calibration_status;
        int status;
        float value; // NaN: no available value
    };
    struct Case {
        const char *what;
        std::vector<Float> floats;
        int expected;
    };
    // NaN in the table stands for a float with no converted value; it is stored as
    // conv_value_available = 0.
    const float NONE = std::nanf("");
    const Case cases[] = {
        {"no high float", {}, 1},
        {"the only one being calibrated", {{5, 2, 1, 0.0f}}, 1},
        {"absent", {{5, 1, 0, 0.0f}}, 1},
        {"closed", {{5, 1, 1, 1.0f}}, 1},
        {"open", {{5, 1, 1, 0.0f}}, 0},
        {"exactly 0.5", {{5, 1, 1, 0.5f}}, 0},
        {"no available value", {{5, 1, 1, NONE}}, 0},
        {"the lowest present one being calibrated, none is usable", {{5, 2, 1, 0.0f}, {9, 1, 1, 0.0f}}, 1},
        {"the lowest present one decides", {{5, 1, 1, 0.0f}, {9, 1, 1, 1.0f}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // All sensors are cleared before each case, so floats from the previous case cannot affect
        // the result.
        for (sensor_t &s : _Sensors->sensor) {
            s.status = 0;
            s.type = 0;
            s.conv_value_available = 0;
        }
        for (const Float &f : c.floats) {
            sensor_t &s = record(f.num);
            s.type = HIGH_FLOAT;
            s.status = f.status;
            s.calibration_status = f.calibration_status;
            s.conv_value = std::isnan(f.value) ? 0.0f : f.value;
            s.conv_value_available = std::isnan(f.value) ? 0 : 1;
        }
        // The expectations show that a high float only counts when it is present and not under
        // calibration; 1.0 reads as high, while 0.0, 0.5 and a float with no value read as not
        // high. With several floats, the lowest-numbered present one decides, and if that one is
        // under calibration the level is high.
        EXPECT_EQ(Parameters_high_level(), c.expected);
    }
}

} // namespace
