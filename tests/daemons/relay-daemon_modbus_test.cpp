// relay-daemon's bus devices against the simulated board's Modbus slaves,
// one pass at a time, and its main's thread starts.
#include "relay-daemon.h"

#include "../unit/sensor-fixture.h"
#include "daemon.h"
#include "sim-board.h"

#include <memory>

namespace {

// modbus_device_commands writes the commands for a type and status into out and returns how many
// it wrote. In this table, no case needs more than two. Only status 1 counts as on, so 0, 2 and -1
// all give the off commands. Type 24 needs two register writes to switch on but only one to switch
// off. Types 7 and 0 give no commands at all.
TEST(Modbus_device_commands, EachTypeGetsItsCommandsForOnAndOff)
{
    struct Command {
        bool coil;
        int slave, address, value;
        bool operator==(const Command &) const = default;
    };
    struct Case {
        int type;
        int status;
        std::vector<Command> commands;
    };
    const Case cases[] = {
        {20, 1, {{true, 2, 90, 0xFF00}}},
        {20, 0, {{true, 2, 90, 0}}},
        {20, 2, {{true, 2, 90, 0}}}, // anything but 1 is off
        {24, 1, {{false, 50, 1019, 1}, {false, 50, 1011, 1}}},
        {24, 0, {{false, 50, 1011, 0}}},
        {23, 1, {{false, 2, 159, 1}}},
        {23, 0, {{false, 2, 159, 0}}},
        {22, 1, {{false, 2, 158, 1}}},
        {22, -1, {{false, 2, 158, 0}}},
        {7, 1, {}},
        {0, 1, {}},
    };
    for (const Case &c : cases) {
        Modbus_command_t out[2];
        int count = modbus_device_commands(c.type, c.status, out);
        std::vector<Command> got;
        for (int k = 0; k < count; ++k)
            got.push_back({out[k].coil, out[k].slave, out[k].address, out[k].value});
        EXPECT_TRUE(got == c.commands) << "type " << c.type << " status " << c.status;
    }
}

// Filled by record_pause, which devices receives as its last member. The tests read the pauses the
// passes ask for, in milliseconds, from here.
std::vector<int> _Pauses;

void record_pause(int ms) { _Pauses.push_back(ms); }

class Modbus_devices_test : public Sensors_table_test {
protected:
    void SetUp() override
    {
        Sensors_table_test::SetUp();
        // The messages go to a file in the test's root, which messages() reads back.
        Logger_set_message_output(root_path("/tmp/qalvo.msg").c_str());
        Sim_gpio_board();
        // The simulated slaves must exist before open(), so that the RS-485 ports can be opened.
        // RowWhosePortCannotBeOpened resets them to make each open fail.
        slaves = std::make_unique<Sim_modbus>();
        _Pauses.clear();
    }
    void TearDown() override
    {
        // The devices are closed while the simulated slaves still exist, and only then are the
        // slaves destroyed.
        modbus_devices_close(devices);
        slaves.reset();
        Sensors_table_test::TearDown();
    }
    void open()
    {
        modbus_devices_open(devices);
        for (RS_485_t *port : devices.rs_485)
            ASSERT_NE(port, nullptr);
    }
    // One cycle's two passes; the writes the slaves received.
    std::vector<std::string> cycle()
    {
        // Clearing the slaves' write log makes writes() report only this cycle's two passes.
        slaves->command("clear");
        modbus_mode_pass(devices);
        modbus_command_pass(devices);
        std::vector<std::string> writes = slaves->writes();
        // A cycle without writes comes back as a single empty string. It is turned into an empty
        // list so that it compares equal to Writes().
        if (writes.size() == 1 && writes[0].empty())
            writes.clear();
        return writes;
    }
    static void device(int num, int type, int mode, int status = 0)
    {
        Actions_set_presence(num, 1);
        Actions_set_type(num, type);
        Actions_set_mode(num, mode);
        Actions_set_status(num, status);
    }
    std::string messages() const { return read_root_file("/tmp/qalvo.msg"); }

    using Writes = std::vector<std::string>;

