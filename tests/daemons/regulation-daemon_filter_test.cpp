/*
 * Tests the filtration regulation: filter_computed_intervals turns the pool volume, the pump's
 * flow (its power) and the water temperature into daily slots, and filter_cycle, filter_start and
 * filter_shutdown switch filter pumps from those slots, from their own intervals, the safety
 * probes, the shared frost flag and heaters in the max programme. Each case sets up devices,
 * probes and the clock through the Regulation_probes_test helpers, runs one call, then checks
 * statuses, message lines, _Automatic_devices_must_stop and, for the slot computation, the debug
 * log. The pump tables call next_case() before each row, since every row reuses the same device
 * numbers.
 */
#include "regulation-probes.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// Device type codes given to device(): the filter pump type and the heater type the smart max rule
// looks for.
constexpr int FILTER_PUMP = 1, HEATING = 7;
// Programme codes set with Actions_set_codesequence and passed to filter_computed_intervals; in
// the cases TIME_SLOTS without slots gives the same slots as NIGHT, and WINTER ignores volume,
// flow and temperature.
constexpr int TIME_SLOTS = 0, NIGHT = 1, DAY = 2, WINTER = 3;

class Filter_test : public Regulation_probes_test {
protected:
    void SetUp() override
    {
        Regulation_probes_test::SetUp();
        // filter_cycle both reads and raises the frost flag, so each test starts with it lowered;
        // a raised flag would change which messages appear and which rows pass.
        _Automatic_devices_must_stop = 0;
    }

    // Searches the whole log, so a line written by an earlier row of the same test also matches;
    // several ComputedIntervals rows share a text with an earlier row.
    bool debug_has(const std::string &text) const
    {
        return read_root_file("/tmp/qalvo.log").find(text) != std::string::npos;
    }
};

// A slot with days 0 marks the end of the list; the array bound stops the loop when every slot is
// used.
std::vector<interval_t> used_slots(const interval_t (&itv)[ACTION_INTERVALS_NUMBER])
{
    std::vector<interval_t> used;
    for (const interval_t &slot : itv) {
        if (slot.days == 0)
            break;
        used.push_back(slot);
    }
    return used;
}

// Renders slots as "start-stop/days " so that a failing EXPECT_EQ prints both lists in readable
// form.
std::string text(const std::vector<interval_t> &slots)
{
    std::string out;
    for (const interval_t &slot : slots)
        out += std::to_string(slot.start) + "-" + std::to_string(slot.stop) + "/" + std::to_string(slot.days) + " ";
    return out;
}

