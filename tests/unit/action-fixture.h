#pragma once
// A created and attached devices table (and installation table) in the
// test's private world, with the log streams in the test's root.

#include "action.h"
#include "logger.h"
#include "test-env.h"
#include "user.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// A second process that takes device `num`'s record lock and holds it until
// released; just before letting go it runs `before_unlock` (with the lock).
class Lock_holder {
public:
    Lock_holder(int num, std::function<void(action_t &)> before_unlock = {})
    {
        if (pipe(ready_) != 0 || pipe(release_) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            action_t &act = _Actions->action[num - 1];
            pthread_mutex_lock(&act.mutex);
            char byte = 'r';
            (void)!write(ready_[1], &byte, 1);
            (void)!read(release_[0], &byte, 1);
            if (before_unlock)
                before_unlock(act);
            pthread_mutex_unlock(&act.mutex);
            _exit(0);
        }
        char byte;
        if (pid_ < 0 || read(ready_[0], &byte, 1) != 1)
            pid_ = -1;
    }
    ~Lock_holder()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {ready_[0], ready_[1], release_[0], release_[1]})
            if (fd >= 0)
                close(fd);
    }
    Lock_holder(const Lock_holder &) = delete;
    Lock_holder &operator=(const Lock_holder &) = delete;

    // True once the other process holds the lock.
    bool holding() const { return pid_ > 0; }
    // Lets it run `before_unlock`, unlock and end (without waiting).
    void release() { (void)!write(release_[1], "x", 1); }
    // Ends it while it holds the lock.
    void kill_holder()
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Waits for its end; its exit status.
    int finish()
    {
        int status = -1;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    int ready_[2] = {-1, -1};
    int release_[2] = {-1, -1};
    pid_t pid_ = -1;
};

class Actions_table_test : public Qalvo_test {
protected:
    void SetUp() override
    {
        Qalvo_test::SetUp();
        log_to_root();
        ASSERT_EQ(User_create(), 0);
        ASSERT_EQ(Actions_create(), 0);
        ASSERT_EQ(Actions_access(), 0);
    }

    static action_t &device(int num) { return _Actions->action[num - 1]; }

    // The whole table's bytes, to show that a call changed nothing.
    static std::vector<unsigned char> table_bytes()
    {
        std::vector<unsigned char> bytes(sizeof(shm_action_s));
        std::memcpy(bytes.data(), static_cast<const void *>(_Actions), bytes.size());
        return bytes;
    }

    // Forgets the lines written so far (the set-up's).
    void fresh_debug_log() const
    {
        std::remove(root_path("/tmp/qalvo.log").c_str());
        Logger_set_debug_output(root_path("/tmp/qalvo.log").c_str());
    }

    bool log_has(const std::string &system_path, const std::string &text) const
    {
        return read_root_file(system_path).find(text) != std::string::npos;
    }
};
