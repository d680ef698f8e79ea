// mutex-watchdog run from outside, its waits shortened through its test
// setting QALVO_WATCHDOG_TIMES.
#include "tables-rig.h"

#include "paths.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// No first wait, no pause, 1 s per lock, two passes: the first finds what
// the test left stuck, the second must find nothing.
const char TWO_QUICK_PASSES[] = "0,0,1,2";

class Mutex_watchdog_test : public Qalvo_test {
protected:
    void create_tables()
    {
        ASSERT_EQ(Qalvo_run({Qalvo_program("store-wipe")}).status, 0);
        ASSERT_EQ(Sensors_access(), 0);
        std::remove(root_path("/tmp/qalvo.log").c_str());
    }

    Qalvo_run_result watchdog(const std::string &times, std::map<std::string, std::string> env = {})
    {
        env["QALVO_WATCHDOG_TIMES"] = times;
        return Qalvo_run({Qalvo_program("mutex-watchdog")}, env);
    }

    std::vector<std::string> error_texts() const { return Tables_error_texts(read_root_file("/tmp/qalvo.err")); }
};

TEST_F(Mutex_watchdog_test, MissingTableEndsItWithStatus1)
{
    struct Case {
        const char *missing;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {nullptr, // store-wipe never ran
         {"User_access(): unable to open shared memory file '/user.shm'.", "Action_access() failed."}},
        {"/user.shm", {"User_access(): unable to open shared memory file '/user.shm'.", "Action_access() failed."}},
        {"/action.shm",
         {"Actions_access(): unable to open shared memory file '/action.shm'.", "Action_access() failed."}},
        {"/input-param.shm",
         {"Input_parameters_access(): unable to open shared memory file '/input-param.shm'.",
          "Input_parameters_access failed."}},
        {"/sensor.shm",
         {"Sensors_access(): unable to open shared memory file '/sensor.shm'.", "Sensors_access failed."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.missing != nullptr ? c.missing : "no table");
        if (c.missing != nullptr) {
            ASSERT_EQ(Qalvo_run({Qalvo_program("store-wipe")}).status, 0);
            shm_unlink(Paths_shm(c.missing).c_str());
        }
        std::remove(root_path("/tmp/qalvo.err").c_str());
        Qalvo_run_result result = watchdog(TWO_QUICK_PASSES);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(error_texts(), c.errors);
    }
}

TEST_F(Mutex_watchdog_test, StuckLockIsReportedWithItsCodeAndEveryLockFreed)
{
    struct Case {
        std::vector<Record_lock> stuck;
        int code;
    };
    const Case cases[] = {
        {{{Record_lock::DEVICE, 24}}, 1},
        {{{Record_lock::SENSOR, 32}}, 2},
        {{{Record_lock::USER, 0}}, 3},
        {{{Record_lock::INPUT_PARAMETERS, 0}}, 4},
        // Only the first one found is reported; one release frees both.
        {{{Record_lock::DEVICE, 3}, {Record_lock::SENSOR, 5}}, 1},
        {{{Record_lock::SENSOR, 1}, {Record_lock::INPUT_PARAMETERS, 0}}, 2},
    };
    create_tables();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stuck.front().label());
        std::remove(root_path("/tmp/qalvo.err").c_str());
        Tables_lock_and_die(c.stuck);
        Qalvo_run_result result = watchdog(TWO_QUICK_PASSES);
        EXPECT_EQ(result.status, 0) << result.err;
        // One line from the first pass; the second pass finds nothing.
        EXPECT_EQ(error_texts(), std::vector<std::string>({"main: deadlock detected, code " +
                                                           std::to_string(c.code) + "."}));
        for (const Record_lock &lock : Tables_all_locks())
            ASSERT_FALSE(lock.stuck()) << lock.label();
    }
    EXPECT_EQ(read_root_file("/tmp/qalvo.log"), "");
}

TEST_F(Mutex_watchdog_test, PassesWithoutStuckLockLogNothing)
{
    create_tables();
    // A lock taken and given back by a live process is no deadlock.
    pthread_mutex_lock(Record_lock{Record_lock::SENSOR, 7}.mutex());
    pthread_mutex_unlock(Record_lock{Record_lock::SENSOR, 7}.mutex());
    Qalvo_run_result result = watchdog("0,0,1,3");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "");
    EXPECT_EQ(read_root_file("/tmp/qalvo.log"), "");
    EXPECT_EQ(result.out + result.err, "");
}

// Starts mutex-watchdog in the background with QALVO_WATCHDOG_TIMES set to
// `setting` (left out when null); its output goes where the test's goes.
pid_t start_watchdog(const char *setting)
{
    std::vector<std::string> env_texts;
    for (char **entry = environ; *entry != nullptr; ++entry)
        if (std::string(*entry).rfind("QALVO_WATCHDOG_TIMES=", 0) != 0)
            env_texts.push_back(*entry);
    if (setting != nullptr)
        env_texts.push_back(std::string("QALVO_WATCHDOG_TIMES=") + setting);
    std::vector<char *> envp;
    for (std::string &text : env_texts)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> command = Qalvo_command({Qalvo_program("mutex-watchdog")});
    std::vector<char *> argv;
    for (std::string &word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data());
    return pid;
}

