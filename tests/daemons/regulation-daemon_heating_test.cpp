/*
 * Drives the two heating threads through one regulation cycle per case and checks device 1's
 * status and the messages logged. The heater thread works on type 7 and the norsup thread on type
 * 24. Each heater case declares the heater with its set-point, band and programme code, an
 * optional interval, the filter pump as device 2, the thread's temperature average and probes 3 to
 * 5. It then runs heating_cycle on a state built by state_of. Every case runs on both threads, so
 * both are held to the same rules, each with its own type and slot.
 */
#include "regulation-probes.h"

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int FILTER_PUMP = 1;
// Programme codes passed to settings as its last argument.
constexpr int TIME_SLOTS = 0, ECO = 1, MAX = 2;

// The two heating threads: the heaters on the water temperature and the
// second heater on its unit's temperature.
struct Heating_thread {
    const char *name;
    int type;
    int slot;
};
// The heater thread reads temperature slot 0 and the norsup thread slot 10.
const Heating_thread HEATING_THREADS[] = {{"heating_thread", 7, 0}, {"norsup_thread", 24, 10}};

// The thread's state once it has seen the present heaters in an earlier
// cycle: the next cycle does not reset them.
heating_state_t state_of(const Heating_thread &thread)
{
    heating_state_t state;
    // norsup_start sets the state up for type 24; without it heating_cycle regulates type 7, as
    // EachThreadRegulatesItsOwnType shows.
    if (thread.type == 24)
        norsup_start(state);
    // Refreshing here makes the heaters already known, so the cycle under test does not first
    // switch them off as a new list.
    state.heaters.refresh(thread.type);
    return state;
}

using Heating_test = Regulation_probes_test;

struct Heater_case {
    const char *what;
    int status = 0; // before the cycle
    int code = ECO;
    // etalon is the band below the set-point: with 28 and 1, eco restarts below 27 and max below
    // 27.5.
    float setpoint = 28.0f, etalon = 1.0f;
    std::optional<interval_t> own = {};
    std::optional<double> temperature = 20.0; // the thread's own average
    // When false, probe 3 is not declared as a temperature sensor, and the heater is switched off
    // even though an average is present.
    bool temperature_sensor = true;
    // The filter pump (device 2): none when its mode is -1.
    int pump_mode = 2, pump_status = 1;
    Probe_state bottom_float = NO_PROBE;
    Probe_state flow_meter = NO_PROBE;
    int expected = 0;
    std::vector<std::string> messages = {};
};

