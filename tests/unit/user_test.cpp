/*
 * Exercises the user record kept in POSIX shared memory through its C interface. While _User is
 * null the getters return built-in defaults and the setters do nothing. User_create builds the
 * object and then detaches, and User_access maps it into _User. Once mapped, every setter and
 * getter goes through the record's pthread mutex, which other processes share and which can be
 * recovered after its holder dies. Each test reads the error and debug logs back with
 * root_file_lines and read_root_file to check the exact messages.
 */
#include "user.h"

#include "logger.h"
#include "shm-table.h"
#include "test-env.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Fixture shared by every test here; it adds only log redirection to the common environment.
class User_test : public Qalvo_test {
protected:
    void SetUp() override
    {
        Qalvo_test::SetUp();
        // Sends the logs under the test root so the lines User_access writes to /tmp/qalvo.err and
        // /tmp/qalvo.log can be read back.
        log_to_root();
    }
};

TEST_F(User_test, DetachedGettersGiveDefaultsAndSettersDoNothing)
{
    // Nothing has been created or attached, so each getter falls back to its default; later tests
    // compare against these same values, such as 7200 again after attaching.
    EXPECT_EQ(User_get_type(), 0);
    EXPECT_EQ(User_get_time_offset(), 7200);
    EXPECT_FLOAT_EQ(User_get_volume(), 10.0f);
    EXPECT_EQ(User_get_lang(), 1);
    EXPECT_EQ(User_get_unit(), 0);
    EXPECT_EQ(User_get_contract(), 1);
    EXPECT_EQ(User_get_upload_period(), 600);
    EXPECT_EQ(User_get_user_notification(), 0);
    EXPECT_EQ(User_get_professional_notification(), 0);
    user_ip_addr_t ip = User_get_ip_addr();
    EXPECT_EQ(ip.ip_version, 4);
    for (int n : ip.addr)
        EXPECT_EQ(n, 0);
    // With no mapping the setter has nowhere to write, so the getter still answers the default 10.
    User_set_volume(5.0f);
    EXPECT_FLOAT_EQ(User_get_volume(), 10.0f);
    // -1 is the answer with no mapping; the same value appears for a lock whose holder has died.
    EXPECT_EQ(User_check_lock(1), -1);
    User_unlock_all(); // no table: nothing to touch, no crash
}

TEST_F(User_test, AttachBeforeCreationFails)
{
    // No object exists yet, so the open fails, _User stays null and exactly one error line is
    // logged.
    EXPECT_EQ(User_access(), -1);
    EXPECT_EQ(_User, nullptr);
    auto errors = root_file_lines("/tmp/qalvo.err");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(" User_access(): unable to open shared memory file '/user.shm'."), std::string::npos)
        << errors[0];
}

TEST_F(User_test, CreateThenAttachGivesDefaultsAndStoresValuesUnchanged)
{
    ASSERT_EQ(User_create(), 0);
    // User_create unmaps after initialising, so a separate User_access is needed before any value
    // can be stored.
    EXPECT_EQ(_User, nullptr); // the creator does not stay attached
    ASSERT_EQ(User_access(), 0);
    EXPECT_EQ(User_get_time_offset(), 7200);
    User_set_type(7); // stored as given: the readers decide what 7 means
    EXPECT_EQ(User_get_type(), 7);
    User_set_volume(42.5f);
    EXPECT_FLOAT_EQ(User_get_volume(), 42.5f);
    // A version-6 address with its first and last words set checks that the whole addr array makes
    // the round trip, not just the version.
    user_ip_addr_t ip{6, {0xfe80, 0, 0, 0, 0, 0, 0, 1}};
    User_set_ip_addr(ip);
    user_ip_addr_t back = User_get_ip_addr();
    EXPECT_EQ(back.ip_version, 6);
    EXPECT_EQ(back.addr[0], 0xfe80);
    EXPECT_EQ(back.addr[7], 1);
    // Each setter/getter pair takes a value that differs from its default (4 against 1, 1 against
    // 0, 0 against 1, -3600 against 7200, 180 against 600, 3 and 2 against 0), so a setter that
    // did nothing would fail.
    struct Field {
        void (*set)(int);
        int (*get)();
        int value;
    };
    const Field fields[] = {
        {User_set_lang, User_get_lang, 4},
        {User_set_unit, User_get_unit, 1},
        {User_set_contract, User_get_contract, 0},
        {User_set_time_offset, User_get_time_offset, -3600},
        {User_set_upload_period, User_get_upload_period, 180},
        {User_set_user_notification, User_get_user_notification, 3},
        {User_set_professional_notification, User_get_professional_notification, 2},
    };
    for (const Field &f : fields) {
        f.set(f.value);
        EXPECT_EQ(f.get(), f.value);
    }
}

