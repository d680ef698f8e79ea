/*
 * Runs the hammam and sauna threads one cycle at a time against fixture probes and temperature
 * averages, then checks device 1's status and the messages logged. Cabin_thread binds each
 * thread's cycle and shutdown functions to its device type and temperature slots, so one table of
 * Cabin_case rows drives both threads. Each row starts with next_case and declares an automatic
 * device of the thread's type with a set-point, band and programme code. It then adds an optional
 * interval, the temperatures and the door contact on probe 2, and runs one cycle on a list
 * refreshed beforehand.
 */
#include "regulation-probes.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// Programme codes passed to settings; code 0 also appears in one case below.
constexpr int ECO = 1, MAX = 2;

// The two cabin threads: their device type, their temperature slot and the
// other one's, which they must not read.
struct Cabin_thread {
    const char *name;
    // Takes the thread's device list by reference, which carries the list from one cycle to the
    // next.
    void (*cycle)(device_list_t &);
    void (*shutdown)(device_list_t &);
    int type;
    int slot;
    int other_slot;
};
// The hammam regulates type 20 on slot 9 and the sauna type 19 on slot 8, and each thread's slot
// is the other's other_slot.
const Cabin_thread HAMMAM{"hammam_thread", hammam_cycle, hammam_shutdown, 20, 9, 8};
const Cabin_thread SAUNA{"sauna_thread", sauna_cycle, sauna_shutdown, 19, 8, 9};

class Cabin_test : public Regulation_probes_test {
protected:
    // One cycle of `thread` with one device (number 1) that the thread has
    // already seen.
    void cycle(const Cabin_thread &thread)
    {
        // Refreshing before the cycle makes device 1 already known, so the cycle does not take the
        // list as new and switch the device off first.
        device_list_t devices;
        devices.refresh(thread.type);
        thread.cycle(devices);
    }
};

// The defaults describe a stopped device in eco with no interval, an average of 20 degrees and no
// door probe, expected to stay off without any message.
struct Cabin_case {
    const char *what;
    const Cabin_thread &thread;
    int status = 0;
    int code = ECO;
    std::optional<interval_t> own = {};
    std::optional<double> temperature = 20.0;
    Probe_state door = NO_PROBE;
    int expected = 0;
    std::vector<std::string> messages = {};
};

// With set-point 45 and band 10, an interval makes the hammam start below 40 and the sauna below
// 35; without intervals both start below 35. A running device stops at 45 and keeps running at
// 44.9. An open door, or a contact with no value, stops a running device with a security line,
// while a stopped device with an open door stays off without a line.
TEST_F(Cabin_test, OneDeviceInOneCycle)
{
    // Set-point 45, band 10.
    const Cabin_case cases[] = {
        {.what = "no temperature average", .thread = HAMMAM, .status = 1, .temperature = {},
         .messages = {"Heating OFF (temperature sensor)."}},
        {.what = "no temperature average", .thread = SAUNA, .status = 1, .temperature = {},
         .messages = {"Heating spa OFF (temperature sensor)."}},
        {.what = "door open", .thread = HAMMAM, .status = 1, .door = reading(0.0f),
         .messages = {"Switch_Off/door open (security)."}},
        {.what = "door open", .thread = SAUNA, .status = 1, .door = reading(0.0f),
         .messages = {"Switch_Off/door open (security)."}},
        {.what = "door contact without a value", .thread = HAMMAM, .status = 1, .door = NO_READING,
         .messages = {"Switch_Off/door open (security)."}},
        {.what = "door open, cold and stopped: stays off", .thread = SAUNA, .door = reading(0.0f)},
        {.what = "door closed", .thread = HAMMAM, .door = reading(1.0f), .expected = 1,
         .messages = {"Heating ON (Smart Eco)."}},
        // Intervals: the hammam starts below set-point less half the band, the sauna below set-point less the band.
        {.what = "inside, below half the band", .thread = HAMMAM, .own = NINE_TO_ELEVEN, .temperature = 39.9,
         .expected = 1, .messages = {"Heating hammam ON (program)."}},
        {.what = "inside, at set-point less half the band", .thread = HAMMAM, .own = NINE_TO_ELEVEN, .temperature = 40.0},
        {.what = "inside, at set-point less the band", .thread = SAUNA, .own = NINE_TO_ELEVEN, .temperature = 35.0},
        {.what = "inside, below the band", .thread = SAUNA, .own = NINE_TO_ELEVEN, .temperature = 34.9, .expected = 1,
         .messages = {"Heating spa ON (program)."}},
        {.what = "inside, running at the set-point", .thread = HAMMAM, .status = 1, .own = NINE_TO_ELEVEN,
         .temperature = 45.0, .messages = {"Heating OFF (temp reached)."}},
        {.what = "inside, running at the set-point", .thread = SAUNA, .status = 1, .own = NINE_TO_ELEVEN,
         .temperature = 45.0, .messages = {"Heating OFF (Smart)."}},
        {.what = "inside, running below the set-point", .thread = SAUNA, .status = 1, .own = NINE_TO_ELEVEN,
         .temperature = 44.9, .expected = 1},
        {.what = "outside, running", .thread = HAMMAM, .status = 1, .own = TWO_TO_FOUR,
         .messages = {"Heating hammam  OFF (program)."}},
        {.what = "outside, running", .thread = SAUNA, .status = 1, .own = TWO_TO_FOUR,
         .messages = {"Heating spa  OFF (program)."}},
        // Without intervals both use the whole band.
        {.what = "eco, below the band", .thread = HAMMAM, .temperature = 34.9, .expected = 1,
         .messages = {"Heating ON (Smart Eco)."}},
        {.what = "max, below the band", .thread = HAMMAM, .code = MAX, .temperature = 34.9, .expected = 1,
         .messages = {"Heating ON (Smart Max)."}},
        {.what = "max, at set-point less the band", .thread = HAMMAM, .code = MAX, .temperature = 35.0},
        {.what = "programme 0 without slots, below the band", .thread = SAUNA, .code = 0, .temperature = 34.9,
         .expected = 1, .messages = {"Heating ON (Smart Max)."}},
        {.what = "eco, at set-point less the band", .thread = SAUNA, .temperature = 35.0},
        {.what = "running at the set-point", .thread = SAUNA, .status = 1, .code = MAX, .temperature = 45.0,
         .messages = {"Heating OFF (Smart)."}},
        {.what = "running at the set-point", .thread = HAMMAM, .status = 1, .temperature = 45.0,
         .messages = {"Heating OFF (Smart)."}},
        {.what = "running below the set-point", .thread = HAMMAM, .status = 1, .temperature = 44.9, .expected = 1},
    };
    for (const Cabin_case &c : cases) {
        SCOPED_TRACE(std::string(c.thread.name) + ": " + c.what);
        next_case();
        // Mode 2 is automatic; status is the device's state before the cycle.
        device(1, c.thread.type, 2, c.status);
        settings(1, 45.0f, 10.0f, c.code);
        if (c.own) {
            ASSERT_EQ(Actions_add_interval(1, *c.own), 0);
        }
        if (c.temperature)
            measure(c.thread.slot, *c.temperature);
        measure(c.thread.other_slot, 0.0); // always cold: read by the other thread only
        probe(2, DOOR_CONTACT, c.door);
        cycle(c.thread);
        EXPECT_EQ(Actions_get_status(1), c.expected);
        EXPECT_EQ(messages(), c.messages);
    }
}

