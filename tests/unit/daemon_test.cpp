/*
 * Tests the daemon start-up, run and wait calls from daemon.h: option parsing with its usage,
 * version and error text on standard error, the logger and its start line, caller-supplied
 * options, the stop flag set by signals or by request, Daemon_run's start, poll and join of worker
 * threads, and the waits that a stop must cut short. The fixture's start() builds an argv and
 * captures standard error around Daemon_start. Worker threads record their start and end in a
 * mutex-guarded event list, which tests clear between cases. Waiter runs a blocking call on its
 * own thread so a test can see it blocked, stop it, and check its result. Each case clears the
 * stop flag first, so a stop from one case does not carry into the next.
 */
#include "daemon.h"

#include "logger.h"
#include "test-env.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class Daemon_test : public Qalvo_test {
protected:
    // Runs Daemon_start on `args` (after the program name "regd"); the
    // standard error text it wrote goes to `err`.
    int start(std::vector<std::string> args, std::string &err, const Daemon_config &config = {})
    {
        // The program name goes first, as in a real main, so the given arguments start at argv[1].
        args.insert(args.begin(), "regd");
        std::vector<char *> argv;
        // args is taken by value, so data() gives writable char pointers into this local copy,
        // which outlives the call, and the caller's vector is left untouched.
        for (auto &arg : args)
            argv.push_back(arg.data());
        // argv[argc] must be a null pointer, as it is for main.
        argv.push_back(nullptr);
        // Capture is limited to this call, so err holds exactly what Daemon_start wrote.
        testing::internal::CaptureStderr();
        int status = Daemon_start(static_cast<int>(args.size()), argv.data(), config);
        err = testing::internal::GetCapturedStderr();
        return status;
    }
};

const char USAGE[] = "usage: regd [option...]\n"
                     "options:\n"
                     " -d <level>   Set the debug level [0-100].\n"
                     " -h           This help screen.\n"
                     " -v           Display the firmware version number.\n";
const char VERSION_LINE[] = "regd: firmware version v.0.30.0.\n";
// Follows every option error, after the line naming the bad option.
const char USE_HELP[] = "    Use option  -h  for help.\n";

TEST_F(Daemon_test, CommandLineAnswers)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err; // exact, or the end of the text when `tail` is set
        bool tail = false;
    };
    // Options are handled in order and the first one with an answer ends the parse: "-h -x" still
    // gives the usage with 0, "-v -d abc" gives the version, but "-d abc -v" fails with 1 first;
    // plain words such as "word" do not stop the -d after them.
    const Case cases[] = {
        {{}, DAEMON_GO_ON, ""},
        {{"-d", "55"}, DAEMON_GO_ON, ""},
        {{"word", "-d", "40", "other"}, DAEMON_GO_ON, ""},
        {{"-h"}, 0, USAGE},
        {{"-h", "-x"}, 0, USAGE},
        {{"-v"}, 0, VERSION_LINE},
        {{"-v", "-d", "abc"}, 0, VERSION_LINE},
        {{"-d", "abc", "-v"}, 1, "regd: error while set debug level\n"},
        {{"-x"}, 1, std::string("regd: invalid option -- 'x'\n") + USE_HELP},
        {{"-d"}, 1, std::string("regd: option requires an argument -- 'd'\n") + USE_HELP},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::string err;
        EXPECT_EQ(start(c.args, err), c.status);
        EXPECT_EQ(err, c.err);
    }
}

TEST_F(Daemon_test, LoggerIsSetUpAndTheStartLineWrittenBeforeTheOptions)
{
    std::string err;
    // The start line is a level-30 debug line written before -d 20 takes effect, so it is logged
    // even though 30 is above 20; after that only level 20 and below pass, giving two log lines.
    ASSERT_EQ(start({"-d", "20"}, err, {.with_messages = true, .start_level = 30}), DAEMON_GO_ON);
    Logger_debug(20, "level 20 passes");
    Logger_debug(21, "level 21 does not");
    Logger_message("a switching line");
    Logger_error("an error");
    auto log = root_file_lines("/tmp/qalvo.log");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].starts_with("[DEBUG] ") && log[0].ends_with(" regd: start.")) << log[0];
    EXPECT_NE(log[1].find("level 20 passes"), std::string::npos);
    // With with_messages set, Logger_message goes to the .msg file, and errors reach the .err file
    // with the "regd:[ERROR] " prefix.
    EXPECT_NE(read_root_file("/tmp/qalvo.msg").find("regd:"), std::string::npos);
    EXPECT_NE(read_root_file("/tmp/qalvo.err").find("regd:[ERROR] "), std::string::npos);
}

