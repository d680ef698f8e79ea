// The process-step edition's installation record: the one record that
// store-wipe creates, its process step and optic volumes kept in the words
// that the main edition reserves.
#include "user.h"

#include "logger.h"
#include "raw-table.h"
#include "shm-table.h"
#include "test-env.h"

#include <cerrno>
#include <cmath>
#include <cstdint>

namespace {

// Where the board's record holds the edition's fields, and its size.
constexpr size_t OPTIC_AIR_OFFSET = 128;
// On the board, the air volume, the water volume and the process step sit at bytes 128, 132 and
// 136 of a record that is 636 bytes long.
constexpr size_t OPTIC_WATER_OFFSET = 132;
constexpr size_t PROCESS_STEP_OFFSET = 136;
constexpr size_t RECORD_SIZE = 636;

class Step_user_test : public Qalvo_test {
protected:
    void SetUp() override
    {
        Qalvo_test::SetUp();
        // The log and error lines are sent to the root files that root_file_lines reads back in
        // these tests.
        log_to_root();
    }

    // The tables as on the board: created by store-wipe (the main edition).
    void store_wipe() const
    {
        // Runs the main edition's store-wipe program; if its status is not 0, the test stops and
        // prints what it wrote to stderr.
        Qalvo_run_result run = Qalvo_run({Qalvo_program("store-wipe")});
        ASSERT_EQ(run.status, 0) << run.err;
    }
};

// Before User_access maps the record, each getter returns its default (100, 50 and 0) and each
// setter is ignored.
TEST_F(Step_user_test, DetachedGettersGiveDefaultsAndSettersDoNothing)
{
    EXPECT_EQ(User_get_volume_optic_air(), 100.0f);
    EXPECT_EQ(User_get_volume_optic_water(), 50.0f);
    EXPECT_EQ(User_get_process_step(), 0);
    User_set_volume_optic_air(1.0f);
    User_set_volume_optic_water(2.0f);
    User_set_process_step(4);
    EXPECT_EQ(User_get_volume_optic_air(), 100.0f);
    EXPECT_EQ(User_get_volume_optic_water(), 50.0f);
    EXPECT_EQ(User_get_process_step(), 0);
}

TEST_F(Step_user_test, AccessorsWriteTheirStartLine)
{
    // Debug level "50" turns on the start lines; the four calls give exactly four lines, in call
    // order.
    Logger_set_debug_level("50");
    User_get_process_step();
    User_set_process_step(3);
    User_get_volume_optic_air();
    User_set_volume_optic_water(1.0f);
    auto lines = root_file_lines("/tmp/qalvo.log");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(28), "User_get_process_step(): start.");
    EXPECT_EQ(lines[1].substr(28), "User_set_process_step(): start.");
    EXPECT_EQ(lines[2].substr(28), "User_get_volume_optic_air(): start.");
    EXPECT_EQ(lines[3].substr(28), "User_set_volume_optic_water(): start.");
}