// Day slots end at 720 and start at 840, around a midday pause; night slots end at 1380 and start
// at 240; minutes wrap modulo 1440. At flow 8 and 28 degrees the length scales with the volume: 40
// gives 300', 60 gives 450', 100 gives 750'.
TEST_F(Filter_test, ComputedIntervals)
{
    struct Case {
        const char *what;
        int code;
        float volume, power;
        double temperature;
        bool computed;
        std::vector<interval_t> slots;
        const char *debug;
    };
    // Worked wrap for 750': the morning slot starts at 720 - 750 = -30, which is 1410, and the
    // afternoon slot ends at 840 + 750 = 1590, which is 150. The length is capped at 1439', so
    // start and stop never meet. Negative volumes clamp to 0'. A flow of 0 or less, or a NaN or
    // infinite volume, returns false with an empty list.
    const Case cases[] = {
        {"day, 450' each side of the midday pause", DAY, 60, 8, 28.0, true, {{270, 720, ALL_WEEK}, {840, 1290, ALL_WEEK}},
         "filter_thread(): computing two intervals of 450' each."},
        {"day, 750': both cross midnight", DAY, 100, 8, 28.0, true, {{1410, 720, ALL_WEEK}, {840, 150, ALL_WEEK}},
         "computing two intervals of 750' each."},
        {"night, 300'", NIGHT, 40, 8, 28.0, true, {{1080, 1380, ALL_WEEK}, {240, 540, ALL_WEEK}},
         "computing two intervals of 300' each."},
        {"time slots without slots: as night", TIME_SLOTS, 40, 8, 28.0, true,
         {{1080, 1380, ALL_WEEK}, {240, 540, ALL_WEEK}}, "computing two intervals of 300' each."},
        {"a half minute rounds away from zero", DAY, 1, 4, 14.0, true, {{712, 720, ALL_WEEK}, {840, 848, ALL_WEEK}},
         "computing two intervals of 8' each."},
        {"winter: four half hours whatever the rest", WINTER, 0, 0, 50.0, true,
         {{0, 30, ALL_WEEK}, {360, 390, ALL_WEEK}, {720, 750, ALL_WEEK}, {1080, 1110, ALL_WEEK}},
         "filter_thread(): programming four intervals of 30'."},
        {"volume 0: empty intervals", DAY, 0, 8, 28.0, true, {{720, 720, ALL_WEEK}, {840, 840, ALL_WEEK}},
         "computing two intervals of 0' each."},
        {"negative volume: empty, never inverted", NIGHT, -60, 8, 28.0, true,
         {{1380, 1380, ALL_WEEK}, {240, 240, ALL_WEEK}}, "computing two intervals of 0' each."},
        {"more than a day: a whole day, never wrapped to none", DAY, 1000, 8, 28.0, true,
         {{721, 720, ALL_WEEK}, {840, 839, ALL_WEEK}}, "computing two intervals of 1439' each."},
        {"flow 0: no interval", DAY, 60, 0, 28.0, false, {},
         "filter_thread(): no filtration interval for a volume of 60.0 and a flow of 0.0."},
        {"negative flow: no interval", NIGHT, 60, -8, 28.0, false, {}, "no filtration interval"},
        {"volume not a number: no interval", DAY, std::numeric_limits<float>::quiet_NaN(), 8, 28.0, false, {},
         "no filtration interval"},
        {"infinite volume: no interval", DAY, std::numeric_limits<float>::infinity(), 8, 28.0, false, {},
         "no filtration interval"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        interval_t itv[ACTION_INTERVALS_NUMBER];
        // Every slot gets a non-zero days value, so the expected lists hold only if the call marks
        // the end of its list with a zero-days slot, or fills the array; on failure the first slot
        // must be the end mark.
        std::fill(std::begin(itv), std::end(itv), interval_t{1, 2, 3});
        EXPECT_EQ(filter_computed_intervals(c.code, c.volume, c.power, c.temperature, itv), c.computed);
        EXPECT_EQ(text(used_slots(itv)), text(c.slots));
        EXPECT_TRUE(debug_has(c.debug));
    }
}

// WINTER writes one debug line per slot, so the same text appears four times; the volume, flow and
// temperature here play no part.
TEST_F(Filter_test, WinterProgrammeWritesOneDebugLinePerInterval)
{
    interval_t itv[ACTION_INTERVALS_NUMBER];
    filter_computed_intervals(WINTER, 60, 8, 10.0, itv);
    auto lines = root_file_lines("/tmp/qalvo.log");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.ends_with("programming four intervals of 30'."); }),
              4);
}

// The heater examined by the smart max rule.
struct Heater {
    // The heater's status before the cycle, set-point, band (etalon) and programme code, applied
    // to device 2; code 2 is the max programme the rule reacts to, code 1 is eco.
    int status;
    float setpoint, etalon;
    int code;
};

// The defaults describe an automatic pump at 10:00, inside the morning slot of the day programme,
// with water at 28 degrees and a working temperature sensor, so each row states only what differs.
// expected is the status after the cycle and frost is the flag after it.
struct Pump_case {
    const char *what;
    int status = 0; // before the cycle
    std::optional<interval_t> own = {};
    std::optional<double> water = 28.0;
    bool temperature_sensor = true;
    Probe_state bottom_float = NO_PROBE;
    int code = DAY;
    float volume = 60, power = 8; // day programme: 270-720 and 840-1290
    int hour = 10, minute = 0;
    std::optional<Heater> heater = {};
    int frost_before = 0;
    int expected = 0;
    std::vector<std::string> messages = {};
    int frost = 0;
};

