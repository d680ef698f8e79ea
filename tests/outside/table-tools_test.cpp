// store-wipe and store-release run from outside, as an installation runs them.
#include "tables-rig.h"

#include "paths.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const char *const TABLE_NAMES[] = {"/action.shm", "/input-param.shm", "/sensor.shm", "/user.shm"};

// Fixture that runs the table tools as separate programs. The files and tables it reads are the
// ones the Qalvo_test base sets up, under root_path and shm_prefix.
class Table_tools_test : public Qalvo_test {
protected:
    // Runs one built program by name with no arguments. The env entries are passed to the child,
    // as with the QALVO_SHM_PREFIX override that makes creation fail.
    Qalvo_run_result run(const std::string &program, const std::map<std::string, std::string> &env = {})
    {
        return Qalvo_run({Qalvo_program(program)}, env);
    }

    // Sensors_access attaches the three other tables too.
    void attach_all() { ASSERT_EQ(Sensors_access(), 0); }

    // Strips each error line's program tag and date through Tables_error_texts, so that cases
    // compare only the message texts, in the order they were written.
    std::vector<std::string> error_texts() const { return Tables_error_texts(read_root_file("/tmp/qalvo.err")); }
};

// Opens read-only and without O_CREAT, so the probe never creates the object it looks for; any
// failure to open counts as absent. The descriptor is closed at once because only existence
// matters.
bool table_exists(const std::string &shm_name)
{
    int fd = shm_open(shm_name.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// First run with no tables present: the test expects a clean exit, nothing on standard error or in
// the error log, and exactly two log lines. It then checks every record at its initial value.
TEST_F(Table_tools_test, StoreWipeCreatesEveryTableWithItsInitialContents)
{
    const std::string program = Qalvo_program("store-wipe");
    Qalvo_run_result result = run("store-wipe");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "");
    auto log = root_file_lines("/tmp/qalvo.log");
    ASSERT_EQ(log.size(), 2u);
    // Drops the first 28 characters of each log line, the same width as the tag and date that
    // Tables_error_texts removes from error lines, leaving only the program's message.
    EXPECT_EQ(log[0].substr(28), program + ": starting");
    EXPECT_EQ(log[1].substr(28), program + ": Ok");

    // Attaches this process after the run, since the tables did not exist before it.
    attach_all();
    for (const action_t &device : _Actions->action) {
        EXPECT_EQ(device.presence, 0);
        EXPECT_EQ(device.type, 0);
        EXPECT_EQ(device.mode, 0);
        EXPECT_EQ(device.status, 0);
        EXPECT_EQ(device.nb_intervals, 0);
    }
    for (const sensor_t &sensor : _Sensors->sensor) {
        EXPECT_EQ(sensor.status, 0);
        EXPECT_EQ(sensor.type, 0);
        // Every history slot starts with timestamp -1, not 0. ASSERT stops at the first wrong slot
        // instead of reporting each of the many slots.
        for (const auto &slot : sensor.history_seconds)
            ASSERT_EQ(slot.timestamp, -1);
        for (const auto &slot : sensor.history_10_mins)
            ASSERT_EQ(slot.timestamp, -1);
    }
    // User defaults after creation: volume 10.0, contract 1 and an upload period of 600.
    EXPECT_EQ(User_get_volume(), 10.0f);
    EXPECT_EQ(User_get_contract(), 1);
    EXPECT_EQ(User_get_upload_period(), 600);
    EXPECT_EQ(_Input_parameters->today, 0);
    // No lock may be left taken by the creation itself.
    for (const Record_lock &lock : Tables_all_locks())
        EXPECT_FALSE(lock.stuck()) << lock.label();
}

// Second run over existing tables: every record is reset except the notification settings and the
// reserved bytes.
TEST_F(Table_tools_test, StoreWipeAgainResetsAllButTheNotificationSettings)
{
    ASSERT_EQ(run("store-wipe").status, 0);
    attach_all();
    // Index 2 is device 3, because records are numbered from 1, as in Record_lock::mutex.
    _Actions->action[2].presence = 1;
    _Actions->action[2].type = 5;
    _Actions->action[2].mode = 2;
    _Sensors->sensor[3].status = 1;
    _Sensors->sensor[3].type = 1;
    // A slot is {value, timestamp}; the reset must put its timestamp back to -1.
    _Sensors->sensor[3].history_seconds[0] = {21.5f, 1797103641};
    _Input_parameters->average_value[0] = 7.5;
    _Input_parameters->today = 20800;
    // Non-default values, so that the test can tell whether they survive the second run.
    User_set_user_notification(1);
    User_set_professional_notification(2);
    User_set_volume(55.0f);
    User_set_lang(3);
    _User->reserved[5] = 42;
    // Even locks held by a dead process come back fresh.
    Tables_lock_and_die({{Record_lock::DEVICE, 3}, {Record_lock::SENSOR, 4}, {Record_lock::USER, 0},
                         {Record_lock::INPUT_PARAMETERS, 0}});

    // store-wipe runs while this process keeps the tables mapped and four locks are held by a dead
    // process.
    Qalvo_run_result result = run("store-wipe");
    EXPECT_EQ(result.status, 0) << result.err;

    // This process still maps the same objects and sees their new contents.
    EXPECT_EQ(_Actions->action[2].presence, 0);
    EXPECT_EQ(_Actions->action[2].type, 0);
    EXPECT_EQ(_Actions->action[2].mode, 0);
    EXPECT_EQ(_Sensors->sensor[3].status, 0);
    EXPECT_EQ(_Sensors->sensor[3].type, 0);
    EXPECT_EQ(_Sensors->sensor[3].history_seconds[0].timestamp, -1);
    EXPECT_EQ(_Input_parameters->average_value[0], 0.0);
    EXPECT_EQ(_Input_parameters->today, 0);
    for (const Record_lock &lock : Tables_all_locks())
        EXPECT_FALSE(lock.stuck()) << lock.label();
    // These three keep the values set above, while volume and lang return to their defaults of
    // 10.0 and 1.
    EXPECT_EQ(User_get_user_notification(), 1);
    EXPECT_EQ(User_get_professional_notification(), 2);
    EXPECT_EQ(_User->reserved[5], 42);
    EXPECT_EQ(User_get_volume(), 10.0f);
    EXPECT_EQ(User_get_lang(), 1);
}

// The test expects every table to be created 0666 under both 022 and 077. Under 077 a mode left to
// the umask would lose all group and other bits.
TEST_F(Table_tools_test, CreatedTablesAreOpenToEveryUserWhateverTheMask)
{
    for (mode_t mask : {022, 077}) {
        SCOPED_TRACE(mask);
        // Unlinks first, so that store-wipe must create each table anew rather than reset an
        // existing one whose mode is already set.
        for (const char *name : TABLE_NAMES)
            shm_unlink(Paths_shm(name).c_str());
        // The umask is inherited by the child, so it is set only around the run and restored
        // before the checks.
        mode_t previous = umask(mask);
        Qalvo_run_result result = run("store-wipe");
        umask(previous);
        ASSERT_EQ(result.status, 0) << result.err;
        for (const char *name : TABLE_NAMES) {
            int fd = shm_open(Paths_shm(name).c_str(), O_RDONLY, 0);
            ASSERT_GE(fd, 0) << name;
            struct stat st {};
            ASSERT_EQ(fstat(fd, &st), 0);
            close(fd);
            // 07777 keeps the setuid, setgid and sticky bits too, so any extra bit also fails the
            // comparison.
            EXPECT_EQ(st.st_mode & 07777, 0666u) << name;
        }
    }
}

TEST_F(Table_tools_test, StoreWipeStopsAtTheFirstTableItCannotCreate)
{
    const std::string program = Qalvo_program("store-wipe");
    // A name with a slash cannot be opened at all; a prefix that leaves room
    // for "action.shm" but not for "input-param.shm" (names end at 255
    // characters) lets the first table through.
    const std::string long_prefix = shm_prefix + std::string(242 - shm_prefix.size(), 'p');
    // One creation failure: the prefix given to the child, the error texts it must write in order,
    // and whether the action table is left behind.
    struct Case {
        std::string prefix;
        std::vector<std::string> errors;
        bool actions_created;
    };
    // An empty string stands for a blank error line, which Tables_error_texts keeps whole. In the
    // second case the action table's name takes 242 + 10 = 252 characters, within 255, while
    // input-param.shm takes 242 + 15 = 257, beyond it. Actions therefore succeed and input
    // parameters fail.
    const Case cases[] = {
        {shm_prefix + "bad/",
         {"Actions_create(): unable to open shared memory file '/action.shm'.", "",
          program + ": Unable to create actions database."},
         false},
        {long_prefix,
         {"Input_parameters_create(): unable to open shared memory file /input-param.shm.",
          program + ": Unable to create input parameters database."},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefix);
        // Both logs are removed so that only this case's lines are compared.
        std::remove(root_path("/tmp/qalvo.err").c_str());
        std::remove(root_path("/tmp/qalvo.log").c_str());
        Qalvo_run_result result = run("store-wipe", {{"QALVO_SHM_PREFIX", c.prefix}});
        // Exit status 1, with only the starting line logged and no Ok.
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(error_texts(), c.errors);
        auto log = root_file_lines("/tmp/qalvo.log");
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].substr(28), program + ": starting");
        // The name the action table gets under this case's prefix, as store-wipe receives it
        // through QALVO_SHM_PREFIX.
        const std::string actions_name = "/" + c.prefix + "action.shm";
        EXPECT_EQ(table_exists(actions_name), c.actions_created);
        // The sensor and user tables come after the failure point in both cases, so neither may
        // exist.
        for (const char *later : {"sensor.shm", "user.shm"})
            EXPECT_FALSE(table_exists("/" + c.prefix + later)) << later;
        // Removes the action table so that it does not carry into the next case. Where it was
        // never created, the unlink simply fails.
        shm_unlink(actions_name.c_str());
    }
}

