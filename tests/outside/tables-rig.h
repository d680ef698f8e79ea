#pragma once
// What the tests of the table tools and of the deadlock watchdog share: the
// record locks by name, a holder that dies with its lock taken, and the
// error lines of a run.

#include "action.h"
#include "input-parameters.h"
#include "sensor.h"
#include "test-env.h"
#include "user.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// One record lock of the four tables; the process must be attached to them.
struct Record_lock {
    enum Table { DEVICE, SENSOR, USER, INPUT_PARAMETERS } table;
    int num; // device or sensor number; unused for the single records

    pthread_mutex_t *mutex() const
    {
        switch (table) {
        case DEVICE:
            return &_Actions->action[num - 1].mutex;
        case SENSOR:
            return &_Sensors->sensor[num - 1].mutex;
        case USER:
            return &_User->mutex;
        case INPUT_PARAMETERS:
            return &_Input_parameters->mutex;
        }
        return nullptr;
    }

    // Probes without waiting, as the watchdog does: true when taken by someone.
    bool stuck() const
    {
        switch (table) {
        case DEVICE:
            return Actions_check_lock(num, 0) != 0;
        case SENSOR:
            return Sensors_check_lock(num, 0) != 0;
        case USER:
            return User_check_lock(0) != 0;
        case INPUT_PARAMETERS:
            return Input_parameters_check_lock(0) != 0;
        }
        return false;
    }

    std::string label() const
    {
        const char *names[] = {"device ", "sensor ", "user", "input parameters"};
        return names[table] + ((table == DEVICE || table == SENSOR) ? std::to_string(num) : std::string());
    }
};

// Every record lock of the four tables.
inline std::vector<Record_lock> Tables_all_locks()
{
    std::vector<Record_lock> locks;
    for (int num = 1; num <= ACTIONS_NUMBER; ++num)
        locks.push_back({Record_lock::DEVICE, num});
    for (int num = 1; num <= SENSORS_COUNT; ++num)
        locks.push_back({Record_lock::SENSOR, num});
    locks.push_back({Record_lock::USER, 0});
    locks.push_back({Record_lock::INPUT_PARAMETERS, 0});
    return locks;
}

// A process takes `locks` and is killed while holding them: the locks stay
// taken by a holder that no longer exists.
inline void Tables_lock_and_die(const std::vector<Record_lock> &locks)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (const Record_lock &lock : locks)
            pthread_mutex_lock(lock.mutex());
        (void)!write(ready[1], "x", 1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    for (const Record_lock &lock : locks)
        ASSERT_TRUE(lock.stuck()) << lock.label();
}

// The texts of the error lines of a log, without the program's name and date.
inline std::vector<std::string> Tables_error_texts(const std::string &log)
{
    std::vector<std::string> texts;
    for (const std::string &line : Qalvo_split_lines(log)) {
        size_t tag = line.find(":[ERROR] ");
        // "[ERROR] YYYY/MM/DD hh:mm:ss " is 28 characters.
        texts.push_back(tag == std::string::npos ? line : line.substr(tag + 1 + 28));
    }
    return texts;
}
