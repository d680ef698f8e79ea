/*
 * Exercises the runtime counters of the actions table, its daily bar, the day switch and the daily
 * dosing limit. The monotonic and wall clocks are set by hand through Clock_set_monotonic and
 * Clock_set_realtime. Scenarios call Actions_set_status and Actions_extract_runtime_stat at rising
 * seconds and, after each step, read runtime, today_runtime and runtime_start straight from the
 * record. Day-switch tests move the wall clock and the offset given to User_set_time_offset, and
 * they depend on the last switched day being kept per process. Table bytes compared before and
 * after show that numbers outside the table change nothing.
 */
#include "action-fixture.h"

#include "clock.h"

#include <climits>
#include <cmath>
#include <limits>

namespace {

class Runtime_test : public Actions_table_test {
protected:
    // runtime_start records the monotonic second, and the counters take differences of it. The
    // wall clock decides the day switch.
    static void at_second(time_t second, long nanoseconds = 0) { Clock_set_monotonic({second, nanoseconds}); }
    static void at_wall_clock(time_t second) { Clock_set_realtime({second, 0}); }
};

// ---- status changes and hand-over ---------------------------------------------

enum Op { STATUS, HAND_OVER };

// A status equal to the current one changes nothing. Otherwise any running seconds are credited to
// runtime and today_runtime, and the count restarts at now for status 1 or ends with start 0. A
// hand-over returns runtime plus the running seconds and credits those seconds to today_runtime.
// It then zeroes runtime and restarts at now, except under status 0, where the start stays 0.
struct Step {
    time_t second;
    Op op;
    int value;          // the new status
    int handed_over;    // the hand-over's result
    int runtime;        // then the record holds
    int today_runtime;
    time_t runtime_start;
};

struct Scenario {
    const char *name;
    std::vector<Step> steps;
};

// clang-format off
const Scenario SCENARIOS[] = {
    {"on then off", {
        {100, STATUS, 1, 0, 0, 0, 100},
        {160, STATUS, 0, 0, 60, 60, 0},
        {200, STATUS, 0, 0, 60, 60, 0}}},       // the same status again changes no counter
    {"hand-over while on", {
        {100, STATUS, 1, 0, 0, 0, 100},
        {400, HAND_OVER, 0, 300, 0, 300, 400},
        {460, HAND_OVER, 0, 60, 0, 360, 460}}},
    {"on, sequence sent, hand-over, off", {
        {100, STATUS, 1, 0, 0, 0, 100},
        {200, STATUS, 2, 0, 100, 100, 0},
        {300, HAND_OVER, 0, 100, 0, 100, 300},  // nothing credited, counting from now
        {350, STATUS, 0, 0, 50, 150, 0}}},
    {"off to sequence sent starts nothing", {
        {100, STATUS, 2, 0, 0, 0, 0},
        {150, HAND_OVER, 0, 0, 0, 0, 150},
        {200, STATUS, 0, 0, 50, 50, 0}}},
    {"back to on keeps the seconds counted since the hand-over", {
        {100, STATUS, 1, 0, 0, 0, 100},
        {200, STATUS, 2, 0, 100, 100, 0},
        {300, HAND_OVER, 0, 100, 0, 100, 300},
        {340, STATUS, 1, 0, 40, 140, 340},
        {400, STATUS, 0, 0, 100, 200, 0}}},
    {"on again does not restart the count", {
        {100, STATUS, 1, 0, 0, 0, 100},
        {150, STATUS, 1, 0, 0, 0, 100},
        {170, STATUS, 0, 0, 70, 70, 0}}},
    {"any other status ends the count", {
        {100, STATUS, 1, 0, 0, 0, 100},
        {130, STATUS, 7, 0, 30, 30, 0},
        {140, STATUS, -1, 0, 30, 30, 0}}},
    {"hand-over while off hands over and counts nothing", {
        {100, STATUS, 1, 0, 0, 0, 100},
        {110, STATUS, 0, 0, 10, 10, 0},
        {500, HAND_OVER, 0, 10, 0, 10, 0},
        {600, HAND_OVER, 0, 0, 0, 10, 0}}},
};
// clang-format on

TEST_F(Runtime_test, StatusChangesAndHandOvers)
{
    for (const Scenario &s : SCENARIOS) {
        SCOPED_TRACE(s.name);
        action_t &act = device(4);
        act.status = act.runtime = act.today_runtime = 0;
        act.runtime_start = 0;
        for (const Step &step : s.steps) {
            SCOPED_TRACE(testing::Message() << "second " << step.second);
            // Nanoseconds of 999999999, just short of the next second, must not round up: every
            // expected number is in whole seconds.
            at_second(step.second, 999999999); // the nanoseconds play no part
            if (step.op == STATUS) {
                Actions_set_status(4, step.value);
                EXPECT_EQ(act.status, step.value);
                EXPECT_EQ(Actions_get_status(4), step.value);
            } else {
                EXPECT_EQ(Actions_extract_runtime_stat(4), step.handed_over);
            }
            EXPECT_EQ(act.runtime, step.runtime);
            EXPECT_EQ(act.today_runtime, step.today_runtime);
            EXPECT_EQ(act.runtime_start, step.runtime_start);
        }
    }
}

TEST_F(Runtime_test, SecondsGivenBackJoinTheNextHandOver)
{
    action_t &act = device(4);
    at_second(100);
    Actions_set_status(4, 1);
    at_second(160);
    ASSERT_EQ(Actions_extract_runtime_stat(4), 60);
    // Giving back 60 seconds adds them to runtime alone and leaves runtime_start at 160. The
    // hand-over at 200 then returns 60 + 40 = 100.
    Actions_restore_runtime_stat(4, 60);
    EXPECT_EQ(act.runtime, 60);
    EXPECT_EQ(act.today_runtime, 60) << "today's count had them already";
    EXPECT_EQ(act.runtime_start, 160);
    at_second(200);
    EXPECT_EQ(Actions_extract_runtime_stat(4), 100);
    auto before = table_bytes();
    // Outside numbers are ignored without a write.
    Actions_restore_runtime_stat(0, 5);
    Actions_restore_runtime_stat(25, 5);
    EXPECT_TRUE(table_bytes() == before);
}

TEST_F(Runtime_test, StartNotBeforeNowCreditsNothing)
{
    // Another process stored a start later than this process's clock read.
    action_t &act = device(2);
    // A stored start of 500 against a clock at 400 gives no negative credit: the hand-over returns
    // 0 and moves the start back to now.
    act.status = 1;
    act.runtime_start = 500;
    at_second(400);
    EXPECT_EQ(Actions_extract_runtime_stat(2), 0);
    EXPECT_EQ(act.runtime_start, 400);
    act.runtime_start = 400;
    Actions_set_status(2, 0); // start equal to now
    // Zero elapsed seconds credit nothing, and the stop still clears the start.
    EXPECT_EQ(act.runtime, 0);
    EXPECT_EQ(act.today_runtime, 0);
    EXPECT_EQ(act.runtime_start, 0);
}

TEST_F(Runtime_test, CountersWrapInsteadOfOverflowing)
{
    action_t &act = device(2);
    act.runtime = INT_MAX;
    act.today_runtime = INT_MAX - 5;
    act.status = 1;
    act.runtime_start = 100;
    at_second(110);
    // Ten seconds are added with wrap-around: INT_MAX + 10 gives INT_MIN + 9, and INT_MAX - 5 + 10
    // gives INT_MIN + 4.
    Actions_set_status(2, 0);
    EXPECT_EQ(act.runtime, INT_MIN + 9);
    EXPECT_EQ(act.today_runtime, INT_MIN + 4);
}

TEST_F(Runtime_test, StatusDebugLines)
{
    fresh_debug_log();
    at_second(100);
    Actions_set_status(3, 1);
    // An outside number logs its start line but no end line.
    Actions_set_status(25, 1);
    auto lines = root_file_lines("/tmp/qalvo.log");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(28), "Actions_set_status(3, 1): start.");
    EXPECT_EQ(lines[1].substr(28), "Actions_set_status(3, 1): end.");
    EXPECT_EQ(lines[2].substr(28), "Actions_set_status(25, 1): start.");
}

