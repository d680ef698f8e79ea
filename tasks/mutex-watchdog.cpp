// Deadlock watchdog of the shared tables. The record locks are not robust: a
// process that dies holding one leaves that record locked for every other
// program. This daemon probes every record lock at a fixed pace and, when one
// cannot be taken in time, logs it and frees every lock of every table by
// force. It takes no options, installs no signal handler and runs until it
// is killed.
#include "action.h"
#include "input-parameters.h"
#include "logger.h"
#include "paths.h"
#include "sensor.h"
#include "usage.h"
#include "user.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

struct Watchdog_times {
    int first_wait_s = 240; // before the first pause, so the first probe comes 300 s after start
    int pause_s = 60;       // before every probing pass
    int probe_s = 5;        // the longest wait for one lock
    int passes = 0;         // 0: endless
};

// Test setting QALVO_WATCHDOG_TIMES="<first wait>,<pause>,<probe>,<passes>"
// (seconds, seconds, seconds, count; see paths.h). Read only when set and not
// empty; any other text is reported and leaves the shipped times.
Watchdog_times watchdog_times()
{
    int numbers[4];
    int read = Paths_test_numbers("QALVO_WATCHDOG_TIMES", numbers, 4);
    if (read == PATHS_SETTING_MALFORMED)
        Logger_error("%s(): QALVO_WATCHDOG_TIMES \"%s\" is not four whole numbers of at least 0; ignored.",
                     "watchdog_times", std::getenv("QALVO_WATCHDOG_TIMES"));
    if (read != 0)
        return {};
    return {numbers[0], numbers[1], numbers[2], numbers[3]};
}

// 0 when every lock could be taken, else the code of the first one found
// stuck: 1 a device record, 2 a sensor record, 3 the user record, 4 the
// input-parameters record. Each probe takes and releases its lock at once.
int find_stuck_lock(int probe_s)
{
    for (int num = 1; num <= ACTIONS_NUMBER; ++num)
        if (Actions_check_lock(num, probe_s) != 0)
            return 1;
    for (int num = 1; num <= SENSORS_COUNT; ++num)
        if (Sensors_check_lock(num, probe_s) != 0)
            return 2;
    if (User_check_lock(probe_s) != 0)
        return 3;
    if (Input_parameters_check_lock(probe_s) != 0)
        return 4;
    return 0;
}

void wait_seconds(int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

} // namespace

int main(int argc, char *argv[])
{
    if (Usage_arguments_refused(argc, argv,
                                "Probes every record lock of the shared tables and, when one is stuck, frees them all."))
        return 2;
    Logger_setup(argv[0], false);
    const Watchdog_times times = watchdog_times();
    if (Actions_access() != 0) {
        Logger_error("Action_access() failed.");
        return 1;
    }
    if (Input_parameters_access() != 0) {
        Logger_error("Input_parameters_access failed.");
        return 1;
    }
    if (User_access() != 0) {
        Logger_error("User_access failed.");
        return 1;
    }
    if (Sensors_access() != 0) {
        Logger_error("Sensors_access failed.");
        return 1;
    }

    wait_seconds(times.first_wait_s);
    for (int pass = 1; times.passes == 0 || pass <= times.passes; ++pass) {
        wait_seconds(times.pause_s);
        int code = find_stuck_lock(times.probe_s);
        if (code != 0) {
            // No lock is held here: the line's upload may take seconds.
            Logger_error("%s: deadlock detected, code %d.", "main", code);
            Actions_unlock_all();
            Input_parameters_unlock_all();
            User_unlock_all();
            Sensors_unlock_all();
        }
    }
    return 0;
}