TEST_F(Step_user_test, TheRecordOfStoreWipeCarriesTheStepInItsReservedWords)
{
    store_wipe();
    ASSERT_EQ(User_access(), 0);
    // A record that never held the edition's fields.
    EXPECT_EQ(User_get_process_step(), 0);
    EXPECT_EQ(User_get_volume_optic_air(), 100.0f);
    EXPECT_EQ(User_get_volume_optic_water(), 50.0f);
    // The installation's own fields, read where the main edition wrote them.
    EXPECT_EQ(User_get_contract(), 1);
    EXPECT_EQ(User_get_time_offset(), 7200);
    EXPECT_EQ(User_get_upload_period(), 600);

    User_set_process_step(4);
    User_set_volume_optic_air(12.5f);
    User_set_volume_optic_water(-3.25f);
    EXPECT_EQ(User_get_process_step(), 4);
    EXPECT_EQ(User_get_volume_optic_air(), 12.5f);
    EXPECT_EQ(User_get_volume_optic_water(), -3.25f);
    // Only the edition's three fields may change; the first reserved word after them stays 0.
    EXPECT_EQ(_User->reserved[0], 0) << "the words after the edition's are left alone";

    // The object is also mapped raw, so that byte offsets can be checked without going through
    // user_t.
    Raw_table raw("/user.shm", sizeof(user_t));
    ASSERT_TRUE(raw.mapped());
#if defined(__arm__)
    // On the board, the object store-wipe created is exactly 636 bytes long, and each field is
    // read at its fixed offset.
    EXPECT_EQ(Raw_object_size("/user.shm"), static_cast<long long>(RECORD_SIZE));
    EXPECT_EQ(raw.at<float>(OPTIC_AIR_OFFSET), 12.5f);
    EXPECT_EQ(raw.at<float>(OPTIC_WATER_OFFSET), -3.25f);
    EXPECT_EQ(raw.at<int32_t>(PROCESS_STEP_OFFSET), 4);
#else
    // The host's lock is larger: the words follow the upload period there.
    size_t words = offsetof(user_t, upload_period) + 4;
    // On the host, the three 4-byte fields follow one another right after the upload period.
    EXPECT_EQ(raw.at<float>(words), 12.5f);
    EXPECT_EQ(raw.at<float>(words + 4), -3.25f);
    EXPECT_EQ(raw.at<int32_t>(words + 8), 4);
#endif
    EXPECT_EQ(Raw_object_size("/user.shm"), static_cast<long long>(sizeof(user_t)))
        << "store-wipe's object is exactly this edition's record";

    // One lock for both editions: the installation record's, at byte 96.
    EXPECT_TRUE(
        Shm_with_lock(&_User->mutex, [&] { EXPECT_EQ(pthread_mutex_trylock(raw.mutex_at(96)), EBUSY); }));
    // Once Shm_with_lock has returned, the lock is free again; it is unlocked here so that it
    // stays free after the check.
    ASSERT_EQ(pthread_mutex_trylock(raw.mutex_at(96)), 0);
    pthread_mutex_unlock(raw.mutex_at(96));
}

// A second store-wipe brings back its own defaults for the volume (10) and the contract (1), but
// keeps the step and the optic volumes written in between.
TEST_F(Step_user_test, StoreWipeAgainKeepsTheStepAndTheVolumes)
{
    store_wipe();
    ASSERT_EQ(User_access(), 0);
    User_set_process_step(7);
    User_set_volume_optic_air(80.0f);
    User_set_volume(25.0f);
    User_set_contract(0);
    store_wipe();
    EXPECT_EQ(User_get_process_step(), 7);
    EXPECT_EQ(User_get_volume_optic_air(), 80.0f);
    // store-wipe's own defaults are back.
    EXPECT_EQ(User_get_volume(), 10.0f);
    EXPECT_EQ(User_get_contract(), 1);
}

// Only a word with every bit at zero reads as the default. The value -0.0 has its sign bit set, so
// it reads back as -0.0; signbit is checked because -0.0 and 0.0 compare equal.
TEST_F(Step_user_test, AVolumeWordWithoutBitsReadsAsTheDefault)
{
    store_wipe();
    ASSERT_EQ(User_access(), 0);
    struct Case {
        float stored;
        float air, water;
    };
    const Case cases[] = {
        {0.0f, 100.0f, 50.0f},
        {-0.0f, -0.0f, -0.0f},
        {0.5f, 0.5f, 0.5f},
        {1e30f, 1e30f, 1e30f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        User_set_volume_optic_air(c.stored);
        User_set_volume_optic_water(c.stored);
        EXPECT_EQ(std::signbit(User_get_volume_optic_air()), std::signbit(c.air));
        EXPECT_EQ(User_get_volume_optic_air(), c.air);
        EXPECT_EQ(User_get_volume_optic_water(), c.water);
    }
}

// User_create without store-wipe must write the edition's own defaults straight into the record,
// and the object must be exactly the size of user_t.
TEST_F(Step_user_test, TheEditionsCreatorWritesItsDefaults)
{
    ASSERT_EQ(User_create(), 0);
    ASSERT_EQ(User_access(), 0);
    EXPECT_EQ(_User->volume_optic_air, 100.0f);
    EXPECT_EQ(_User->volume_optic_water, 50.0f);
    EXPECT_EQ(_User->process_step, 0);
    EXPECT_EQ(User_get_volume(), 10.0f);
    EXPECT_EQ(User_get_contract(), 1);
    User_set_process_step(4);
    EXPECT_EQ(User_get_process_step(), 4);
    EXPECT_EQ(Raw_object_size("/user.shm"), static_cast<long long>(sizeof(user_t)));
}

} // namespace