// With set-point 28 and band 1, eco restarts below 27, so 26.9 switches on and 27.0 stays off.
// Max, and the time-slot code without slots, restart below 27.5. Inside an interval half the band
// applies whatever the code. A running heater keeps going at 27.9 and stops at 28.0.
TEST_F(Heating_test, OneHeaterInOneCycle)
{
    // A missing pump, or one forced off in mode 0, switches the heater off without a line. An
    // automatic pump at status 0 or 2 stops it with a line, and a pump on by hand in mode 1 lets
    // it run. A heater at status 2 stays at 2 at the set-point.
    const Heater_case cases[] = {
        {.what = "no filter pump: off without a line", .status = 1, .pump_mode = -1},
        {.what = "filter pump forced off: off without a line", .status = 1, .pump_mode = 0, .pump_status = 0},
        {.what = "filter pump forced off, cold water: never on", .pump_mode = 0, .pump_status = 0},
        {.what = "filter pump automatic but off", .status = 1, .pump_status = 0,
         .messages = {"Heating OFF (if filter pump exists > must be on)."}},
        {.what = "filter pump with its programme sent is not on", .status = 1, .pump_status = 2,
         .messages = {"Heating OFF (if filter pump exists > must be on)."}},
        {.what = "filter pump on by hand", .pump_mode = 1, .expected = 1, .messages = {"Heating ON (Smart Eco)."}},
        {.what = "dry bottom float", .status = 1, .bottom_float = reading(0.0f),
         .messages = {"Heating OFF (low level of water)."}},
        {.what = "no temperature average", .status = 1, .temperature = {},
         .messages = {"Heating OFF (temperature sensor not available)."}},
        {.what = "no water temperature sensor", .status = 1, .temperature_sensor = false,
         .messages = {"Heating OFF (temperature sensor not available)."}},
        {.what = "flow meter reads no flow", .status = 1, .flow_meter = reading(0.0f),
         .messages = {"Heating OFF (multi test - flow)."}},
        {.what = "flow meter reads flow", .flow_meter = reading(1.0f), .expected = 1, .messages = {"Heating ON (Smart Eco)."}},
        // Eco: off from set-point less the band, on again below it.
        {.what = "eco, stopped, below its band", .temperature = 26.9, .expected = 1, .messages = {"Heating ON (Smart Eco)."}},
        {.what = "eco, stopped, at set-point less band", .temperature = 27.0},
        {.what = "eco, running below its set-point", .status = 1, .temperature = 27.9, .expected = 1},
        {.what = "eco, running at its set-point", .status = 1, .temperature = 28.0, .messages = {"Heating OFF (Smart)."}},
        // Max and the time-slot programme without slots: half the band.
        {.what = "max, stopped, below half the band", .code = MAX, .temperature = 27.4, .expected = 1,
         .messages = {"Heating ON (Smart Max)."}},
        {.what = "max, stopped, at set-point less half the band", .code = MAX, .temperature = 27.5},
        {.what = "max, running at its set-point", .status = 1, .code = MAX, .temperature = 28.0,
         .messages = {"Heating OFF (Smart)."}},
        {.what = "time slots without any", .code = TIME_SLOTS, .temperature = 27.4, .expected = 1,
         .messages = {"Heating ON (Smart Max)."}},
        // Intervals: the set-point limits them, half the band below it.
        {.what = "inside, cold", .code = TIME_SLOTS, .own = NINE_TO_ELEVEN, .temperature = 27.4, .expected = 1,
         .messages = {"Heating ON (program)."}},
        {.what = "inside, eco code: half the band all the same", .code = ECO, .own = NINE_TO_ELEVEN,
         .temperature = 27.4, .expected = 1, .messages = {"Heating ON (program)."}},
        {.what = "inside, stopped at set-point less half the band", .own = NINE_TO_ELEVEN, .temperature = 27.5},
        {.what = "inside, running at the set-point", .status = 1, .own = NINE_TO_ELEVEN, .temperature = 28.0,
         .messages = {"Heating OFF (temp reached)."}},
        {.what = "outside, running and cold", .status = 1, .own = TWO_TO_FOUR, .temperature = 20.0,
         .messages = {"Heating OFF (program)."}},
        {.what = "outside, stopped", .own = TWO_TO_FOUR, .temperature = 20.0},
        {.what = "status 2 is left alone by the OFF rule", .status = 2, .temperature = 28.0, .expected = 2},
    };
    for (const Heating_thread &thread : HEATING_THREADS) {
        for (const Heater_case &c : cases) {
            SCOPED_TRACE(std::string(thread.name) + ": " + c.what);
            next_case();
            device(1, thread.type, 2, c.status);
            settings(1, c.setpoint, c.etalon, c.code);
            if (c.own) {
                ASSERT_EQ(Actions_add_interval(1, *c.own), 0);
            }
            // A pump_mode of -1 leaves device 2 undeclared.
            if (c.pump_mode >= 0)
                device(2, FILTER_PUMP, c.pump_mode, c.pump_status);
            if (c.temperature)
                measure(thread.slot, *c.temperature);
            if (c.temperature_sensor)
                probe(3, TEMPERATURE_SENSOR, 20.0f);
            // Probes 4 and 5 are declared in every case, with NO_PROBE by default.
            probe(4, BOTTOM_FLOAT, c.bottom_float);
            probe(5, FLOW_METER, c.flow_meter);
            heating_state_t state = state_of(thread);
            heating_cycle(state);
            EXPECT_EQ(Actions_get_status(1), c.expected);
            EXPECT_EQ(messages(), c.messages);
        }
    }
}

