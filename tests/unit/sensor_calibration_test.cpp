/*
 * Tests the sensor table's type catalogue and calibration. Setting a type loads that type's
 * factory calibration, thresholds and a default name in the user's language, resets statistics,
 * and dates the calibration with the clock plus the user's time offset. Calibration points set one
 * by one lead to a polynomial fit of up to third order. The fit is checked by feeding each measure
 * back as a raw value and reading calib_value. A refused fit keeps the earlier coefficients and
 * date. Sensors_init restores factory calibration where none is held and drops derived values.
 */
#include "sensor-fixture.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Quiet NaN and infinity for the non-finite calibration points.
constexpr float NAN_VALUE = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

using Sensors_catalogue_test = Sensors_table_test;

// Changing a record's type replaces its calibration, thresholds, offset, name and statistics with
// the new type's factory state, while status, raw value, reference points and history stay.
// Language 1 gives the French name, and 0 and 4 the English one. Each language uses the next
// record, so no earlier run carries over.
TEST_F(Sensors_catalogue_test, TypeChangeGivesTheFactoryState)
{
    User_set_time_offset(3600);
    int num = 5;
    for (int lang : {1, 0, 4}) {
        SCOPED_TRACE(lang);
        User_set_lang(lang);
        // A temperature sensor with statistics, settings and a user calibration.
        Sensors_set_type(num, 1);
        Sensors_set_status(num, 3);
        // As a type 1 sensor, raw 3000 is converted with its factory polynomial 2.698e-05·x² −
        // 0.06919348·x − 9.199371: 242.82 − 207.58 − 9.20 ≈ 26.04, the value checked after the
        // change.
        ASSERT_EQ(Sensors_set_raw_value(num, 3000.0f), 0);
        Sensors_set_offset(num, 0.5f);
        record(num).calibration_reference[0] = 9.0f;
        record(num).yesterday_available = 1;

        Sensors_set_type(num, 4);
        const sensor_t &s = record(num);
        EXPECT_EQ(s.type, 4);
        EXPECT_EQ(s.calibration_type, 2);
        EXPECT_EQ(s.calibration_status, 1);
        EXPECT_EQ(s.calibration_a, 0.0f);
        EXPECT_EQ(s.calibration_b, 0.0f);
        EXPECT_EQ(s.calibration_c, -0.00208758f);
        EXPECT_EQ(s.calibration_d, 10.589144f);
        // Dated with the fixed clock plus the 3600 s user offset.
        EXPECT_EQ(s.calibration_date, SENSOR_TEST_INSTANT + 3600);
        EXPECT_EQ(s.normal_min, 6.5f);
        EXPECT_EQ(s.normal_max, 7.7f);
        EXPECT_EQ(s.alarm_min, 2.0f);
        EXPECT_EQ(s.alarm_max, 10.0f);
        EXPECT_EQ(s.offset, 0.0f);
        EXPECT_STREQ(Sensors_get_name(num), lang == 1 ? "Electrode pH" : "PH probe");
        EXPECT_EQ(s.last_timestamp, 0);
        EXPECT_EQ(s.today, 0);
        EXPECT_EQ(s.today_min, 0.0f);
        EXPECT_EQ(s.yesterday_max, 0.0f);
        EXPECT_EQ(s.yesterday_available, 0);
        // Left as they were.
        EXPECT_EQ(s.status, 3);
        EXPECT_EQ(s.raw_value, 3000.0f);
        EXPECT_EQ(s.calibration_reference[0], 9.0f);
        EXPECT_EQ(s.history_seconds[0].timestamp, SENSOR_TEST_INSTANT);
        float value = 0.0f;
        EXPECT_EQ(Sensors_get_converted_value(num, &value), 0) << "the old value stays available";
        EXPECT_NEAR(value, 26.040192f, 2e-5);
        ++num;
    }
}

