/*
 * Drives sensor records through Sensors_set_raw_value and checks the stages that one call runs:
 * the calibration cubic, the offset, temperature compensation and conversion by type, the feed
 * into the input-parameter slot of that type, the daily extremes, the per-second and ten-minute
 * histories and the trend. The fixture extends Sensors_table_test, so each test starts on a
 * created and attached table whose clock it moves with at(). The helpers read results back through
 * the public getters, so a test sees what any other caller sees. Table-driven tests call TearDown
 * and SetUp between cases so that a sensor left by one case, above all a temperature sensor,
 * cannot compensate the next. Non-finite inputs, non-finite results, a running calibration, an
 * unset clock and a missing input-parameter table are each shown to stop some stages while others
 * go on.
 */
#include "sensor-fixture.h"

#include <cmath>
#include <limits>

namespace {

// Seconds per UTC day; dividing a timestamp by it gives the day number that the records keep in
// `today`.
constexpr time_t DAY = 86400;
// The first second of the UTC day of the fixture's instant.
constexpr time_t MIDNIGHT = SENSOR_TEST_INSTANT / DAY * DAY;
constexpr float INF = std::numeric_limits<float>::infinity();
// Quiet NaN marks "no value" in the helpers and "no temperature sensor" in the case tables.
constexpr float NAN_VALUE = std::numeric_limits<float>::quiet_NaN();

// Adds helpers that set the compensation temperature and read back converted values and fed slots,
// on top of the attached table of Sensors_table_test.
class Sensors_pipeline_test : public Sensors_table_test {
protected:
    // Sensor 1: the compensation temperature, available at `celsius`.
    static void temperature(float celsius)
    {
        // Uncalibrated type 1 stores the temperature itself, and 1 is the lowest sensor number, so
        // sensor 1 is the one compensation picks while it is present.
        uncalibrated(1, 1);
        ASSERT_EQ(Sensors_set_raw_value(1, celsius), 0);
    }

    static float converted(int num)
    {
        // Starts as NaN because a refused read leaves the output untouched, so a refusal shows up
        // as NaN in the caller's expectation.
        float value = NAN_VALUE;
        EXPECT_EQ(Sensors_get_converted_value(num, &value), 0);
        return value;
    }

