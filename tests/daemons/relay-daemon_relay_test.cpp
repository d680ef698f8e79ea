// relay-daemon's relay thread, one cycle at a time at exact instants of the
// monotonic clock, its relay writes recorded instead of sent.
#include "relay-daemon.h"

#include "../unit/sensor-fixture.h"
#include "daemon.h"
#include "sim-board.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>

namespace {

// One relay write: the device on the line, the level driven, and the number of pulses, which is 0
// for a plain level.
struct Write {
    int device;
    int level;
    int pulses;
    bool operator==(const Write &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Write &w)
{
    return out << "{device " << w.device << ", level " << w.level << ", pulses " << w.pulses << "}";
}

// Filled by open() from gpio_action_table. at() throws if a write comes for a line that was never
// mapped.
std::map<gpio_t *, int> _Device_of_line;
std::vector<Write> _Writes;

// Installed as state.write, so that every write of a cycle is recorded instead of sent. It always
// reports success.
int record_write(gpio_t *gpio, int level, int pulses)
{
    _Writes.push_back({_Device_of_line.at(gpio), level, pulses});
    return 0;
}

// Sensors that set the conditions of the rules.
constexpr int FLOW_SENSOR = 20;
// Sensor numbers. Their types are set by the helpers below, which use type 22 for the bottom
// float, 20 for the high float, 9 for the flow meter and 1 for temperature.
constexpr int BOTTOM_FLOAT = 21;
constexpr int HIGH_FLOAT = 22;
constexpr int WATER_TEMPERATURE = 23;
// A filling valve, a device that no relay drives.
constexpr int FILLING_VALVE = 20;

// The monotonic second at which every test starts. The timers are measured from it.
constexpr time_t T0 = 1000;

class Relay_thread_test : public Sensors_table_test {
protected:
    void SetUp() override
    {
        Sensors_table_test::SetUp();
        Logger_set_message_output(root_path("/tmp/qalvo.msg").c_str());
        Sim_gpio_board();
        at_monotonic(T0);
        _Writes.clear();
        _Device_of_line.clear();
    }
    void TearDown() override
    {
        // Closes the lines opened by open(). Tests that reopen in a loop close the state
        // themselves between cases.
        action_thread_close(state);
        Sensors_table_test::TearDown();
    }

    void open()
    {
        // The recorder is set before the lines are opened, so that no write of a cycle reaches a
        // real line.
        state.write = record_write;
        action_thread_open(state);
        // state.gpio holds one line per relay row once the state is open. A row whose line could
        // not be opened holds nullptr.
        for (int row = 0; row < RELAY_ROWS; ++row)
            _Device_of_line[state.gpio[row]] = gpio_action_table[row].action_number;
    }
    static void at_monotonic(time_t second) { Clock_set_monotonic({second, 0}); }

    // One cycle; the relay writes it made.
    std::vector<Write> cycle()
    {
        _Writes.clear();
        action_cycle(state);
        return _Writes;
    }
    // The writes of one device in the last cycle.
    static std::vector<Write> writes_of(int device)
    {
        std::vector<Write> found;
        for (const Write &w : _Writes)
            if (w.device == device)
                found.push_back(w);
        return found;
    }

    static void device(int num, int type, int mode, int status = 0, int relay_type = 0)
    {
        Actions_set_presence(num, 1);
        Actions_set_type(num, type);
        Actions_set_mode(num, mode);
        Actions_set_status(num, status);
        Actions_set_relay_type(num, relay_type);
    }
    static void input(int num, int type, float value)
    {
        // Probe values here are raw. Marking a sensor uncalibrated lets each test's reads take the
        // raw value as given.
        uncalibrated(num, type);
        Sensors_set_raw_value(num, value);
    }
    static void strong_flow() { input(FLOW_SENSOR, 9, 1.0f); }
    static void weak_flow() { input(FLOW_SENSOR, 9, 0.0f); }
    static void low_water() { input(BOTTOM_FLOAT, 22, 0.0f); }
    static void high_water() { input(HIGH_FLOAT, 20, 1.0f); }
    static void water_temperature(float value) { input(WATER_TEMPERATURE, 1, value); }
    // Device 20, of type 21, in automatic mode. The water-level rules ask whether such a valve is
    // present and automatic.
    static void filling_valve_automatic() { device(FILLING_VALVE, 21, 2); }