TEST_F(Filter_test, OnePumpInOneCycle)
{
    // A stopped max-programme heater with set-point 28 and band 1 asks for filtration at 27.0 or
    // below; a running one asks up to 28.0, as the rows at those edges show.
    const Heater wants_heat{0, 28.0f, 1.0f, 2};
    const Pump_case cases[] = {
        {.what = "inside its computed interval", .expected = 1, .messages = {"Filter pump ON."}},
        {.what = "inside and already on", .status = 1, .expected = 1},
        {.what = "in the midday pause: off", .status = 1, .hour = 12, .minute = 30, .messages = {"Filter pump OFF (program)."}},
        {.what = "outside and already off", .hour = 12, .minute = 30},
        {.what = "night programme outside", .status = 1, .code = NIGHT, .volume = 40, .messages = {"Filter pump OFF (program)."}},
        {.what = "night programme inside", .code = NIGHT, .volume = 40, .hour = 4, .expected = 1, .messages = {"Filter pump ON."}},
        {.what = "no water temperature", .status = 1, .water = {}, .messages = {"Filter pump OFF (temperature sensor)."}},
        {.what = "no temperature sensor", .status = 1, .temperature_sensor = false,
         .messages = {"Filter pump OFF (temperature sensor)."}},
        {.what = "dry bottom float", .status = 1, .bottom_float = reading(0.0f), .messages = {"Filter pump stop(low sensor/ no water)."}},
        {.what = "bottom float without a value", .status = 1, .bottom_float = NO_READING,
         .messages = {"Filter pump stop(low sensor/ no water)."}},
        {.what = "wet bottom float", .bottom_float = reading(1.0f), .expected = 1, .messages = {"Filter pump ON."}},
        {.what = "cold water, pump running", .status = 1, .water = 3.8, .expected = 1,
         .messages = {"Stopping all devices (too cold)."}, .frost = 1},
        {.what = "cold water, pump off", .water = 3.8, .messages = {"Stopping all devices (too cold)."}, .frost = 1},
        {.what = "cold water, frost already raised", .water = -1.0, .frost_before = 1, .frost = 1},
        {.what = "exactly 3.9 is not cold", .water = 3.9, .code = WINTER, .hour = 0, .minute = 10, .frost_before = 1,
         .expected = 1, .messages = {"Filter pump ON."}},
        {.what = "winter, inside", .water = 4.0, .code = WINTER, .hour = 6, .minute = 29, .expected = 1, .messages = {"Filter pump ON."}},
        {.what = "winter, outside", .status = 1, .code = WINTER, .hour = 6, .minute = 30, .messages = {"Filter pump OFF (program)."}},
        {.what = "flow 0: outside", .status = 1, .power = 0, .messages = {"Filter pump OFF (program)."}},
        {.what = "volume 0: never inside", .status = 1, .volume = 0, .messages = {"Filter pump OFF (program)."}},
        {.what = "a whole day's need includes the midday pause", .volume = 1000, .hour = 12, .minute = 30, .expected = 1,
         .messages = {"Filter pump ON."}},
        {.what = "own interval, no sensor at all", .own = NINE_TO_ELEVEN, .water = {}, .temperature_sensor = false,
         .bottom_float = reading(0.0f), .expected = 1, .messages = {"Filter pump ON."}},
        {.what = "own interval in cold water: no frost", .own = NINE_TO_ELEVEN, .water = 2.0, .frost_before = 1,
         .expected = 1, .messages = {"Filter pump ON."}, .frost = 1},
        {.what = "after its own interval", .status = 1, .own = NINE_TO_ELEVEN, .hour = 11,
         .messages = {"Filter pump OFF (program)."}},
        {.what = "own interval on another day", .own = interval_t{540, 660, 0x02}},
        // Outside the intervals with a heater in smart max mode.
        {.what = "stopped heater below its band", .water = 26.9, .hour = 12, .heater = wants_heat, .expected = 1,
         .messages = {"Filter pump ON (heater smart max)."}},
        {.what = "stopped heater at set-point less band", .water = 27.0, .hour = 12, .heater = wants_heat, .expected = 1,
         .messages = {"Filter pump ON (heater smart max)."}},
        {.what = "stopped heater within its band", .water = 27.1, .hour = 12, .heater = wants_heat},
        {.what = "running heater at its set-point", .water = 28.0, .hour = 12, .heater = Heater{1, 28.0f, 1.0f, 2},
         .expected = 1, .messages = {"Filter pump ON (heater smart max)."}},
        {.what = "running heater above its set-point", .water = 28.1, .hour = 12, .heater = Heater{1, 28.0f, 1.0f, 2}},
        {.what = "smart max keeps a running pump on", .status = 1, .water = 30.0, .hour = 12, .heater = wants_heat,
         .expected = 1},
        {.what = "eco heater: no smart max", .status = 1, .water = 20.0, .hour = 12, .heater = Heater{0, 28.0f, 1.0f, 1},
         .messages = {"Filter pump OFF (program)."}},
    };
    for (const Pump_case &c : cases) {
        SCOPED_TRACE(c.what);
        next_case();
        at_local(2026, 12, 14, c.hour, c.minute);
        // Mode 2 is the automatic mode the cycle drives; modes 0 and 1 are left alone, as
        // PumpsOutsideAutomaticModeAreNotTouched shows.
        device(1, FILTER_PUMP, 2, c.status);
        Actions_set_codesequence(1, c.code);
        Actions_set_power(1, c.power);
        User_set_volume(c.volume);
        if (c.own) {
            ASSERT_EQ(Actions_add_interval(1, *c.own), 0);
        }
        // Slot 0 holds the water temperature the cycle judges: below 3.9 it raises the frost flag
        // but leaves a running pump on, and with no value at all it stops the pump.
        if (c.water)
            measure(0, *c.water);
        if (c.temperature_sensor)
            probe(4, TEMPERATURE_SENSOR, 20.0f);
        // Set in every row, NO_PROBE by default; a dry float (0) or one with no reading stops the
        // pump, and a wet one (1) leaves the choice to the programme.
        probe(5, BOTTOM_FLOAT, c.bottom_float);
        if (c.heater) {
            device(2, HEATING, 2, c.heater->status);
            settings(2, c.heater->setpoint, c.heater->etalon, c.heater->code);
        }
        // Rows that preset the flag show that the cycle does not repeat the message while the
        // water stays cold and lowers the flag at 3.9 degrees. A pump on its own interval leaves
        // the flag untouched and also skips the temperature and float checks.
        _Automatic_devices_must_stop = c.frost_before;
        filter_state_t state;
        filter_cycle(state);
        EXPECT_EQ(Actions_get_status(1), c.expected);
        EXPECT_EQ(messages(), c.messages);
        EXPECT_EQ(_Automatic_devices_must_stop.load(), c.frost);
    }
}