    // The newest sample of an input-parameter slot, or NaN when none is fresh.
    static double fed(int slot)
    {
        double value = 0.0;
        // A non-zero return means the slot has no fresh sample; returning NaN then lets tests
        // check "not fed" with isnan.
        return Input_parameters_get_instant_value(slot, &value, nullptr) == 0 ? value : NAN_VALUE;
    }
};

// Setting type 1 and status 1 leaves calibration_status at 1 without any coefficient being
// written, and the raw reading 3000 becomes about 26.04 °C, stored as calib_value, given as
// converted value and fed to slot 0.
TEST_F(Sensors_pipeline_test, FactoryTemperatureWorkedValue)
{
    Sensors_set_type(3, 1);
    Sensors_set_status(3, 1);
    ASSERT_EQ(Sensors_get_calibration_status(3), 1);
    ASSERT_EQ(Sensors_set_raw_value(3, 3000.0f), 0);
    // 26.0401917, exactly the single-precision result of the polynomial's own
    // order of evaluation (Horner's scheme would give 26.040184).
    EXPECT_EQ(record(3).calib_value, 0x1.a0a4ap+4f);
    // A temperature gets no compensation and no offset here, so the converted value equals the
    // calibrated one.
    EXPECT_NEAR(converted(3), 26.040192f, 2e-5);
    EXPECT_FLOAT_EQ(record(3).raw_value, 3000.0f);
    // The record is stamped with the fixture clock's instant at the time of the call.
    EXPECT_EQ(Sensors_get_last_timestamp(3), SENSOR_TEST_INSTANT);
    EXPECT_NEAR(fed(0), 26.040192, 2e-5);
}

// Worked value: with a = 0.5, b = -2, c = 3, d = 1 and raw 5 the cubic gives 0.5·125 − 2·25 + 3·5
// + 1 = 28.5, kept as calib_value; the offset 0.25 is added only to the converted value, giving
// 28.75.
TEST_F(Sensors_pipeline_test, CalibratedValueUsesTheCubicAndTheOffset)
{
    Sensors_set_type(2, 16); // no conversion, no factory polynomial
    // The coefficients are written into the record directly; the cubic applies with
    // calibration_status 1 and not with 0.
    record(2).calibration_status = 1;
    record(2).calibration_a = 0.5f;
    record(2).calibration_b = -2.0f;
    record(2).calibration_c = 3.0f;
    record(2).calibration_d = 1.0f;
    Sensors_set_offset(2, 0.25f);
    ASSERT_EQ(Sensors_set_raw_value(2, 5.0f), 0);
    EXPECT_FLOAT_EQ(record(2).calib_value, 28.5f);
    EXPECT_FLOAT_EQ(converted(2), 28.75f);
    // Not calibrated: the raw value is the calibrated value.
    record(2).calibration_status = 0;
    // Uncalibrated, the offset is still added to the converted value: 5 + 0.25 = 5.25.
    ASSERT_EQ(Sensors_set_raw_value(2, 5.0f), 0);
    EXPECT_FLOAT_EQ(record(2).calib_value, 5.0f);
    EXPECT_FLOAT_EQ(converted(2), 5.25f);
}

// Each case stores `calib` as raw value of an uncalibrated sensor of `type` and checks the
// converted value; the expectations show the rule per type, e.g. pH at 35 °C is divided by
// 1.00185, redox at 35 °C multiplied by 1.00185 and at 15 °C by 0.99815, conductivity at 35 °C
// divided by 1.185, while at 25 °C or without a temperature sensor pH and conductivity pass
// unchanged.
TEST_F(Sensors_pipeline_test, CompensationAndConversionByType)
{
    struct Case {
        const char *what;
        int type;
        float temperature; // NaN: no temperature sensor
        float calib;
        float offset;
        double expected;
        double tolerance;
    };
    // The offset is added after compensation: redox at 35 °C expects 650 × 1.00185 + 5, not (650 +
    // 5) × 1.00185.
    const Case cases[] = {
        {"pH at 25 °C", 4, 25.0f, 7.2f, 0.1f, 7.2f + 0.1f, 0.0},
        {"pH without temperature", 4, NAN_VALUE, 7.2f, 0.1f, 7.2f + 0.1f, 0.0},
        {"pH at 35 °C", 4, 35.0f, 7.2f, 0.0f, 7.2 / 1.00185, 1e-6},
        {"redox at 35 °C", 5, 35.0f, 650.0f, 5.0f, 650.0 * 1.00185 + 5.0, 1e-4},
        {"redox at 15 °C", 5, 15.0f, 650.0f, 0.0f, 650.0 * 0.99815, 1e-4},
        {"conductivity at 35 °C", 6, 35.0f, 2.0f, 0.0f, 2.0 / 1.185, 1e-6},
        {"conductivity without temperature", 6, NAN_VALUE, 2.0f, 0.0f, 2.0, 0.0},
        // Standard seawater: conductivity 42.914 mS/cm at 25 °C and 15 °C gives 35.
        {"salinity of standard seawater", 2, 15.0f, static_cast<float>(42.914 * 0.815), 0.0f, 35.0, 1e-3},
        // Practical salinity of the scale's formula, computed apart.
        {"salinity at 25 °C", 2, 25.0f, 30.0f, 0.0f, 18.572386, 1e-3},
        {"salinity at 30 °C", 2, 30.0f, static_cast<float>(50.0 * 1.0925), 0.0f, 29.427296, 1e-3},
        {"salinity at 5 °C", 2, 5.0f, static_cast<float>(10.0 * 0.63), 0.5f, 9.379171 + 0.5, 1e-3},
        {"salinity without temperature", 2, NAN_VALUE, 4.5f, 0.0f, 4.5, 0.0},
        {"pH- can empty", 10, 25.0f, 0.0f, 0.0f, 1.0, 0.0},
        {"flocculant can full", 11, 25.0f, 0.5f, 0.0f, 0.0, 0.0},
        {"chlorine can, negative", 12, 25.0f, -3.0f, 0.5f, 1.5, 0.0},
        {"pressure", 3, 35.0f, 1.2f, -0.2f, 1.2f + -0.2f, 0.0},
        {"type 0", 0, 35.0f, 1.2f, 0.0f, 1.2f, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this reset the temperature sensor of the previous case would still be present
        // and would compensate the "without temperature" cases.
        TearDown(); // a fresh world for each case
        SetUp();
        if (!std::isnan(c.temperature))
            temperature(c.temperature);
        // Number 7 stays clear of sensor 1, the temperature sensor that the cases set.
        const int num = 7;
        uncalibrated(num, c.type);
        record(num).type = c.type; // also type 0
        Sensors_set_offset(num, c.offset);
        ASSERT_EQ(Sensors_set_raw_value(num, c.calib), 0);
        // A zero tolerance asks for the exact single-precision result, so the double expectation
        // is rounded to float first.
        if (c.tolerance == 0.0)
            EXPECT_EQ(converted(num), static_cast<float>(c.expected));
        else
            EXPECT_NEAR(converted(num), c.expected, c.tolerance);
        // Conversion writes only conv_value: calib_value keeps the raw value of an uncalibrated
        // sensor, whatever the type.
        EXPECT_EQ(record(num).calib_value, c.calib);
    }
}

// Sensors 4 and 9 report 25 °C and 35 °C; pH 7.0 staying 7.0 shows that sensor 4, the lower
// present one, is used, since 35 °C would divide it by 1.00185.
TEST_F(Sensors_pipeline_test, CompensationTakesTheLowestPresentTemperatureSensor)
{
    uncalibrated(9, 1);
    ASSERT_EQ(Sensors_set_raw_value(9, 35.0f), 0);
    uncalibrated(4, 1);
    ASSERT_EQ(Sensors_set_raw_value(4, 25.0f), 0);
    uncalibrated(6, 1); // lower than 9, but absent
    Sensors_set_status(6, 0);
    uncalibrated(12, 4);
    ASSERT_EQ(Sensors_set_raw_value(12, 7.0f), 0);
    EXPECT_EQ(converted(12), 7.0f) << "sensor 4 at 25 °C compensates";

    // The lowest one without an available value: no compensation at all.
    Sensors_init();
    // Only sensor 9 gets a new temperature after Sensors_init; 35 °C would turn 7.0 into 7.0 /
    // 1.00185, so the unchanged 7.0 shows that no compensation took place.
    ASSERT_EQ(Sensors_set_raw_value(9, 35.0f), 0);
    // Calibration is switched off here so that the raw 7.0 is the calibrated value.
    record(12).calibration_status = 0;
    ASSERT_EQ(Sensors_set_raw_value(12, 7.0f), 0);
    EXPECT_EQ(converted(12), 7.0f);
}

// Sensor n gets type n and a raw value at its own second; the slot table then checks that each
// slot holds exactly the converted value and the second of its one type, and that no slot has an
// older sample or is fed by a type outside the table.
TEST_F(Sensors_pipeline_test, EachTypeFeedsItsInputParameterSlot)
{
    // Sensor number n is of type n; the temperature (sensor 1) compensates the others.
    // Each in a second of its own: a wrong feed would add a sample.
    for (int type = 1; type <= SENSORS_TYPE_COUNT; ++type) {
        at(SENSOR_TEST_INSTANT + type);
        uncalibrated(type, type);
        // Distinct values 20.25, 20.5, 20.75 and so on, so a slot fed by the wrong type would also
        // hold a wrong value.
        ASSERT_EQ(Sensors_set_raw_value(type, 20.0f + static_cast<float>(type) / 4), 0);
    }
    // Indexed by type: -1 means the type feeds no slot, and entry 0 is unused because types start
    // at 1; e.g. type 1 feeds slot 0, type 4 slot 2, type 8 slot 12.
    const int slot_of_type[SENSORS_TYPE_COUNT + 1] = {-1, 0, 1, -1, 2, 3, 4, 5, 12, -1, -1, -1, -1,
                                                      -1, 7, -1, -1, 8, 10, 9, -1, -1, -1, -1};
    bool fed_slot[INPUT_PARAMETERS_COUNT] = {};
    for (int type = 1; type <= SENSORS_TYPE_COUNT; ++type) {
        int slot = slot_of_type[type];
        if (slot < 0)
            continue;
        SCOPED_TRACE(type);
        fed_slot[slot] = true;
        EXPECT_EQ(fed(slot), static_cast<double>(converted(type)));
        // Row 0 holds the newest sample's time, which must be the second at which this type's
        // value was set.
        EXPECT_EQ(_Input_parameters->instant_value_timestamp[0][slot], SENSOR_TEST_INSTANT + type);
    }
    for (int slot = 0; slot < INPUT_PARAMETERS_COUNT; ++slot) {
        SCOPED_TRACE(slot);
        // Row 1 is the sample before the newest, so a zero there proves the slot was fed at most
        // once.
        EXPECT_EQ(_Input_parameters->instant_value_timestamp[1][slot], 0) << "one sample at most";
        if (!fed_slot[slot]) {
            EXPECT_EQ(_Input_parameters->instant_value_timestamp[0][slot], 0) << "fed by no type";
        }
    }
}

// All three setters reject NaN and both infinities with -1 before changing any byte of the table,
// so the pH slot 2 that type 4 would feed stays empty.
TEST_F(Sensors_pipeline_test, NonFiniteRawValuesAreRefused)
{
    uncalibrated(5, 4);
    // Snapshot of the whole shared table, compared byte for byte after the refused writes.
    std::vector<unsigned char> before = table_bytes();
    for (float bad : {NAN_VALUE, INF, -INF}) {
        EXPECT_EQ(Sensors_set_raw_value(5, bad), -1);
        EXPECT_EQ(Sensors_set_raw_value_2(5, bad), -1);
        EXPECT_EQ(Sensors_set_raw_value_3(5, bad), -1);
    }
    EXPECT_TRUE(table_bytes() == before);
    EXPECT_TRUE(std::isnan(fed(2)));
}

// A finite raw value whose result ends non-finite is still stored with its second, but the
// converted getter refuses it, no slot is fed, and neither the daily extremes nor the histories
// start.
TEST_F(Sensors_pipeline_test, NonFiniteResultsAreStoredButNotUsed)
{
    struct Case {
        const char *what;
        int type;
        float temperature; // NaN: no temperature sensor
        float raw;
        float offset;
        int slot; // -1: none
        bool calibrated_cube; // a = 1: the cube overflows
    };
    // Worked overflows: 3.4e38 at 15 °C divided by 0.99815 exceeds the float maximum; 3.0e38 +
    // 3.0e38 exceeds it too; 1.0e20 cubed by a = 1 is 1e60.
    const Case cases[] = {
        {"salinity of a negative conductivity", 2, 25.0f, -5.0f, 0.0f, 1, false},
        {"pH compensation overflows", 4, 15.0f, 3.4e38f, 0.0f, 2, false},
        {"offset overflows", 3, NAN_VALUE, 3.0e38f, 3.0e38f, -1, false},
        {"calibration polynomial overflows", 17, NAN_VALUE, 1.0e20f, 0.0f, 8, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (!std::isnan(c.temperature))
            temperature(c.temperature);
        const int num = 6;
        uncalibrated(num, c.type);
        if (c.calibrated_cube) {
            record(num).calibration_status = 1;
            record(num).calibration_a = 1.0f;
        }
        Sensors_set_offset(num, c.offset);
        // One second past the fixture instant, so last_timestamp shows that this call, and not the
        // setup, stamped the record.
        at(SENSOR_TEST_INSTANT + 1);
        ASSERT_EQ(Sensors_set_raw_value(num, c.raw), 0);
        const sensor_t &s = record(num);
        EXPECT_EQ(s.raw_value, c.raw);
        EXPECT_EQ(s.last_timestamp, SENSOR_TEST_INSTANT + 1);
        EXPECT_FALSE(std::isfinite(s.conv_value));
        float value = 0.0f;
        EXPECT_EQ(Sensors_get_converted_value(num, &value), -1);
        if (c.slot >= 0) {
            EXPECT_TRUE(std::isnan(fed(c.slot)));
        }
        // today 0, today_max 0 and timestamps -1 are the values of a new record, so the statistics
        // never saw the result.
        EXPECT_EQ(s.today, 0);
        EXPECT_EQ(s.today_max, 0.0f);
        EXPECT_EQ(s.history_seconds[0].timestamp, -1);
        EXPECT_EQ(s.history_10_mins[0].timestamp, -1);
    }
}

// With calibration status 2 the raw value and its second are stored and conv_value takes the raw
// value, but the converted getter refuses it, the slot keeps its old sample and the statistics
// stay as they were.
TEST_F(Sensors_pipeline_test, RunningCalibrationStoresOnlyTheValues)
{
    uncalibrated(3, 4);
    ASSERT_EQ(Sensors_set_raw_value(3, 7.0f), 0);
    // Bytes of the record from history_seconds up to the mutex, compared before and after the
    // write made during calibration.
    std::vector<unsigned char> statistics_before(
        reinterpret_cast<const unsigned char *>(&record(3).history_seconds),
        reinterpret_cast<const unsigned char *>(&record(3).mutex));
    const sensor_t snapshot = record(3);
    // The pH 7.0 fed to slot 2 at the fixture instant, which the later write must leave in place.
    double slot_before = fed(2);

    Sensors_set_calibration_status(3, 2);
    at(SENSOR_TEST_INSTANT + 5);
    ASSERT_EQ(Sensors_set_raw_value(3, 9.0f), 0);
    EXPECT_EQ(Sensors_get_last_timestamp(3), SENSOR_TEST_INSTANT + 5);
    float raw = 0.0f;
    EXPECT_EQ(Sensors_get_raw_value(3, &raw), 0);
    EXPECT_EQ(raw, 9.0f);
    // During calibration conv_value is the raw 9.0 itself.
    EXPECT_EQ(record(3).conv_value, 9.0f);
    float value = 0.0f;
    EXPECT_EQ(Sensors_get_converted_value(3, &value), -1);
    EXPECT_EQ(fed(2), slot_before) << "no new sample";
    EXPECT_EQ(_Input_parameters->instant_value_timestamp[0][2], SENSOR_TEST_INSTANT);
    std::vector<unsigned char> statistics_after(
        reinterpret_cast<const unsigned char *>(&record(3).history_seconds),
        reinterpret_cast<const unsigned char *>(&record(3).mutex));
    EXPECT_TRUE(statistics_after == statistics_before);
    EXPECT_EQ(record(3).today_max, snapshot.today_max);
    EXPECT_EQ(record(3).trend, snapshot.trend);
}

// A first value with a set clock fills all four extremes with it, marks no yesterday, heads both
// histories and sets trend 1, the value used while there is no earlier ten-minute slot.
TEST_F(Sensors_pipeline_test, FirstValueStartsEverything)
{
    uncalibrated(4, 16);
    ASSERT_EQ(Sensors_set_raw_value(4, 3.5f), 0);
    const sensor_t &s = record(4);
    // today is the UTC day number, timestamp / 86400.
    EXPECT_EQ(s.today, SENSOR_TEST_INSTANT / DAY);
    for (float extreme : {s.today_min, s.today_max, s.yesterday_min, s.yesterday_max})
        EXPECT_EQ(extreme, 3.5f);
    EXPECT_EQ(s.yesterday_available, 0);
    EXPECT_EQ(s.history_seconds[0].value, 3.5f);
    EXPECT_EQ(s.history_seconds[0].timestamp, SENSOR_TEST_INSTANT);
    EXPECT_EQ(s.history_seconds[1].timestamp, -1);
    EXPECT_EQ(s.history_10_mins[0].value, 3.5f);
    EXPECT_EQ(s.history_10_mins[0].timestamp, SENSOR_TEST_INSTANT);
    EXPECT_EQ(s.history_10_mins[1].timestamp, -1);
    EXPECT_EQ(s.trend, 1);
    EXPECT_EQ(s.conv_value_available, 1);
}

// Worked trace: 2.0 one second before MIDNIGHT lowers today's minimum; 4.0 at MIDNIGHT moves
// today's 2..7 into yesterday and restarts today at 4; the 7200-second local offset does not move
// that boundary.
TEST_F(Sensors_pipeline_test, ExtremesSwitchAtUtcMidnight)
{
    uncalibrated(4, 16);
    User_set_time_offset(7200); // the installation's local day plays no part
    // Start of the UTC day before the fixture's day.
    const time_t day_start = MIDNIGHT - DAY;
    struct Step {
        time_t at;
        float value;
        float today_min, today_max, yesterday_min, yesterday_max;
        int yesterday_available;
    };
    const Step steps[] = {
        {day_start + 3600, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 0},
        {day_start + 7200, 7.0f, 5.0f, 7.0f, 5.0f, 5.0f, 0},
        {MIDNIGHT - 1, 2.0f, 2.0f, 7.0f, 5.0f, 5.0f, 0},
        {MIDNIGHT, 4.0f, 4.0f, 4.0f, 2.0f, 7.0f, 1},
        {MIDNIGHT + 10, 6.0f, 4.0f, 6.0f, 2.0f, 7.0f, 1},
        // A day without values: yesterday is the last recorded day.
        {MIDNIGHT + 2 * DAY + 5, 3.0f, 3.0f, 3.0f, 4.0f, 6.0f, 1},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.at);
        at(step.at);
        ASSERT_EQ(Sensors_set_raw_value(4, step.value), 0);
        EXPECT_EQ(Sensors_get_today_min(4), step.today_min);
        EXPECT_EQ(Sensors_get_today_max(4), step.today_max);
        EXPECT_EQ(Sensors_get_yesterday_min(4), step.yesterday_min);
        EXPECT_EQ(Sensors_get_yesterday_max(4), step.yesterday_max);
        EXPECT_EQ(Sensors_get_yesterday_available(4), step.yesterday_available);
        // today follows the UTC day of each step, also across the day without values.
        EXPECT_EQ(record(4).today, step.at / DAY);
    }
}

// The test expects the instant `floor` to count as an unset clock and floor + 1 as a set one:
// values at floor are converted and stamped but leave today 0 and both histories empty.
TEST_F(Sensors_pipeline_test, UnsetClockKeepsOnlyTheFirstValueExtremes)
{
    uncalibrated(4, 1);
    const time_t floor = 1520640000;
    at(floor);
    ASSERT_EQ(Sensors_set_raw_value(4, 20.0f), 0);
    ASSERT_EQ(Sensors_set_raw_value(4, 30.0f), 0);
    const sensor_t &s = record(4);
    EXPECT_EQ(s.today, 0);
    // While no day is recorded every value starts the extremes again.
    for (float extreme : {s.today_min, s.today_max, s.yesterday_min, s.yesterday_max})
        EXPECT_EQ(extreme, 30.0f);
    EXPECT_EQ(s.history_seconds[0].timestamp, -1);
    EXPECT_EQ(s.history_10_mins[0].timestamp, -1);
    EXPECT_EQ(converted(4), 30.0f);
    EXPECT_EQ(s.last_timestamp, floor);

    at(floor + 1);
    ASSERT_EQ(Sensors_set_raw_value(4, 25.0f), 0);
    // At floor + 1 a day is recorded for the first time, so the extremes restart from 25 instead
    // of keeping 30, and yesterday is not available.
    EXPECT_EQ(s.today, (floor + 1) / DAY);
    // The first value of a set clock is still a first value.
    EXPECT_EQ(s.today_max, 25.0f);
    EXPECT_EQ(s.yesterday_max, 25.0f);
    EXPECT_EQ(s.yesterday_available, 0);
    EXPECT_EQ(s.history_seconds[0].timestamp, floor + 1);
}

// Of several values in one second the per-second history keeps the first while the extremes see
// all; seconds without a value leave no empty entries, so +1 and +4 end up as neighbours, newest
// first.
TEST_F(Sensors_pipeline_test, PerSecondHistoryKeepsTheFirstValueOfEachSecond)
{
    uncalibrated(4, 16);
    ASSERT_EQ(Sensors_set_raw_value(4, 1.0f), 0);
    ASSERT_EQ(Sensors_set_raw_value(4, 2.0f), 0); // same second
    EXPECT_EQ(record(4).today_max, 2.0f) << "the extremes see both";
    at(SENSOR_TEST_INSTANT + 1);
    ASSERT_EQ(Sensors_set_raw_value(4, 3.0f), 0);
    at(SENSOR_TEST_INSTANT + 4);
    ASSERT_EQ(Sensors_set_raw_value(4, 4.0f), 0);
    // Newest first; the fourth entry is never written and keeps the empty marker, value 0 with
    // timestamp -1.
    const Sensors_history_item_t expected[] = {{4.0f, SENSOR_TEST_INSTANT + 4},
                                               {3.0f, SENSOR_TEST_INSTANT + 1},
                                               {1.0f, SENSOR_TEST_INSTANT},
                                               {0.0f, -1}};
    Sensors_history_item_t got[4];
    ASSERT_EQ(Sensors_get_history(4, got, 4), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].value, expected[i].value) << i;
        EXPECT_EQ(got[i].timestamp, expected[i].timestamp) << i;
    }