TEST_F(Runtime_test, NumbersOutsideTheTable)
{
    // Every record looks like a running, allowed dosing device. Any call that touched one through
    // an outside number would alter the snapshot or return something other than 0.
    for (action_t &act : _Actions->action) {
        act.status = 1;
        act.runtime = 10;
        act.runtime_start = 50;
        act.can_run_today = 1;
        act.type = 2;
        act.power = 35.0f;
    }
    at_second(100);
    auto before = table_bytes();
    for (int num : {0, 25, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(num);
        Actions_set_status(num, 0);
        EXPECT_EQ(Actions_extract_runtime_stat(num), 0);
        EXPECT_EQ(Actions_is_max_daily_runtime_reached(num), 0);
        Actions_dont_run_today(num);
        EXPECT_EQ(Actions_can_run_today(num), 0);
    }
    EXPECT_TRUE(table_bytes() == before);
}

// ---- day switch -------------------------------------------------------------------

// 2026-03-10 00:00:00 UTC; each test uses days of its own, since the last
// switched day belongs to the process.
constexpr time_t MARCH_10 = 1773100800;
// Seconds per day, used for whole-day steps of the wall clock.
constexpr time_t DAY = 86400;

TEST_F(Runtime_test, DaySwitchAtLocalMidnight)
{
    User_set_time_offset(7200); // local midnight is 22:00 UTC
    device(1).status = 1; // counting since 1000
    device(1).runtime_start = 1000;
    device(1).today_runtime = 3000;
    device(2).status = 2; // on with its sequence sent: counting untouched
    device(2).runtime_start = 1000;
    device(2).today_runtime = 700;
    device(3).today_runtime = 900; // off, barred an hour before
    device(3).can_run_today = 0;

    // The first call of a process always switches.
    at_wall_clock(MARCH_10 + 22 * 3600 - 1); // 23:59:59 local
    at_second(5000);
    // The switch zeroes today_runtime and lifts the bar on every number. A device with status 1
    // has its running seconds, 5000 - 1000 = 4000, credited to runtime alone and restarts at 5000.
    // Status 2 keeps its start and credits nothing.
    Actions_check_day_switch();
    for (int num = 1; num <= ACTIONS_NUMBER; ++num) {
        EXPECT_EQ(device(num).today_runtime, 0) << num;
        EXPECT_EQ(Actions_can_run_today(num), 1) << num << ": present or not";
    }
    EXPECT_EQ(device(1).runtime, 4000) << "the part before midnight counts for the total only";
    EXPECT_EQ(device(1).runtime_start, 5000);
    EXPECT_EQ(device(2).runtime, 0);
    EXPECT_EQ(device(2).runtime_start, 1000);
    EXPECT_EQ(device(3).runtime_start, 0);

    // The same local day: nothing.
    Actions_dont_run_today(3);
    device(1).today_runtime = 12;
    at_second(6000);
    // The clock is still before local midnight, so the bar set just before and the hand-written
    // today count survive.
    Actions_check_day_switch();
    EXPECT_EQ(Actions_can_run_today(3), 0);
    EXPECT_EQ(device(1).today_runtime, 12);
    EXPECT_EQ(device(1).runtime_start, 5000);

    // One second later it is midnight local time.
    at_wall_clock(MARCH_10 + 22 * 3600);
    at_second(7000);
    // The day changes: 7000 - 5000 = 2000 more seconds go to runtime, giving 6000, and the count
    // restarts at 7000.
    Actions_check_day_switch();
    EXPECT_EQ(Actions_can_run_today(3), 1);
    EXPECT_EQ(device(1).today_runtime, 0);
    EXPECT_EQ(device(1).runtime, 6000);
    EXPECT_EQ(device(1).runtime_start, 7000);
}

TEST_F(Runtime_test, DayFollowsTheInstallationOffset)
{
    struct Case {
        int offset;
        time_t wall_clock;
        bool switches; // after a switch at 12:00 UTC of the same date
    };
    const time_t noon = MARCH_10 + 10 * DAY + 12 * 3600;
    const Case cases[] = {
        {0, noon + 12 * 3600 - 1, false},
        {0, noon + 12 * 3600, true},
        {-3600, noon + 13 * 3600 - 1, false}, // west of UTC: midnight comes later
        {-3600, noon + 13 * 3600, true},
        {3600 * 11, noon + 3600 - 1, false}, // east of UTC: 12:00 UTC is 23:00 local
        {3600 * 11, noon + 3600, true},
    };
    // The local day follows the wall clock plus the offset. With offset 0 the next day starts 12
    // hours after noon, and with -3600 it starts 13 hours after. With 11 hours east, noon is 23:00
    // local, so the day turns one hour later.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " " << c.wall_clock - noon);
        User_set_time_offset(c.offset);
        // Put this process on the local day of noon first.
        at_wall_clock(noon - DAY);
        // Switching to the day before and then to noon's day puts this process on noon's local day
        // whatever earlier cases left, so the bar set next belongs to that day.
        Actions_check_day_switch();
        at_wall_clock(noon);
        Actions_check_day_switch();
        Actions_dont_run_today(1);
        at_wall_clock(c.wall_clock);
        Actions_check_day_switch();
        EXPECT_EQ(Actions_can_run_today(1), c.switches ? 1 : 0);
    }
}