TEST_F(Heating_test, TheIntervalBranchIsMarkedWithTheThreadsName)
{
    for (const Heating_thread &thread : HEATING_THREADS) {
        next_case();
        device(1, thread.type, 2, 0);
        settings(1, 28.0f, 1.0f, ECO);
        device(2, FILTER_PUMP, 2, 1);
        probe(3, TEMPERATURE_SENSOR, 20.0f);
        measure(thread.slot, 20.0);
        heating_state_t state = state_of(thread);
        // The first cycle runs without any interval, so no interval line is logged yet.
        heating_cycle(state);
        ASSERT_EQ(Actions_add_interval(1, {540, 660, ALL_WEEK}), 0);
        EXPECT_EQ(read_root_file("/tmp/qalvo.log").find("user programmed some intervals."), std::string::npos);
        // After an interval is added, the next cycle logs the debug line with the thread's name
        // and the fixture clock's time, Monday 14 December 2026 at 10:00.
        heating_cycle(state);
        EXPECT_NE(read_root_file("/tmp/qalvo.log").find(std::string("[DEBUG] ") + "2026/12/14 10:00:00 " + thread.name +
                                                         "(): user programmed some intervals."),
                  std::string::npos)
            << thread.name;
    }
}

TEST_F(Heating_test, EachThreadReadsItsOwnTemperature)
{
    for (const Heating_thread &thread : HEATING_THREADS) {
        SCOPED_TRACE(thread.name);
        next_case();
        device(1, thread.type, 2, 1);
        settings(1, 28.0f, 1.0f, ECO);
        device(2, FILTER_PUMP, 2, 1);
        probe(3, TEMPERATURE_SENSOR, 20.0f);
        // Slots 0 and 10 are swapped, so each thread sees only the other's average and treats its
        // own as missing.
        measure(thread.slot == 0 ? 10 : 0, 20.0); // the other thread's temperature only
        heating_state_t state = state_of(thread);
        heating_cycle(state);
        EXPECT_EQ(Actions_get_status(1), 0);
        EXPECT_EQ(messages(), std::vector<std::string>{"Heating OFF (temperature sensor not available)."});
    }
}

// Both heaters are automatic and stopped at 20 degrees, below 27. A plain state switches on only
// the type 7 heater, and a state started by norsup_start only the type 24 one.
TEST_F(Heating_test, EachThreadRegulatesItsOwnType)
{
    device(1, 7, 2, 0);
    device(2, 24, 2, 0);
    settings(1, 28.0f, 1.0f, ECO);
    settings(2, 28.0f, 1.0f, ECO);
    device(3, FILTER_PUMP, 2, 1);
    probe(3, TEMPERATURE_SENSOR, 20.0f);
    measure(0, 20.0);
    heating_state_t heaters;
    heating_cycle(heaters);
    EXPECT_EQ(Actions_get_status(1), 1);
    EXPECT_EQ(Actions_get_status(2), 0);
    measure(10, 20.0);
    heating_state_t norsup;
    norsup_start(norsup);
    heating_cycle(norsup);
    EXPECT_EQ(Actions_get_status(2), 1);
}

TEST_F(Heating_test, ListChangeAndShutdownSwitchOffWithoutALine)
{
    device(1, 7, 2, 1);
    settings(1, 28.0f, 1.0f, ECO);
    device(2, FILTER_PUMP, 2, 1);
    probe(3, TEMPERATURE_SENSOR, 20.0f);
    measure(0, 27.5); // within the band: a heater keeps its status
    heating_state_t state;
    heating_cycle(state); // the first cycle with heaters starts them off
    EXPECT_EQ(Actions_get_status(1), 0);
    // Once the list is known, a running status set by hand is kept, since 27.5 lies between 27 and
    // 28.
    Actions_set_status(1, 1);
    heating_cycle(state);
    EXPECT_EQ(Actions_get_status(1), 1);
    // Another heater comes: the list is new, its automatic heaters start off.
    device(5, 7, 1, 1);
    // The new manual heater 5 makes the list new: automatic heater 1 goes off without a line while
    // heater 5 keeps status 1.
    heating_cycle(state);
    EXPECT_EQ(Actions_get_status(1), 0);
    EXPECT_EQ(Actions_get_status(5), 1);
    Actions_set_status(1, 1);
    Actions_set_status(5, 1);
    // Shutdown likewise switches only the automatic heater off and logs nothing.
    heating_shutdown(state);
    EXPECT_EQ(Actions_get_status(1), 0);
    EXPECT_EQ(Actions_get_status(5), 1);
    EXPECT_TRUE(messages().empty());
}

} // namespace
