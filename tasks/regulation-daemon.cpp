// regulation-daemon: decides, every few seconds, the status of each device
// in automatic mode of fifteen device types. It drives no hardware: it writes
// only the statuses (and the pH pumps' may-run-today flags) that relay-daemon
// turns into relay levels and Modbus commands.
#include "regulation-daemon.h"

#include "clock.h"
#include "daemon.h"
#include "logger.h"
#include "sensor.h"
#include "user.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>

std::atomic<int> _Automatic_devices_must_stop{0};

namespace {

constexpr int MINUTES_PER_DAY = 1440;
constexpr int SUNDAY_BIT = 0x40;

// Minutes of the day in 0..1439 whatever a slot holds.
int day_minute(int minutes) { return ((minutes % MINUTES_PER_DAY) + MINUTES_PER_DAY) % MINUTES_PER_DAY; }

// The frame every regulation thread shares: its start line, then one cycle
// per period until the stop request, then the family's shutdown rule. The
// first decision comes one period after the start.
template <typename State>
void *regulation_loop(const char *name, int period_s, void (*cycle)(State &), void (*shutdown)(State &),
                      void (*start)(State &) = nullptr)
{
    Logger_debug(30, "%s(): starting.", name);
    State state;
    if (start != nullptr)
        start(state);
    while (_Must_quit == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(period_s));
        cycle(state);
    }
    shutdown(state);
    return nullptr;
}

} // namespace

// ---- helpers ----------------------------------------------------------------------

int previous_day(int day) { return ((day >> 1) & 0x3f) | ((day << 6) & SUNDAY_BIT); }

int check_action_intervals(const interval_t *itv)
{
    time_t now = Clock_now() + User_get_time_offset();
    struct tm local {};
    if (gmtime_r(&now, &local) == nullptr || local.tm_year + 1900 <= 2017)
        return 0;
    int now_min = local.tm_hour * 60 + local.tm_min;
    int now_day = 1 << ((local.tm_wday + 6) % 7); // Monday bit 0 .. Sunday bit 6
    for (int i = 0; i < ACTION_INTERVALS_NUMBER && itv[i].days != 0; ++i) {
        int start = day_minute(itv[i].start);
        int stop = day_minute(itv[i].stop);
        int days = itv[i].days;
        if (start < stop) {
            if (start <= now_min && now_min < stop && (days & now_day) != 0)
                return 1;
        } else if (start > stop) {
            if (now_min >= start && (days & now_day) != 0)
                return 1;
            if (now_min <= stop && (days & previous_day(now_day)) != 0)
                return 1;
        }
    }
    return 0;
}

void stop_all_actions(const int *actions, int actions_number)
{
    for (int i = 0; i < actions_number; ++i)
        if (Actions_get_mode(actions[i]) == 2)
            Actions_set_status(actions[i], 0);
}

int all_filter_pumps_are_forced_off()
{
    int pumps[REGULATED_DEVICES_MAX];
    int count = Actions_find_type(1, pumps, REGULATED_DEVICES_MAX);
    for (int i = 0; i < count; ++i)
        if (Actions_get_mode(pumps[i]) != 0)
            return 0;
    return 1;
}

int action_is_on_automatic_mode(const int *actions, int action_idx)
{
    return Actions_get_mode(actions[action_idx]) == 2 ? 1 : 0;
}

time_t monotonic_now() { return Clock_monotonic().tv_sec; }

void set_all_timestamps(time_t *stamps, int number)
{
    std::fill(stamps, stamps + number, monotonic_now());
}

bool read_action_intervals(int num, interval_t (&itv)[ACTION_INTERVALS_NUMBER])
{
    if (Actions_copy_intervals(num, itv) != 0)
        std::fill(std::begin(itv), std::end(itv), interval_t{0, 0, 0});
    return itv[0].days != 0;
}

bool off_rule(int num, const char *message)
{
    if (Actions_get_status(num) != 1)
        return false;
    Actions_set_status(num, 0);
    Logger_message("%s", message);
    return true;
}

bool on_rule(int num, const char *message)
{
    if (Actions_get_status(num) != 0)
        return false;
    Actions_set_status(num, 1);
    Logger_message("%s", message);
    return true;
}

bool device_list_t::refresh(int type)
{
    int previous[REGULATED_DEVICES_MAX];
    std::copy(std::begin(actions), std::end(actions), previous);
    int previous_count = count;
    count = Actions_find_type(type, actions, REGULATED_DEVICES_MAX);
    return count != previous_count || !std::equal(actions, actions + count, previous);
}

// Until a family's decisions are written, its thread runs the frame with a
// cycle that does nothing.
namespace {

struct pending_state_t {};
void pending_cycle(pending_state_t &) {}
void pending_shutdown(pending_state_t &) {}

} // namespace

// ---- filter pumps -----------------------------------------------------------------

void *filter_thread(void *) { return regulation_loop(__func__, 3, pending_cycle, pending_shutdown); }

// ---- heating and the second heater --------------------------------------------

void *heating_thread(void *) { return regulation_loop(__func__, 3, pending_cycle, pending_shutdown); }
void *norsup_thread(void *) { return regulation_loop(__func__, 3, pending_cycle, pending_shutdown); }

// ---- filling valve ----------------------------------------------------------------

void *valve_thread(void *) { return regulation_loop(__func__, 3, pending_cycle, pending_shutdown); }

// ---- hammam and sauna -------------------------------------------------------------

void *hammam_thread(void *) { return regulation_loop(__func__, 3, pending_cycle, pending_shutdown); }
void *sauna_thread(void *) { return regulation_loop(__func__, 3, pending_cycle, pending_shutdown); }

// ---- lighting, cleaning robots and LED lighting -----------------------------------

void *lighting_thread(void *) { return regulation_loop(__func__, 6, pending_cycle, pending_shutdown); }
void *robot_thread(void *) { return regulation_loop(__func__, 6, pending_cycle, pending_shutdown); }
void *led_thread(void *) { return regulation_loop(__func__, 6, pending_cycle, pending_shutdown); }

// ============ dosing families below: pH, redox and UV/OXY, chlorine, electrolysis ============

// ---- pH- and pH+ pumps ------------------------------------------------------------

void *ph_minus_thread(void *) { return regulation_loop(__func__, 3, pending_cycle, pending_shutdown); }
void *ph_plus_thread(void *) { return regulation_loop(__func__, 3, pending_cycle, pending_shutdown); }

// ---- redox pumps and UV/OXY treatment ------------------------------------------------

void *orp_thread(void *) { return regulation_loop(__func__, 3, pending_cycle, pending_shutdown); }
void *oxy_uv_thread(void *) { return regulation_loop(__func__, 3, pending_cycle, pending_shutdown); }

// ---- chlorine pumps ---------------------------------------------------------------

void *cl_thread(void *) { return regulation_loop(__func__, 3, pending_cycle, pending_shutdown); }

// ---- electrolysis -----------------------------------------------------------------

void *ec_thread(void *) { return regulation_loop(__func__, 3, pending_cycle, pending_shutdown); }

// ============ end of the dosing families ============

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
