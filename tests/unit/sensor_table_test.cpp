/*
 * Covers attaching and creating the shared sensor table and the accessors of a created, attached
 * table. Sensors_access maps the sensors table first, then the actions table, whose attach in turn
 * attaches the user table, and then the input-parameter table; the attach tests leave one object
 * out at a time to show where the chain stops, what stays attached and what the logs say.
 * Sensors_create writes a fresh table into the shared object and reports on standard error rather
 * than the log files. The Sensors_table_test cases check defaults for bad numbers, that each
 * setter touches one record, name bounds, counters over the records, unit texts, history copy
 * lengths and the per-record locks.
 */
#include "name-cases.h"
#include "sensor-fixture.h"

#include "paths.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <functional>

namespace {

// ---- attach and create ----------------------------------------------------

class Sensors_attach_test : public Qalvo_test {
protected:
    // Routes the error and debug logs into files under the test's root, read back by errors() and
    // debug().
    void SetUp() override
    {
        Qalvo_test::SetUp();
        log_to_root();
    }
    std::string errors() const { return read_root_file("/tmp/qalvo.err"); }
    std::string debug() const { return read_root_file("/tmp/qalvo.log"); }
    // Counts occurrences of piece, overlapping ones included, since the next search starts one
    // character after the last match; text without the piece gives 0.
    static int count(const std::string &text, const std::string &piece)
    {
        int n = 0;
        for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
            ++n;
        return n;
    }
};

// With user, actions and input-parameter objects present but no sensors object, the attach fails
// at its first step and leaves the other three globals unattached.
TEST_F(Sensors_attach_test, MissingSensorsTableAttachesNothingElse)
{
    ASSERT_EQ(User_create(), 0);
    ASSERT_EQ(Actions_create(), 0);
    ASSERT_EQ(Input_parameters_create(), 0);
    EXPECT_EQ(Sensors_access(), -1);
    EXPECT_EQ(_Sensors, nullptr);
    EXPECT_EQ(_Actions, nullptr);
    EXPECT_EQ(_User, nullptr);
    EXPECT_NE(errors().find("Sensors_access(): unable to open shared memory file '/sensor.shm'.\n"),
              std::string::npos);
    // The message names the table by its plain name, not by the test's shared-memory prefix.
    EXPECT_EQ(errors().find(shm_prefix), std::string::npos) << "the re-rooted name never shows";
    EXPECT_NE(debug().find("Sensors_access(): return -1."), std::string::npos);
}

// A shared object only one record long cannot be mapped as a whole table, so the attach fails and
// _Sensors stays null.
TEST_F(Sensors_attach_test, ShortObjectIsAMapFailure)
{
    int fd = shm_open(Paths_shm("/sensor.shm").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(sizeof(sensor_t))), 0);
    close(fd);
    EXPECT_EQ(Sensors_access(), -1);
    EXPECT_EQ(_Sensors, nullptr);
    EXPECT_NE(errors().find("Sensors_access(): unable to map the shared memory file.\n"), std::string::npos);
}

// Sensors_create leaves _Sensors null; only Sensors_access attaches, and with all four objects
// present it sets all four globals and logs no error.
TEST_F(Sensors_attach_test, AttachesAllFourTables)
{
    ASSERT_EQ(User_create(), 0);
    ASSERT_EQ(Actions_create(), 0);
    ASSERT_EQ(Input_parameters_create(), 0);
    ASSERT_EQ(Sensors_create(), 0);
    EXPECT_EQ(_Sensors, nullptr) << "the creator does not stay attached";
    ASSERT_EQ(Sensors_access(), 0);
    EXPECT_NE(_Sensors, nullptr);
    EXPECT_NE(_Actions, nullptr);
    EXPECT_NE(_Input_parameters, nullptr);
    EXPECT_NE(_User, nullptr);
    EXPECT_NE(debug().find("Sensors_access(): return 0."), std::string::npos);
    EXPECT_EQ(errors(), "");
}