TEST_F(Runtime_test, DayNumberDoesNotOverflow)
{
    // Wall clock plus offset beyond the 32-bit range: the same day as just
    // below it, not a day far in the past.
    User_set_time_offset(200000000);
    // The local seconds are INT_MAX - 10 and INT_MAX + 10. Since INT_MAX is 24855 × 86400 + 11647,
    // both fall in day 24855, so the bar must survive.
    at_wall_clock(static_cast<time_t>(INT_MAX) - 200000000 - 10);
    Actions_check_day_switch();
    Actions_dont_run_today(5);
    at_wall_clock(static_cast<time_t>(INT_MAX) - 200000000 + 10);
    Actions_check_day_switch();
    EXPECT_EQ(Actions_can_run_today(5), 0);
}

TEST_F(Runtime_test, DailyBar)
{
    // A record starts with can_run_today at 0.
    EXPECT_EQ(Actions_can_run_today(6), 0) << "a created record is barred until the first day switch";
    device(6).can_run_today = 1;
    EXPECT_EQ(Actions_can_run_today(6), 1);
    Actions_dont_run_today(6);
    // Only device 6's flag changes.
    EXPECT_EQ(device(6).can_run_today, 0);
    EXPECT_EQ(device(7).can_run_today, 0);
}

// ---- daily dosing limit ---------------------------------------------------------