TEST_F(Daemon_test, StartLineLevelAndItsAbsence)
{
    std::string err;
    ASSERT_EQ(start({"-d", "49"}, err, {.start_level = 50}), DAEMON_GO_ON);
    EXPECT_EQ(read_root_file("/tmp/qalvo.log"), ""); // written at level 30, before -d 49
    // The second start must begin from fresh logger state, not the level 49 set just before.
    Qalvo_reset_process_state();
    // A start_level of -1 writes no start line, so the single log line is "first".
    ASSERT_EQ(start({}, err, {.start_level = -1}), DAEMON_GO_ON);
    Logger_debug(0, "first");
    EXPECT_EQ(root_file_lines("/tmp/qalvo.log").size(), 1u);
    EXPECT_FALSE(root_file_lines("/tmp/qalvo.msg").size() > 0) << "no message file unless asked";
}

// Global so that the handler, a lambda without captures, can record into it; it accumulates across
// the starts of the test below.
std::vector<std::pair<int, std::string>> _Own_options;

TEST_F(Daemon_test, OwnOptionsAndTheirUsage)
{
    Daemon_config config;
    config.optstring = "a:d:hv";
    config.usage_lines = {" -a <name>    Actions remote service name.\n", " -d <level>   Set the debug level [0-100].\n"};
    // Only letters that the daemon does not handle itself reach here ('a', never 'd'); any return
    // other than DAEMON_GO_ON ends the parse with that status, so "stop" returns 1 and "never" is
    // not seen, leaving three entries.
    config.own_option = [](int letter, const char *value) {
        _Own_options.emplace_back(letter, value);
        return std::string(value) == "stop" ? 1 : DAEMON_GO_ON;
    };
    std::string err;
    EXPECT_EQ(start({"-a", "one", "-d", "10", "-a", "two"}, err, config), DAEMON_GO_ON);
    EXPECT_EQ(_Own_options, (std::vector<std::pair<int, std::string>>{{'a', "one"}, {'a', "two"}}));
    EXPECT_EQ(start({"-a", "stop", "-a", "never"}, err, config), 1);
    EXPECT_EQ(_Own_options.size(), 3u);
    // With usage_lines set, -h prints them in place of the default option lines.
    EXPECT_EQ(start({"-h"}, err, config), 0);
    EXPECT_EQ(err, "usage: regd [option...]\noptions:\n -a <name>    Actions remote service name.\n"
                   " -d <level>   Set the debug level [0-100].\n");
    // 's' is not in optstring, so it is an invalid option even though "x" follows.
    EXPECT_EQ(start({"-s", "x"}, err, config), 1);
    EXPECT_EQ(err, std::string("regd: invalid option -- 's'\n") + USE_HELP);
}

TEST_F(Daemon_test, EachStopSignalSetsTheStopFlagOnly)
{
    install_signal_handler();
    // The flag is cleared before each signal, so each one must set it by itself, and raise
    // returns, showing the process goes on.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        Daemon_clear_stop();
        ASSERT_EQ(raise(sig), 0);
        EXPECT_EQ(_Must_quit, 1) << sig;
    }
}

// Worker threads that note their start and end, and stop like daemon threads.
std::mutex _Events_mutex;
std::vector<std::string> _Events;

void note(const std::string &event)
{
    std::lock_guard<std::mutex> hold(_Events_mutex);
    _Events.push_back(event);
}

// Polls the stop flag every millisecond, so it ends only after a stop.
void *waiting_worker(void *argument)
{
    const char *name = static_cast<const char *>(argument);
    note(std::string("start ") + name);
    while (_Must_quit == 0)
        usleep(1000);
    note(std::string("end ") + name);
    return nullptr;
}

// Starts, then requests the stop, adding a single event.
void *stopping_worker(void *argument)
{
    note(std::string("start ") + static_cast<const char *>(argument));
    Daemon_request_stop();
    return nullptr;
}

// Writable arrays, since a thread argument is a void pointer.
char A[] = "a", B[] = "b", C[] = "c";