// No store-wipe has run, so no table exists and every attach fails.
TEST_F(Table_tools_test, StoreReleaseWithoutTablesLogsEachAttachAndExits0)
{
    Qalvo_run_result result = run("store-release");
    // Release still exits 0 when it can attach nothing.
    EXPECT_EQ(result.status, 0);
    // The actions attach fails on the user table, which it attaches first.
    const std::vector<std::string> expected = {
        "User_access(): unable to open shared memory file '/user.shm'.",
        "Input_parameters_access(): unable to open shared memory file '/input-param.shm'.",
        "User_access(): unable to open shared memory file '/user.shm'.",
        "Sensors_access(): unable to open shared memory file '/sensor.shm'.",
    };
    // The user line appears twice, once from the actions attach and once from the user attach, and
    // the order of all four lines is fixed.
    EXPECT_EQ(error_texts(), expected);
    // Release must never create a table it could not attach.
    for (const char *name : TABLE_NAMES)
        EXPECT_FALSE(table_exists(Paths_shm(name))) << name;
}

TEST_F(Table_tools_test, StoreReleaseFreesLocksOfADeadHolder)
{
    ASSERT_EQ(run("store-wipe").status, 0);
    attach_all();
    // Devices 1 and 24, sensors 1 and 32, plus the two single-record locks.
    const std::vector<Record_lock> held = {{Record_lock::DEVICE, 1},  {Record_lock::DEVICE, 24},
                                           {Record_lock::SENSOR, 1},  {Record_lock::SENSOR, 32},
                                           {Record_lock::USER, 0},    {Record_lock::INPUT_PARAMETERS, 0}};
    // After this call each listed lock is held by a process that has been killed.
    Tables_lock_and_die(held);
    Qalvo_run_result result = run("store-release");
    EXPECT_EQ(result.status, 0);
    // Every attach succeeds here, so the error log stays empty.
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "");
    for (const Record_lock &lock : Tables_all_locks())
        EXPECT_FALSE(lock.stuck()) << lock.label();
}