// Without the input-parameter object the sensors and actions tables, and the user table through
// the actions attach, stay attached while the call returns -1.
TEST_F(Sensors_attach_test, MissingInputParametersStopsBeforeTheUserStep)
{
    ASSERT_EQ(User_create(), 0);
    ASSERT_EQ(Actions_create(), 0);
    ASSERT_EQ(Sensors_create(), 0);
    EXPECT_EQ(Sensors_access(), -1);
    EXPECT_NE(_Sensors, nullptr) << "the sensors table stays attached";
    EXPECT_NE(_Actions, nullptr);
    EXPECT_NE(_User, nullptr) << "attached through the actions table";
    EXPECT_EQ(_Input_parameters, nullptr);
    EXPECT_NE(errors().find("Input_parameters_access(): unable to open shared memory file '/input-param.shm'."),
              std::string::npos);
    std::string log = debug();
    EXPECT_EQ(count(log, "User_access(): start."), 1) << "only the actions table's attach asks for it";
    EXPECT_NE(log.find("Sensors_access(): return -1."), std::string::npos);

    // The sensors table counts as attached: a second call attaches nothing more.
    ASSERT_EQ(Input_parameters_create(), 0);
    // Once _Sensors is set the call returns 0 at once, so the input-parameter table, now existing,
    // is still not attached.
    EXPECT_EQ(Sensors_access(), 0);
    EXPECT_EQ(_Input_parameters, nullptr);
    log = debug();
    EXPECT_NE(log.find("Sensors_access(): _Sensors is already initialized."), std::string::npos);
    EXPECT_NE(log.find("Sensors_access(): return 0."), std::string::npos);
}

// Without the actions object the attach stops after mapping the sensors table, before the
// input-parameter table is reached.
TEST_F(Sensors_attach_test, MissingActionsTableFailsAfterTheSensorsTable)
{
    ASSERT_EQ(User_create(), 0);
    ASSERT_EQ(Input_parameters_create(), 0);
    ASSERT_EQ(Sensors_create(), 0);
    EXPECT_EQ(Sensors_access(), -1);
    EXPECT_NE(_Sensors, nullptr);
    EXPECT_EQ(_Actions, nullptr);
    EXPECT_EQ(_Input_parameters, nullptr);
    EXPECT_NE(errors().find("Actions_access(): unable to open shared memory file '/action.shm'."),
              std::string::npos);
}

