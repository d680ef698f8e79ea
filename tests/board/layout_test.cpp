// The shared tables as separately built programs see them on the board: the
// objects have exactly the tables' sizes, and every field lies at its fixed
// byte offset. The records are written through the table modules and read
// back from a second, untyped mapping of the same object.
#include "action.h"
#include "clock.h"
#include "input-parameters.h"
#include "raw-table.h"
#include "sensor.h"
#include "shm-table.h"
#include "test-env.h"
#include "user.h"

#include <cerrno>
#include <cstdint>

namespace {

// Byte sizes of the four shared objects; the ABI test checks them against the structs and the
// table tests against the objects really created, so a layout change has to update both.
constexpr size_t ACTIONS_TABLE_SIZE = 19776;
constexpr size_t SENSORS_TABLE_SIZE = 210560;
constexpr size_t USER_TABLE_SIZE = 636;
constexpr size_t INPUT_PARAMETERS_TABLE_SIZE = 281416;

// Fixes the sizes the offsets below rest on: a 4-byte time_t and a 24-byte pthread_mutex_t are
// what place, for instance, the user record's lock at bytes 96 to 120 and its time offset at 120.
TEST(Board_abi, PlatformTypes)
{
    EXPECT_EQ(sizeof(int), 4u);
    EXPECT_EQ(sizeof(float), 4u);
    EXPECT_EQ(sizeof(double), 8u);
    EXPECT_EQ(alignof(double), 8u);
    EXPECT_EQ(sizeof(time_t), 4u);
    EXPECT_EQ(sizeof(pthread_mutex_t), 24u);
    // 4 bytes of ip_version and 16 four-byte addr entries: the block from byte 28 to 96 of the
    // user record.
    EXPECT_EQ(sizeof(user_ip_addr_t), 68u);
    EXPECT_EQ(sizeof(user_t), USER_TABLE_SIZE);
    EXPECT_EQ(sizeof(input_parameter_t), INPUT_PARAMETERS_TABLE_SIZE);
    EXPECT_EQ(sizeof(action_t), 824u);
    EXPECT_EQ(sizeof(shm_action_s), ACTIONS_TABLE_SIZE);
    EXPECT_EQ(sizeof(sensor_t), 6580u);
    EXPECT_EQ(sizeof(shm_sensor_s), SENSORS_TABLE_SIZE);
}

class Board_tables : public Qalvo_test {};

// The objects are made through the modules and measured with Raw_object_size, apart from the
// structs the modules were built with.
TEST_F(Board_tables, CreatedObjectsHaveTheTableSizes)
{
    ASSERT_EQ(Actions_create(), 0);
    ASSERT_EQ(Sensors_create(), 0);
    ASSERT_EQ(User_create(), 0);
    ASSERT_EQ(Input_parameters_create(), 0);
    EXPECT_EQ(Raw_object_size("/action.shm"), static_cast<long long>(ACTIONS_TABLE_SIZE));
    EXPECT_EQ(Raw_object_size("/sensor.shm"), static_cast<long long>(SENSORS_TABLE_SIZE));
    EXPECT_EQ(Raw_object_size("/user.shm"), static_cast<long long>(USER_TABLE_SIZE));
    EXPECT_EQ(Raw_object_size("/input-param.shm"), static_cast<long long>(INPUT_PARAMETERS_TABLE_SIZE));
}

// The same check on objects made by the separately built store-wipe program, so that it and these
// modules size the tables alike; run.err carries its error output into the failure message.
TEST_F(Board_tables, StoreWipeCreatesObjectsOfTheTableSizes)
{
    Qalvo_run_result run = Qalvo_run({Qalvo_program("store-wipe")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Raw_object_size("/action.shm"), static_cast<long long>(ACTIONS_TABLE_SIZE));
    EXPECT_EQ(Raw_object_size("/sensor.shm"), static_cast<long long>(SENSORS_TABLE_SIZE));
    EXPECT_EQ(Raw_object_size("/user.shm"), static_cast<long long>(USER_TABLE_SIZE));
    EXPECT_EQ(Raw_object_size("/input-param.shm"), static_cast<long long>(INPUT_PARAMETERS_TABLE_SIZE));
}

TEST_F(Board_tables, InstallationFieldsLieAtTheirOffsets)
{
    ASSERT_EQ(User_create(), 0);
    Raw_table raw("/user.shm", USER_TABLE_SIZE);
    ASSERT_TRUE(raw.mapped());

    // The defaults written at creation.
    EXPECT_EQ(raw.at<float>(4), 10.0f);
    // Matched by offset to the setters below: language 1 at 8, contract 1 at 24, ip_version 4 at
    // 28, time offset 7200 at 120 and upload period 600 at 124; byte 4 is the volume.
    EXPECT_EQ(raw.at<int32_t>(8), 1);
    EXPECT_EQ(raw.at<int32_t>(24), 1);
    EXPECT_EQ(raw.at<int32_t>(28), 4);
    EXPECT_EQ(raw.at<int32_t>(120), 7200);
    EXPECT_EQ(raw.at<int32_t>(124), 600);

    ASSERT_EQ(User_access(), 0);
    User_set_type(3);
    User_set_volume(42.5f);
    User_set_lang(5);
    User_set_unit(1);
    User_set_user_notification(11);
    User_set_professional_notification(12);
    User_set_contract(2);
    user_ip_addr_t ip{};
    ip.ip_version = 6;
    for (int i = 0; i < 16; ++i)
        ip.addr[i] = 100 + i;
    User_set_ip_addr(ip);
    User_set_time_offset(-3600);
    User_set_upload_period(900);

    // Each setter's field by offset: type 0, volume 4, language 8, unit 12, user and professional
    // notifications 16 and 20, contract 24, ip_version 28, the address entries 32 to 92.
    EXPECT_EQ(raw.at<int32_t>(0), 3);
    EXPECT_EQ(raw.at<float>(4), 42.5f);
    EXPECT_EQ(raw.at<int32_t>(8), 5);
    EXPECT_EQ(raw.at<int32_t>(12), 1);
    EXPECT_EQ(raw.at<int32_t>(16), 11);
    EXPECT_EQ(raw.at<int32_t>(20), 12);
    EXPECT_EQ(raw.at<int32_t>(24), 2);
    EXPECT_EQ(raw.at<int32_t>(28), 6);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(raw.at<int32_t>(32 + 4 * i), 100 + i) << "addr[" << i << "]";
    EXPECT_EQ(raw.at<int32_t>(120), -3600);
    EXPECT_EQ(raw.at<int32_t>(124), 900);

    // The record's lock is the one at byte 96.
    EXPECT_TRUE(
        Shm_with_lock(&_User->mutex, [&] { EXPECT_EQ(pthread_mutex_trylock(raw.mutex_at(96)), EBUSY); }));
    // Once Shm_with_lock has released it, the same mutex can be taken through the raw mapping, and
    // it is unlocked again at once.
    ASSERT_EQ(pthread_mutex_trylock(raw.mutex_at(96)), 0);
    pthread_mutex_unlock(raw.mutex_at(96));
}

TEST_F(Board_tables, InputParameterFieldsLieAtTheirOffsets)
{
    // 2026-12-12 19:27:21 UTC, then the next day.
    constexpr time_t DAY_ONE = 1797103641;
    constexpr time_t DAY_TWO = DAY_ONE + 86400;
    // Integer division by 86400 gives the day count stored at TODAY and PREVIOUS_DAY;
    // DAY_TWO_NUMBER is one more.
    constexpr int32_t DAY_ONE_NUMBER = DAY_ONE / 86400;
    constexpr int32_t DAY_TWO_NUMBER = DAY_TWO / 86400;
    // The offsets agree with 13 values per row: INSTANT_TIME − INSTANT = 187200 = 8 × 13 × 1800
    // and AVERAGE − INSTANT_TIME = 93600 = 4 × 13 × 1800, so both instant arrays hold 1800 rows;
    // each per-column array is 104 = 8 × 13 bytes, 4 bytes of padding before TODAY_MIN and
    // YESTERDAY_MIN keep the doubles 8-aligned, and YESTERDAY_MAX + 104 is the table size.
    constexpr int COLUMNS = 13;
    // Offsets of the arrays.
    constexpr size_t TODAY = 24, INSTANT = 32, INSTANT_TIME = 187232, AVERAGE = 280832, AVERAGE_TIME = 280936,
                     TODAY_MIN = 280992, TODAY_MAX = 281096, PREVIOUS_DAY = 281200, YESTERDAY_MIN = 281208,
                     YESTERDAY_MAX = 281312;

    ASSERT_EQ(Input_parameters_create(), 0);
    ASSERT_EQ(Input_parameters_access(), 0);
    Raw_table raw("/input-param.shm", INPUT_PARAMETERS_TABLE_SIZE);
    ASSERT_TRUE(raw.mapped());

    // Two columns written in the first second, then column 3 again one second later, so column 3
    // has two rows and column 12 one.
    Clock_set_realtime({DAY_ONE, 0});
    ASSERT_EQ(Input_parameters_set_value(3, 650.0), 0);
    ASSERT_EQ(Input_parameters_set_value(12, 1.5), 0); // the last column
    Clock_set_realtime({DAY_ONE + 1, 0});
    ASSERT_EQ(Input_parameters_set_value(3, 700.0), 0);

    EXPECT_EQ(raw.at<int32_t>(TODAY), DAY_ONE_NUMBER);
    // Row 0 holds the newest sample, row 1 the one before.
    EXPECT_EQ(raw.at<double>(INSTANT + 8 * 3), 700.0);
    EXPECT_EQ(raw.at<int32_t>(INSTANT_TIME + 4 * 3), DAY_ONE + 1);
    // Row 1 of column 3 lies COLUMNS doubles past row 0, its time COLUMNS ints past; column 12 was
    // not written again, so its one sample stays in row 0 with the older time.
    EXPECT_EQ(raw.at<double>(INSTANT + 8 * (COLUMNS + 3)), 650.0);
    EXPECT_EQ(raw.at<int32_t>(INSTANT_TIME + 4 * (COLUMNS + 3)), DAY_ONE);
    EXPECT_EQ(raw.at<double>(INSTANT + 8 * 12), 1.5);
    EXPECT_EQ(raw.at<int32_t>(INSTANT_TIME + 4 * 12), DAY_ONE);
    // The average is the mean of the column's samples, (650 + 700) / 2 = 675, stamped with the
    // newest sample's time; column 12's single sample is its own average.
    EXPECT_EQ(raw.at<double>(AVERAGE + 8 * 3), 675.0);
    EXPECT_EQ(raw.at<int32_t>(AVERAGE_TIME + 4 * 3), DAY_ONE + 1);
    EXPECT_EQ(raw.at<double>(AVERAGE + 8 * 12), 1.5);
    EXPECT_EQ(raw.at<int32_t>(AVERAGE_TIME + 4 * 12), DAY_ONE);
    EXPECT_EQ(raw.at<double>(TODAY_MIN + 8 * 3), 650.0);
    EXPECT_EQ(raw.at<double>(TODAY_MAX + 8 * 3), 700.0);
    EXPECT_EQ(raw.at<double>(TODAY_MAX + 8 * 12), 1.5);

    // Crossing into the next day: today's extremes become yesterday's and today's restart from the
    // new value, so the minimum of column 3 is now 600, not 650.
    Clock_set_realtime({DAY_TWO, 0});
    ASSERT_EQ(Input_parameters_set_value(3, 600.0), 0);
    EXPECT_EQ(raw.at<int32_t>(TODAY), DAY_TWO_NUMBER);
    EXPECT_EQ(raw.at<int32_t>(PREVIOUS_DAY), DAY_ONE_NUMBER);
    EXPECT_EQ(raw.at<double>(YESTERDAY_MIN + 8 * 3), 650.0);
    EXPECT_EQ(raw.at<double>(YESTERDAY_MAX + 8 * 3), 700.0);
    EXPECT_EQ(raw.at<double>(YESTERDAY_MAX + 8 * 12), 1.5);
    EXPECT_EQ(raw.at<double>(TODAY_MIN + 8 * 3), 600.0);

    // The record's lock is the one at byte 0.
    EXPECT_TRUE(Shm_with_lock(&_Input_parameters->mutex,
                              [&] { EXPECT_EQ(pthread_mutex_trylock(raw.mutex_at(0)), EBUSY); }));
    // As for the user record, the lock is free again once Shm_with_lock has returned.
    ASSERT_EQ(pthread_mutex_trylock(raw.mutex_at(0)), 0);
    pthread_mutex_unlock(raw.mutex_at(0));
}

} // namespace