// The device starts running at 30 degrees, below 35. The door stays open for two cycles and closed
// for two, so the device goes off once and comes back on once, and the repeated cycles log nothing
// more.
TEST_F(Cabin_test, AnOpenDoorKeepsTheDeviceOffUntilItCloses)
{
    for (const Cabin_thread *thread : {&HAMMAM, &SAUNA}) {
        SCOPED_TRACE(thread->name);
        next_case();
        device(1, thread->type, 2, 1);
        settings(1, 45.0f, 10.0f, ECO);
        measure(thread->slot, 30.0);
        const struct {
            float door;
            int status;
        } steps[] = {{0.0f, 0}, {0.0f, 0}, {1.0f, 1}, {1.0f, 1}};
        for (const auto &step : steps) {
            probe(2, DOOR_CONTACT, step.door);
            cycle(*thread);
            EXPECT_EQ(Actions_get_status(1), step.status) << step.door;
        }
        EXPECT_EQ(messages(), (std::vector<std::string>{"Switch_Off/door open (security).", "Heating ON (Smart Eco)."}));
    }
}

TEST_F(Cabin_test, TheIntervalBranchIsMarkedWithTheThreadsName)
{
    for (const Cabin_thread *thread : {&HAMMAM, &SAUNA}) {
        next_case();
        device(1, thread->type, 2, 0);
        // 540 to 660 is 09:00 to 11:00 every day; the test only looks for the debug line carrying
        // the thread's name in the log.
        ASSERT_EQ(Actions_add_interval(1, {540, 660, ALL_WEEK}), 0);
        measure(thread->slot, 30.0);
        cycle(*thread);
        EXPECT_NE(read_root_file("/tmp/qalvo.log").find(std::string(thread->name) + "(): user programmed some intervals."),
                  std::string::npos)
            << thread->name;
    }
}

// Device 2 is in mode 1 and keeps its status throughout. 40 degrees lies between 35 and 45, so the
// cycles themselves change no status.
TEST_F(Cabin_test, ListChangeAndShutdownSwitchOffWithoutALine)
{
    for (const Cabin_thread *thread : {&HAMMAM, &SAUNA}) {
        SCOPED_TRACE(thread->name);
        next_case();
        device(1, thread->type, 2, 1);
        device(2, thread->type, 1, 1);
        settings(1, 45.0f, 10.0f, ECO);
        measure(thread->slot, 40.0); // within the band: a device keeps its status
        device_list_t devices;
        thread->cycle(devices); // the first cycle with devices starts them off
        EXPECT_EQ(Actions_get_status(1), 0);
        // Once the list is known, the next cycle keeps a running status set by hand. Shutdown then
        // switches only the automatic device off, without any message.
        Actions_set_status(1, 1);
        thread->cycle(devices);
        EXPECT_EQ(Actions_get_status(1), 1);
        thread->shutdown(devices);
        EXPECT_EQ(Actions_get_status(1), 0);
        EXPECT_EQ(Actions_get_status(2), 1);
        EXPECT_TRUE(messages().empty());
    }
}

} // namespace
