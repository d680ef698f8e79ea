// The process-step edition's installation record: the one record that
// store-wipe creates, its process step and optic volumes kept in the words
// that the main edition reserves.
#include "user.h"

#include "logger.h"
#include "paths.h"
#include "shm-table.h"
#include "test-env.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Where the board's record holds the edition's fields, and its size.
constexpr size_t OPTIC_AIR_OFFSET = 128;
constexpr size_t OPTIC_WATER_OFFSET = 132;
constexpr size_t PROCESS_STEP_OFFSET = 136;
constexpr size_t RECORD_SIZE = 636;

// A second mapping of "/user.shm", read by byte offset.
class Raw_record {
public:
    Raw_record()
    {
        int fd = shm_open(Paths_shm("/user.shm").c_str(), O_RDWR, 0);
        if (fd < 0)
            return;
        struct stat st {};
        if (fstat(fd, &st) == 0)
            size_ = static_cast<size_t>(st.st_size);
        void *map = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (map != MAP_FAILED)
            bytes_ = static_cast<unsigned char *>(map);
    }
    ~Raw_record()
    {
        if (bytes_ != nullptr)
            munmap(bytes_, size_);
    }
    Raw_record(const Raw_record &) = delete;
    Raw_record &operator=(const Raw_record &) = delete;

    bool mapped() const { return bytes_ != nullptr; }
    size_t size() const { return size_; }

    template <typename T>
    T at(size_t offset) const
    {
        T value;
        std::memcpy(&value, bytes_ + offset, sizeof value);
        return value;
    }
    pthread_mutex_t *mutex_at(size_t offset) const { return reinterpret_cast<pthread_mutex_t *>(bytes_ + offset); }

private:
    unsigned char *bytes_ = nullptr;
    size_t size_ = 0;
};

class Step_user_test : public Qalvo_test {
protected:
    void SetUp() override
    {
        Qalvo_test::SetUp();
        log_to_root();
    }

    // The tables as on the board: created by store-wipe (the main edition).
    void store_wipe() const
    {
        Qalvo_run_result run = Qalvo_run({Qalvo_program("store-wipe")});
        ASSERT_EQ(run.status, 0) << run.err;
    }
};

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
    EXPECT_EQ(_User->reserved[0], 0) << "the words after the edition's are left alone";

    Raw_record raw;
    ASSERT_TRUE(raw.mapped());
#if defined(__arm__)
    EXPECT_EQ(raw.size(), RECORD_SIZE);
    EXPECT_EQ(raw.at<float>(OPTIC_AIR_OFFSET), 12.5f);
    EXPECT_EQ(raw.at<float>(OPTIC_WATER_OFFSET), -3.25f);
    EXPECT_EQ(raw.at<int32_t>(PROCESS_STEP_OFFSET), 4);
#else
    // The host's lock is larger: the words follow the upload period there.
    size_t words = offsetof(user_t, upload_period) + 4;
    EXPECT_EQ(raw.at<float>(words), 12.5f);
    EXPECT_EQ(raw.at<float>(words + 4), -3.25f);
    EXPECT_EQ(raw.at<int32_t>(words + 8), 4);
#endif
    EXPECT_EQ(raw.size(), sizeof(user_t)) << "store-wipe's object is exactly this edition's record";

    // One lock for both editions: the installation record's, at byte 96.
    EXPECT_TRUE(
        Shm_with_lock(&_User->mutex, [&] { EXPECT_EQ(pthread_mutex_trylock(raw.mutex_at(96)), EBUSY); }));
    ASSERT_EQ(pthread_mutex_trylock(raw.mutex_at(96)), 0);
    pthread_mutex_unlock(raw.mutex_at(96));
}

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
    Raw_record raw;
    ASSERT_TRUE(raw.mapped());
    EXPECT_EQ(raw.size(), sizeof(user_t));
}

} // namespace