    // The texts of the message lines since the last call.
    std::vector<std::string> messages()
    {
        // Each line is cut after its second space, which drops the application name, the date and
        // the time. The file is then emptied, so each call returns only the lines since the
        // previous one, and a bare call discards them.
        std::vector<std::string> texts;
        for (const std::string &line : root_file_lines("/tmp/qalvo.msg")) {
            size_t date = line.find(' ');
            texts.push_back(line.substr(line.find(' ', date + 1) + 1));
        }
        std::remove(root_path("/tmp/qalvo.msg").c_str());
        Logger_set_message_output(root_path("/tmp/qalvo.msg").c_str());
        return texts;
    }

    using Texts = std::vector<std::string>;
    using Writes = std::vector<Write>;

    // Zero-initialised, so that open() starts from an empty state.
    Action_thread_state_t state{};
};

TEST_F(Relay_thread_test, StartLeavesEveryDeviceOffThatIsNotOn)
{
    // What a device left on its line before the start is unknown: each line
    // starts at the off level of its record's polarity, and the first pass
    // switches off an absent device (dropped while the daemon was not
    // running) once; a device on stays on.
    struct Case {
        int num;
        bool present;
        int mode;
        int status;
        int relay_type;
        int open_level;
        Writes first; // the first pass's writes of the device
    };
    const Case cases[] = {
        {1, true, 1, 1, 1, 1, {{1, 0, 0}}},  // inverted, on
        {2, true, 0, 0, 1, 1, {{2, 1, 0}}},  // inverted, off
        {3, false, 1, 1, 1, 1, {{3, 1, 0}}}, // inverted, on when dropped
        {5, false, 1, 1, 0, 0, {{5, 0, 0}}}, // normal, on when dropped
        {6, true, 0, 0, 0, 0, {{6, 0, 0}}},  // normal, off
        {7, false, 0, 0, 4, 1, {{7, 1, 0}}}, // any polarity but 0 is inverted
    };
    // Every case device is of type 9. A case device that is not present is made absent after it
    // has been declared, so that its record keeps the mode, status and polarity it had when it was
    // dropped.
    for (const Case &c : cases) {
        device(c.num, 9, c.mode, c.status, c.relay_type);
        Actions_set_presence(c.num, c.present ? 1 : 0);
    }
    device(4, 16, 1, 2, 1); // LED lighting whose programme was sent: on
    Actions_set_speed(4, 5);
    // Every value file holds "x" before open(), so the check below sees only the level that open()
    // wrote.
    for (const gpio_action_t &row : gpio_action_table)
        write_root_file("/sys/class/gpio/gpio" + std::to_string(row.gpio_number) + "/value", "x\n");
    open();
    for (const gpio_action_t &row : gpio_action_table) {
        int num = row.action_number;
        SCOPED_TRACE("device " + std::to_string(num));
        // Each line opens at its off level, whatever the status: 1 for an inverted record and 0
        // otherwise. Device 4 is inverted, and devices 8 to 15 have polarity 0.
        int level = num == 4 ? 1 : 0;
        for (const Case &c : cases)
            if (c.num == num)
                level = c.open_level;
        std::string dir = "/sys/class/gpio/gpio" + std::to_string(row.gpio_number);
        EXPECT_EQ(read_root_file(dir + "/value"), std::to_string(level) + "\n");
        // An output set "out" is driven low before its level is written.
        EXPECT_EQ(read_root_file(dir + "/direction"), level == 1 ? "high\n" : "out\n");
    }
    // The first pass writes each case device once, whether it is present or absent.
    cycle();
    for (const Case &c : cases)
        EXPECT_EQ(writes_of(c.num), c.first) << "device " << c.num;
    EXPECT_EQ(writes_of(4), Writes({{4, 0, 5}})) << "its programme sent again, never switched off";
    EXPECT_EQ(Actions_get_status(4), 2);
    // Devices 8 to 15 are absent from the start. Each one gets its off level, 0, once on the first
    // pass.
    for (int num = 8; num <= 15; ++num) // never given a type: polarity 0
        EXPECT_EQ(writes_of(num), Writes({{num, 0, 0}})) << "device " << num;
    EXPECT_EQ(messages(), Texts({"Action #4 set speed status ON seq."})) << "no message for the start";

    // Once: later passes drive only the present devices.
    EXPECT_EQ(cycle(), Writes({{1, 0, 0}, {2, 1, 0}, {6, 0, 0}}));
    EXPECT_EQ(Actions_get_status(3), 1) << "the record is left as it is";
    EXPECT_EQ(errors(), "");
}

TEST_F(Relay_thread_test, LineThatCannotBeOpenedIsLoggedAndItsDeviceNeverDriven)
{
    // Removing gpio134's directory makes row 1, whose device is 2, impossible to open. Device 3,
    // on the next row, is unaffected.
    std::filesystem::remove_all(root_path("/sys/class/gpio/gpio134"));
    device(2, 9, 1, 1);
    device(3, 9, 1, 1);
    open();
    EXPECT_EQ(state.gpio[1], nullptr);
    EXPECT_TRUE(errors_has("action_thread(): unable to access gpio 134."));
    cycle();
    EXPECT_TRUE(writes_of(2).empty());
    EXPECT_EQ(writes_of(3), Writes({{3, 1, 0}}));
}

TEST_F(Relay_thread_test, OutputFollowsStatusAndPolarity)
{
    struct Case {
        int relay_type;
        int status;
        std::optional<int> level; // none: the output is left as it is
    };
    const Case cases[] = {
        {0, 1, 1}, {1, 1, 0}, {5, 1, 0},  {-1, 1, 0},           // any polarity but 0 is inverted
        {0, 0, 0}, {1, 0, 1}, {7, 0, 1},  {0, 2, std::nullopt}, // status 2: the programme runs
        {1, 3, 1}, {0, -4, 0},                                  // unknown statuses are off
    };
    // Devices from 2 upward, one for each case. A device whose status is 0 is in mode 0, and every
    // other device is in mode 1.
    int num = 2;
    for (const Case &c : cases)
        device(num++, 9, c.status == 0 ? 0 : 1, c.status, c.relay_type);
    open();
    cycle();
    num = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE("device " + std::to_string(num));
        // Status 2 writes nothing. The statuses 3 and -4 are written as off: 1 on an inverted line
        // and 0 on a normal one.
        EXPECT_EQ(writes_of(num), (c.level ? Writes{{num, *c.level, 0}} : Writes{}));
        // The relay pass leaves every record's status as it was, the unknown ones included.
        EXPECT_EQ(Actions_get_status(num), c.status);
        ++num;
    }
}

TEST_F(Relay_thread_test, DosingPumpOnByHandStopsAfterThirtySeconds)
{
    device(3, 2, 1); // pH- pump
    open();
    // The deadline is 30 seconds after the cycle that finds the pump on by hand, at T0. At T0 + 29
    // the pump is still on. At T0 + 30 both the mode and the status go to 0.
    cycle();
    EXPECT_EQ(messages(), Texts({"Action #3 turned on (forced)."}));
    EXPECT_EQ(writes_of(3), Writes({{3, 1, 0}}));
    at_monotonic(T0 + 29);
    cycle();
    EXPECT_EQ(Actions_get_status(3), 1);
    at_monotonic(T0 + 30);
    cycle();
    EXPECT_EQ(Actions_get_mode(3), 0);
    EXPECT_EQ(Actions_get_status(3), 0);
    EXPECT_EQ(messages(), Texts({"Action #3 turned off (timer)."}));
    EXPECT_EQ(writes_of(3), Writes({{3, 0, 0}}));
    at_monotonic(T0 + 31);
    cycle();
    EXPECT_EQ(messages(), Texts());

    // Leaving mode 1 clears the deadline: the next stay gets 30 s of its own.
    Actions_set_mode(3, 1);
    at_monotonic(T0 + 40);
    cycle();
    Actions_set_mode(3, 0);
    at_monotonic(T0 + 50);
    cycle();
    Actions_set_mode(3, 1);
    at_monotonic(T0 + 55);
    cycle();
    at_monotonic(T0 + 84);
    cycle();
    EXPECT_EQ(Actions_get_status(3), 1);
    at_monotonic(T0 + 85);
    cycle();
    EXPECT_EQ(Actions_get_status(3), 0);
}

TEST_F(Relay_thread_test, EveryTimedTypeIsTimedAndASwitchedOffOneStaysSilent)
{
    // Pairs of a device type and whether it is timed. Types 2, 3, 4 and 13 are stopped after 30
    // seconds; types 1 and 7 are not.
    const std::pair<int, bool> cases[] = {{2, true}, {3, true}, {4, true}, {13, true}, {1, false}, {7, false}};
    int num = 2;
    for (auto [type, timed] : cases)
        device(num++, type, 1, 1);
    // With strong flow, the flow rule does not stop the type 7 device, so only the timer can
    // change any mode.
    strong_flow();
    open();
    cycle();
    // Device 2 still loses its mode at the deadline, but since its status is already 0, it gets no
    // line.
    Actions_set_status(2, 0); // switched off by someone else meanwhile
    messages();
    at_monotonic(T0 + 30);
    cycle();
    num = 2;
    for (auto [type, timed] : cases) {
        SCOPED_TRACE(type);
        EXPECT_EQ(Actions_get_mode(num), timed ? 0 : 1);
        ++num;
    }
    EXPECT_EQ(messages(), Texts({"Action #3 turned off (timer).", "Action #4 turned off (timer).",
                                 "Action #5 turned off (timer)."}));
}

TEST_F(Relay_thread_test, FlowDependentDeviceOnByHandRunsOnlyWithStrongFlow)
{
    // Types 6, 7 and 18, when on by hand, run only with strong flow. Weak flow switches them off
    // with one line. When the flow is strong again, they are switched back on with the forced
    // line.
    for (int type : {6, 7, 18}) {
        SCOPED_TRACE(type);
        device(3, type, 1, 1);
        weak_flow();
        open();
        messages();
        cycle();
        EXPECT_EQ(Actions_get_status(3), 0);
        EXPECT_EQ(messages(), Texts({"Action #3 turned off (flow)."}));
        cycle();
        EXPECT_EQ(messages(), Texts()) << "not switched on again";
        strong_flow();
        cycle();
        EXPECT_EQ(Actions_get_status(3), 1);
        EXPECT_EQ(messages(), Texts({"Action #3 turned on (forced)."}));
        // Closed here so the next type's open() starts a fresh state. TearDown closes whatever is
        // left.
        action_thread_close(state);
    }
}

TEST_F(Relay_thread_test, LedLightingGetsItsProgrammeOnceAsAPulseTrain)
{
    device(4, 16, 1);
    Actions_set_speed(4, 5);
    open();
    cycle();
    // The programme, speed 5, goes out as five pulses on the on level, and status 2 marks it as
    // sent.
    EXPECT_EQ(writes_of(4), Writes({{4, 1, 5}}));
    EXPECT_EQ(Actions_get_status(4), 2);
    EXPECT_EQ(messages(), Texts({"Action #4 set speed status ON seq."})) << "switched on without a message";
    cycle();
    // While the status is 2 and the speed is unchanged, nothing is written.
    EXPECT_TRUE(writes_of(4).empty()) << "the programme is not repeated";

    Actions_set_speed(4, 3); // a new programme
    cycle();
    EXPECT_EQ(writes_of(4), Writes({{4, 1, 3}}));
    EXPECT_EQ(messages(), Texts({"Action #4 set speed status ON seq."}));

    // A status of 1 means the programme has not been sent, so it goes out again even though the
    // speed is unchanged.
    Actions_set_status(4, 1); // any writer setting status 1 sends it again
    cycle();
    EXPECT_EQ(writes_of(4), Writes({{4, 1, 3}}));

    // Switched off, then on again with the same programme.
    Actions_set_mode(4, 0);
    cycle();
    EXPECT_EQ(writes_of(4), Writes({{4, 0, 0}}));
    messages();
    Actions_set_mode(4, 1);
    cycle();
    // After an off pass, mode 1 sends the stored programme again and sets status 2 once more.
    EXPECT_EQ(writes_of(4), Writes({{4, 1, 3}}));
    EXPECT_EQ(Actions_get_status(4), 2);
    EXPECT_EQ(messages(), Texts({"Action #4 set speed status ON seq."}));
}

TEST_F(Relay_thread_test, PulsesPerPassAreBetweenZeroAndTheHighestProgramme)
{
    // The speed is clamped into 0 to 18 pulses. For example, 19 and 100000 give 18, and -4 gives
    // 0.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {18, 18}, {19, 18}, {100000, 18}, {-4, 0}, {-100000, 0}};
    int num = 2;
    for (auto [speed, pulses] : cases) {
        // LED devices with status 0, on inverted lines: their first pass writes level 0 together
        // with the clamped pulses.
        device(num, 16, 1, 0, 1);
        Actions_set_speed(num++, speed);
    }
    device(num, 9, 1, 1);
    // This device is not LED lighting. It is pulsed with its speed on every pass, at its on level
    // of 1.
    Actions_set_speed(num, 2); // any other device with a speed is pulsed every pass
    open();
    cycle();
    num = 2;
    for (auto [speed, pulses] : cases) {
        EXPECT_EQ(writes_of(num), Writes({{num, 0, pulses}})) << speed;
        ++num;
    }
    EXPECT_EQ(writes_of(num), Writes({{num, 1, 2}}));
    cycle();
    EXPECT_EQ(writes_of(num), Writes({{num, 1, 2}}));
}

TEST_F(Relay_thread_test, EnteringAutomaticModeSwitchesOffOnce)
{
    device(5, 9, 2, 1);
    open();
    // The first cycle in mode 2 switches the device off, with its line.
    cycle();
    EXPECT_EQ(Actions_get_status(5), 0);
    EXPECT_EQ(messages(), Texts({"Action #5 turned OFF when entering AUTO mode gpio."}));
    Actions_set_status(5, 1); // the regulation's decision
    // Once the device is in automatic mode, the relay thread keeps the regulation's status and
    // drives it.
    cycle();
    EXPECT_EQ(Actions_get_status(5), 1);
    EXPECT_EQ(writes_of(5), Writes({{5, 1, 0}}));
    Actions_set_mode(5, 1);
    cycle();
    Actions_set_mode(5, 2);
    // Leaving mode 2 and coming back counts as a new entry, so the device is switched off again.
    cycle();
    EXPECT_EQ(Actions_get_status(5), 0);
    EXPECT_EQ(messages(), Texts({"Action #5 turned OFF when entering AUTO mode gpio."}));
}

TEST_F(Relay_thread_test, ModeOffSwitchesOffAndHighWaterHandsTheDeviceBack)
{
    struct Case {
        int type;
        bool high;
        bool valve;
        bool back_to_auto;
    };
    // Each case gives the type, whether the high float is wet, whether the filling valve is
    // automatic, and whether mode 0 turns back to automatic. Mode 0 returns to mode 2 only for
    // types 1, 2 and 7, and only when both the high float is wet and the valve is automatic. Type
    // 9 stays in mode 0.
    const Case cases[] = {
        {1, true, true, true},   {2, true, true, true},   {7, true, true, true},    {9, true, true, false},
        {1, false, true, false}, {1, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // These two calls clear the previous case's float and valve.
        Sensors_set_status(HIGH_FLOAT, 0);
        Actions_set_presence(FILLING_VALVE, 0);
        if (c.high)
            high_water();
        if (c.valve)
            filling_valve_automatic();
        device(2, c.type, 0, 1);
        open();
        messages();
        cycle();
        EXPECT_EQ(Actions_get_status(2), 0);
        Texts expected = {"Action #2 turned off (forced)."};
        if (c.back_to_auto)
            expected.push_back("Action #2 turned automatic from status OFF (forced).");
        EXPECT_EQ(messages(), expected);
        EXPECT_EQ(Actions_get_mode(2), c.back_to_auto ? 2 : 0);
        // The switch-off and the return to automatic happen once. The next cycle is silent.
        cycle();
        EXPECT_EQ(messages(), Texts()) << "once";
        action_thread_close(state);
    }
}

TEST_F(Relay_thread_test, HeaterAtMaxProgrammeSwitchesTheFirstFilterPumpOn)
{
    struct Case {
        const char *name;
        int heater; // device number
        int code;
        int heater_mode;
        int first_pump_mode;
        bool low_water;
        bool pump_on;
    };
    // The pump is switched on only when heater device 3 is automatic on code 2, the water is not
    // low, and device 2, the first type-1 pump, is automatic. Device 6, the second type-1 pump,
    // never is. Heater device 16 is on the bus and is ignored.
    const Case cases[] = {
        {"heater found", 3, 2, 2, 2, false, true},
        {"low water", 3, 2, 2, 2, true, false},
        {"not the max programme", 3, 1, 2, 2, false, false},
        {"heater on by hand", 3, 2, 1, 2, false, false},
        {"heater on the bus", 16, 2, 2, 2, false, false},
        {"first pump not automatic", 3, 2, 2, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int num : {3, 16})
            Actions_set_presence(num, 0);
        // This clears the previous case's low-water reading.
        Sensors_set_status(BOTTOM_FLOAT, 0);
        device(c.heater, 7, c.heater_mode);
        Actions_set_codesequence(c.heater, c.code);
        device(2, 1, c.first_pump_mode);
        device(6, 1, 2);
        if (c.low_water)
            low_water();
        open();
        messages();
        cycle();
        EXPECT_EQ(Actions_get_status(2), c.pump_on ? 1 : 0);
        EXPECT_EQ(Actions_get_status(6), 0) << "only the first pump";
        auto texts = messages();
        bool found = std::find(texts.begin(), texts.end(), "Action #3 heater found > break.") != texts.end();
        // The "heater found" line depends only on the heater: at low water it is still logged,
        // even though the pump stays off.
        EXPECT_EQ(found, c.heater == 3 && c.code == 2 && c.heater_mode == 2);
        bool on = std::find(texts.begin(), texts.end(), "Action #2 filtration found > ON.") != texts.end();
        EXPECT_EQ(on, c.pump_on);
        action_thread_close(state);
    }
}

// The devices of the water-level, flow and temperature rules: each relay's
// device, present or not; a bus device is not theirs.
struct Guarded {
    int num;
    int type;
    bool present;
};

TEST_F(Relay_thread_test, LowWaterWithAFillingValveForcesEveryFilterStoppedDeviceOff)
{
    // Types 1, 2, 6, 7 and 18 on relay rows are forced into mode 0, absent device 6 included. Type
    // 9, type 17 and bus device 16 are not.
    const Guarded devices[] = {{1, 1, true}, {2, 9, true}, {3, 2, true}, {6, 6, false},
                               {9, 7, true}, {14, 17, true}, {15, 18, true}, {16, 1, true}};
    const Texts forced = {"Action #1 low level force mode off.", "Action #3 low level force mode off.",
                          "Action #6 low level force mode off.", "Action #9 low level force mode off.",
                          "Action #15 low level force mode off."};
    struct Case {
        const char *name;
        bool low;
        bool valve;
        Texts messages;
    };
    const Case cases[] = {
        {"low water, valve automatic", true, true, forced},
        {"low water, no valve", true, false, {}},
        {"water not low", false, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sensors_set_status(BOTTOM_FLOAT, 0);
        Actions_set_presence(FILLING_VALVE, 0);
        for (const Guarded &d : devices) {
            device(d.num, d.type, 2);
            Actions_set_presence(d.num, d.present ? 1 : 0);
        }
        if (c.low)
            low_water();
        if (c.valve)
            filling_valve_automatic();
        open();
        messages();
        // The rule applies again on every cycle while the water stays low. The forced devices'
        // lines repeat even though they are already in mode 0.
        for (int k = 0; k < 2; ++k) {
            cycle();
            EXPECT_EQ(messages(), c.messages) << "every cycle while it lasts";
            for (const Guarded &d : devices) {
                bool off = std::find(c.messages.begin(), c.messages.end(),
                                     "Action #" + std::to_string(d.num) + " low level force mode off.") !=
                           c.messages.end();
                EXPECT_EQ(Actions_get_mode(d.num), off ? 0 : 2) << "device " << d.num;
            }
        }
        action_thread_close(state);
    }
}

TEST_F(Relay_thread_test, EveryHeaterStopsWithoutFlowOrAboveTheAlarm)
{
    // The heaters on relay rows are 1, 3, 9 and 15; device 9 is absent but still counted. Device
    // 16, a heater on the bus, device 5 of type 6, and the other devices keep status 1.
    const Guarded devices[] = {{1, 7, true},  {2, 9, true},  {3, 7, true},  {5, 6, true},
                               {9, 7, false}, {15, 7, true}, {16, 7, true}, {17, 24, true}};
    const int heaters[] = {1, 3, 9, 15};
    struct Case {
        const char *name;
        bool flow;
        std::optional<float> temperature;
        const char *message; // null: the heaters stay on
    };
    const Case cases[] = {
        {"weak flow", false, std::nullopt, "heater only : Flow not enought or filter off."},
        {"strong flow", true, std::nullopt, nullptr},
        {"at the alarm", true, 40.0f, nullptr},
        {"above the alarm", true, 40.5f, "max temp reached."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sensors_set_status(WATER_TEMPERATURE, 0);
        c.flow ? strong_flow() : weak_flow();
        if (c.temperature)
            water_temperature(*c.temperature);
        for (const Guarded &d : devices) {
            device(d.num, d.type, 2);
            Actions_set_presence(d.num, d.present ? 1 : 0);
        }
        open();
        // The first cycle switches the automatic devices off as they enter mode 2. Their statuses
        // are therefore set to 1 only afterwards.
        cycle(); // enters automatic mode
        for (const Guarded &d : devices)
            Actions_set_status(d.num, 1); // the regulation's decision
        messages();
        cycle();
        Texts expected;
        for (int num : heaters)
            if (c.message != nullptr)
                expected.push_back("Action #" + std::to_string(num) + " " + c.message);
        EXPECT_EQ(messages(), expected);
        for (const Guarded &d : devices) {
            bool heater = std::find(std::begin(heaters), std::end(heaters), d.num) != std::end(heaters);
            EXPECT_EQ(Actions_get_status(d.num), heater && c.message != nullptr ? 0 : 1) << "device " << d.num;
        }
        action_thread_close(state);
    }
}

TEST_F(Relay_thread_test, HeaterOnByHandStopsAboveTheAlarm)
{
    strong_flow();
    water_temperature(41.0f);
    device(3, 7, 1);
    open();
    // In a single cycle, the heater is switched on by hand and then stopped for the temperature.
    // Its line is therefore written only at level 0.
    cycle();
    EXPECT_EQ(Actions_get_status(3), 0);
    EXPECT_EQ(writes_of(3), Writes({{3, 0, 0}})) << "never driven on";
    EXPECT_EQ(messages(), Texts({"Action #3 turned on (forced).", "Action #3 max temp reached."}));
}

TEST_F(Relay_thread_test, TemperatureRuleKeepsTheLastTemperatureRead)
{
    strong_flow();
    device(1, 7, 2);
    open();
    cycle();
    Actions_set_status(1, 1);
    cycle();
    EXPECT_EQ(Actions_get_status(1), 1) << "no temperature read yet";
    water_temperature(41.0f);
    cycle();
    EXPECT_EQ(Actions_get_status(1), 0);
    // The sensor is made absent, but the rule keeps the last temperature read, 41, so the heater
    // is stopped again with the same line.
    Sensors_set_status(WATER_TEMPERATURE, 0); // no temperature any more
    Actions_set_status(1, 1);
    messages();
    cycle();
    EXPECT_EQ(Actions_get_status(1), 0);
    EXPECT_EQ(messages(), Texts({"Action #1 max temp reached."}));
}

TEST_F(Relay_thread_test, DeviceDroppedWhileOnIsSwitchedOffOnce)
{
    device(2, 9, 1, 1, 1); // inverted
    device(3, 9, 0, 0);
    open();
    cycle();
    EXPECT_EQ(writes_of(2), Writes({{2, 0, 0}}));
    Actions_set_presence(2, 0);
    Actions_set_presence(3, 0);
    // Device 2 is inverted, so its off level 1 is written once. Device 3 was already off and gets
    // no write.
    EXPECT_EQ(cycle(), Writes({{2, 1, 0}}));
    EXPECT_TRUE(cycle().empty());
    EXPECT_EQ(Actions_get_status(2), 1) << "the record is left as it is";
}

TEST_F(Relay_thread_test, RebootMarkerStopsTheDaemonUnlessADosingPumpRuns)
{
    write_root_file(REBOOT_MARKER, "");
    // Pairs of the type of device 2, which is on by hand, and whether the marker stops the daemon.
    // Types 2, 3 and 13 hold the stop off. Type 4, though timed, does not, and type 0 means no
    // device at all.
    const std::pair<int, bool> cases[] = {{0, true}, {2, false}, {3, false}, {13, false}, {4, true}, {1, true}};
    for (auto [type, stops] : cases) {
        SCOPED_TRACE(type);
        // _Must_quit is cleared before each case, so a stop from the previous case does not count.
        Daemon_clear_stop();
        Actions_set_presence(2, 0);
        if (type != 0)
            device(2, type, 1, 1);
        open();
        cycle();
        EXPECT_EQ(_Must_quit, stops ? 1 : 0);
        action_thread_close(state);
    }
}

TEST_F(Relay_thread_test, RebootMarkerIsLookedForWithoutFollowingALink)
{
    EXPECT_EQ(reboot_needed(), 0);
    // A link to a path that does not exist still counts as the marker.
    ASSERT_EQ(symlink("/nonexistent", root_path(REBOOT_MARKER).c_str()), 0);
    EXPECT_EQ(reboot_needed(), 1);
    std::remove(root_path(REBOOT_MARKER).c_str());
    write_root_file(REBOOT_MARKER, "");
    EXPECT_EQ(reboot_needed(), 1);
}

TEST_F(Relay_thread_test, DaySwitchRunsEveryCycle)
{
    device(2, 2, 0);
    Actions_set_today_runtime(2, 100);
    open();
    cycle();
    // The first cycle starts the day, which resets today's runtime to 0.
    EXPECT_EQ(Actions_get_today_runtime(2), 0) << "the first cycle starts the day";
    Actions_set_today_runtime(2, 50);
    at(SENSOR_TEST_INSTANT + 3600);
    cycle();
    EXPECT_EQ(Actions_get_today_runtime(2), 50);
    // The next midnight resets the runtime, while an hour later did not.
    at(1797120000); // the next midnight
    cycle();
    EXPECT_EQ(Actions_get_today_runtime(2), 0);
}

} // namespace