TEST_F(Sensors_attach_test, CreateReportsOnStandardError)
{
    // A shared-memory name with a slash inside cannot be opened.
    setenv("QALVO_SHM_PREFIX", "no/such/", 1);
    // Sensors_create writes its errors and warnings to standard error, captured here, while the
    // error log file stays empty.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Sensors_create(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[ERROR] Sensors_create(): unable to open shared memory file /sensor.shm\n");
    // The prefix is restored so the following creates use the test's own names.
    setenv("QALVO_SHM_PREFIX", shm_prefix.c_str(), 1);

    ASSERT_EQ(User_create(), 0);
    ASSERT_EQ(Actions_create(), 0);
    ASSERT_EQ(Input_parameters_create(), 0);
    testing::internal::CaptureStderr();
    ASSERT_EQ(Sensors_create(), 0);
    ASSERT_EQ(Sensors_access(), 0);
    // A mark in the first record, which a second create while attached must keep.
    _Sensors->sensor[0].status = 1;
    EXPECT_EQ(Sensors_create(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[WARNING] Sensors_create(): _Sensors is already initialized.\n");
    EXPECT_EQ(_Sensors->sensor[0].status, 1) << "nothing re-created while attached";
    EXPECT_EQ(errors(), "");
}

// Re-creating the object under a live mapping wipes records, histories and a held mutex: the view
// still mapped sees type 0, an empty name, a timestamp of -1 and a free lock.
TEST_F(Sensors_attach_test, RecreationResetsRecordsAndLocks)
{
    ASSERT_EQ(User_create(), 0);
    ASSERT_EQ(Actions_create(), 0);
    ASSERT_EQ(Input_parameters_create(), 0);
    ASSERT_EQ(Sensors_create(), 0);
    ASSERT_EQ(Sensors_access(), 0);
    shm_sensor_s *mapped = _Sensors;
    mapped->sensor[6].type = 4;
    mapped->sensor[6].history_seconds[3] = {2.0f, 77};
    std::strcpy(mapped->sensor[6].name, "pool");
    pthread_mutex_lock(&mapped->sensor[6].mutex);

    _Sensors = nullptr; // another process re-creates the table under this one's mapping
    ASSERT_EQ(Sensors_create(), 0);
    // Restores the old mapping so the getters read the re-created object through it.
    _Sensors = mapped;
    EXPECT_EQ(Sensors_get_type(7), 0);
    EXPECT_STREQ(Sensors_get_name(7), "");
    EXPECT_EQ(mapped->sensor[6].history_seconds[3].timestamp, -1);
    EXPECT_EQ(Sensors_check_lock(7, 0), 0);
}

// ---- a created and attached table -----------------------------------------

TEST_F(Sensors_table_test, NewRecordsAreEmpty)
{
    // A new record has zero fields, an empty name, value 0 with timestamp -1 in every entry of
    // both histories, zero reserved words and a free lock.
    Sensors_history_item_t seconds[SENSORS_HISTORY_SECONDS];
    Sensors_history_item_t slots[SENSORS_HISTORY_10_MINUTES];
    for (int num = 1; num <= SENSORS_COUNT; ++num) {
        SCOPED_TRACE(num);
        const sensor_t &s = record(num);
        EXPECT_EQ(s.status, 0);
        EXPECT_EQ(s.type, 0);
        EXPECT_EQ(s.raw_value, 0.0f);
        EXPECT_EQ(s.conv_value, 0.0f);
        EXPECT_EQ(s.calibration_status, 0);
        EXPECT_EQ(s.calibration_date, 0);
        EXPECT_EQ(s.last_timestamp, 0);
        EXPECT_EQ(s.today, 0);
        EXPECT_EQ(s.conv_value_available, 0);
        EXPECT_STREQ(Sensors_get_name(num), "");
        ASSERT_EQ(Sensors_get_history(num, seconds, SENSORS_HISTORY_SECONDS), SENSORS_HISTORY_SECONDS);
        for (const auto &item : seconds)
            ASSERT_TRUE(item.value == 0.0f && item.timestamp == -1);
        // A length of 1000, above the history size, copies only SENSORS_HISTORY_10_MINUTES
        // entries.
        ASSERT_EQ(Sensors_get_history_10_minutes(num, slots, 1000), SENSORS_HISTORY_10_MINUTES);
        for (const auto &item : slots)
            ASSERT_TRUE(item.value == 0.0f && item.timestamp == -1);
        for (int word : s.reserved)
            ASSERT_EQ(word, 0);
        EXPECT_EQ(Sensors_check_lock(num, 0), 0);
    }
}

// For numbers 0, 33, -1 and 1000 each getter gives its default (-1, -1.0f, an empty name, 0
// entries, stamp 0), the setters do nothing, the output value stays 5.5 and no byte of the table
// changes; the invalid numbers go to the debug log.
TEST_F(Sensors_table_test, OutOfRangeNumbersGiveDefaultsAndTouchNothing)
{
    std::vector<unsigned char> before = table_bytes();
    Sensors_history_item_t buffer[4] = {};
    float value = 5.5f;
    for (int num : {0, 33, -1, 1000}) {
        SCOPED_TRACE(num);
        EXPECT_EQ(Sensors_get_status(num), -1);
        EXPECT_EQ(Sensors_get_type(num), -1);
        EXPECT_EQ(Sensors_get_trend(num), -1);
        EXPECT_EQ(Sensors_get_calibration_date(num), -1);
        EXPECT_EQ(Sensors_get_offset(num), -1.0f);
        EXPECT_EQ(Sensors_get_alarm_max(num), -1.0f);
        EXPECT_STREQ(Sensors_get_name(num), "");
        EXPECT_EQ(Sensors_get_history(num, buffer, 4), 0);
        EXPECT_EQ(Sensors_get_last_timestamp(num), 0);
        EXPECT_EQ(Sensors_get_converted_value(num, &value), -1);
        EXPECT_EQ(Sensors_check_lock(num, 0), -1);
        Sensors_set_status(num, 1);
        Sensors_set_offset(num, 2.0f);
        Sensors_set_calibration_date(num, 99);
        Sensors_set_name(num, "ghost");
        EXPECT_EQ(Sensors_set_raw_value(num, 1.0f), -1);
        EXPECT_EQ(Sensors_set_raw_value_2(num, 1.0f), -1);
        EXPECT_EQ(Sensors_set_raw_value_3(num, 1.0f), -1);
        EXPECT_EQ(Sensors_get_calibration_reference(num, 1), -1.0f);
        Sensors_set_calibration_measure(num, 1, 3.0f);
    }
    EXPECT_EQ(value, 5.5f);
    EXPECT_TRUE(table_bytes() == before);
    EXPECT_TRUE(debug_has("Sensors_get_offset(33): invalid number."));
    EXPECT_TRUE(debug_has("Sensors_set_status(0): invalid number."));
}

// One field through its setter and getter, and the field in the record.
struct Field_case {
    const char *name;
    std::function<void(int)> set;
    std::function<bool(int)> got;          // the getter gives the value set
    std::function<bool(const sensor_t &)> stored;
};

// Each field is set on a different record, 1, 2, 3 and so on, and every changed byte must lie
// inside that record's slice of the table, so a setter that writes another record or outside the
// record fails.
TEST_F(Sensors_table_test, AccessorsWriteTheirOwnField)
{
    const Field_case cases[] = {
        {"status", [](int n) { Sensors_set_status(n, 3); }, [](int n) { return Sensors_get_status(n) == 3; },
         [](const sensor_t &s) { return s.status == 3; }},
        {"offset", [](int n) { Sensors_set_offset(n, -0.25f); }, [](int n) { return Sensors_get_offset(n) == -0.25f; },
         [](const sensor_t &s) { return s.offset == -0.25f; }},
        {"trend", [](int n) { Sensors_set_trend(n, 2); }, [](int n) { return Sensors_get_trend(n) == 2; },
         [](const sensor_t &s) { return s.trend == 2; }},
        {"calibration_type", [](int n) { Sensors_set_calibration_type(n, 4); },
         [](int n) { return Sensors_get_calibration_type(n) == 4; },
         [](const sensor_t &s) { return s.calibration_type == 4; }},
        {"calibration_date", [](int n) { Sensors_set_calibration_date(n, 1700000000); },
         [](int n) { return Sensors_get_calibration_date(n) == 1700000000; },
         [](const sensor_t &s) { return s.calibration_date == 1700000000; }},
        {"calibration_status", [](int n) { Sensors_set_calibration_status(n, 2); },
         [](int n) { return Sensors_get_calibration_status(n) == 2; },
         [](const sensor_t &s) { return s.calibration_status == 2; }},
        {"calibration_a", [](int n) { Sensors_set_calibration_a(n, 1.5f); },
         [](int n) { return Sensors_get_calibration_a(n) == 1.5f; },
         [](const sensor_t &s) { return s.calibration_a == 1.5f; }},
        {"calibration_b", [](int n) { Sensors_set_calibration_b(n, 2.5f); },
         [](int n) { return Sensors_get_calibration_b(n) == 2.5f; },
         [](const sensor_t &s) { return s.calibration_b == 2.5f; }},
        {"calibration_c", [](int n) { Sensors_set_calibration_c(n, 3.5f); },
         [](int n) { return Sensors_get_calibration_c(n) == 3.5f; },
         [](const sensor_t &s) { return s.calibration_c == 3.5f; }},
        {"calibration_d", [](int n) { Sensors_set_calibration_d(n, 4.5f); },
         [](int n) { return Sensors_get_calibration_d(n) == 4.5f; },
         [](const sensor_t &s) { return s.calibration_d == 4.5f; }},
        {"yesterday_min", [](int n) { Sensors_set_yesterday_min(n, 1.25f); },
         [](int n) { return Sensors_get_yesterday_min(n) == 1.25f; },
         [](const sensor_t &s) { return s.yesterday_min == 1.25f; }},
        {"yesterday_max", [](int n) { Sensors_set_yesterday_max(n, 9.25f); },
         [](int n) { return Sensors_get_yesterday_max(n) == 9.25f; },
         [](const sensor_t &s) { return s.yesterday_max == 9.25f; }},
        {"yesterday_available", [](int n) { Sensors_set_yesterday_available(n, 1); },
         [](int n) { return Sensors_get_yesterday_available(n) == 1; },
         [](const sensor_t &s) { return s.yesterday_available == 1; }},
        {"today_min", [](int n) { Sensors_set_today_min(n, 0.75f); },
         [](int n) { return Sensors_get_today_min(n) == 0.75f; },
         [](const sensor_t &s) { return s.today_min == 0.75f; }},
        {"today_max", [](int n) { Sensors_set_today_max(n, 8.75f); },
         [](int n) { return Sensors_get_today_max(n) == 8.75f; },
         [](const sensor_t &s) { return s.today_max == 8.75f; }},
        {"normal_min", [](int n) { Sensors_set_normal_min(n, 6.5f); },
         [](int n) { return Sensors_get_normal_min(n) == 6.5f; },
         [](const sensor_t &s) { return s.normal_min == 6.5f; }},
        {"normal_max", [](int n) { Sensors_set_normal_max(n, 7.5f); },
         [](int n) { return Sensors_get_normal_max(n) == 7.5f; },
         [](const sensor_t &s) { return s.normal_max == 7.5f; }},
        {"alarm_min", [](int n) { Sensors_set_alarm_min(n, 2.0f); },
         [](int n) { return Sensors_get_alarm_min(n) == 2.0f; },
         [](const sensor_t &s) { return s.alarm_min == 2.0f; }},
        {"alarm_max", [](int n) { Sensors_set_alarm_max(n, 10.0f); },
         [](int n) { return Sensors_get_alarm_max(n) == 10.0f; },
         [](const sensor_t &s) { return s.alarm_max == 10.0f; }},
    };
    int num = 1;
    for (const Field_case &field : cases) {
        SCOPED_TRACE(field.name);
        std::vector<unsigned char> before = table_bytes();
        field.set(num);
        EXPECT_TRUE(field.got(num));
        EXPECT_TRUE(field.stored(record(num)));
        // Exactly one field of one record changed: restore it and compare.
        std::vector<unsigned char> after = table_bytes();
        size_t differing = 0;
        for (size_t i = 0; i < after.size(); ++i)
            if (after[i] != before[i]) {
                ++differing;
                // The test takes the table as records side by side, record n starting at byte (n −
                // 1) · sizeof(sensor_t).
                EXPECT_GE(i, (num - 1) * sizeof(sensor_t));
                EXPECT_LT(i, num * sizeof(sensor_t));
            }
        // At least one byte must differ; every value set differs from the zero of a new record.
        EXPECT_GT(differing, 0u);
        // Cycles through 1..SENSORS_COUNT: with num = SENSORS_COUNT, num % SENSORS_COUNT is 0 and
        // the next number is 1.
        num = num % SENSORS_COUNT + 1;
    }
}

// Floats are logged with six decimals and integers and dates as plain integers, with a start line
// and an end line around each accessor.
TEST_F(Sensors_table_test, AccessorDebugLinesShowTheValueByType)
{
    fresh_logs();
    Sensors_set_offset(3, 1.5f);
    Sensors_get_offset(3);
    Sensors_set_status(4, 2);
    Sensors_get_status(4);
    Sensors_set_calibration_date(5, 1700000000);
    Sensors_get_calibration_date(5);
    for (const char *line :
         {"Sensors_set_offset(3, 1.500000): start.", "Sensors_set_offset(3, 1.500000): end.",
          "Sensors_get_offset(3): start.", "Sensors_get_offset(3): return 1.500000.", "Sensors_set_status(4, 2): end.",
          "Sensors_get_status(4): return 2.", "Sensors_set_calibration_date(5, 1700000000): end.",
          "Sensors_get_calibration_date(5): return 1700000000."})
        EXPECT_TRUE(debug_has(line)) << line;
    EXPECT_EQ(errors(), "");
}

// For each name case the buffer is first filled with 'Z', so old bytes a setter left behind would
// show; the stored name must match and every byte after it must be zero.
TEST_F(Sensors_table_test, NamesAreCutAndReadBounded)
{
    for (const Name_case &c : name_cases()) {
        SCOPED_TRACE(c.what);
        std::memset(record(2).name, 'Z', SENSORS_NAME_SIZE); // leftovers of a longer name
        Sensors_set_name(2, c.given.c_str());
        EXPECT_EQ(std::string(Sensors_get_name(2)), c.stored);
        for (size_t i = c.stored.size(); i < SENSORS_NAME_SIZE; ++i)
            EXPECT_EQ(record(2).name[i], '\0') << "byte " << i;
    }

    Sensors_set_name(3, "long name first");
    Sensors_set_name(3, "short");
    EXPECT_EQ(std::memcmp(record(3).name, "short\0\0\0\0\0\0\0\0\0\0", 16), 0) << "the rest is padded with zeros";

    // A record written by another program without its terminator.
    std::memset(record(4).name, 'x', SENSORS_NAME_SIZE);
    // A name filling all SENSORS_NAME_SIZE bytes without a terminator is read as 31 characters and
    // not past the buffer.
    EXPECT_EQ(std::string(Sensors_get_name(4)), std::string(31, 'x'));

    // Names of two sensors can be held at the same time.
    Sensors_set_name(5, "pool");
    Sensors_set_name(6, "spa");
    // Both pointers are taken before either is read, so the first must still show its own name
    // after the second call.
    const char *pool = Sensors_get_name(5);
    const char *spa = Sensors_get_name(6);
    EXPECT_STREQ(pool, "pool");
    EXPECT_STREQ(spa, "spa");
    fresh_logs();
    Sensors_get_name(5);
    EXPECT_TRUE(debug_has("Sensors_get_name(5): return pool."));
}

// Sensors_find_type gives the lowest record number of that type with any non-zero status, 0 when
// there is none; the active count counts records of non-zero status.
TEST_F(Sensors_table_test, FindTypeAndActiveCountSeeAnyNonZeroStatus)
{
    EXPECT_EQ(Sensors_find_type(1), 0);
    EXPECT_EQ(Sensors_get_active_number(), 0);
    record(5).type = 1;
    record(5).status = 1;
    record(2).type = 1;
    record(2).status = 3;
    record(9).type = 4; // absent
    EXPECT_EQ(Sensors_find_type(1), 2);
    EXPECT_EQ(Sensors_find_type(4), 0);
    EXPECT_EQ(Sensors_get_active_number(), 2);
    Sensors_set_status(2, 0);
    EXPECT_EQ(Sensors_find_type(1), 5);
    EXPECT_EQ(Sensors_get_active_number(), 1);
}

// A present sensor counts below when its converted value is under normal_min and above when over
// normal_max; the edges themselves do not count, nor do status 0, the range 0..0 or the narrow
// range 3.0..3.00005.
TEST_F(Sensors_table_test, ThresholdCountersSkipAbsentSensorsAndEmptyRanges)
{
    struct Case {
        int status;
        float conv, normal_min, normal_max;
        int below, above;
    };
    const Case cases[] = {
        {1, 6.0f, 6.5f, 7.7f, 1, 0},    {3, 8.0f, 6.5f, 7.7f, 0, 1},     {1, 6.5f, 6.5f, 7.7f, 0, 0},
        {1, 7.7f, 6.5f, 7.7f, 0, 0},    {0, 1.0f, 6.5f, 7.7f, 0, 0},     {1, -5.0f, 0.0f, 0.0f, 0, 0},
        {1, 5.0f, 3.0f, 3.00005f, 0, 0}, {1, 7.0f, 6.5f, 7.7f, 0, 0},
    };
    // Case i goes to record i, and the expected counts are summed over the cases.
    int num = 1;
    int below = 0, above = 0;
    for (const Case &c : cases) {
        record(num).status = c.status;
        record(num).conv_value = c.conv;
        record(num).normal_min = c.normal_min;
        record(num).normal_max = c.normal_max;
        below += c.below;
        above += c.above;
        ++num;
    }
    EXPECT_EQ(Sensors_get_below_min_threshold_number(), below);
    EXPECT_EQ(Sensors_get_above_max_threshold_number(), above);
    // The counters do not look at the value's availability.
    EXPECT_EQ(record(1).conv_value_available, 0);
}

// Types 1, 17 and 19 switch to °F with unit 1 while type 18 stays °C; types without a unit,
// including 0, 24 and negative ones, give an empty text.
TEST_F(Sensors_table_test, UnitTextsFollowTheInstallationUnit)
{
    struct Case {
        int type;
        const char *metric;
        const char *imperial;
    };
    const Case cases[] = {
        {1, "°C", "°F"}, {17, "°C", "°F"}, {19, "°C", "°F"}, {18, "°C", "°C"}, {2, "g/l", "g/l"},
        {3, "Bar", "Bar"}, {4, "pt", "pt"}, {5, "mV", "mV"}, {6, "mS/cm", "mS/cm"}, {7, "mg/l", "mg/l"},
        {8, "mg/l", "mg/l"}, {9, "Flux", "Flux"}, {14, "m", "m"}, {10, "", ""}, {23, "", ""}, {0, "", ""},
        {24, "", ""}, {-7, "", ""},
    };
    for (int unit : {0, 1}) {
        User_set_unit(unit);
        for (const Case &c : cases)
            EXPECT_STREQ(Sensors_get_unit(c.type), unit == 1 ? c.imperial : c.metric) << c.type;
    }
}

// A copy stops at the shorter of the requested length and the history and returns the count
// copied; a length of 0 or below, or a null buffer, copies nothing.
TEST_F(Sensors_table_test, HistoryCopiesAreCutToTheirLength)
{
    // Timestamps 1000 + i mark each entry, so buffer[599] must hold 1599.
    for (int i = 0; i < SENSORS_HISTORY_SECONDS; ++i)
        record(8).history_seconds[i] = {static_cast<float>(i), 1000 + i};
    std::vector<Sensors_history_item_t> buffer(1000, Sensors_history_item_t{-9.0f, -9});
    EXPECT_EQ(Sensors_get_history(8, buffer.data(), 1000), SENSORS_HISTORY_SECONDS);
    EXPECT_EQ(buffer[599].timestamp, 1599);
    EXPECT_EQ(buffer[600].timestamp, -9) << "nothing written past the history";
    EXPECT_EQ(Sensors_get_history(8, buffer.data(), 3), 3);
    EXPECT_EQ(Sensors_get_history(8, buffer.data(), 0), 0);
    EXPECT_EQ(Sensors_get_history(8, buffer.data(), -4), 0);
    EXPECT_EQ(Sensors_get_history(8, nullptr, 4), 0);
    buffer.assign(1000, Sensors_history_item_t{-9.0f, -9});
    // 145 asks for one entry past the 144 ten-minute entries; that extra one stays untouched at
    // -9.
    EXPECT_EQ(Sensors_get_history_10_minutes(8, buffer.data(), 145), SENSORS_HISTORY_10_MINUTES);
    EXPECT_EQ(buffer[143].timestamp, -1);
    EXPECT_EQ(buffer[144].timestamp, -9);
}

// Sensors_check_lock(num, 0) gives -1 while another holder keeps the record's mutex and 0 when it
// is free; Sensors_unlock_all releases a held mutex.
TEST_F(Sensors_table_test, ProbeAndForcedRelease)
{
    pthread_mutex_lock(&record(5).mutex); // a holder that never lets go
    EXPECT_EQ(Sensors_check_lock(5, 0), -1);
    EXPECT_EQ(Sensors_check_lock(6, 0), 0);
    Sensors_unlock_all();
    EXPECT_EQ(Sensors_check_lock(5, 0), 0);
    Sensors_set_status(5, 1); // the accessors work again
    EXPECT_EQ(Sensors_get_status(5), 1);
}

} // namespace
