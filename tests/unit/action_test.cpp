/*
 * Checks the shared table of device records that Actions_create makes and Actions_access maps into
 * _Actions, from the attach rules down to each accessor's read, write and log lines.
 * Actions_attach_test starts with no table and sends the error and debug logs to files under the
 * test root, where errors() and debug() search them. The Actions_table_test tests work on an
 * attached table. They change records directly through device(num), which is action[num - 1], and
 * compare whole-table snapshots from table_bytes() to prove that a call touched nothing else.
 * Record locks are process-shared mutexes, so several tests use a second process to hold or
 * contend for them.
 */
#include "action-fixture.h"
#include "name-cases.h"

#include "paths.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <climits>
#include <cstddef>
#include <cstring>

namespace {

// ---- attach and create ----------------------------------------------------

class Actions_attach_test : public Qalvo_test {
protected:
    void SetUp() override
    {
        Qalvo_test::SetUp();
        log_to_root();
    }
    // Each call reads the whole file again, so a search after later calls also sees every line
    // logged before them.
    std::string errors() const { return read_root_file("/tmp/qalvo.err"); }
    std::string debug() const { return read_root_file("/tmp/qalvo.log"); }
};

// No user table exists here, so Actions_access must fail on '/user.shm' and give up before it
// tries '/action.shm', leaving _Actions null.
TEST_F(Actions_attach_test, MissingUserTableFailsBeforeTheActionsTable)
{
    EXPECT_EQ(Actions_access(), -1);
    EXPECT_EQ(_Actions, nullptr);
    EXPECT_NE(errors().find("User_access(): unable to open shared memory file '/user.shm'."), std::string::npos);
    EXPECT_EQ(errors().find("/action.shm"), std::string::npos);
}

// The message must use the system name '/action.shm', never the test-rooted name Paths_shm maps it
// to, which starts with shm_prefix.
TEST_F(Actions_attach_test, MissingActionsTableNamesItsSystemName)
{
    ASSERT_EQ(User_create(), 0);
    EXPECT_EQ(Actions_access(), -1);
    EXPECT_EQ(_Actions, nullptr);
    EXPECT_NE(errors().find("Actions_access(): unable to open shared memory file '/action.shm'.\n"),
              std::string::npos);
    EXPECT_EQ(errors().find(shm_prefix), std::string::npos) << "the re-rooted name never shows";
}

// The object exists but is only 100 bytes, far less than shm_action_s, since each record alone has
// more than 120 reserved bytes; this must count as a map failure and not as an open failure.
TEST_F(Actions_attach_test, ShortObjectIsAMapFailure)
{
    ASSERT_EQ(User_create(), 0);
    // Paths_shm gives the rooted name, so the object is made where Actions_access will look.
    int fd = shm_open(Paths_shm("/action.shm").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 100), 0);
    close(fd);
    EXPECT_EQ(Actions_access(), -1);
    EXPECT_EQ(_Actions, nullptr);
    EXPECT_NE(errors().find("Actions_access(): unable to map the shared memory file '/action.shm'."),
              std::string::npos);
}

// The creator leaves _Actions null. A second Actions_access keeps the same mapping and only logs,
// and Actions_create while attached resets nothing. None of these calls writes to the error log.
TEST_F(Actions_attach_test, AttachOnceThenReportAlreadyAttached)
{
    ASSERT_EQ(User_create(), 0);
    ASSERT_EQ(Actions_create(), 0);
    EXPECT_EQ(_Actions, nullptr) << "the creator does not stay attached";
    ASSERT_EQ(Actions_access(), 0);
    shm_action_s *first = _Actions;
    ASSERT_NE(first, nullptr);
    EXPECT_NE(debug().find("Actions_access(): Ok."), std::string::npos);
    EXPECT_EQ(Actions_access(), 0);
    EXPECT_EQ(_Actions, first);
    EXPECT_NE(debug().find("Actions_access(): _Actions is already initialized."), std::string::npos);
    // Creating while attached creates nothing.
    _Actions->action[0].presence = 1;
    EXPECT_EQ(Actions_create(), 0);
    EXPECT_EQ(_Actions->action[0].presence, 1);
    EXPECT_NE(debug().find("Actions_create(): _Actions is already initialized.\n"), std::string::npos);
    EXPECT_EQ(errors(), "");
}