TEST_F(Daemon_test, RunPollsUntilStopAndJoinsEveryThreadInTheAskedOrder)
{
    log_to_root();
    Logger_set_debug_level("100");
    const Daemon_thread_t threads[] = {
        {waiting_worker, A, "%s(): unable to start a.", "%s: waiting for a"},
        {waiting_worker, B, "%s(): unable to start b.", "%s: waiting for b"},
        {stopping_worker, C, "%s(): unable to start c.", nullptr},
    };
    // Stopping_worker ends the poll, giving a and b a start and an end plus c's start: 5 events.
    // Joined in reverse (c, b, a) at level 51 with debug level 100, c has no message, so the log
    // holds the lines for b and then a, with "prog" in place of %s.
    EXPECT_EQ(Daemon_run(threads, 3, {.poll_s = 1, .join_reverse = true, .join_debug_level = 51,
                                      .join_debug_name = "prog"}),
              0);
    EXPECT_EQ(_Events.size(), 5u);
    auto log = root_file_lines("/tmp/qalvo.log");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("prog: waiting for b"), std::string::npos);
    EXPECT_NE(log[1].find("prog: waiting for a"), std::string::npos);
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "");
}

int _Fail_at;
int _Creates;

// The call whose count equals _Fail_at returns EAGAIN without creating a thread; with _Fail_at at
// -1 every call creates one.
int failing_create(pthread_t *thread, void *(*function)(void *), void *argument)
{
    if (_Creates++ == _Fail_at)
        return EAGAIN;
    return pthread_create(thread, nullptr, function, argument);
}

TEST_F(Daemon_test, AFailedStartStopsAndJoinsOnlyTheStartedThreads)
{
    log_to_root();
    const Daemon_thread_t threads[] = {
        {waiting_worker, A, "%s(): unable to start the a task."},
        {waiting_worker, B, "Unable to start b thread."},
        {waiting_worker, C, "%s(): unable to start the c task."},
    };
    struct Case {
        int fail_at;
        const char *line;
        size_t events; // each started thread starts and ends
    } cases[] = {
        {0, "main(): unable to start the a task.", 0},
        {1, "Unable to start b thread.", 2},
        {2, "main(): unable to start the c task.", 4},
    };
    // Failing at start k leaves k threads running, which the run must stop and join: 2k events.
    // The stop flag is set only when some thread was started, and "%s" in a message becomes
    // "main".
    for (const Case &c : cases) {
        Daemon_clear_stop();
        _Events.clear();
        _Creates = 0;
        _Fail_at = c.fail_at;
        // Removed so that the error file holds only this case's line.
        std::remove(root_path("/tmp/qalvo.err").c_str());
        log_to_root();
        EXPECT_EQ(Daemon_run(threads, 3, {.poll_s = 1, .create = failing_create}), 1);
        EXPECT_EQ(_Must_quit, c.fail_at == 0 ? 0 : 1);
        EXPECT_EQ(_Events.size(), c.events) << c.fail_at;
        auto err = root_file_lines("/tmp/qalvo.err");
        ASSERT_EQ(err.size(), 1u);
        EXPECT_NE(err[0].find(c.line), std::string::npos) << err[0];
    }
}

// ---- the waits and the stop request ---------------------------------------------

using namespace std::chrono_literals;

// A wait run in a thread of its own, so that the test can look at it while
// it waits. A wait that never ends is left behind when the object goes (the
// test fails, and its process ends with it).
class Waiter {
public:
    // shared_ is declared before thread_, so it exists when the lambda copies it; that copy keeps
    // the state alive for a detached thread after the Waiter is gone.
    explicit Waiter(std::function<int()> wait)
        : thread_([shared = shared_, wait] {
              // The kernel thread id finds the thread's /proc stat file, and the pthread handle
              // lets a test signal this thread alone.
              shared->tid = static_cast<pid_t>(syscall(SYS_gettid));
              shared->handle = pthread_self();
              // Set before the wait starts, so wait_until_blocked does not take a sleep before
              // this point for the wait.
              shared->running = true;
              auto start = std::chrono::steady_clock::now();
              shared->result = wait();
              shared->lasted = std::chrono::steady_clock::now() - start;
              shared->done = true;
          })
    {
    }
    ~Waiter()
    {
        if (shared_->done)
            thread_.join();
        else
            thread_.detach();
    }
    Waiter(const Waiter &) = delete;
    Waiter &operator=(const Waiter &) = delete;