    std::unique_ptr<Sim_modbus> slaves;
    // The first six members are empty, and they are filled by modbus_devices_open.
    Modbus_devices_t devices{{}, {}, {}, {}, {}, {}, record_pause};
};

// Each case first runs a cycle in prev_mode to settle the device. It then sets the case's mode and
// status, truncates the messages and pauses, and runs a second cycle. For example, "entering
// automatic mode" goes from mode 0 to mode 2 with status 1: the status drops to 0, one line is
// logged and one 500 ms pause is requested. A device already in mode 2 keeps status 1 untouched.
TEST_F(Modbus_devices_test, ModesDecideTheStatusWithAPauseAfterEachChange)
{
    struct Case {
        const char *name;
        int prev_mode; // the mode of the cycle before
        int mode;
        int status;
        int new_status;
        const char *message;
    };
    const Case cases[] = {
        {"on by hand", 0, 1, 0, 1, "Action #16 turned on modbus(forced) ."},
        {"on by hand, already on", 1, 1, 1, 1, nullptr},
        {"entering automatic mode", 0, 2, 1, 0, "Action #16 turned auto off modbus(forced) ."},
        {"in automatic mode", 2, 2, 1, 1, nullptr},
        {"off", 0, 0, 1, 0, "Action #16 turned off modbus (forced) ."},
        {"off, already off", 0, 0, 0, 0, nullptr},
    };
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        device(16, 22, c.prev_mode);
        cycle();
        Actions_set_mode(16, c.mode);
        Actions_set_status(16, c.status);
        // Removing and reopening the message file leaves only the second cycle's lines to check.
        std::remove(root_path("/tmp/qalvo.msg").c_str());
        Logger_set_message_output(root_path("/tmp/qalvo.msg").c_str());
        _Pauses.clear();
        cycle();
        EXPECT_EQ(Actions_get_status(16), c.new_status);
        // A pause is requested exactly when the status is changed, and then it is one of 500 ms.
        EXPECT_EQ(_Pauses, c.message != nullptr ? std::vector<int>{500} : std::vector<int>{});
        if (c.message != nullptr)
            EXPECT_NE(messages().find(c.message), std::string::npos) << messages();
        else
            EXPECT_EQ(messages(), "");
    }
}

TEST_F(Modbus_devices_test, CommandsGoOutEveryCycle)
{
    struct Case {
        int num;
        int type;
        int mode; // 1 on, 0 off
        Writes writes;
    };
    // Each write reads as slave, kind, address and value, where co is a coil and hr a register,
    // paired as in the command table above. A type 24 switched on writes register 1019 before
    // 1011.
    const Case cases[] = {
        {16, 20, 1, {"2 co 90 1"}},
        {16, 20, 0, {"2 co 90 0"}},
        {17, 24, 1, {"50 hr 1019 1", "50 hr 1011 1"}},
        {17, 24, 0, {"50 hr 1011 0"}},
        {18, 23, 1, {"2 hr 159 1"}},
        {18, 22, 0, {"2 hr 158 0"}},
        {16, 7, 1, {}}, // a heater has no place on the bus
    };
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + " type " + std::to_string(c.type));
        // The other bus rows are made absent, so that each cycle's writes belong to the case's
        // device alone.
        for (int num : {16, 17, 18})
            Actions_set_presence(num, 0);
        device(c.num, c.type, c.mode);
        EXPECT_EQ(cycle(), c.writes);
        // The commands are not sent only on change: an unchanged device gets the same writes on
        // every cycle.
        EXPECT_EQ(cycle(), c.writes) << "sent again";
    }
}

TEST_F(Modbus_devices_test, AbsentDeviceGetsNoCommandAndOneDroppedWhileOnIsSwitchedOff)
{
    open();
    device(17, 24, 1);
    EXPECT_EQ(cycle(), Writes({"50 hr 1019 1", "50 hr 1011 1"}));
    Actions_set_presence(17, 0);
    // Dropping device 17 while it is on sends its off command once. The next cycle sends nothing.
    EXPECT_EQ(cycle(), Writes({"50 hr 1011 0"}));
    EXPECT_EQ(cycle(), Writes());
    device(16, 20, 0);
    cycle();
    Actions_set_presence(16, 0);
    // Device 16 was off when it was dropped, so dropping it sends no command.
    EXPECT_EQ(cycle(), Writes()) << "it was off";
}