// The created object must be exactly sizeof(shm_action_s) long and read-write for all (0666), even
// though umask 022 is in force while it is made.
TEST_F(Actions_attach_test, CreateResetsEveryRecordAndIsOpenToAll)
{
    ASSERT_EQ(User_create(), 0);
    // The old mask is put back at once so later tests create files under their usual mask.
    mode_t old_mask = umask(022);
    int created = Actions_create();
    umask(old_mask);
    ASSERT_EQ(created, 0);
    struct stat st {};
    int fd = shm_open(Paths_shm("/action.shm").c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    EXPECT_EQ(static_cast<size_t>(st.st_size), sizeof(shm_action_s));

    ASSERT_EQ(Actions_access(), 0);
    // Every record is dirtied, including a byte deep in its reserved area, to show that
    // re-creation clears whole records.
    for (action_t &act : _Actions->action) {
        act.presence = 1;
        act.type = 4;
        act.nb_intervals = 3;
        act.name[0] = 'x';
        act.reserved[120] = 9;
    }
    // Record 5, which is device 6, is locked and never unlocked. After re-creation the probe must
    // find every lock free, so Actions_create also resets the mutexes.
    pthread_mutex_lock(&_Actions->action[5].mutex); // a stuck lock
    // A re-creation by another process: this one keeps its mapping.
    shm_action_s *mine = _Actions;
    // With _Actions null, Actions_create does not take its already-initialized path. The saved
    // pointer is then used to look at the same memory that creation reset.
    _Actions = nullptr;
    ASSERT_EQ(Actions_create(), 0);
    _Actions = mine;
    // Device numbers start at 1 and map to record num - 1.
    for (int num = 1; num <= ACTIONS_NUMBER; ++num) {
        action_t &act = _Actions->action[num - 1];
        EXPECT_EQ(act.presence, 0);
        EXPECT_EQ(act.type, 0);
        EXPECT_EQ(act.nb_intervals, 0);
        EXPECT_EQ(act.name[0], '\0');
        EXPECT_EQ(act.reserved[120], 0);
        EXPECT_EQ(Actions_check_lock(num, 0), 0) << "device " << num;
    }
}

// ---- locks -----------------------------------------------------------------

TEST_F(Actions_table_test, ProbeSeesALockHeldByAnotherProcessAndForcedReleaseFreesIt)
{
    // Lock_holder(3) keeps device 3's lock in another process. The probe reports -1 while that
    // lock is taken, and device 4 stays free.
    Lock_holder holder(3);
    ASSERT_TRUE(holder.holding());
    EXPECT_EQ(Actions_check_lock(3, 0), -1);
    EXPECT_EQ(Actions_check_lock(4, 0), 0) << "locks are per record";
    // The holder's death does not free the lock; only Actions_unlock_all does.
    holder.kill_holder(); // dies holding the lock
    EXPECT_EQ(Actions_check_lock(3, 0), -1);
    Actions_unlock_all();
    EXPECT_EQ(Actions_check_lock(3, 0), 0);
}

TEST_F(Actions_table_test, AccessorWaitsForTheRecordLockOfAnotherProcess)
{
    // The other process changes the mode only just before it lets go: a
    // getter that honours the lock cannot read the old value.
    Lock_holder holder(3, [](action_t &act) { act.mode = 2; });
    ASSERT_TRUE(holder.holding());
    holder.release();
    EXPECT_EQ(Actions_get_mode(3), 2);
    EXPECT_EQ(holder.finish(), 0);
}

// Both processes share the mapping after fork. The sched_yield between the read and the write
// widens the window, so a mutex that failed to exclude across processes would lose increments and
// the total would fall short of 40000.
TEST_F(Actions_table_test, RecordLockExcludesAcrossProcesses)
{
    // Two processes each add 1 a great many times under device 9's lock; no
    // increment may be lost.
    constexpr int ROUNDS = 20000;
    action_t &act = device(9);
    auto bump = [&] {
        for (int i = 0; i < ROUNDS; ++i) {
            pthread_mutex_lock(&act.mutex);
            int seen = act.runtime;
            sched_yield();
            act.runtime = seen + 1;
            pthread_mutex_unlock(&act.mutex);
        }
    };
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bump();
        // _exit ends the child without running the test framework's exit handlers a second time in
        // the copied process.
        _exit(0);
    }
    bump();
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(act.runtime, 2 * ROUNDS);
}