TEST_F(Sensors_catalogue_test, CalibrationDateHoldsWithinTimeRangeWhateverTheOffset)
{
    // The board's time_t has 32 bits: a stored offset near the int range
    // must neither wrap the date nor overflow.
    const long long lowest = std::numeric_limits<time_t>::min();
    const long long highest = std::numeric_limits<time_t>::max();
    for (int offset : {std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 3600}) {
        SCOPED_TRACE(offset);
        User_set_time_offset(offset);
        // Type 1 first, so setting type 4 is a real change and dates a new calibration.
        Sensors_set_type(5, 1);
        Sensors_set_type(5, 4);
        // The sum is taken in 64 bits, then clamped to the range of time_t. With a 32-bit time_t,
        // INT_MAX added to the instant passes the largest value, so that largest value is
        // expected. INT_MIN gives a sum that fits, and 3600 just adds an hour.
        long long expected = std::clamp(static_cast<long long>(SENSOR_TEST_INSTANT) + offset, lowest, highest);
        EXPECT_EQ(static_cast<long long>(record(5).calibration_date), expected);
    }
}

// Setting the type a record already has must leave every byte of the table as it was. The clock is
// moved 100 s first, so a new date would show.
TEST_F(Sensors_catalogue_test, SameTypeChangesNothing)
{
    Sensors_set_type(2, 4);
    Sensors_set_offset(2, 0.3f);
    Sensors_set_name(2, "bassin");
    Sensors_set_normal_min(2, 6.9f);
    std::vector<unsigned char> before = table_bytes();
    at(SENSOR_TEST_INSTANT + 100);
    Sensors_set_type(2, 4);
    EXPECT_TRUE(table_bytes() == before);
}

