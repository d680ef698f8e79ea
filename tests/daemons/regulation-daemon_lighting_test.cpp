/*
 * Checks the lighting, robot and LED threads, which switch automatic devices by their intervals
 * alone. Each case sets the local clock, declares device 4 of the thread's type in mode 2 and adds
 * an optional interval. It then runs one cycle on a list refreshed beforehand and checks the
 * status and the lines logged. The LED works the other way round: it is off inside its interval
 * and on outside it, as it is with no interval or with the clock unset.
 */
#include "regulation-probes.h"

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int SATURDAY = 0x20;

// The three interval-only threads.
struct Interval_thread {
    const char *name;
    void (*cycle)(device_list_t &);
    int type;
};
// Lighting is type 9, the robot type 17 and the LED type 16.
const Interval_thread LIGHTING{"lighting", lighting_cycle, 9};
const Interval_thread ROBOT{"robot", robot_cycle, 17};
const Interval_thread LED{"led", led_cycle, 16};

using Lighting_test = Regulation_probes_test;

struct Instant {
    int year, month, day, hour, minute; // December 2026: the 19th is a Saturday
};

TEST_F(Lighting_test, OneDeviceInOneCycle)
{
    // 1200 to 1380 is 20:00 to 23:00 every day; 1380 to 60 runs from Saturday 23:00 to Sunday
    // 01:00.
    const interval_t evening{1200, 1380, ALL_WEEK};
    const interval_t saturday_night{1380, 60, SATURDAY};
    struct Case {
        const char *what;
        const Interval_thread &thread;
        std::optional<interval_t> own;
        Instant at;
        int status, expected;
        std::vector<std::string> messages;
    };
    // The day interval ends before 23:00, while the night interval still holds at Sunday 01:00 and
    // ends at 01:01. Sunday 23:00 and Saturday 00:30 fall outside, since neither Sunday nor Friday
    // is in the mask. The LED's OFF rule switches a status of 2 to 0, while its ON rule and the
    // lighting's OFF rule leave it at 2.
    const Case cases[] = {
        {"from 20:00", LIGHTING, evening, {2026, 12, 14, 20, 0}, 0, 1, {"Lighting ON (program)."}},
        {"until 22:59", LIGHTING, evening, {2026, 12, 14, 22, 59}, 1, 1, {}},
        {"off from 23:00", LIGHTING, evening, {2026, 12, 14, 23, 0}, 1, 0, {"Lighting OFF (program)."}},
        {"before 20:00", LIGHTING, evening, {2026, 12, 14, 19, 59}, 0, 0, {}},
        {"without intervals", LIGHTING, {}, {2026, 12, 14, 20, 0}, 1, 0, {"Lighting OFF (program)."}},
        {"clock not set", LIGHTING, evening, {2017, 12, 31, 20, 0}, 1, 0, {"Lighting OFF (program)."}},
        {"status 2 is left alone", LIGHTING, {}, {2026, 12, 14, 20, 0}, 2, 2, {}},
        {"LED off inside from 20:00", LED, evening, {2026, 12, 14, 20, 0}, 1, 0, {"Lighting OFF (interval program)."}},
        {"LED on from 23:00", LED, evening, {2026, 12, 14, 23, 0}, 0, 1, {"Lighting ON (interval program)."}},
        {"LED with its programme sent goes off inside", LED, evening, {2026, 12, 14, 21, 0}, 2, 0,
         {"Lighting OFF (interval program)."}},
        {"LED with its programme sent stays on outside", LED, evening, {2026, 12, 14, 23, 0}, 2, 2, {}},
        {"LED without intervals", LED, {}, {2026, 12, 14, 10, 0}, 0, 1, {"Lighting ON (interval program)."}},
        {"LED with the clock not set", LED, evening, {2017, 12, 31, 21, 0}, 0, 1, {"Lighting ON (interval program)."}},
        {"robot on Saturday from 23:00", ROBOT, saturday_night, {2026, 12, 19, 23, 0}, 0, 1, {"Robot ON (program)."}},
        {"robot on Sunday until 01:00", ROBOT, saturday_night, {2026, 12, 20, 1, 0}, 1, 1, {}},
        {"robot off Sunday 01:01", ROBOT, saturday_night, {2026, 12, 20, 1, 1}, 1, 0, {"Robot OFF (program)."}},
        {"robot off Saturday 22:59", ROBOT, saturday_night, {2026, 12, 19, 22, 59}, 0, 0, {}},
        {"robot off Sunday 23:00", ROBOT, saturday_night, {2026, 12, 20, 23, 0}, 1, 0, {"Robot OFF (program)."}},
        {"robot on Saturday 00:30 only after Friday", ROBOT, saturday_night, {2026, 12, 19, 0, 30}, 0, 0, {}},
        {"robot without intervals", ROBOT, {}, {2026, 12, 19, 23, 0}, 1, 0, {"Robot OFF (program)."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.thread.name) + ": " + c.what);
        next_case();
        at_local(c.at.year, c.at.month, c.at.day, c.at.hour, c.at.minute);
        device(4, c.thread.type, 2, c.status);
        if (c.own) {
            ASSERT_EQ(Actions_add_interval(4, *c.own), 0);
        }
        device_list_t devices;
        devices.refresh(c.thread.type); // seen in an earlier cycle
        c.thread.cycle(devices);
        EXPECT_EQ(Actions_get_status(4), c.expected);
        EXPECT_EQ(messages(), c.messages);
    }
}

