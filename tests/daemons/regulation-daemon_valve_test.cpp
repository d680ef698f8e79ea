/*
 * Exercises the regulation daemon's filling-valve rule through valve_cycle and valve_shutdown.
 * Each test builds the world the rule reads: the valve with device and settings, the 30-minute
 * level average with measure, and the floats with probe. It then refreshes a device_list_t as an
 * earlier cycle would have, runs one cycle, and compares the valve's status and the message lines.
 * The level average is in input-parameter slot 7, the high float is sensor 1 and the bottom float
 * is sensor 2. Mode 2 is the automatic mode, and status 1 is an open valve.
 */
#include "regulation-probes.h"

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int FILLING_VALVE = 21;
constexpr int LEVEL_SLOT = 7;

using Valve_test = Regulation_probes_test;

TEST_F(Valve_test, OneValveInOneCycle)
{
    // An empty level leaves slot 7 without a fresh average. NO_PROBE writes no sensor, and
    // NO_READING is a present float whose value is not available.
    struct Case {
        const char *what;
        int status;
        std::optional<double> level;
        Probe_state high_float, bottom_float;
        int expected;
        std::vector<std::string> messages;
    };
    // Set-point 50 and band 0.3, the type's defaults.
    const Case cases[] = {
        {"closed, below the band", 0, 49.69, NO_PROBE, NO_PROBE, 1, {"Valve ON (Smart Max)."}},
        {"closed, at set-point less band", 0, 49.7, NO_PROBE, NO_PROBE, 0, {}},
        {"closed, at set-point less band as a probe gives it", 0, 49.7f, NO_PROBE, NO_PROBE, 0, {}},
        {"open, within the band", 1, 49.9, NO_PROBE, NO_PROBE, 1, {}},
        {"open, below the band", 1, 49.0, NO_PROBE, NO_PROBE, 1, {}},
        {"open, at the set-point", 1, 50.0, NO_PROBE, NO_PROBE, 0, {"Valve OFF (Level reached)."}},
        {"no level average", 1, {}, NO_PROBE, NO_PROBE, 0, {"Valve off (level sensor)."}},
        {"no level average, bottom float dry", 0, {}, NO_PROBE, reading(0.0f), 1, {"Valve ON (Smart Max)."}},
        {"bottom float dry, level high", 0, 60.0, NO_PROBE, reading(0.0f), 1, {"Valve ON (Smart Max)."}},
        {"bottom float without a value", 0, 60.0, NO_PROBE, NO_READING, 1, {"Valve ON (Smart Max)."}},
        {"bottom float wet: the level decides", 1, 60.0, NO_PROBE, reading(1.0f), 0, {"Valve OFF (Level reached)."}},
        {"high float wet, level low", 1, 10.0, reading(1.0f), NO_PROBE, 0, {"Valve OFF (Smart Max)."}},
        {"high float wins over a dry bottom float", 1, 10.0, reading(1.0f), reading(0.0f), 0, {"Valve OFF (Smart Max)."}},
        {"high float dry: the level decides", 0, 10.0, reading(0.0f), NO_PROBE, 1, {"Valve ON (Smart Max)."}},
        {"high float without a value counts as dry", 0, 10.0, NO_READING, NO_PROBE, 1, {"Valve ON (Smart Max)."}},
    };
    // The cases trace a hysteresis around set-point 50 with band 0.3. A closed valve opens only
    // below 49.7, as 49.69 does. An open valve stays open up to 50, as 49.9 and 49.0 do. Both
    // float cases are bounded, the high float first.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets fresh tables and logs, so one case's probes and level never reach the
        // next.
        next_case();
        device(3, FILLING_VALVE, 2, c.status);
        settings(3, 50.0f, 0.3f, 0);
        // Without a level, an open valve is closed with the level-sensor line, unless the bottom
        // float is dry.
        if (c.level)
            measure(LEVEL_SLOT, *c.level);
        probe(1, HIGH_FLOAT, c.high_float);
        probe(2, BOTTOM_FLOAT, c.bottom_float);
        device_list_t valves;
        // Refreshing first makes device 3 a valve the list already knows. A list that sees a valve
        // for the first time closes it without a line, which would hide the rule under test.
        valves.refresh(FILLING_VALVE); // seen in an earlier cycle
        valve_cycle(valves);
        EXPECT_EQ(Actions_get_status(3), c.expected);
        EXPECT_EQ(messages(), c.messages);
    }
}

TEST_F(Valve_test, OpenedByTheDryFloatItStaysOpenUntilTheLevelIsReached)
{
    device(3, FILLING_VALVE, 2, 0);
    settings(3, 50.0f, 0.3f, 0);
    device_list_t valves;
    valves.refresh(FILLING_VALVE);
    const struct {
        float bottom_float;
        double level;
        int status;
    } steps[] = {{0.0f, 49.8, 1}, {1.0f, 49.8, 1}, {1.0f, 49.99, 1}, {1.0f, 50.0, 0}, {1.0f, 49.8, 0}};
    for (const auto &step : steps) {
        probe(2, BOTTOM_FLOAT, step.bottom_float);
        measure(LEVEL_SLOT, step.level);
        valve_cycle(valves);
        EXPECT_EQ(Actions_get_status(3), step.status) << step.bottom_float << " " << step.level;
    }
    EXPECT_EQ(messages(), (std::vector<std::string>{"Valve ON (Smart Max).", "Valve OFF (Level reached)."}));
}

TEST_F(Valve_test, ANewListStartsItsValvesClosedWithoutALine)
{
    // At 49.9, inside the band, the level rule keeps whatever status a valve has, so any close
    // seen here comes from the list change alone.
    measure(LEVEL_SLOT, 49.9); // within the band: a valve keeps its status
    struct Step {
        const char *what;
        std::vector<int> present; // automatic valves, open before the cycle
        int expected;
    } steps[] = {
        {"first cycle with a valve", {3}, 0},
        {"the same valve", {3}, 1},
        {"another valve in its place", {5}, 0},
        {"the same valve again", {5}, 1},
        {"one more valve", {5, 6}, 0},
    };
    device_list_t valves;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // Every device is made absent before each step, so only the step's valves are present.
        for (int num = 1; num <= ACTIONS_NUMBER; ++num)
            Actions_set_presence(num, 0);
        for (int num : step.present) {
            device(num, FILLING_VALVE, 2, 1);
            settings(num, 50.0f, 0.3f, 0);
        }
        // The same list is carried from step to step. When the set of present valves differs from
        // the last cycle's, every valve in it is closed, including device 5 in the last step,
        // which the list had seen before.
        valve_cycle(valves);
        for (int num : step.present)
            EXPECT_EQ(Actions_get_status(num), step.expected) << num;
    }
    EXPECT_TRUE(messages().empty());
}

TEST_F(Valve_test, ShutdownClosesEveryAutomaticValve)
{
    device(3, FILLING_VALVE, 2, 1);
    device(4, FILLING_VALVE, 1, 1);
    device_list_t valves;
    valves.refresh(FILLING_VALVE);
    device(5, FILLING_VALVE, 2, 1); // not in the last cycle's list: looked up again
    // Only automatic valves are closed: device 4, in mode 1, keeps status 1. Device 5, added after
    // the refresh, is still found.
    valve_shutdown(valves);
    EXPECT_EQ(Actions_get_status(3), 0);
    EXPECT_EQ(Actions_get_status(4), 1);
    EXPECT_EQ(Actions_get_status(5), 0);
    EXPECT_TRUE(messages().empty());
}

} // namespace