    // After 600 further seconds the oldest samples have been dropped.
    for (int i = 1; i <= SENSORS_HISTORY_SECONDS; ++i) {
        // Each i gets its own second, so each write adds a new entry and pushes the older ones
        // back by one.
        at(SENSOR_TEST_INSTANT + 4 + i);
        ASSERT_EQ(Sensors_set_raw_value(4, static_cast<float>(i)), 0);
    }
    // Index 0 is the newest, the last value written; index 599 is the oldest kept, the first of
    // this loop, so all four earlier entries are gone.
    EXPECT_EQ(record(4).history_seconds[0].value, 600.0f);
    EXPECT_EQ(record(4).history_seconds[599].value, 1.0f);
}

// The ten-minute slot holds the running mean of its values: 1..600 averages 300.5. The trend
// compares it with the previous slot's mean: 10 < 300.5 gives 0, (10 + 591) / 2 = 300.5 gives 1,
// (10 + 591 + 1000) / 3 ≈ 533.67 gives 2.
TEST_F(Sensors_pipeline_test, TenMinuteSlotsHoldTheMeansAndGiveTheTrend)
{
    uncalibrated(4, 16);
    // The start of the next whole ten-minute period after the fixture instant, so all 600 values
    // land in one slot.
    const time_t slot_start = SENSOR_TEST_INSTANT / 600 * 600 + 600;
    // One value per second over one whole ten-minute slot: 1, 2, ... 600.
    for (int i = 0; i < 600; ++i) {
        at(slot_start + i);
        ASSERT_EQ(Sensors_set_raw_value(4, static_cast<float>(i + 1)), 0);
    }
    const sensor_t &s = record(4);
    EXPECT_EQ(s.history_10_mins[0].timestamp, slot_start);
    EXPECT_EQ(s.history_10_mins[0].value, 300.5f);
    EXPECT_EQ(s.trend, 1) << "no earlier slot yet";

    // The next slot opens at its first value; the trend compares the two means.
    at(slot_start + 600); // the first second of the next slot
    ASSERT_EQ(Sensors_set_raw_value(4, 10.0f), 0);
    EXPECT_EQ(s.history_10_mins[0].timestamp, slot_start + 600);
    EXPECT_EQ(s.history_10_mins[0].value, 10.0f) << "the previous slot's seconds do not count";
    EXPECT_EQ(s.history_10_mins[1].timestamp, slot_start);
    EXPECT_EQ(s.history_10_mins[1].value, 300.5f);
    EXPECT_EQ(s.trend, 0);

    struct Step {
        float value;
        float mean;
        int trend;
    };
    const Step steps[] = {{591.0f, 300.5f, 1}, {1000.0f, 533.666687f, 2}};
    time_t t = slot_start + 601;
    for (const Step &step : steps) {
        at(t++);
        ASSERT_EQ(Sensors_set_raw_value(4, step.value), 0);
        EXPECT_FLOAT_EQ(s.history_10_mins[0].value, step.mean);
        EXPECT_EQ(s.trend, step.trend);
    }

    // A ten-minute slot without any value leaves no gap.
    at(slot_start + 3 * 600 + 1);
    ASSERT_EQ(Sensors_set_raw_value(4, 50.0f), 0);
    // A slot's timestamp is the second of its first value, here 1801 seconds after slot_start
    // rather than the period's start, and the empty period between leaves no entry.
    EXPECT_EQ(s.history_10_mins[0].timestamp, slot_start + 1801);
    EXPECT_EQ(s.history_10_mins[1].timestamp, slot_start + 600);
    EXPECT_EQ(s.history_10_mins[2].timestamp, slot_start);
}