TEST_F(Lighting_test, OnlyAutomaticDevicesOfTheThreadsTypeAreSwitched)
{
    // Devices in mode 0 and mode 1 of the thread's type, and an automatic device of type 14, all
    // stay at 0 across two cycles. This holds even for the LED, which switches an automatic device
    // of its type on when it has no interval.
    for (const Interval_thread *thread : {&LIGHTING, &ROBOT, &LED}) {
        SCOPED_TRACE(thread->name);
        next_case();
        device(1, thread->type, 0, 0);
        device(2, thread->type, 1, 0);
        device(3, 14, 2, 0); // an auxiliary output
        device_list_t devices;
        thread->cycle(devices);
        thread->cycle(devices);
        for (int num : {1, 2, 3})
            EXPECT_EQ(Actions_get_status(num), 0) << num;
        EXPECT_TRUE(messages().empty());
    }
}

TEST_F(Lighting_test, ANewListStartsFromOff)
{
    device(4, 9, 2, 1);
    ASSERT_EQ(Actions_add_interval(4, {540, 660, ALL_WEEK}), 0);
    device_list_t lights;
    lighting_cycle(lights); // first cycle: off without a line, then on by its interval
    EXPECT_EQ(Actions_get_status(4), 1);
    lighting_cycle(lights);
    device(6, 9, 1, 0); // a light switched by hand changes the list all the same
    // The changed list switches device 4 off without a line once more, and its interval switches
    // it on again, which gives the second line; the cycle in between logs nothing.
    lighting_cycle(lights);
    EXPECT_EQ(Actions_get_status(4), 1);
    EXPECT_EQ(messages(), (std::vector<std::string>{"Lighting ON (program).", "Lighting ON (program)."}));
}

// Lighting and robot shutdown switch automatic devices 1 and 5 off with one line each and leave
// status 2 alone; the LED switches devices 1, 2 and 5 off without any line. Device 5 joins after
// the refresh and is still switched off, and manual device 3 keeps status 1.
TEST_F(Lighting_test, Shutdown)
{
    struct Case {
        const Interval_thread &thread;
        void (*shutdown)(device_list_t &);
        std::vector<std::string> messages;
    } cases[] = {
        {LIGHTING, lighting_shutdown, {"Lighting OFF (shutdown).", "Lighting OFF (shutdown)."}},
        {ROBOT, robot_shutdown, {"Robot OFF (shutdown).", "Robot OFF (shutdown)."}},
        {LED, led_shutdown, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.thread.name);
        next_case();
        device(1, c.thread.type, 2, 1);
        device(2, c.thread.type, 2, 2);
        device(3, c.thread.type, 1, 1);
        device_list_t devices;
        devices.refresh(c.thread.type);
        device(5, c.thread.type, 2, 1); // not in the last cycle's list: looked up again
        c.shutdown(devices);
        bool silent = c.messages.empty();
        EXPECT_EQ(Actions_get_status(1), 0);
        EXPECT_EQ(Actions_get_status(2), silent ? 0 : 2); // the LED's stop takes status 2 too
        EXPECT_EQ(Actions_get_status(3), 1);
        EXPECT_EQ(Actions_get_status(5), 0);
        EXPECT_EQ(messages(), c.messages);
    }
}

} // namespace
