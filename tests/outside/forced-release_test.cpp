// A record lock left taken by a killed process, with other processes already
// waiting for it, freed by store-release or by mutex-watchdog: every waiter
// goes on, although the forced release wakes none of them.
#include "tables-rig.h"

#include <poll.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int WAITERS = 3;
constexpr int UPDATES = 50;

// The state letter of a process ('S' while it sleeps in a lock wait).
char process_state(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t end = line.rfind(')');
    return end == std::string::npos || end + 2 >= line.size() ? '?' : line[end + 2];
}

// Processes that each store UPDATES raw values into sensor 1, saying so on
// a pipe before the first and after the last.
class Sensor_1_writers {
public:
    Sensor_1_writers()
    {
        if (pipe(pipe_) != 0)
            return;
        for (int i = 0; i < WAITERS; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                close(pipe_[0]);
                (void)!write(pipe_[1], "r", 1);
                int failed = 0;
                for (int update = 0; update < UPDATES; ++update)
                    failed += Sensors_set_raw_value(1, static_cast<float>(i * UPDATES + update)) != 0;
                (void)!write(pipe_[1], "d", 1);
                _exit(failed == 0 ? 0 : 1);
            }
            if (pid > 0)
                pids_.push_back(pid);
        }
        close(pipe_[1]);
        pipe_[1] = -1;
    }
    ~Sensor_1_writers()
    {
        for (pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : pipe_)
            if (fd >= 0)
                close(fd);
    }

    size_t started() const { return pids_.size(); }

    // Waits until `count` bytes `mark` came (at most `limit`); how many did.
    int wait_for(char mark, int count, std::chrono::seconds limit)
    {
        int seen = 0;
        auto deadline = Clock::now() + limit;
        while (seen < count && Clock::now() < deadline) {
            struct pollfd ready = {pipe_[0], POLLIN, 0};
            if (poll(&ready, 1, 100) != 1)
                continue;
            char byte = 0;
            if (read(pipe_[0], &byte, 1) != 1)
                break;
            seen += byte == mark;
        }
        return seen;
    }

    // True once every writer sleeps (in its wait for the lock).
    bool all_asleep(std::chrono::seconds limit) const
    {
        auto deadline = Clock::now() + limit;
        for (pid_t pid : pids_) {
            while (process_state(pid) != 'S') {
                if (Clock::now() >= deadline)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return true;
    }

    // The writers' exit statuses (once they all said they are done).
    std::vector<int> statuses()
    {
        std::vector<int> result;
        for (pid_t pid : pids_) {
            int status = -1;
            waitpid(pid, &status, 0);
            result.push_back(status);
        }
        pids_.clear();
        return result;
    }

private:
    int pipe_[2] = {-1, -1};
    std::vector<pid_t> pids_;
};

class Forced_release_test : public Qalvo_test {};

TEST_F(Forced_release_test, ProcessesAlreadyWaitingGoOn)
{
    struct Case {
        const char *release;
        std::map<std::string, std::string> env;
    };
    // The watchdog: no first wait, no pause, 1 s per lock, one pass.
    const Case cases[] = {
        {"store-release", {}},
        {"mutex-watchdog", {{"QALVO_WATCHDOG_TIMES", "0,0,1,1"}}},
    };
    log_to_root();
    ASSERT_EQ(Qalvo_run({Qalvo_program("store-wipe")}).status, 0);
    ASSERT_EQ(Sensors_access(), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.release);
        Tables_lock_and_die({{Record_lock::SENSOR, 1}});
        Sensor_1_writers writers;
        ASSERT_EQ(writers.started(), static_cast<size_t>(WAITERS));
        ASSERT_EQ(writers.wait_for('r', WAITERS, std::chrono::seconds(60)), WAITERS);
        // Released only once all of them wait, asleep, for the dead holder's lock.
        ASSERT_TRUE(writers.all_asleep(std::chrono::seconds(60)));

        Qalvo_run_result release = Qalvo_run({Qalvo_program(c.release)}, c.env);
        EXPECT_EQ(release.status, 0) << release.err;

        ASSERT_EQ(writers.wait_for('d', WAITERS, std::chrono::seconds(60)), WAITERS) << "a waiter stayed blocked";
        EXPECT_EQ(writers.statuses(), std::vector<int>(WAITERS, 0));
        float raw = -1.0f;
        ASSERT_EQ(Sensors_get_raw_value(1, &raw), 0);
        EXPECT_EQ(static_cast<int>(raw) % UPDATES, UPDATES - 1) << "the last value stored is one writer's last";
    }
}

} // namespace