TEST_F(Mutex_watchdog_test, ShippedWaitsHoldWithoutAValidTestSetting)
{
    create_tables();
    Tables_lock_and_die({{Record_lock::DEVICE, 1}});
    // Unset, empty, or anything but four whole numbers of at least 0: the
    // first probe comes 300 s after the start, although a probe would find
    // device 1 stuck at once. A setting that is there but not valid says so.
    const std::vector<const char *> settings = {nullptr,      "",           "0,0,1",        "0,0,1,2,5",
                                                "0,0,1,2,",   "a,0,1,1",    "-1,0,1,1",     "+0,0,1,1",
                                                " 0,0,1,1",   "0,,1,1",     "0,0,1,1x",     "0,0,99999999999,1"};
    std::vector<std::string> ignored;
    std::vector<pid_t> watchdogs;
    for (const char *setting : settings) {
        watchdogs.push_back(start_watchdog(setting));
        if (setting != nullptr && setting[0] != '\0')
            ignored.push_back(std::string("watchdog_times(): QALVO_WATCHDOG_TIMES \"") + setting +
                              "\" is not four whole numbers of at least 0; ignored.");
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (error_texts().size() < ignored.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Once each has read its setting, a wrongly taken one would probe at once.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (size_t i = 0; i < watchdogs.size(); ++i) {
        SCOPED_TRACE(settings[i] != nullptr ? settings[i] : "unset");
        ASSERT_GT(watchdogs[i], 0);
        int status = 0;
        EXPECT_EQ(waitpid(watchdogs[i], &status, WNOHANG), 0) << "ended by itself";
        kill(watchdogs[i], SIGKILL);
        waitpid(watchdogs[i], &status, 0);
    }
    std::vector<std::string> texts = error_texts();
    std::sort(texts.begin(), texts.end());
    std::sort(ignored.begin(), ignored.end());
    EXPECT_EQ(texts, ignored);
    EXPECT_TRUE((Record_lock{Record_lock::DEVICE, 1}.stuck()));
}

// A FIFO at the error log neither holds the watchdog up nor takes its lines.
TEST_F(Mutex_watchdog_test, FifoAtTheErrorLogIsRefusedAtOnce)
{
    ASSERT_EQ(mkfifo(root_path("/tmp/qalvo.err").c_str(), 0600), 0);
    Qalvo_run_result result = watchdog(TWO_QUICK_PASSES);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.rfind("Logger_set_error_output: unable to open " + root_path("/tmp/qalvo.err"), 0), 0u)
        << result.err;
    EXPECT_NE(result.err.find("Action_access() failed.\n"), std::string::npos) << result.err;
}

// A stand-in for the log service that, when an error line arrives, notes
// which record locks are taken at that moment, then accepts the line.
class Log_service_stand_in {
public:
    Log_service_stand_in()
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        listen(listener_, 4);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
        server_ = std::thread([this] { serve_one(); });
    }
    ~Log_service_stand_in()
    {
        stop();
        close(listener_);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/cgi-bin/log"; }

    // Labels of the locks taken while the line was being uploaded.
    std::vector<std::string> taken_during_upload()
    {
        stop();
        return taken_;
    }

private:
    void stop()
    {
        shutdown(listener_, SHUT_RDWR); // ends a wait for a line that never came
        if (server_.joinable())
            server_.join();
    }

    void serve_one()
    {
        int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = read(connection, buffer, sizeof buffer);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<size_t>(n));
        }
        for (const Record_lock &lock : Tables_all_locks())
            if (lock.stuck())
                taken_.push_back(lock.label());
        const char answer[] = "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\ntrue";
        (void)!write(connection, answer, sizeof answer - 1);
        close(connection);
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread server_;
    std::vector<std::string> taken_;
};

TEST_F(Mutex_watchdog_test, DeadlockLineIsWrittenWhileTheWatchdogHoldsNoLock)
{
    create_tables();
    Tables_lock_and_die({{Record_lock::SENSOR, 32}});
    Log_service_stand_in log_service;
    Qalvo_run_result result = watchdog("0,0,1,1", {{"QALVO_LOG_URL", log_service.url()}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(error_texts(), std::vector<std::string>({"main: deadlock detected, code 2."}));
    // Only the dead holder's lock, which the release comes after the line to free.
    EXPECT_EQ(log_service.taken_during_upload(), std::vector<std::string>({"sensor 32"}));
    EXPECT_FALSE((Record_lock{Record_lock::SENSOR, 32}.stuck()));
}

} // namespace
