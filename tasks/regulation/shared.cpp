// What every regulation family uses: the interval test, the OFF and ON
// rules, the device lists and the thermostats' switching point.
#include "shared.h"

#include "catalogue.h"
#include "clock.h"
#include "logger.h"
#include "user.h"

#include <algorithm>
#include <iterator>

std::atomic<int> _Automatic_devices_must_stop{0};

namespace {

constexpr long long SECONDS_PER_DAY = 86400;
// 2018-01-01 00:00: a local time before it means the clock is not set yet.
constexpr long long CLOCK_SET_FROM = 1514764800;
constexpr int SUNDAY_BIT = 0x40;

} // namespace

// Wraps any minute count, negatives included, into one day: with 1440 minutes a day, -10 gives
// 1430.
int day_minute(int minutes) { return ((minutes % MINUTES_PER_DAY) + MINUTES_PER_DAY) % MINUTES_PER_DAY; }

// Weekday masks have Monday at bit 0 and Sunday at bit 6; the day before Tuesday (0x02) is Monday
// (0x01), and Monday wraps to Sunday (0x40).
int previous_day(int day) { return ((day >> 1) & 0x3f) | ((day << 6) & SUNDAY_BIT); }

int check_action_intervals(const interval_t *itv)
{
    // In 64 bits and without gmtime: the board's time_t has 32 bits and the
    // stored offset may be any int.
    long long now = static_cast<long long>(Clock_now()) + User_get_time_offset();
    if (now < CLOCK_SET_FROM)
        return 0;
    int now_min = static_cast<int>(now % SECONDS_PER_DAY / 60);
    // 1970-01-01 was a Thursday (bit 3 when Monday is bit 0).
    int now_day = 1 << static_cast<int>((now / SECONDS_PER_DAY + 3) % 7);
    // The list ends at the first interval without days or after ACTION_INTERVALS_NUMBER entries.
    for (int i = 0; i < ACTION_INTERVALS_NUMBER && itv[i].days != 0; ++i) {
        int start = day_minute(itv[i].start);
        int stop = day_minute(itv[i].stop);
        int days = itv[i].days;
        // An interval whose start equals its stop never matches. One crossing midnight, 22:00 to
        // 06:00, belongs to its starting day: at 05:00 the previous day's bit counts.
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
    // Only automatic devices are stopped, and without a log line.
    for (int i = 0; i < actions_number; ++i)
        if (Actions_get_mode(actions[i]) == MODE_AUTO)
            Actions_set_status(actions[i], STATUS_OFF);
}

int all_filter_pumps_are_forced_off()
{
    int pumps[REGULATED_DEVICES_MAX];
    int count = Actions_find_type(FILTER_PUMP, pumps, REGULATED_DEVICES_MAX);
    // Any pump in a mode other than off gives 0; with no filter pumps the result is 1.
    for (int i = 0; i < count; ++i)
        if (Actions_get_mode(pumps[i]) != MODE_OFF)
            return 0;
    return 1;
}

int action_is_on_automatic_mode(const int *actions, int action_idx)
{
    return Actions_get_mode(actions[action_idx]) == MODE_AUTO ? 1 : 0;
}

time_t monotonic_now() { return Clock_monotonic().tv_sec; }

void set_all_timestamps(time_t *stamps, int number)
{
    std::fill(stamps, stamps + number, monotonic_now());
}

bool read_action_intervals(int num, interval_t (&itv)[ACTION_INTERVALS_NUMBER])
{
    // When the copy fails every interval is zeroed, so the result is false and
    // check_action_intervals finds nothing active.
    if (Actions_copy_intervals(num, itv) != 0)
        std::fill(std::begin(itv), std::end(itv), interval_t{0, 0, 0});
    return itv[0].days != 0;
}

bool off_rule(int num, const char *message)
{
    // Switches and logs only a device that is on; the result says whether it switched.
    if (Actions_get_status(num) != STATUS_ON)
        return false;
    Actions_set_status(num, STATUS_OFF);
    Logger_message("%s", message);
    return true;
}

bool on_rule(int num, const char *message)
{
    // Mirrors off_rule: only a device that is off is switched on and logged.
    if (Actions_get_status(num) != STATUS_OFF)
        return false;
    Actions_set_status(num, STATUS_ON);
    Logger_message("%s", message);
    return true;
}

bool device_list_t::refresh(int type)
{
    int previous[REGULATED_DEVICES_MAX];
    // The old list is kept before Actions_find_type overwrites it; a change of order counts as a
    // change.
    std::copy(std::begin(actions), std::end(actions), previous);
    int previous_count = count;
    count = Actions_find_type(type, actions, REGULATED_DEVICES_MAX);
    return count != previous_count || !std::equal(actions, actions + count, previous);
}

// ---- what the filter, heating, valve, hammam, sauna and lighting families share ------

double thermostat_point(int num, float setpoint, double band)
{
    // A running device stops at the set-point, a stopped one restarts only below set-point minus
    // band: with 30 and 1 it stays off from 29 up.
    return Actions_get_status(num) == STATUS_ON ? static_cast<double>(setpoint) : static_cast<double>(setpoint) - band;
}

bool setpoint_reached(int num, double value, float setpoint, double band)
{
    return value >= thermostat_point(num, setpoint, band);
}

void refresh_and_reset(device_list_t &list, int type)
{
    // When the list has changed, all its automatic devices are stopped before the visits.
    if (list.refresh(type))
        stop_all_actions(list.actions, list.count);
}

void switch_off_on_shutdown(int type, const char *message)
{
    device_list_t list;
    list.refresh(type);
    visit_automatic(list, [message](int num) { off_rule(num, message); });
}

void stop_automatic_devices(int type)
{
    device_list_t list;
    list.refresh(type);
    stop_all_actions(list.actions, list.count);
}