// A raw value is fresh for less than 30 seconds after the main raw value's stamp: ages 0 and 29
// pass, 30 fails, and a negative age from a clock set back passes; on failure the getters keep
// their outputs at -1.
TEST_F(Sensors_pipeline_test, RawValueFreshness)
{
    uncalibrated(4, 7);
    float value = -7.0f;
    EXPECT_EQ(Sensors_get_raw_value(4, &value), -1) << "never stored";
    EXPECT_EQ(value, -7.0f);
    // The second raw value is stored, yet its getter fails because no main raw value has stamped
    // the record.
    ASSERT_EQ(Sensors_set_raw_value_2(4, 0.6f), 0);
    EXPECT_EQ(Sensors_get_raw_value_2(4, &value), -1) << "no main raw value yet";
    // The never-stored case fails without the too-old debug line.
    EXPECT_FALSE(debug_has("too old"));

    ASSERT_EQ(Sensors_set_raw_value(4, 812.0f), 0);
    ASSERT_EQ(Sensors_set_raw_value_3(4, 24.5f), 0);
    struct Case {
        time_t age;
        int result;
    };
    for (const Case c : {Case{0, 0}, Case{29, 0}, Case{30, -1}, Case{-100, 0}}) {
        SCOPED_TRACE(c.age);
        at(SENSOR_TEST_INSTANT + c.age);
        float raw = -1.0f, second = -1.0f, third = -1.0f;
        EXPECT_EQ(Sensors_get_raw_value(4, &raw), c.result);
        EXPECT_EQ(Sensors_get_raw_value_2(4, &second), c.result);
        EXPECT_EQ(Sensors_get_raw_value_3(4, &third), c.result);
        if (c.result == 0) {
            EXPECT_EQ(raw, 812.0f);
            EXPECT_EQ(second, 0.6f);
            EXPECT_EQ(third, 24.5f);
        } else {
            EXPECT_EQ(raw, -1.0f);
            EXPECT_EQ(third, -1.0f);
        }
    }
    // The debug lines are matched verbatim, one per getter, and the main getter also logs its
    // value and result.
    EXPECT_TRUE(debug_has("Sensors_get_raw_value(4): raw value to old"));
    EXPECT_TRUE(debug_has("Sensors_get_raw_value_2(4): raw value too old"));
    EXPECT_TRUE(debug_has("Sensors_get_raw_value_3(4): raw value too old"));
    EXPECT_TRUE(debug_has("Sensors_get_raw_value(4): value=812.000000, return 0."));
    EXPECT_TRUE(debug_has("Sensors_get_raw_value(4): value=-1.000000, return -1."));

    // The converted value has no age limit.
    at(SENSOR_TEST_INSTANT + 10 * DAY);
    EXPECT_EQ(converted(4), 812.0f);

    // Numbers 33 and 0 are outside the valid range; both fail with -1 and are written to the error
    // log.
    EXPECT_EQ(Sensors_get_raw_value(33, &value), -1);
    EXPECT_EQ(Sensors_get_raw_value_3(0, &value), -1);
    EXPECT_TRUE(errors_has("Sensors_get_raw_value(33): invalid number."));
    EXPECT_TRUE(errors_has("Sensors_get_raw_value_3(0): invalid number."));
}