// Each of the 23 types, set on the record of the same number, must yield its factory calibration
// type, status, coefficients and thresholds, whatever the record held. A row with calibration
// status 1 is dated at the fixed instant plus 7200 s here. A row with status 0 gets date 0, even
// type 19, whose calibration type is 2.
TEST_F(Sensors_catalogue_test, FactoryRowsOfEveryType)
{
    struct Case {
        int type;
        int calibration_type, calibration_status;
        float a, b, c, d;
        float normal_min, normal_max, alarm_min, alarm_max;
    };
    const Case cases[] = {
        {1, 3, 1, 0.0f, 2.698e-05f, -0.06919348f, -9.199371f, 14.0f, 30.0f, 5.0f, 40.0f},
        {2, 3, 1, 0.0f, 1.07e-06f, 0.00090598f, 0.01886776f, 3.0f, 6.0f, 2.0f, 10.0f},
        {3, 2, 1, 0.0f, 0.0f, 0.00333333f, -1.5f, 0.0f, 1.0f, -1.0f, 100.0f},
        {4, 2, 1, 0.0f, 0.0f, -0.00208758f, 10.589144f, 6.5f, 7.7f, 2.0f, 10.0f},
        {5, 2, 1, 0.0f, 0.0f, 0.5775608f, -1258.8728f, 450.0f, 750.0f, 50.0f, 1000.0f},
        {6, 3, 1, 0.0f, 1.07e-06f, 0.00090598f, 0.01886776f, 1.0f, 3.0f, 0.0f, 10.0f},
        {7, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.4f, 1.4f, 0.0f, 0.0f},
        {8, 2, 1, 0.05f, 0.0f, 0.0f, 0.0f, 0.4f, 1.4f, 0.0f, 0.0f},
        {9, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {10, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {11, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {12, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {13, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {14, 2, 1, 0.0f, 0.0f, 0.65f, -3.0f, 0.4f, 1.4f, 0.2f, 3.0f},
        {15, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {16, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {17, 2, 1, 0.0f, 0.0f, 0.08328129f, -82.797226f, 5.0f, 65.0f, 0.0f, 0.0f},
        {18, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 20.0f, 40.0f, 0.0f, 0.0f},
        {19, 2, 0, 0.0f, 0.0f, 0.0f, 0.0f, 5.0f, 50.0f, 0.0f, 0.0f},
        {20, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {21, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {22, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {23, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const int num = c.type;
        // Whatever the record held before.
        record(num).calibration_a = 7.0f;
        record(num).calibration_date = 5;
        record(num).alarm_max = 99.0f;
        Sensors_set_type(num, c.type);
        const sensor_t &s = record(num);
        EXPECT_EQ(s.calibration_type, c.calibration_type);
        EXPECT_EQ(s.calibration_status, c.calibration_status);
        EXPECT_EQ(s.calibration_a, c.a);
        EXPECT_EQ(s.calibration_b, c.b);
        EXPECT_EQ(s.calibration_c, c.c);
        EXPECT_EQ(s.calibration_d, c.d);
        EXPECT_EQ(s.calibration_date, c.calibration_status == 1 ? SENSOR_TEST_INSTANT + 7200 : 0);
        EXPECT_EQ(s.normal_min, c.normal_min);
        EXPECT_EQ(s.normal_max, c.normal_max);
        EXPECT_EQ(s.alarm_min, c.alarm_min);
        EXPECT_EQ(s.alarm_max, c.alarm_max);
    }
}

TEST_F(Sensors_catalogue_test, DefaultNamesInBothLanguages)
{
    const char *const names[SENSORS_TYPE_COUNT][2] = {
        {"Temperature", "Temperature"},
        {"Taux de sel", "Salinity"},
        {"Sonde pression", "Pressure"},
        {"Electrode pH", "PH probe"},
        {"Electrode ORP", "ORP probe"},
        {"Electrode EC", "EC probe"},
        {"Sonde Chlore", "Chlorine probe"},
        {"Sonde Chlore", "Chlorine probe"},
        {"Debitmetre", "Flow rate"},
        {"Niveau bidon pH-", "PH- can level"},
        {"Niveau bidon flocculant", "Flocculant can leve"},
        {"Niveau bidon Chlore", "Chlorine can level"},
        {"Fermeture volet", "Roller closed"},
        {"Niveau d'eau", "Niveau d'eau"},
        {"contacteur", "contacteur"},
        {"Autre type", "Autre type"},
        {"Temperature", "Temperature"},
        {"Temp Norsup", "temp Norsup"},
        {"Temperature hammam", "Temperature"},
        {"Flotteur haut", "High float"},
        {"Flotteur milieu", "Middle float"},
        {"Flotteur bas", "Bottom float"},
        {"", ""},
    };
    // Language 1 picks the first column, and language 0 the second.
    for (int lang : {1, 0}) {
        User_set_lang(lang);
        for (int type = 1; type <= SENSORS_TYPE_COUNT; ++type) {
            // The record holds another type first: every change is a change.
            int num = type;
            // Another type first (22 for type 23, 23 otherwise), so the next call is a change and
            // writes the default name.
            Sensors_set_type(num, type == 23 ? 22 : 23);
            Sensors_set_name(num, "previous name, rather long text");
            Sensors_set_type(num, type);
            EXPECT_STREQ(Sensors_get_name(num), names[type - 1][lang == 1 ? 0 : 1]) << type << " lang " << lang;
            // After the name the whole buffer must hold zeros, so no tail of the longer earlier
            // name stays.
            for (int i = static_cast<int>(std::strlen(record(num).name)); i < SENSORS_NAME_SIZE; ++i)
                ASSERT_EQ(record(num).name[i], '\0');
        }
    }
}

// Types 0 and 24 and numbers 0 and 33 are each logged as one error line naming the call, and they
// change nothing. A valid change logs no debug line.
TEST_F(Sensors_catalogue_test, BadNumberOrTypeIsReportedAndChangesNothing)
{
    Sensors_set_type(3, 1);
    std::vector<unsigned char> before = table_bytes();
    fresh_logs();
    Sensors_set_type(3, 0);
    Sensors_set_type(3, 24);
    Sensors_set_type(0, 4);
    Sensors_set_type(33, 4);
    EXPECT_TRUE(table_bytes() == before);
    EXPECT_TRUE(errors_has("Sensors_set_type(3, 0): wrong sensor type.\n"));
    EXPECT_TRUE(errors_has("Sensors_set_type(3, 24): wrong sensor type.\n"));
    EXPECT_TRUE(errors_has("Sensors_set_type(0, 4): wrong sensor number.\n"));
    EXPECT_TRUE(errors_has("Sensors_set_type(33, 4): wrong sensor number.\n"));
    // The type change writes its error lines and nothing else, also when it succeeds.
    Sensors_set_type(3, 4);
    EXPECT_EQ(record(3).type, 4);
    EXPECT_FALSE(debug_has("Sensors_set_type")) << debug();
}

TEST_F(Sensors_catalogue_test, StoredNumbersAreNeverIndexes)
{
    // A record whose type another program spoiled.
    record(4).type = 1000;
    record(4).status = 1;
    record(4).calibration_status = 0;
    ASSERT_EQ(Sensors_set_raw_value(4, 2.0f), 0);
    EXPECT_EQ(record(4).conv_value, 2.0f);
    Sensors_init(); // no factory row for it: uncalibrated
    EXPECT_EQ(record(4).calibration_status, 0);
    EXPECT_EQ(record(4).calibration_type, 0);
    record(4).type = -3;
    Sensors_init();
    EXPECT_EQ(record(4).calibration_a, 0.0f);
    // A spoiled number of points: no point accepted beyond four.
    record(4).calibration_type = 9;
    Sensors_set_calibration_measure(4, 5, 1.0f);
    Sensors_set_calibration_reference(4, 9, 1.0f);
    EXPECT_EQ(Sensors_get_calibration_measure(4, 5), -1.0f);
    EXPECT_EQ(record(4).calibration_a, 0.0f) << "the field after the points is untouched";
    EXPECT_EQ(record(4).calibration_status, 0);
}

// ---- calibration points and fit -------------------------------------------

struct Point {
    // x is the raw measure, and y the reference value it must convert to.
    float x, y;
};

// Type 16 has an all-zero factory row, so only the points set here shape the fit. The calibration
// type is the number of points, and each point's reference is set before its measure.
class Sensors_calibration_test : public Sensors_table_test {
protected:
    // A plain sensor (no compensation) of `points` calibration points.
    static void calibrate(int num, const std::vector<Point> &points)
    {
        Sensors_set_type(num, 16);
        Sensors_set_status(num, 1);
        Sensors_set_calibration_type(num, static_cast<int>(points.size()));
        for (size_t i = 0; i < points.size(); ++i) {
            int pt = static_cast<int>(i) + 1;
            Sensors_set_calibration_reference(num, pt, points[i].y);
            Sensors_set_calibration_measure(num, pt, points[i].x);
        }
    }
};

// The fits can be checked by hand. One point gives a line through zero: 7 / 200 = 0.035. Two give
// slope (4 − 7) / (300 − 100) = −0.015 and intercept 7 + 0.015 × 100 = 8.5. Three fit x² + 1 (2, 5
// and 10 at 1, 2 and 3). Four fit 0.5x³ − 2x² + 3x + 1, for example 62.5 − 50 + 15 + 1 = 28.5 at
// 5. The date is the clock minus the 3600 s offset.
TEST_F(Sensors_calibration_test, FitThroughUpToFourPoints)
{
    struct Case {
        const char *what;
        std::vector<Point> points;
        float a, b, c, d;
        const char *line;
    };
    const Case cases[] = {
        {"one point", {{200.0f, 7.0f}}, 0.0f, 0.0f, 0.035f, 0.0f, "order 1, y = 0.03500.x"},
        {"two points", {{100.0f, 7.0f}, {300.0f, 4.0f}}, 0.0f, 0.0f, -0.015f, 8.5f,
         "order 1, y = -0.01500.x + (8.50000)"},
        {"three points", {{1.0f, 2.0f}, {2.0f, 5.0f}, {3.0f, 10.0f}}, 0.0f, 1.0f, 0.0f, 1.0f,
         "order 2, y = 1.00000.x2 + ("}, // c comes out as a tiny number of either sign
        {"four points", {{1.0f, 2.5f}, {2.0f, 3.0f}, {3.0f, 5.5f}, {5.0f, 28.5f}}, 0.5f, -2.0f, 3.0f, 1.0f,
         "order 3, y = 0.50000.x3 + (-2.00000.x2) + (3.00000.x) + (1.00000)"},
    };
    User_set_time_offset(-3600);
    int num = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fresh_logs();
        calibrate(num, c.points);
        const sensor_t &s = record(num);
        EXPECT_EQ(s.calibration_status, 1);
        EXPECT_NEAR(s.calibration_a, c.a, 1e-5);
        EXPECT_NEAR(s.calibration_b, c.b, 1e-5);
        EXPECT_NEAR(s.calibration_c, c.c, 1e-5);
        EXPECT_NEAR(s.calibration_d, c.d, 1e-4);
        EXPECT_EQ(s.calibration_date, SENSOR_TEST_INSTANT - 3600);
        char address[32];
        // The debug lines name the record by its address, formatted here with %p to build the
        // expected prefix.
        std::snprintf(address, sizeof address, "(%p): ", static_cast<const void *>(&s));
        std::string prefix = std::string("compute_calibration_values") + address;
        EXPECT_TRUE(debug_has(prefix + "start"));
        EXPECT_TRUE(debug_has(prefix + c.line)) << debug();
        EXPECT_TRUE(debug_has(prefix + "success"));
        // The polynomial goes through every point.
        for (const Point &p : c.points) {
            ASSERT_EQ(Sensors_set_raw_value(num, p.x), 0);
            EXPECT_NEAR(s.calib_value, p.y, 1e-4) << p.x;
        }
        ++num;
    }
}

TEST_F(Sensors_calibration_test, FitPassesThroughIrregularPoints)
{
    // With measures in the thousands, the check allows 2e-3 instead of the 1e-4 used above.
    const std::vector<Point> points = {{412.0f, 4.01f}, {1190.0f, 6.86f}, {2034.0f, 9.18f}, {2710.0f, 11.02f}};
    calibrate(3, points);
    ASSERT_EQ(record(3).calibration_status, 1);
    for (const Point &p : points) {
        ASSERT_EQ(Sensors_set_raw_value(3, p.x), 0);
        EXPECT_NEAR(record(3).calib_value, p.y, 2e-3) << p.x;
    }
}

// A refused fit sets calibration status 0 but keeps the earlier coefficients and date, and writes
// no "order" or "success" debug line. Conversion then falls back to the raw value. A single
// measure of 0.00005 counts as zero, and measures 0.00005 apart count as equal. In the overflow
// case, the slope (−3e38 − 3e38) / 0.0002 is far beyond the float range.
TEST_F(Sensors_calibration_test, DegenerateOrNonFinitePointsAreRefused)
{
    struct Case {
        const char *what;
        std::vector<Point> points;
    };
    const Case cases[] = {
        {"one measure of zero", {{0.00005f, 7.0f}}},
        {"two equal measures", {{200.0f, 7.0f}, {200.00005f, 4.0f}}},
        {"first and third equal", {{1.0f, 2.0f}, {2.0f, 5.0f}, {1.0f, 10.0f}}},
        {"second and fourth equal", {{1.0f, 2.5f}, {2.0f, 3.0f}, {3.0f, 5.5f}, {2.0f, 28.5f}}},
        {"reference not a number", {{100.0f, NAN_VALUE}, {300.0f, 4.0f}}},
        {"infinite measure", {{1.0f, 2.0f}, {INF, 5.0f}, {3.0f, 10.0f}}},
        {"infinite reference", {{1.0f, 2.5f}, {2.0f, 3.0f}, {3.0f, 5.5f}, {5.0f, -INF}}},
        {"coefficients overflow", {{0.0f, 3e38f}, {0.0002f, -3e38f}}},
    };
    int num = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sensors_set_type(num, 16);
        // Known values, so a refusal that touched any of them would show.
        record(num).calibration_a = 1.0f;
        record(num).calibration_b = 2.0f;
        record(num).calibration_c = 3.0f;
        record(num).calibration_d = 4.0f;
        record(num).calibration_date = 12345;
        record(num).calibration_status = 1;
        fresh_logs();
        calibrate(num, c.points);
        const sensor_t &s = record(num);
        EXPECT_EQ(s.calibration_status, 0);
        EXPECT_EQ(s.calibration_a, 1.0f);
        EXPECT_EQ(s.calibration_b, 2.0f);
        EXPECT_EQ(s.calibration_c, 3.0f);
        EXPECT_EQ(s.calibration_d, 4.0f);
        EXPECT_EQ(s.calibration_date, 12345);
        EXPECT_FALSE(debug_has("success"));
        EXPECT_FALSE(debug_has("order"));
        // The pipeline then takes the raw value as calibrated value.
        ASSERT_EQ(Sensors_set_raw_value(num, 12.0f), 0);
        EXPECT_EQ(s.calib_value, 12.0f);
        ++num;
    }
}

// For calibration type 3, only points 1 to 3 exist. Points 0, 4, −1 and 5 are neither stored nor
// read (the getters give −1), and the table stays byte for byte the same. Setting point 2 of 3
// stores it without starting a fit, which waits for the last point.
TEST_F(Sensors_calibration_test, PointsOutsideTheCalibrationTypeAreRefused)
{
    Sensors_set_type(6, 16);
    Sensors_set_calibration_type(6, 3);
    Sensors_set_calibration_measure(6, 2, 120.0f);
    EXPECT_EQ(record(6).calibration_measure[1], 120.0f);
    EXPECT_EQ(record(6).calibration_status, 0) << "not the last point: no fit";
    EXPECT_FALSE(debug_has("compute_calibration_values"));
    std::vector<unsigned char> before = table_bytes();
    for (int pt : {0, 4, -1, 5}) {
        Sensors_set_calibration_measure(6, pt, 1.0f);
        Sensors_set_calibration_reference(6, pt, 1.0f);
        EXPECT_EQ(Sensors_get_calibration_measure(6, pt), -1.0f) << pt;
        EXPECT_EQ(Sensors_get_calibration_reference(6, pt), -1.0f) << pt;
    }
    EXPECT_TRUE(table_bytes() == before);
    EXPECT_EQ(Sensors_get_calibration_measure(6, 2), 120.0f);
    // No points at all.
    Sensors_set_calibration_type(6, 0);
    EXPECT_EQ(Sensors_get_calibration_measure(6, 1), -1.0f);
}

// A reference is stored after the same temperature compensation measured values get, with a
// temperature sensor present in record 1. At 35 °C a pH reference is divided by 1.00185, a redox
// one multiplied by 1.00185, and a conductivity one divided by 1.185. At 25 °C, with no
// temperature sensor, and for salinity or pressure, it is stored as given.
TEST_F(Sensors_calibration_test, ReferencesAreCompensatedLikeMeasuredValues)
{
    struct Case {
        const char *what;
        int type;
        float temperature; // NaN: no temperature sensor
        float reference;
        double stored;
    };
    const Case cases[] = {
        {"pH at 25 °C", 4, 25.0f, 7.0f, 7.0},
        {"pH at 35 °C", 4, 35.0f, 7.0f, 7.0 / 1.00185},
        {"redox at 35 °C", 5, 35.0f, 650.0f, 650.0 * 1.00185},
        {"conductivity at 35 °C", 6, 35.0f, 1.413f, 1.413 / 1.185},
        {"pH without temperature", 4, NAN_VALUE, 7.0f, 7.0},
        {"salinity is not compensated", 2, 35.0f, 4.0f, 4.0},
        {"pressure", 3, 35.0f, 1.0f, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh tables for each case, so the temperature sensor from an earlier case is gone in
        // the case without one.
        TearDown();
        SetUp();
        if (!std::isnan(c.temperature)) {
            uncalibrated(1, 1);
            ASSERT_EQ(Sensors_set_raw_value(1, c.temperature), 0);
        }
        Sensors_set_type(8, c.type);
        Sensors_set_calibration_type(8, 2);
        Sensors_set_calibration_reference(8, 1, c.reference);
        EXPECT_NEAR(Sensors_get_calibration_reference(8, 1), c.stored, std::fabs(c.stored) * 1e-7);
    }
}

// Sensors_init handles three calibration states. A running calibration (status 2) or none (status
// 0) is replaced by the factory polynomial, dated now, where the type has one. A user calibration
// (status 1) keeps its coefficients and date, and types 9 and 19 end uncalibrated. The converted
// value and the second and third raw values stay unavailable until the next raw value. The main
// raw value, name, thresholds, status and history all stay.
TEST_F(Sensors_calibration_test, StartPassRestoresFactoryCalibration)
{
    User_set_time_offset(0);
    struct Case {
        int type;
        int status_before;
        int status_after;
        float c_after;
    };
    const Case cases[] = {
        {4, 2, 1, -0.00208758f}, // a calibration left running is dropped
        {4, 0, 1, -0.00208758f}, // an uncalibrated one gets its factory polynomial
        {4, 1, 1, 0.25f},        // a user calibration stays
        {9, 2, 0, 0.0f},         // no factory polynomial
        {19, 0, 0, 0.0f},
    };
    int num = 1;
    for (const Case &c : cases) {
        Sensors_set_type(num, c.type);
        Sensors_set_status(num, 1);
        Sensors_set_name(num, "kept");
        Sensors_set_normal_min(num, 1.5f);
        ASSERT_EQ(Sensors_set_raw_value(num, 100.0f), 0);
        ASSERT_EQ(Sensors_set_raw_value_2(num, 1.0f), 0);
        ASSERT_EQ(Sensors_set_raw_value_3(num, 2.0f), 0);
        record(num).calibration_c = 0.25f;
        record(num).calibration_date = 77;
        record(num).calibration_status = c.status_before;
        ++num;
    }
    at(SENSOR_TEST_INSTANT + 10);
    Sensors_init();
    num = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(num);
        const sensor_t &s = record(num);
        EXPECT_EQ(s.calibration_status, c.status_after);
        EXPECT_EQ(s.calibration_c, c.c_after);
        // The date is 77 for a kept user calibration, and the moved clock for a new factory one,
        // as the offset is 0 here; otherwise it is 0. Type 9 from status 2, for example, gives 0.
        time_t date = c.status_before == 1 ? 77 : c.status_after == 1 ? SENSOR_TEST_INSTANT + 10 : 0;
        EXPECT_EQ(s.calibration_date, date);
        float value = 0.0f;
        EXPECT_EQ(Sensors_get_converted_value(num, &value), -1);
        EXPECT_EQ(Sensors_get_raw_value_2(num, &value), -1);
        EXPECT_EQ(Sensors_get_raw_value_3(num, &value), -1);
        EXPECT_EQ(Sensors_get_raw_value(num, &value), 0) << "the main raw value stays";
        EXPECT_STREQ(Sensors_get_name(num), "kept");
        EXPECT_EQ(s.normal_min, 1.5f);
        EXPECT_EQ(s.status, 1);
        EXPECT_EQ(s.history_seconds[0].timestamp, SENSOR_TEST_INSTANT);
        // The next raw value makes the converted value available again.
        ASSERT_EQ(Sensors_set_raw_value(num, 100.0f), 0);
        EXPECT_EQ(Sensors_get_converted_value(num, &value), 0);
        ++num;
    }
}

} // namespace