TEST_F(Modbus_devices_test, DeviceAbsentAtTheFirstPassIsSwitchedOffOnce)
{
    // Dropped while on while the daemon was not running: what the device was
    // last told is unknown, so an absent one gets its off commands once.
    device(16, 20, 1, 1);
    Actions_set_presence(16, 0);
    device(17, 7, 1, 1); // a type without commands
    Actions_set_presence(17, 0);
    device(18, 24, 1, 1);
    Actions_set_presence(18, 0);
    // Every device is already absent at the first pass after open. Devices 16 and 18 get their off
    // commands once, and device 17, of type 7, gets none because it has none.
    open();
    EXPECT_EQ(cycle(), Writes({"2 co 90 0", "50 hr 1011 0"}));
    EXPECT_EQ(cycle(), Writes());
    EXPECT_EQ(Actions_get_status(16), 1) << "the record is left as it is";
    EXPECT_EQ(messages(), "");
    EXPECT_TRUE(_Pauses.empty());

    // A device present at the start is commanded by its status as ever.
    modbus_devices_close(devices);
    device(16, 22, 1, 1);
    device(18, 24, 0, 0);
    open();
    EXPECT_EQ(cycle(), Writes({"2 hr 158 1", "50 hr 1011 0"}));
}

TEST_F(Modbus_devices_test, RowWhosePortCannotBeOpenedIsLoggedAndLeftOut)
{
    // Without the simulated slaves, the ports for rows 16, 17 and 18 cannot be opened.
    slaves.reset();
    modbus_devices_open(devices);
    for (int num : {16, 17, 18}) {
        EXPECT_TRUE(errors_has("modbus_thread: unable to access RS-485 port " + std::to_string(num) + "."));
        EXPECT_TRUE(errors_has("modbus_thread: unable to initialize RS-485 port " + std::to_string(num) + "."));
    }
    device(16, 20, 1);
    // Only the mode pass runs here: device 16 is on by hand, yet its status stays 0 because its
    // port was left out.
    modbus_mode_pass(devices);
    EXPECT_EQ(Actions_get_status(16), 0) << "never commanded";
}

// ---- main's thread starts ----------------------------------------------------------

int _Creates;
// The index, counted from 0, of the thread-creation call that fails. -1 makes every call succeed.
int _Fail_at;

// Stands in for the thread starter of relay_daemon_run. It counts each call in _Creates, makes the
// _Fail_at-th call fail with EAGAIN, and starts every other call with pthread_create.
int failing_create(pthread_t *thread, void *(*function)(void *), void *argument)
{
    if (_Creates++ == _Fail_at)
        return EAGAIN;
    return pthread_create(thread, nullptr, function, argument);
}

class Relay_main_test : public Sensors_table_test {
protected:
    void SetUp() override
    {
        Sensors_table_test::SetUp();
        // The debug lines are written at this level, so debug_has can find them.
        Logger_set_debug_level("100");
        Sim_gpio_board();
        // The relay thread stops at the end of its first cycle.
        write_root_file(REBOOT_MARKER, "");
        // The count restarts for each test, because _Fail_at is compared against it.
        _Creates = 0;
    }
};

// The first call starts the GPIO thread. When it fails, main returns 1 without a second call, so
// the relay thread never logs its start.
TEST_F(Relay_main_test, FailedRelayThreadStartEndsWithStatus1)
{
    _Fail_at = 0;
    EXPECT_EQ(relay_daemon_run("relayd", failing_create), 1);
    EXPECT_TRUE(errors_has("main(): unable to start GPIO thread."));
    EXPECT_EQ(_Creates, 1);
    EXPECT_FALSE(debug_has("action_thread(): start."));
    EXPECT_TRUE(debug_has("relayd: return 1."));
}

// Here the second call, for the Modbus thread, fails. The relay thread is already running, so it
// still applies the statuses, sees the marker and ends before main returns 1.
TEST_F(Relay_main_test, FailedBusThreadStartLetsTheRelayThreadRunToItsEnd)
{
    _Fail_at = 1;
    EXPECT_EQ(relay_daemon_run("relayd", failing_create), 1);
    EXPECT_TRUE(errors_has("main(): unable to start Modbus thread."));
    EXPECT_EQ(_Must_quit, 1) << "set by the relay thread for the marker, not by main";
    EXPECT_TRUE(debug_has("action_thread(): Applying actions statuses..."));
    EXPECT_TRUE(debug_has("action_thread(): end."));
    EXPECT_TRUE(debug_has("relayd: return 1."));
}

TEST_F(Relay_main_test, BothThreadsRunTillTheStopAndStatusIs0)
{
    // No call fails, so both threads run until the relay thread stops at the marker.
    _Fail_at = -1;
    EXPECT_EQ(relay_daemon_run("relayd", failing_create), 0);
    EXPECT_TRUE(debug_has("action_thread(): end."));
    EXPECT_TRUE(debug_has("modbus_thread(): end."));
    EXPECT_TRUE(debug_has("relayd: return 0."));
    EXPECT_EQ(errors().find("unable to start"), std::string::npos);
}

} // namespace