struct Limit_case {
    // The limit is 400 × volume / power × 60 seconds, cut to an int, and it is reached when
    // today_runtime is at least that. Of the types tried, only 2, 3, 4 and 13 are limited. A power
    // under 0.1, zero, negative or NaN gives no limit.
    int type;
    float power;  // ml/min
    float volume; // cubic metres
    int today_runtime;
    int reached;
};

// A NaN volume makes the limit 0. An infinite or huge volume saturates at INT_MAX, -1e30 saturates
// at INT_MIN, and an infinite power gives 0.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

// clang-format off
const Limit_case LIMITS[] = {
    // 400 x 1 / 35 x 60 = 685.71: 685 s
    {2, 35.0f, 1.0f, 684, 0}, {2, 35.0f, 1.0f, 685, 1},
    {3, 35.0f, 1.0f, 684, 0}, {3, 35.0f, 1.0f, 685, 1},
    {4, 35.0f, 1.0f, 685, 1}, {13, 35.0f, 1.0f, 684, 0}, {13, 35.0f, 1.0f, 685, 1},
    {2, 35.0f, 10.0f, 6856, 0}, {2, 35.0f, 10.0f, 6857, 1},  // the installation's default volume
    {4, 0.6f, 10.0f, 399999, 0}, {4, 0.6f, 10.0f, 400000, 1},
    {2, 0.11f, 2.5f, 545453, 0}, {2, 0.11f, 2.5f, 545454, 1},
    // 0.1 as a float lies above 0.1: the limit applies (400 / 0.1f rounds to 4000).
    {2, 0.1f, 1.0f, 239999, 0}, {2, 0.1f, 1.0f, 240000, 1},
    {2, 0.09f, 1.0f, INT_MAX, 0}, {2, 0.0f, 1.0f, INT_MAX, 0}, {2, -35.0f, 1.0f, INT_MAX, 0}, {2, NaN, 1.0f, INT_MAX, 0},
    // other types never reach it
    {5, 35.0f, 1.0f, INT_MAX, 0}, {1, 35.0f, 1.0f, INT_MAX, 0}, {18, 35.0f, 1.0f, INT_MAX, 0}, {0, 35.0f, 1.0f, INT_MAX, 0},
    // the conversion saturates: NaN 0, beyond the range the int bound
    {2, 35.0f, NaN, 0, 1}, {2, 35.0f, NaN, -1, 0},
    {2, 35.0f, 1e30f, INT_MAX - 1, 0}, {2, 35.0f, 1e30f, INT_MAX, 1},
    {2, 0.2f, INF, INT_MAX, 1}, {2, 0.2f, INF, INT_MAX - 1, 0},
    {2, 35.0f, -1e30f, INT_MIN, 1}, {2, 35.0f, -1.0f, -686, 0}, {2, 35.0f, -1.0f, -685, 1},
    {2, INF, 1.0f, 0, 1}, {2, 35.0f, 0.0f, 0, 1},
};
// clang-format on

TEST_F(Runtime_test, DailyDosingLimit)
{
    // Worked numbers: 400 × 10 / 35 × 60 = 6857.14, so the limit is 6857. Power 0.11 with volume
    // 2.5 gives 545454.5, so 545454. Volume -1 gives -685.71, cut toward zero to -685.
    for (const Limit_case &c : LIMITS) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " power " << c.power << " volume " << c.volume
                                        << " today " << c.today_runtime);
        device(9).type = c.type;
        device(9).power = c.power;
        device(9).today_runtime = c.today_runtime;
        // User_set_volume takes no device number: the volume is shared by every device.
        User_set_volume(c.volume);
        EXPECT_EQ(Actions_is_max_daily_runtime_reached(9), c.reached);
    }
}

} // namespace