// Steps: 3.8 raises the flag with a message, 3.8 and 3.0 keep it raised silently, 3.9 lowers it,
// and 3.89 raises it again with a second message. The pump, whose need covers the whole day, stays
// on throughout, because frost does not stop the filter itself.
TEST_F(Filter_test, FrostMessageOncePerRaising)
{
    device(1, FILTER_PUMP, 2, 1);
    Actions_set_power(1, 8);
    User_set_volume(1000); // inside its computed intervals at 10:00 whenever the water is warm enough
    probe(4, TEMPERATURE_SENSOR, 3.8f);
    filter_state_t state;
    const struct {
        double water;
        int frost;
    } steps[] = {{3.8, 1}, {3.8, 1}, {3.0, 1}, {3.9, 0}, {3.89, 1}};
    for (const auto &step : steps) {
        measure(0, step.water);
        filter_cycle(state);
        EXPECT_EQ(_Automatic_devices_must_stop.load(), step.frost) << step.water;
        EXPECT_EQ(Actions_get_status(1), 1) << step.water;
    }
    EXPECT_EQ(messages(), (std::vector<std::string>{"Stopping all devices (too cold).", "Stopping all devices (too cold)."}));
}

// Device 3 is visited before device 7. An automatic pump inside its slot, whether switched on now
// or already on, ends the visit and leaves the later pump off. A first pump outside its slot, or
// not in automatic mode, lets the second one switch on.
TEST_F(Filter_test, AnEarlierPumpInsideItsIntervalsEndsTheVisit)
{
    struct Case {
        const char *what;
        interval_t first;
        int first_status;
        int first_mode;
        int first_expected;
        int second_expected;
    } cases[] = {
        {"first switched on now", {540, 660, ALL_WEEK}, 0, 2, 1, 0},
        {"first already on", {540, 660, ALL_WEEK}, 1, 2, 1, 0},
        {"first outside", {0, 60, ALL_WEEK}, 0, 2, 0, 1},
        {"first not automatic", {540, 660, ALL_WEEK}, 0, 1, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        next_case();
        device(3, FILTER_PUMP, c.first_mode, c.first_status);
        device(7, FILTER_PUMP, 2, 0);
        ASSERT_EQ(Actions_add_interval(3, c.first), 0);
        ASSERT_EQ(Actions_add_interval(7, {540, 660, ALL_WEEK}), 0);
        filter_state_t state;
        filter_cycle(state);
        EXPECT_EQ(Actions_get_status(7), c.second_expected);
        EXPECT_EQ(Actions_get_status(3), c.first_expected);
    }
}

// Only the smart max rule can switch the pump on here, since the pump's own slot has ended; the
// heater is stopped, so its limit is 27.
TEST_F(Filter_test, SmartMaxTemperatureOfAPumpWithOwnIntervals)
{
    // The pump's own interval is over; the heater (set-point 28, band 1)
    // needs heat below 27.
    struct Case {
        const char *what;
        std::optional<double> last_read;
        std::optional<double> average;
        int expected;
    } cases[] = {
        {"nothing read yet: the current average", {}, 26.0, 1},
        {"nothing read yet, current average warm", {}, 27.5, 0},
        {"nothing read yet and no average", {}, {}, 0},
        {"the last temperature read wins over the average", 26.0, 27.5, 1},
        {"the last temperature read, no average now", 26.0, {}, 1},
        {"the last temperature read is warm", 27.5, 26.0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        next_case();
        device(1, FILTER_PUMP, 2, 0);
        ASSERT_EQ(Actions_add_interval(1, {480, 540, ALL_WEEK}), 0);
        device(2, HEATING, 2, 0);
        settings(2, 28.0f, 1.0f, 2);
        if (c.average)
            measure(0, *c.average);
        filter_state_t state;
        // A reading stored by an earlier cycle takes precedence over the current average. Without
        // one the average is used, and with neither the rule leaves the pump off.
        state.temperature = c.last_read;
        filter_cycle(state);
        EXPECT_EQ(Actions_get_status(1), c.expected);
        EXPECT_EQ(state.temperature, c.last_read); // the rule's own look keeps nothing
    }
}

// For a pump on computed slots the cycle stores the averaged water temperature, 25.5, not the
// probe's own 20.0.
TEST_F(Filter_test, TheTemperatureReadForAComputedPumpIsKept)
{
    device(1, FILTER_PUMP, 2, 0);
    Actions_set_power(1, 8);
    User_set_volume(60);
    probe(4, TEMPERATURE_SENSOR, 20.0f);
    measure(0, 25.5);
    filter_state_t state;
    filter_cycle(state);
    EXPECT_EQ(state.temperature, 25.5);
}

// At 25 degrees heater 9 (running, max, set-point 30) is within its limit, while heater 4
// (stopped, eco, 20 less band 1) is not; one line is written for the pump.
TEST_F(Filter_test, SmartMaxLooksAtEveryHeaterOfTheList)
{
    device(1, FILTER_PUMP, 2, 0);
    ASSERT_EQ(Actions_add_interval(1, {480, 540, ALL_WEEK}), 0);
    // Any heater of the list counts once one runs the max programme,
    // whatever its own mode and programme.
    device(4, HEATING, 0, 0);
    settings(4, 20.0f, 1.0f, 1);
    device(9, HEATING, 2, 1);
    settings(9, 30.0f, 1.0f, 2);
    filter_state_t state;
    state.temperature = 25.0;
    filter_cycle(state);
    EXPECT_EQ(Actions_get_status(1), 1);
    EXPECT_EQ(messages(), std::vector<std::string>{"Filter pump ON (heater smart max)."});
}

// filter_start sets automatic pumps in status 1 or 2 to 0 without a message. filter_shutdown
// switches off only automatic pumps in status 1, with one line each, and leaves status 2 as it is.
// Manual pump 2 and mode-0 pump 4 are untouched both times.
TEST_F(Filter_test, StartAndShutdown)
{
    device(1, FILTER_PUMP, 2, 1);
    device(2, FILTER_PUMP, 1, 1);
    device(3, FILTER_PUMP, 2, 2);
    device(4, FILTER_PUMP, 0, 0);
    filter_state_t state;
    filter_start(state);
    EXPECT_EQ(Actions_get_status(1), 0);
    EXPECT_EQ(Actions_get_status(2), 1);
    EXPECT_EQ(Actions_get_status(3), 0);
    EXPECT_TRUE(messages().empty());

    Actions_set_status(1, 1);
    Actions_set_status(3, 2);
    device(5, FILTER_PUMP, 2, 1); // came after the last cycle: looked up again
    filter_shutdown(state);
    EXPECT_EQ(Actions_get_status(1), 0);
    EXPECT_EQ(Actions_get_status(2), 1);
    EXPECT_EQ(Actions_get_status(3), 2);
    EXPECT_EQ(Actions_get_status(5), 0);
    // One line each for pumps 1 and 5; pump 3 in status 2 adds none.
    EXPECT_EQ(messages(), (std::vector<std::string>{"filter pump OFF (shutdown).", "filter pump OFF (shutdown)."}));
}

TEST_F(Filter_test, PumpsOutsideAutomaticModeAreNotTouched)
{
    // The status equals the mode (0 off, 1 on), so in either case an unchanged status with no
    // message shows that the cycle skipped the pump.
    for (int mode : {0, 1}) {
        device(1, FILTER_PUMP, mode, mode);
        ASSERT_EQ(Actions_add_interval(1, {540, 660, ALL_WEEK}), 0);
        filter_state_t state;
        filter_cycle(state);
        EXPECT_EQ(Actions_get_status(1), mode);
    }
    EXPECT_TRUE(messages().empty());
}

} // namespace