TEST_F(Actions_table_test, ProbeOfANumberOutsideTheTableFails)
{
    // 0 and 25 lie just outside the table, and INT_MIN and INT_MAX show that extreme numbers are
    // refused as well.
    for (int num : {0, 25, -1, INT_MIN, INT_MAX})
        EXPECT_EQ(Actions_check_lock(num, 0), -1) << num;
}

// ---- per-field accessors ----------------------------------------------------

struct Int_field {
    const char *name;
    int (*get)(int);
    void (*set)(int, int);
    size_t offset;
};

const Int_field INT_FIELDS[] = {
    {"presence", Actions_get_presence, Actions_set_presence, offsetof(action_t, presence)},
    {"modes_list", Actions_get_modes_list, Actions_set_modes_list, offsetof(action_t, modes_list)},
    {"mode", Actions_get_mode, Actions_set_mode, offsetof(action_t, mode)},
    {"codesequence", Actions_get_codesequence, Actions_set_codesequence, offsetof(action_t, codesequence)},
    {"security", Actions_get_security, Actions_set_security, offsetof(action_t, security)},
    {"sequence", Actions_get_sequence, Actions_set_sequence, offsetof(action_t, sequence)},
    {"haslevel", Actions_get_haslevel, Actions_set_haslevel, offsetof(action_t, haslevel)},
    {"hasetalon", Actions_get_hasetalon, Actions_set_hasetalon, offsetof(action_t, hasetalon)},
    {"speed", Actions_get_speed, Actions_set_speed, offsetof(action_t, speed)},
    {"sensor", Actions_get_sensor, Actions_set_sensor, offsetof(action_t, sensor)},
    {"hassensor", Actions_get_hassensor, Actions_set_hassensor, offsetof(action_t, hassensor)},
    {"relay_type", Actions_get_relay_type, Actions_set_relay_type, offsetof(action_t, relay_type)},
    {"today_runtime", Actions_get_today_runtime, Actions_set_today_runtime, offsetof(action_t, today_runtime)},
};

struct Float_field {
    const char *name;
    float (*get)(int);
    void (*set)(int, float);
    size_t offset;
};

// Same layout for the float accessors.
const Float_field FLOAT_FIELDS[] = {
    {"power", Actions_get_power, Actions_set_power, offsetof(action_t, power)},
    {"setpoint", Actions_get_setpoint, Actions_set_setpoint, offsetof(action_t, setpoint)},
    {"level", Actions_get_level, Actions_set_level, offsetof(action_t, level)},
    {"etalon", Actions_get_etalon, Actions_set_etalon, offsetof(action_t, etalon)},
};

// Reads a T at a byte offset through memcpy, which avoids the alignment and aliasing trouble of
// casting the pointer.
template <typename T>
T field_at(const action_t &act, size_t offset)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const char *>(&act) + offset, sizeof value);
    return value;
}

// For each field, device 7 gets an unusual value, which the raw bytes and the getter must both
// show. The old bytes of that one field are then copied back into the after snapshot; if the
// snapshots still differ, the setter wrote somewhere else.
TEST_F(Actions_table_test, EachAccessorReadsAndWritesItsOwnFieldOnly)
{
    for (const Int_field &f : INT_FIELDS) {
        SCOPED_TRACE(f.name);
        auto before = table_bytes();
        // -123457 is no meaningful value for any field, so an exact read-back shows the setter
        // stores without checking.
        f.set(7, -123457); // stored unchecked
        EXPECT_EQ(field_at<int>(device(7), f.offset), -123457);
        EXPECT_EQ(f.get(7), -123457);
        // Nothing else in the table moved.
        auto after = table_bytes();
        // Device 7 is record 6, so its field starts 6 * sizeof(action_t) + offset bytes into the
        // table.
        size_t at = 6 * sizeof(action_t) + f.offset;
        std::memcpy(after.data() + at, before.data() + at, sizeof(int));
        EXPECT_TRUE(after == before);
        // The field is set back to 0 so later rows and tests find it unchanged.
        f.set(7, 0);
    }
    for (const Float_field &f : FLOAT_FIELDS) {
        SCOPED_TRACE(f.name);
        auto before = table_bytes();
        f.set(7, -2.75f);
        EXPECT_EQ(field_at<float>(device(7), f.offset), -2.75f);
        EXPECT_EQ(f.get(7), -2.75f);
        auto after = table_bytes();
        size_t at = 6 * sizeof(action_t) + f.offset;
        std::memcpy(after.data() + at, before.data() + at, sizeof(float));
        EXPECT_TRUE(after == before);
        f.set(7, 0.0f);
    }
}