// With the input parameters table gone, the sensors attach fails, so only the sensor lock is left
// taken.
TEST_F(Table_tools_test, StoreReleaseFreesSensorLocksOnlyWithEveryTable)
{
    ASSERT_EQ(run("store-wipe").status, 0);
    attach_all();
    Tables_lock_and_die({{Record_lock::DEVICE, 2}, {Record_lock::SENSOR, 3}, {Record_lock::USER, 0}});
    // Unlinked after the locks are taken. This process keeps its mappings, so the stuck() probes
    // below still work.
    shm_unlink(Paths_shm("/input-param.shm").c_str());

    Qalvo_run_result result = run("store-release");
    EXPECT_EQ(result.status, 0);
    // Once on its own, once inside the sensors attach.
    const std::string missing = "Input_parameters_access(): unable to open shared memory file '/input-param.shm'.";
    // Two identical lines: one from the input parameters attach on its own, one from inside the
    // sensors attach.
    EXPECT_EQ(error_texts(), std::vector<std::string>({missing, missing}));
    EXPECT_FALSE((Record_lock{Record_lock::DEVICE, 2}.stuck()));
    EXPECT_FALSE((Record_lock{Record_lock::USER, 0}.stuck()));
    // The sensor lock stays stuck because release could not attach the sensors table.
    EXPECT_TRUE((Record_lock{Record_lock::SENSOR, 3}.stuck()));
}