    // Waits, at most 30 s, until the thread sleeps in the kernel (its wait
    // under way); goes on in any case, as a wait begun later must end too.
    void wait_until_blocked() const
    {
        Qalvo_wait_for([this] { return shared_->running && thread_state() == 'S'; }, 30);
    }
    // False if the wait has not ended within limit_s seconds.
    bool ends_within(double limit_s) const { return Qalvo_wait_for([this] { return shared_->done.load(); }, limit_s); }
    int result() const { return shared_->result; }
    std::chrono::steady_clock::duration lasted() const { return shared_->lasted; }
    pthread_t handle() const { return shared_->handle; }

private:
    // The stat text reads like "123 (name) S ...", so the state letter is two characters after the
    // last ')'; '?' stands for an unreadable or cut-short file.
    char thread_state() const
    {
        std::ifstream stat("/proc/self/task/" + std::to_string(shared_->tid.load()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t end = text.rfind(')'); // the state follows the name, which may hold anything
        return end == std::string::npos || end + 2 >= text.size() ? '?' : text[end + 2];
    }
    struct Shared {
        std::atomic<pid_t> tid{0};
        pthread_t handle{};
        std::atomic<bool> running{false};
        std::atomic<bool> done{false};
        std::atomic<int> result{0};
        std::chrono::steady_clock::duration lasted{};
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::thread thread_;
};

// Both ends of a pipe on which nothing is written.
struct Silent_pipe {
    Silent_pipe() { EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0); }
    ~Silent_pipe()
    {
        for (int fd : ends)
            if (fd >= 0)
                close(fd);
    }
    // -1 marks an end already closed elsewhere, so the destructor skips it, as the hung-up pipe
    // below needs.
    int ends[2] = {-1, -1};
};

constexpr double ENDS_AT_ONCE_S = 60; // generous: the wait it ends is ten minutes

TEST_F(Daemon_test, AStopRequestEndsEveryWaitUnderWayAtOnce)
{
    install_signal_handler();
    struct Case {
        const char *how;
        std::function<void()> stop;
    };
    const Case cases[] = {
        {"requested by another thread", [] { Daemon_request_stop(); }},
        // The handler runs on the test thread: no wait sees its signal.
        {"a signal taken by another thread", [] { ASSERT_EQ(raise(SIGTERM), 0); }},
        {"a signal sent to the process", [] { ASSERT_EQ(kill(getpid(), SIGHUP), 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        Daemon_clear_stop();
        Silent_pipe silent;
        Waiter sleep([] { return Daemon_sleep(10min); });
        Waiter readable([&silent] { return Daemon_wait_readable(silent.ends[0], 10min); });
        // The lambda returns -1 itself, so the shared check below only asks that Daemon_wait_quit
        // returned.
        Waiter poll_loop([] {
            Daemon_wait_quit(600);
            return -1;
        });
        // All three must be blocked before the stop, so that the stop has to wake waits already
        // under way rather than be seen on entry.
        for (const Waiter *waiter : {&sleep, &readable, &poll_loop})
            waiter->wait_until_blocked();
        c.stop();
        EXPECT_EQ(_Must_quit, 1);
        for (const Waiter *waiter : {&sleep, &readable, &poll_loop}) {
            ASSERT_TRUE(waiter->ends_within(ENDS_AT_ONCE_S));
            EXPECT_EQ(waiter->result(), -1);
        }
    }
}

TEST_F(Daemon_test, AStopRequestedBeforeAWaitEndsItAtOnce)
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    // -1 from both waits shows a pending stop wins over data ready to read.
    ASSERT_EQ(write(ends[1], "x", 1), 1); // readable, yet the stop comes first
    Daemon_request_stop();
    Waiter sleep([] { return Daemon_sleep(10min); });
    Waiter readable([&ends] { return Daemon_wait_readable(ends[0], 10min); });
    for (const Waiter *waiter : {&sleep, &readable}) {
        ASSERT_TRUE(waiter->ends_within(ENDS_AT_ONCE_S));
        EXPECT_EQ(waiter->result(), -1);
    }
    close(ends[0]);
    close(ends[1]);
}

void no_op(int) {}

TEST_F(Daemon_test, AWaitWithoutAStopLastsItsPeriod)
{
    // A stop forgotten by the test seam wakes nothing any more.
    Daemon_request_stop();
    Daemon_clear_stop();
    // A handler is installed so SIGUSR1 interrupts the wait instead of ending the process.
    std::signal(SIGUSR1, no_op);

    Waiter sleep([] { return Daemon_sleep(1500ms); });
    sleep.wait_until_blocked();
    // Another signal only interrupts the wait, which then goes on.
    pthread_kill(sleep.handle(), SIGUSR1);
    ASSERT_TRUE(sleep.ends_within(60));
    EXPECT_EQ(sleep.result(), 0);
    // Lasting the full 1500 ms shows the wait went on after the interruption; 0 means its period
    // ran out.
    EXPECT_GE(sleep.lasted(), 1500ms);

    Silent_pipe silent;
    Waiter quiet([&silent] { return Daemon_wait_readable(silent.ends[0], 300ms); });
    ASSERT_TRUE(quiet.ends_within(60));
    EXPECT_EQ(quiet.result(), 0);
    EXPECT_GE(quiet.lasted(), 300ms);

    // Readable, or hung up: at once.
    Silent_pipe talking;
    ASSERT_EQ(write(talking.ends[1], "x", 1), 1);
    // 1 means readable, returned at once despite the ten-minute period.
    EXPECT_EQ(Daemon_wait_readable(talking.ends[0], 10min), 1);
    Silent_pipe gone;
    // With the write end closed the pipe is hung up, which also counts as readable.
    close(gone.ends[1]);
    gone.ends[1] = -1;
    EXPECT_EQ(Daemon_wait_readable(gone.ends[0], 10min), 1);
    // None of these waits sets the stop flag.
    EXPECT_EQ(_Must_quit, 0);
}

void *sleeping_worker(void *argument)
{
    note(std::string("start ") + static_cast<const char *>(argument));
    // Sleeps again after each full period (0) and ends once a sleep is cut short by a stop.
    while (Daemon_sleep(10min) == 0) {
    }
    note(std::string("end ") + static_cast<const char *>(argument));
    return nullptr;
}

TEST_F(Daemon_test, RunEndsAtOnceOnAStopRequest)
{
    install_signal_handler();
    log_to_root();
    const Daemon_thread_t waiting[] = {
        {sleeping_worker, A, "%s(): unable to start a."},
        {sleeping_worker, B, "%s(): unable to start b."},
        {sleeping_worker, C, "%s(): unable to start c."},
    };
    const Daemon_thread_t stopping[] = {
        {stopping_worker, A, "%s(): unable to start a."},
        {sleeping_worker, B, "%s(): unable to start b."},
        {sleeping_worker, C, "%s(): unable to start c."},
    };
    struct Case {
        const char *how;
        const Daemon_thread_t *threads;
        int fail_at;     // the start that fails; -1 none
        int pause_after; // main's pause after each start
        bool signal;     // SIGTERM once the threads run
        int status;
        size_t events;
    };
    // First case: a requests the stop during main's 600 s pause after starting it; b and c are
    // still started but their first sleep ends at once, giving 1 + 2 + 2 = 5 events. Third case:
    // the start of c fails, so a and b start and end: 4 events, status 1.
    const Case cases[] = {
        {"a thread requests it during the start pauses", stopping, -1, 600, false, 0, 5},
        {"a signal while main polls", waiting, -1, 0, true, 0, 6},
        {"a thread cannot be started", waiting, 2, 0, false, 1, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        Daemon_clear_stop();
        _Events.clear();
        _Creates = 0;
        _Fail_at = c.fail_at;
        // Run on its own thread so the test can wait for it to block before signalling.
        Waiter run([&c] {
            return Daemon_run(c.threads, 3, {.poll_s = 600, .pause_after_s = c.pause_after, .create = failing_create});
        });
        if (c.signal) {
            // The SIGTERM is sent only once all three threads have noted their start and the run
            // is blocked, so it lands during the 600 s poll.
            ASSERT_TRUE(Qalvo_wait_for([] {
                std::lock_guard<std::mutex> hold(_Events_mutex);
                return _Events.size() == 3;
            }, 60));
            run.wait_until_blocked();
            ASSERT_EQ(kill(getpid(), SIGTERM), 0);
        }
        ASSERT_TRUE(run.ends_within(ENDS_AT_ONCE_S));
        EXPECT_EQ(run.result(), c.status);
        EXPECT_EQ(_Events.size(), c.events) << "every started thread ends";
    }
}

} // namespace