// fresh_debug_log empties the log, so exactly these calls' lines are compared. Floats are logged
// with six decimals, so 1.5 appears as 1.500000. Type and status have no setter here and are
// written straight into the record.
TEST_F(Actions_table_test, AccessorDebugLines)
{
    fresh_debug_log();
    Actions_set_mode(3, 2);
    Actions_get_mode(3);
    Actions_set_power(3, 1.5f);
    Actions_get_power(3);
    device(3).type = 16;
    Actions_get_type(3);
    device(3).status = 1;
    Actions_get_status(3);
    const char *expected[] = {
        "Actions_set_mode(3, 2): start.",       "Actions_set_mode(3, 2): end.",
        "Actions_get_mode(3): start.",          "Actions_get_mode(3): return 2.",
        "Actions_set_power(3, 1.500000): start.", "Actions_set_power(3, 1.500000): end.",
        "Actions_get_power(3): start.",         "Actions_get_power(3): return 1.500000.",
        "Actions_get_type(3): start.",          "Actions_get_type(): return 16.",
        "Actions_get_status(3): start.",        "Actions_get_status(3): return 1.",
    };
    auto lines = root_file_lines("/tmp/qalvo.log");
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(28), expected[i]); // after "[DEBUG] date time "
}

// Every record is made non-zero first, so a default can't come from the table. For a refused
// number, int getters return -1, float getters -1.0f, status and type 0 and the name "". Setters
// write nothing, and the table bytes must not change.
TEST_F(Actions_table_test, NumbersOutsideTheTableGiveDefaultsAndChangeNothing)
{
    for (action_t &act : _Actions->action) {
        act.status = 1;
        act.type = 2;
        act.presence = 1;
        std::strcpy(act.name, "pump");
    }
    auto before = table_bytes();
    for (int num : {0, 25, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(num);
        for (const Int_field &f : INT_FIELDS) {
            EXPECT_EQ(f.get(num), -1) << f.name;
            f.set(num, 5);
        }
        for (const Float_field &f : FLOAT_FIELDS) {
            EXPECT_EQ(f.get(num), -1.0f) << f.name;
            f.set(num, 5.0f);
        }
        EXPECT_EQ(Actions_get_status(num), 0);
        EXPECT_EQ(Actions_get_type(num), 0);
        EXPECT_STREQ(Actions_get_name(num), "");
        Actions_set_name(num, "other");
    }
    EXPECT_TRUE(table_bytes() == before);
    // Only the start line: no end line for a refused number.
    EXPECT_FALSE(log_has("/tmp/qalvo.log", "Actions_get_mode(25): return"));
    EXPECT_FALSE(log_has("/tmp/qalvo.log", "Actions_set_mode(25, 5): end."));
    // A refused number is not logged as an error.
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "");
}

// ---- name -------------------------------------------------------------------

TEST_F(Actions_table_test, NameIsCutAndZeroFilled)
{
    for (const Name_case &c : name_cases()) {
        SCOPED_TRACE(c.what);
        // Filling the name with 'Z' makes any byte the setter fails to zero after the stored name
        // visible.
        std::memset(device(2).name, 'Z', ACTION_NAME_SIZE); // leftovers of a longer name
        Actions_set_name(2, c.given.c_str());
        EXPECT_EQ(std::string(Actions_get_name(2)), c.stored);
        // The getter returns a pointer into the record itself, not a copy.
        EXPECT_EQ(Actions_get_name(2), device(2).name) << "a pointer into the record";
        for (size_t i = c.stored.size(); i < ACTION_NAME_SIZE; ++i)
            EXPECT_EQ(device(2).name[i], '\0') << "byte " << i;
    }
    Actions_set_name(2, "");
    // A null name must be taken without harm, and the name then reads empty.
    Actions_set_name(2, nullptr);
    EXPECT_STREQ(Actions_get_name(2), "");
}

// Every name byte is 'A' with no terminator, and the reserved bytes are 'B'. The logged name must
// be 32 'A's with no 'B' after them, so the read stops inside the record's name.
TEST_F(Actions_table_test, UnterminatedNameIsReadBounded)
{
    // A record whose name lost its terminator, followed by non-zero bytes.
    std::memset(device(4).name, 'A', ACTION_NAME_SIZE);
    std::memset(device(4).reserved, 'B', sizeof device(4).reserved);
    Actions_get_name(4);
    EXPECT_TRUE(log_has("/tmp/qalvo.log", "Actions_get_name(4): return " + std::string(32, 'A') + ".\n"));
    EXPECT_FALSE(log_has("/tmp/qalvo.log", "AB"));
}

