/*
 * Checks the regulation daemon's shared helpers one at a time against a fixture that sets the
 * local clock, the installation's time offset and the device records. The interval tests place the
 * clock with at_local and call check_action_intervals on a sixteen-slot array. They cover slots
 * over midnight, the day mask, bounds out of range, large offsets and a clock that counts as unset
 * before 2018. The other tests declare devices with device(number, type, mode, status). They then
 * check how the list, rule and stop helpers change statuses and which messages they log.
 */
#include "regulation-fixture.h"

#include <limits>
#include <string>
#include <vector>

namespace {

// One bit per weekday, from Monday in bit 0 to Sunday in bit 6, so EVERY_DAY has all seven bits
// set.
constexpr int MONDAY = 0x01, TUESDAY = 0x02, SATURDAY = 0x20, SUNDAY = 0x40, EVERY_DAY = 0x7f;

using Frame_test = Regulation_test;

TEST_F(Frame_test, PreviousDayOfEachDay)
{
    // Each bit maps to the next lower one, and Monday 0x01 wraps round to Sunday 0x40.
    const int expected[][2] = {{MONDAY, SUNDAY}, {TUESDAY, MONDAY}, {0x04, TUESDAY}, {0x08, 0x04},
                               {0x10, 0x08},     {SATURDAY, 0x10}, {SUNDAY, SATURDAY}};
    for (const auto &pair : expected)
        EXPECT_EQ(previous_day(pair[0]), pair[1]) << pair[0];
}

TEST_F(Frame_test, IntervalTestAtLocalInstants)
{
    // start and stop are minutes of the day and days is the weekday mask; inside is the result
    // expected from check_action_intervals.
    struct Case {
        interval_t slot;
        int day, hour, minute; // December 2026: the 14th is a Monday
        int inside;
    };
    // For example {1380, 120, MONDAY} runs from 23:00 Monday to 02:00 Tuesday. In the modulo cases
    // 480 + 1440 folds to 480 and 600 - 2880 = -2280 folds to 600, giving 08:00 to 10:00, and
    // {-60, 60} becomes 23:00 to 01:00.
    const Case cases[] = {
        // Over midnight, Monday only: the evening part on Monday, the morning part on Tuesday.
        {{1380, 120, MONDAY}, 14, 23, 30, 1},
        {{1380, 120, MONDAY}, 15, 1, 0, 1},
        {{1380, 120, MONDAY}, 14, 1, 0, 0}, // Sunday's bit is not set
        {{1380, 120, MONDAY}, 15, 2, 0, 1}, // the stop minute is inside in the morning part
        {{1380, 120, MONDAY}, 15, 2, 1, 0},
        {{1380, 120, MONDAY}, 14, 22, 59, 0},
        // A day interval: the stop minute is outside.
        {{480, 600, EVERY_DAY}, 14, 8, 0, 1},
        {{480, 600, EVERY_DAY}, 14, 9, 59, 1},
        {{480, 600, EVERY_DAY}, 14, 10, 0, 0},
        {{480, 600, EVERY_DAY}, 14, 7, 59, 0},
        {{480, 600, TUESDAY}, 14, 9, 0, 0},
        // Saturday night into Sunday.
        {{1380, 60, SATURDAY}, 19, 23, 0, 1},
        {{1380, 60, SATURDAY}, 20, 1, 0, 1},
        {{1380, 60, SATURDAY}, 20, 1, 1, 0},
        {{1380, 60, SATURDAY}, 20, 23, 0, 0},
        // Sunday night into Monday: Monday's previous day is Sunday.
        {{1380, 60, SUNDAY}, 14, 0, 30, 1},
        // Equal bounds: never inside.
        {{600, 600, EVERY_DAY}, 14, 10, 0, 0},
        // Bounds outside 0..1439 are taken modulo a day.
        {{480 + 1440, 600 - 2880, EVERY_DAY}, 14, 9, 0, 1},
        {{-60, 60, EVERY_DAY}, 14, 23, 30, 1},
    };
    for (const Case &c : cases) {
        // Only the first slot is filled; the others are zeroed, and their empty day mask ends the
        // scan.
        interval_t itv[ACTION_INTERVALS_NUMBER] = {c.slot};
        at_local(2026, 12, c.day, c.hour, c.minute);
        // The result is 1 when the local minute of the fixture's clock falls inside a slot, and 0
        // otherwise.
        EXPECT_EQ(check_action_intervals(itv), c.inside)
            << c.slot.start << "-" << c.slot.stop << " days " << c.slot.days << " on the " << c.day << " at "
            << c.hour << ":" << c.minute;
    }
}

TEST_F(Frame_test, IntervalScanStopsAtTheFirstFreeSlotAndAfterSixteen)
{
    // Monday 10:00 is minute 600. Slot 0 has equal bounds and is never active, and 540 to 660
    // (09:00 to 11:00) contains minute 600.
    at_local(2026, 12, 14, 10, 0);
    interval_t itv[ACTION_INTERVALS_NUMBER] = {};
    // A never-active slot does not end the scan; a slot without days does.
    itv[0] = {600, 600, EVERY_DAY};
    itv[1] = {540, 660, EVERY_DAY};
    EXPECT_EQ(check_action_intervals(itv), 1);
    // The zero day mask in slot 1 ends the scan, so the matching slot 2 is never reached.
    itv[1] = {0, 0, 0};
    itv[2] = {540, 660, EVERY_DAY};
    EXPECT_EQ(check_action_intervals(itv), 0);
    // All sixteen in use, the matching one last.
    for (int i = 0; i < ACTION_INTERVALS_NUMBER; ++i)
        itv[i] = {0, 60, EVERY_DAY};
    // A match in the last slot, index 15, is still found.
    itv[15] = {540, 660, EVERY_DAY};
    EXPECT_EQ(check_action_intervals(itv), 1);
    // With it replaced by the non-matching 00:00 to 01:00, every slot is in use and the result is
    // 0.
    itv[15] = {0, 60, EVERY_DAY};
    EXPECT_EQ(check_action_intervals(itv), 0);
}

TEST_F(Frame_test, IntervalTestUsesTheInstallationsLocalTime)
{
    interval_t itv[ACTION_INTERVALS_NUMBER] = {{480, 600, MONDAY}};
    // The offset is in seconds: +7200 puts local time two hours ahead of UTC, so 09:00 local is
    // inside 08:00 to 10:00; with -7200 the same UTC instant is 05:00 local and falls outside.
    User_set_time_offset(7200);
    at_local(2026, 12, 14, 9, 0); // 07:00 UTC
    EXPECT_EQ(check_action_intervals(itv), 1);
    User_set_time_offset(-7200); // same instant: 05:00 local
    EXPECT_EQ(check_action_intervals(itv), 0);
}

TEST_F(Frame_test, AnyStoredOffsetGivesTheRightLocalMinute)
{
    // Monday 10:00 UTC plus 2147483647 s (24855 days, 3:14:07) is a Saturday
    // at 13:14, beyond a 32-bit time_t; minus 2147483648 s lies before the
    // clock can count as set.
    at_local(2026, 12, 14, 10, 0);
    // 780 to 800 is 13:00 to 13:20, which holds 13:14 on Saturday but not on Monday.
    interval_t saturday[ACTION_INTERVALS_NUMBER] = {{780, 800, SATURDAY}};
    interval_t monday[ACTION_INTERVALS_NUMBER] = {{780, 800, MONDAY}};
    // Start 1 and stop 0 wrap round midnight and cover every minute of every day, so a 0 here can
    // only come from the clock counting as unset.
    interval_t always[ACTION_INTERVALS_NUMBER] = {{1, 0, EVERY_DAY}};
    User_set_time_offset(std::numeric_limits<int>::max());
    EXPECT_EQ(check_action_intervals(saturday), 1);
    EXPECT_EQ(check_action_intervals(monday), 0);
    User_set_time_offset(std::numeric_limits<int>::min());
    EXPECT_EQ(check_action_intervals(always), 0);
}

TEST_F(Frame_test, NoIntervalBeforeTheClockIsSet)
{
    // 0 to 1439 covers the whole day up to 23:58, so noon is inside once the clock counts as set.
    interval_t itv[ACTION_INTERVALS_NUMBER] = {{0, 1439, EVERY_DAY}};
    // The clock counts as set from the first day of 2018. The day before, and the epoch set by
    // Clock_set_realtime, give 0 whatever the intervals are.
    at_local(2017, 12, 31, 12, 0);
    EXPECT_EQ(check_action_intervals(itv), 0);
    at_local(2018, 1, 1, 12, 0);
    EXPECT_EQ(check_action_intervals(itv), 1);
    Clock_set_realtime({0, 0});
    EXPECT_EQ(check_action_intervals(itv), 0);
}

TEST_F(Frame_test, IntervalsAreReadFromTheRecord)
{
    interval_t itv[ACTION_INTERVALS_NUMBER];
    device(3, 9);
    // With no interval stored for device 3 the read returns false. After one is added it returns
    // true, and unused slots come back with an empty day mask. An undeclared device number returns
    // false.
    EXPECT_FALSE(read_action_intervals(3, itv));
    ASSERT_EQ(Actions_add_interval(3, {480, 600, MONDAY}), 0);
    EXPECT_TRUE(read_action_intervals(3, itv));
    EXPECT_EQ(itv[0].start, 480);
    EXPECT_EQ(itv[1].days, 0);
    EXPECT_FALSE(read_action_intervals(25, itv));
}

TEST_F(Frame_test, StopAllActionsTouchesAutomaticDevicesOnly)
{
    // Mode 2 is automatic. Devices 1 and 3 go to status 0, device 3 from status 2 as well, while
    // the device in mode 1 keeps status 1 and nothing is logged.
    device(1, 7, 2, 1);
    device(2, 7, 1, 1);
    device(3, 7, 2, 2);
    device(4, 7, 0, 0);
    int list[] = {1, 2, 3, 4};
    stop_all_actions(list, 4);
    EXPECT_EQ(Actions_get_status(1), 0);
    EXPECT_EQ(Actions_get_status(2), 1);
    EXPECT_EQ(Actions_get_status(3), 0);
    EXPECT_EQ(Actions_get_status(4), 0);
    EXPECT_TRUE(messages().empty());
}

TEST_F(Frame_test, FilterPumpsForcedOff)
{
    // Device type 1 is a filter pump. The result is 1 only while every present pump is in mode 0,
    // and a pump whose presence is cleared no longer counts.
    EXPECT_EQ(all_filter_pumps_are_forced_off(), 1); // none declared
    device(5, 1, 0);
    device(6, 1, 0);
    EXPECT_EQ(all_filter_pumps_are_forced_off(), 1);
    Actions_set_mode(6, 2);
    EXPECT_EQ(all_filter_pumps_are_forced_off(), 0);
    Actions_set_mode(6, 1);
    EXPECT_EQ(all_filter_pumps_are_forced_off(), 0);
    Actions_set_presence(6, 0);
    EXPECT_EQ(all_filter_pumps_are_forced_off(), 1);
}

TEST_F(Frame_test, OnAndOffRulesWriteOnlyWhenTheyChangeTheStatus)
{
    // Each rule returns true and logs its text only when it changes the status; both leave a
    // status of 2 as it is.
    device(1, 9, 2, 0);
    EXPECT_FALSE(off_rule(1, "Lighting OFF (program)."));
    EXPECT_TRUE(on_rule(1, "Lighting ON (program)."));
    EXPECT_FALSE(on_rule(1, "Lighting ON (program)."));
    EXPECT_EQ(Actions_get_status(1), 1);
    EXPECT_TRUE(off_rule(1, "Lighting OFF (program)."));
    Actions_set_status(1, 2);
    EXPECT_FALSE(off_rule(1, "Lighting OFF (program)."));
    EXPECT_FALSE(on_rule(1, "Lighting ON (program)."));
    EXPECT_EQ(Actions_get_status(1), 2);
    EXPECT_EQ(messages(), (std::vector<std::string>{"Lighting ON (program).", "Lighting OFF (program)."}));
}

TEST_F(Frame_test, DeviceListChangesWithItsMembers)
{
    // refresh returns true whenever the present devices of the type differ from the stored list,
    // which it keeps in ascending order of device number.
    device_list_t list;
    EXPECT_FALSE(list.refresh(9)); // still empty
    device(4, 9);
    device(2, 9);
    EXPECT_TRUE(list.refresh(9));
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.actions[0], 2);
    EXPECT_EQ(list.actions[1], 4);
    EXPECT_FALSE(list.refresh(9));
    // Same length, another device: a change all the same.
    Actions_set_presence(4, 0);
    device(7, 9);
    EXPECT_TRUE(list.refresh(9));
    EXPECT_EQ(list.actions[1], 7);
    Actions_set_presence(2, 0);
    Actions_set_presence(7, 0);
    EXPECT_TRUE(list.refresh(9));
    EXPECT_EQ(list.count, 0);
    // Nine devices of a type: the first eight are regulated.
    for (int num = 10; num <= 18; ++num)
        device(num, 9);
    // Devices 10 to 18 are present. The list keeps the first REGULATED_DEVICES_MAX of them, 10 to
    // 17, so device 18 is left out.
    EXPECT_TRUE(list.refresh(9));
    EXPECT_EQ(list.count, REGULATED_DEVICES_MAX);
    EXPECT_EQ(list.actions[7], 17);
}

TEST_F(Frame_test, TimestampsTakeTheMonotonicSecond)
{
    // set_all_timestamps writes the monotonic second into the first n entries only, so the third
    // entry stays 0.
    time_t stamps[3] = {};
    at_monotonic(4242);
    set_all_timestamps(stamps, 2);
    EXPECT_EQ(stamps[0], 4242);
    EXPECT_EQ(stamps[1], 4242);
    EXPECT_EQ(stamps[2], 0);
    int list[] = {1, 2};
    device(1, 9, 2);
    device(2, 9, 1);
    // action_is_on_automatic_mode checks the device at the given index of the list: 1 for mode 2
    // and 0 for mode 1.
    EXPECT_EQ(action_is_on_automatic_mode(list, 0), 1);
    EXPECT_EQ(action_is_on_automatic_mode(list, 1), 0);
}

} // namespace