// Any stored stamp is judged by its age: the lowest time_t, -1 and a stamp 30 seconds old fail,
// while the highest time_t, a stamp after the clock, passes.
TEST_F(Sensors_pipeline_test, RawValueOfAnyStoredTimeStampIsJudgedByItsAge)
{
    uncalibrated(4, 7);
    ASSERT_EQ(Sensors_set_raw_value(4, 812.0f), 0);
    struct Case {
        time_t stamp;
        int result;
    };
    // A stamp after the clock (the clock set back) counts as fresh.
    const Case cases[] = {
        {std::numeric_limits<time_t>::min(), -1},
        {-1, -1},
        {SENSOR_TEST_INSTANT - 30, -1},
        {std::numeric_limits<time_t>::max(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stamp);
        // Written into the record directly, as another process sharing the table could.
        record(4).last_timestamp = c.stamp;
        float raw = -1.0f;
        EXPECT_EQ(Sensors_get_raw_value(4, &raw), c.result);
        EXPECT_EQ(raw, c.result == 0 ? 812.0f : -1.0f);
    }
}

TEST_F(Sensors_pipeline_test, StatusAndTypeDoNotStopThePipeline)
{
    // A new record: absent, type 0; processed like any other, feeding nothing.
    ASSERT_EQ(Sensors_set_raw_value(20, 4.0f), 0);
    // Sensor 20 has neither type nor status, yet its value is converted unchanged and enters the
    // per-second history.
    EXPECT_EQ(converted(20), 4.0f);
    EXPECT_EQ(record(20).history_seconds[0].timestamp, SENSOR_TEST_INSTANT);
    for (int slot = 0; slot < INPUT_PARAMETERS_COUNT; ++slot)
        EXPECT_TRUE(std::isnan(fed(slot)));
}

// With no input-parameter table the feed fails and logs an error, but conversion and the histories
// still take place.
TEST_F(Sensors_pipeline_test, WithoutInputParametersThePipelineGoesOn)
{
    _Input_parameters = nullptr;
    uncalibrated(4, 4);
    ASSERT_EQ(Sensors_set_raw_value(4, 7.1f), 0);
    EXPECT_EQ(converted(4), 7.1f);
    EXPECT_EQ(record(4).history_seconds[0].value, 7.1f);
    EXPECT_TRUE(errors_has("Input_parameters_set_value(): _Input_parameters is not initalized."));
}

} // namespace