// ---- lookup, counts, ratio -------------------------------------------------

TEST_F(Actions_table_test, FindTypeListsLowestPresentDevicesInOrder)
{
    // Type 2 is on devices 3, 5, 8, 12, 20 and 24, but device 3 is absent, so the full answer is
    // 5, 8, 12, 20, 24 in ascending order. A table_size of 3 cuts it to 5, 8, 12.
    for (int num : {3, 5, 8, 12, 20, 24})
        device(num).type = 2;
    for (int num : {5, 8, 12, 20, 24})
        device(num).presence = 1;
    device(3).presence = 0; // absent: never listed
    device(8).presence = 5; // any non-zero value is present
    device(1).presence = 1;
    device(1).type = 3;

    struct Case {
        int type;
        int table_size;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {2, 0, {}},
        {2, -4, {}},
        {2, 1, {5}},
        {2, 3, {5, 8, 12}},
        {2, 8, {5, 8, 12, 20, 24}},
        {3, 8, {1}},
        {7, 8, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.table_size);
        // Nine slots filled with -7 show whether the lookup writes past its count. A table_size of
        // zero or less, or a null table, gives 0.
        int table[9];
        std::fill(std::begin(table), std::end(table), -7);
        int found = Actions_find_type(c.type, table, c.table_size);
        ASSERT_EQ(found, static_cast<int>(c.expected.size()));
        for (int i = 0; i < found; ++i)
            EXPECT_EQ(table[i], c.expected[i]);
        for (int i = found; i < 9; ++i)
            EXPECT_EQ(table[i], -7) << "written past the result at " << i;
    }
    EXPECT_EQ(Actions_find_type(2, nullptr, 8), 0);
}

// Only present records count. Device 1 is the only present one with status 0, and devices 2 and 3
// are the present ones in mode 2. Device 4 is in mode 2 but absent.
TEST_F(Actions_table_test, CountsOnlyPresentDevices)
{
    EXPECT_EQ(Actions_get_total_number(), 0);
    device(1).presence = 1; // status 0, mode 0
    device(2).presence = 5;
    device(2).status = 1;
    device(2).mode = 2;
    device(3).presence = 1;
    device(3).status = 2;
    device(3).mode = 2;
    device(4).status = 0; // absent: not counted
    device(4).mode = 2;
    EXPECT_EQ(Actions_get_total_number(), 3);
    EXPECT_EQ(Actions_get_status_off_number(), 1);
    EXPECT_EQ(Actions_get_mode_auto_number(), 2);
}

// The cases fit 100 × present devices in mode 2 / present devices with modes list 1, truncated,
// and 0 when no device offers. For {2, 3, 0}: 100 × 3 / 2 = 150. For {1, 0, 2}: 100 × 2 / 3 = 66.
// For {0, 3, 0}: nothing offers, so 0.
TEST_F(Actions_table_test, OptimisationRatio)
{
    struct Case {
        int offered;  // present devices with modes list 1, mode 0
        int selected; // present devices in mode 2 with modes list 0
        int both;     // present devices offering and in mode 2
        int ratio;
    };
    const Case cases[] = {
        {0, 0, 0, 0}, {0, 3, 0, 0}, {1, 0, 0, 0}, {2, 3, 0, 150}, {1, 0, 2, 66}, {0, 0, 4, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.offered << "/" << c.selected << "/" << c.both);
        for (action_t &act : _Actions->action)
            act.presence = act.modes_list = act.mode = 0;
        int num = 1;
        for (int i = 0; i < c.offered; ++i, ++num)
            device(num).presence = 1, device(num).modes_list = 1;
        for (int i = 0; i < c.selected; ++i, ++num)
            device(num).presence = 1, device(num).mode = 2;
        for (int i = 0; i < c.both; ++i, ++num)
            device(num).presence = 1, device(num).modes_list = 1, device(num).mode = 2;
        // Absent devices never count.
        device(24).modes_list = 1;
        device(23).mode = 2;
        EXPECT_EQ(Actions_get_optimisation_ratio(), c.ratio);
    }
}

} // namespace
