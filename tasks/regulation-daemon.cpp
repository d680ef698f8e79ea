// regulation-daemon: decides, every few seconds, the status of each device
// in automatic mode of fifteen device types. It drives no hardware: it writes
// only the statuses (and the pH pumps' may-run-today flags) that relay-daemon
// turns into relay levels and Modbus commands.
// Each family's decisions live in tasks/regulation/, one module per family;
// this file runs them: the thread frame, the fifteen threads and main.
#include "regulation-daemon.h"

#include "daemon.h"
#include "logger.h"
#include "sensor.h"
#include "user.h"

#include <chrono>
#include <iterator>

namespace {

// The frame every regulation thread shares: its start line, then one cycle
// per period until the stop request, then the family's shutdown rule. The
// first decision comes one period after the start. A stop request ends the
// period's sleep at once, and no decision is made after it; every shutdown
// rule looks its devices up again, so that a stop before the first cycle
// leaves them off all the same.
template <typename State>
void *regulation_loop(const char *name, int period_s, void (*cycle)(State &), void (*shutdown)(State &),
                      void (*start)(State &) = nullptr)
{
    Logger_debug(30, "%s(): starting.", name);
    State state;
    if (start != nullptr)
        start(state);
    while (Daemon_sleep(std::chrono::seconds(period_s)) == 0)
        cycle(state);
    shutdown(state);
    return nullptr;
}

} // namespace

// ---- the fifteen regulation threads, in their start order ------------------------

void *filter_thread(void *) { return regulation_loop(__func__, 3, filter_cycle, filter_shutdown, filter_start); }
void *ph_minus_thread(void *) { return regulation_loop(__func__, 3, ph_minus_cycle, ph_minus_shutdown); }
void *ph_plus_thread(void *) { return regulation_loop(__func__, 3, ph_plus_cycle, ph_plus_shutdown); }
void *orp_thread(void *) { return regulation_loop(__func__, 3, orp_cycle, orp_shutdown); }
void *oxy_uv_thread(void *) { return regulation_loop(__func__, 3, oxy_uv_cycle, oxy_uv_shutdown); }
void *cl_thread(void *) { return regulation_loop(__func__, 3, cl_cycle, cl_shutdown); }
void *ec_thread(void *) { return regulation_loop(__func__, 3, ec_cycle, ec_shutdown); }
void *heating_thread(void *) { return regulation_loop(__func__, 3, heating_cycle, heating_shutdown); }
void *lighting_thread(void *) { return regulation_loop(__func__, 6, lighting_cycle, lighting_shutdown); }
void *valve_thread(void *) { return regulation_loop(__func__, 3, valve_cycle, valve_shutdown); }
void *hammam_thread(void *) { return regulation_loop(__func__, 3, hammam_cycle, hammam_shutdown); }
void *norsup_thread(void *) { return regulation_loop(__func__, 3, heating_cycle, heating_shutdown, norsup_start); }
void *sauna_thread(void *) { return regulation_loop(__func__, 3, sauna_cycle, sauna_shutdown); }
void *robot_thread(void *) { return regulation_loop(__func__, 6, robot_cycle, robot_shutdown); }
void *led_thread(void *) { return regulation_loop(__func__, 6, led_cycle, led_shutdown); }

#ifndef QALVO_NO_MAIN
int main(int argc, char *argv[])
{
    if (int status = Daemon_start(argc, argv, {.with_messages = true, .start_level = 30}); status != DAEMON_GO_ON)
        return status;
    install_signal_handler();
    if (Actions_access() != 0) {
        Logger_error("%s(): unable to access the actions table.", "main");
        return 1;
    }
    if (Sensors_access() != 0) {
        Logger_error("%s(): unable to access the sensors table.", "main");
        return 1;
    }
    if (User_access() != 0) {
        Logger_error("%s(): unable to access the user table.", "main");
        return 1;
    }
    void *name = argv[0];
    const Daemon_thread_t threads[] = {
        {filter_thread, name, "%s(): unable to start the filter task."},
        {ph_minus_thread, name, "%s(): unable to start the pH- task."},
        {ph_plus_thread, name, "%s(): unable to start the pH+ task."},
        {orp_thread, name, "%s(): unable to start the ORP task."},
        {oxy_uv_thread, name, "%s(): unable to start the UV oxy task."},
        {cl_thread, name, "%s(): unable to start the Cl task."},
        {ec_thread, name, "%s(): unable to start the electrolyse task."},
        {heating_thread, name, "%s(): unable to start the heating task."},
        {lighting_thread, name, "%s(): unable to start the lighting task."},
        {valve_thread, name, "%s(): unable to start the electrovalve task."},
        {hammam_thread, name, "%s(): unable to start the hammam task."},
        {norsup_thread, name, "%s(): unable to start the norsup task."},
        {sauna_thread, name, "%s(): unable to start the sauna task."},
        {robot_thread, name, "%s(): unable to start the robot task."},
        {led_thread, name, "%s(): unable to start the led task."},
    };
    return Daemon_run(threads, std::size(threads), {.poll_s = 2});
}
#endif