TEST_F(Table_tools_test, AnyArgumentIsRefusedAndNothingTouched)
{
    ASSERT_EQ(run("store-wipe").status, 0);
    attach_all();
    // A marker that a wipe would clear, used to prove the tools touched nothing.
    _Actions->action[2].presence = 1;
    Tables_lock_and_die({{Record_lock::DEVICE, 2}});
    // Logs removed, so that any line a tool writes would recreate a file the end of the test
    // checks for.
    for (const char *log : {"/tmp/qalvo.log", "/tmp/qalvo.err"})
        std::remove(root_path(log).c_str());
    struct Case {
        const char *program;
        const char *what;
    };
    // The second line each tool must print in its usage text.
    const Case cases[] = {
        {"store-wipe", "Creates the four shared tables, or resets them to their initial contents."},
        {"store-release", "Frees every record lock of the shared tables by force."},
        {"mutex-watchdog", "Probes every record lock of the shared tables and, when one is stuck, frees them all."},
    };
    for (const Case &c : cases) {
        // An empty string still counts as one argument and must be refused like the others.
        for (const char *argument : {"--help", "-h", "now", ""}) {
            SCOPED_TRACE(std::string(c.program) + " '" + argument + "'");
            // Were the argument ignored, the watchdog would release the lock at once.
            Qalvo_run_result result =
                Qalvo_run({Qalvo_program(c.program), argument}, {{"QALVO_WATCHDOG_TIMES", "0,0,1,1"}});
            // Usage errors exit 2, write everything to standard error and nothing to standard
            // output.
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.err, "usage: " + Qalvo_program(c.program) + "\n" + c.what + "\n");
            EXPECT_EQ(result.out, "");
        }
    }
    // Neither the marker nor the dead holder's lock has changed after all twelve refused runs.
    EXPECT_EQ(_Actions->action[2].presence, 1);
    EXPECT_TRUE((Record_lock{Record_lock::DEVICE, 2}.stuck()));
    // Neither log file was created, so no tool opened its logs before refusing the argument.
    for (const char *log : {"/tmp/qalvo.log", "/tmp/qalvo.err"})
        EXPECT_FALSE(std::filesystem::exists(root_path(log))) << log;
}

// A FIFO at a log path is refused like a file that cannot be opened, at once:
// the lines of that stream go to standard error instead.
TEST_F(Table_tools_test, FifoAtALogPathNeitherHoldsUpNorTakesLines)
{
    // Each loop turns one log path into a FIFO that nothing reads, so a tool that waited on
    // opening it would hang the test.
    const std::string program = Qalvo_program("store-wipe");
    for (const char *fifo : {"/tmp/qalvo.log", "/tmp/qalvo.err"}) {
        SCOPED_TRACE(fifo);
        std::remove(root_path("/tmp/qalvo.log").c_str());
        std::remove(root_path("/tmp/qalvo.err").c_str());
        // mkfifo fails on an existing path, which is why both logs are removed just above and the
        // FIFO at the end of each loop.
        ASSERT_EQ(mkfifo(root_path(fifo).c_str(), 0600), 0);
        Qalvo_run_result result = run("store-wipe");
        // The run still succeeds; only the stream whose path is a FIFO changes destination.
        EXPECT_EQ(result.status, 0) << result.err;
        if (std::string(fifo) == "/tmp/qalvo.log") {
            // The debug output is set up first, while errors still go to standard error.
            EXPECT_NE(result.err.find("Logger_set_debug_output: unable to open " + root_path(fifo) + "\n"),
                      std::string::npos)
                << result.err;
            EXPECT_NE(result.err.find(program + ": Ok\n"), std::string::npos) << result.err;
        } else {
            // With the error log refused, standard error holds exactly this text and nothing else.
            EXPECT_EQ(result.err, "Logger_set_error_output: unable to open " + root_path(fifo));
            // The debug log is a plain file here and still receives its two lines.
            EXPECT_EQ(root_file_lines("/tmp/qalvo.log").size(), 2u);
        }
        // Removes the FIFO so that the next loop can create the other one.
        std::remove(root_path(fifo).c_str());
    }
}

} // namespace