TEST_F(User_test, SecondAttachReusesTheMapping)
{
    ASSERT_EQ(User_create(), 0);
    ASSERT_EQ(User_access(), 0);
    // A second User_access must not map the object again; the pointer it leaves in _User is the
    // same.
    user_t *first = _User;
    ASSERT_EQ(User_access(), 0);
    EXPECT_EQ(_User, first);
    // Level "50" turns on the debug lines, so the third call logs that it found the mapping
    // already in place and returned 0.
    Logger_set_debug_level("50");
    ASSERT_EQ(User_access(), 0);
    std::string log = read_root_file("/tmp/qalvo.log");
    EXPECT_NE(log.find("User_access(): _User is already initialized.\n"), std::string::npos);
    EXPECT_NE(log.find("User_access(): return 0.\n"), std::string::npos);
}

TEST_F(User_test, RecreationKeepsNotificationsAndReservedWords)
{
    ASSERT_EQ(User_create(), 0);
    ASSERT_EQ(User_access(), 0);
    EXPECT_EQ(User_get_user_notification(), 0);
    for (int word : _User->reserved)
        EXPECT_EQ(word, 0);
    User_set_user_notification(3);
    User_set_professional_notification(4);
    User_set_volume(5.0f);
    // An arbitrary reserved word is set to non-zero to show that recreation keeps it.
    _User->reserved[126] = 99;
    user_t *mapped = _User;
    _User = nullptr; // as in store-wipe, a process that is not attached
    ASSERT_EQ(User_create(), 0);
    // Reading through the old mapping sees the recreated object, because both refer to the same
    // shared memory.
    _User = mapped;
    EXPECT_EQ(User_get_user_notification(), 3);
    EXPECT_EQ(User_get_professional_notification(), 4);
    EXPECT_EQ(_User->reserved[126], 99);
    // Unlike the notifications and reserved words, the volume is set back to its default of 10 by
    // the recreation.
    EXPECT_FLOAT_EQ(User_get_volume(), 10.0f);
}

TEST_F(User_test, CreateWhileAttachedWarnsAndKeepsTheRecord)
{
    ASSERT_EQ(User_create(), 0);
    ASSERT_EQ(User_access(), 0);
    User_set_volume(3.0f);
    // While attached, User_create prints only a warning on stderr and leaves the record untouched,
    // so volume 3 survives.
    testing::internal::CaptureStderr();
    EXPECT_EQ(User_create(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[WARNING] User_create(): _User is already initialized.\n");
    EXPECT_FLOAT_EQ(User_get_volume(), 3.0f);
}

TEST_F(User_test, CreatedObjectIsOpenToEveryUserWhateverTheUmask)
{
    // With umask 022 the group and other write bits would normally be cleared; expecting 0666
    // shows the mode is set whatever the umask. The old umask is restored right away so later
    // tests are unaffected.
    mode_t old = umask(022);
    ASSERT_EQ(User_create(), 0);
    umask(old);
    int fd = shm_open(("/" + shm_prefix + "user.shm").c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    // The object is sized to exactly one user_t.
    EXPECT_EQ(static_cast<size_t>(st.st_size), sizeof(user_t));
}

TEST_F(User_test, ShortObjectIsAMapFailureNotACrash)
{
    // A 100-byte object, shorter than user_t, must make User_access fail with the map error and
    // leave _User null.
    int fd = shm_open(("/" + shm_prefix + "user.shm").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 100), 0);
    close(fd);
    EXPECT_EQ(User_access(), -1);
    EXPECT_EQ(_User, nullptr);
    EXPECT_NE(read_root_file("/tmp/qalvo.err").find("User_access(): unable to map the shared memory file.\n"),
              std::string::npos);
}

TEST_F(User_test, LockHeldByKilledProcessIsFoundAndReleased)
{
    ASSERT_EQ(User_create(), 0);
    ASSERT_EQ(User_access(), 0);
    // The pipe makes the parent wait until the child really holds the mutex before killing it;
    // pause keeps the child holding it until then.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        pthread_mutex_lock(&_User->mutex);
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // With the owner dead, checking the lock reports -1 until User_unlock_all releases it; after
    // that the check gives 0 and the setters work again.
    EXPECT_EQ(User_check_lock(1), -1);
    User_unlock_all();
    EXPECT_EQ(User_check_lock(1), 0);
    User_set_lang(2); // usable again
    EXPECT_EQ(User_get_lang(), 2);
}

TEST_F(User_test, LocksExcludeAcrossProcesses)
{
    ASSERT_EQ(User_create(), 0);
    ASSERT_EQ(User_access(), 0);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    // The parent takes the mutex before forking, so the child's User_set_contract has to block.
    pthread_mutex_lock(&_User->mutex);
    pid_t child = fork();
    if (child == 0) {
        // Blocks until the parent releases the record, then writes.
        User_set_contract(0);
        _exit(0);
    }
    // After 100 ms the child has had time to reach the lock, so the contract still holds its
    // default 1.
    usleep(100 * 1000);
    EXPECT_EQ(_User->contract, 1); // the child is still waiting
    pthread_mutex_unlock(&_User->mutex);
    int status = 0;
    // Waiting for the child ensures its write of 0 through the shared mapping is done before the
    // parent reads it.
    waitpid(child, &status, 0);
    EXPECT_EQ(User_get_contract(), 0);
}

} // namespace
