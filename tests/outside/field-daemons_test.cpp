// probe-daemon and relay-daemon run as on the board, against the simulated
// board: converters and bus slaves served by the test, GPIO lines as files,
// the tables created by store-wipe.
#include "action.h"
#include "board-wiring.h"
#include "modbus-rs485.h"
#include "paths.h"
#include "sensor.h"
#include "sim-board.h"
#include "test-env.h"
#include "user.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <tuple>

namespace {

class Field_daemons_test : public Qalvo_test {
protected:
    // store-wipe creates the tables the daemons need. Sensors_access then attaches this process to
    // the sensor table, so sensor() reads what probe-daemon writes.
    void SetUp() override
    {
        Qalvo_test::SetUp();
        Sim_gpio_board();
        ASSERT_EQ(Qalvo_run({Qalvo_program("store-wipe")}).status, 0);
        ASSERT_EQ(Sensors_access(), 0);
    }

    // The program path is prepended to the arguments, and the process output goes to
    // /tmp/<program>.out under the test root.
    std::unique_ptr<Qalvo_process> start(const std::string &program, std::vector<std::string> args = {})
    {
        args.insert(args.begin(), Qalvo_program(program));
        return std::make_unique<Qalvo_process>(args, std::map<std::string, std::string>{},
                                               root_path("/tmp/" + program + ".out"));
    }

    // Sensor numbers start at 1. The shared table is read directly, without taking the record's
    // mutex.
    static sensor_t &sensor(int num) { return _Sensors->sensor[num - 1]; }
    static void present_sensor(int num, int type)
    {
        Sensors_set_type(num, type);
        Sensors_set_status(num, 1);
    }
    // relay_type 1 marks an inverted relay, whose off level is "1".
    static void device(int num, int type, int mode, int relay_type = 0)
    {
        Actions_set_presence(num, 1);
        Actions_set_type(num, type);
        Actions_set_relay_type(num, relay_type);
        Actions_set_mode(num, mode);
    }
    // The value file's text includes its newline, so callers compare against "1\n" or "0\n".
    std::string level(int line) const
    {
        return read_root_file("/sys/class/gpio/gpio" + std::to_string(line) + "/value");
    }
    bool file_has(const std::string &system_path, const std::string &text) const
    {
        return read_root_file(system_path).find(text) != std::string::npos;
    }
    // The next search starts one past the last match, so overlapping occurrences are counted too.
    size_t count_in(const std::string &system_path, const std::string &text) const
    {
        std::string all = read_root_file(system_path);
        size_t count = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++count;
        return count;
    }
};

TEST_F(Field_daemons_test, CommandLineAndMissingTables)
{
    for (const char *program : {"probe-daemon", "relay-daemon"}) {
        SCOPED_TRACE(program);
        std::string path = Qalvo_program(program);
        auto help = Qalvo_run({path, "-h"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "usage: " + path + " [option...]\noptions:\n"
                                               " -d <level>   Set the debug level [0-100].\n"
                                               " -h           This help screen.\n"
                                               " -v           Display the firmware version number.\n");
        auto version = Qalvo_run({path, "-v"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.err, path + ": firmware version v.0.30.0.\n");
        auto bad = Qalvo_run({path, "-x"});
        EXPECT_EQ(bad.status, 1);
        EXPECT_TRUE(bad.err.ends_with("    Use option  -h  for help.\n")) << bad.err;
    }
    struct Case {
        const char *program;
        const char *missing;
        const char *error;
    };
    const Case cases[] = {
        {"probe-daemon", "/sensor.shm", "Unable to access to sensors table."},
        {"probe-daemon", "/user.shm", "Unable to access to sensors table."}, // attached with the sensors
        {"relay-daemon", "/action.shm", "main(): unable to access to actions table."},
        {"relay-daemon", "/sensor.shm", "main(): unable to access to sensors table."},
    };
    // Each case rebuilds all tables and then removes one. The error file is deleted first, so
    // file_has sees only this run's lines.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " without " + c.missing);
        ASSERT_EQ(Qalvo_run({Qalvo_program("store-wipe")}).status, 0);
        shm_unlink(Paths_shm(c.missing).c_str());
        std::remove(root_path("/tmp/qalvo.err").c_str());
        EXPECT_EQ(Qalvo_run({Qalvo_program(c.program)}).status, 1);
        EXPECT_TRUE(file_has("/tmp/qalvo.err", c.error)) << read_root_file("/tmp/qalvo.err");
    }
}

TEST_F(Field_daemons_test, ConverterValuesAndContactsBecomeSensorValues)
{
    Sim_i2c i2c;
    Sim_modbus slaves;
    // Each call gives a converter address, a channel and the raw reading it returns.
    i2c.bus().set_channel(0x2F, 0, 3000); // sensor 1
    i2c.bus().set_channel(0x20, 3, 10);   // sensor 14
    present_sensor(1, 1);                 // water temperature, factory calibration
    present_sensor(14, 14);               // water level: 0.65 x - 3
    present_sensor(7, 15);                // contact on line 103
    write_root_file("/sys/class/gpio/gpio103/value", "0\n");
    auto probe = start("probe-daemon");
    // A GPIO value of 0 on the contact's line is read as a closed contact, raw 1. Opening it
    // (value 1) below gives raw 0.
    ASSERT_TRUE(Qalvo_wait_for([] {
        return sensor(1).raw_value == 3000.0f && sensor(14).raw_value == 10.0f && sensor(7).raw_value == 1.0f;
    }, 30)) << read_root_file("/tmp/qalvo.err");
    float value = 0;
    ASSERT_EQ(Sensors_get_converted_value(1, &value), 0);
    // Factory calibration turns raw 3000 into about 26.04, and 0.65 × 10 − 3 gives the 3.5
    // expected next.
    EXPECT_NEAR(value, 26.04f, 0.005f);
    ASSERT_EQ(Sensors_get_converted_value(14, &value), 0);
    EXPECT_NEAR(value, 3.5f, 0.0001f);
    write_root_file("/sys/class/gpio/gpio103/value", "1\n"); // the contact opens
    EXPECT_TRUE(Qalvo_wait_for([] { return sensor(7).raw_value == 0.0f; }, 30));
    EXPECT_EQ(probe->stop(SIGTERM), 1) << "probe-daemon always ends with 1";
}

TEST_F(Field_daemons_test, ChlorineProbeRegistersBecomeItsThreeRawValues)
{
    Sim_i2c i2c;
    Sim_modbus slaves;
    // Slave 1 input registers 0, 2 and 8 become the three raw values divided by 100: 0xFF9C reads
    // as -100 and gives -1.0, 150 gives 1.5, and 253 gives 25.3.
    slaves.set(1, "ir", 0, 0xFF9C); // -100
    slaves.set(1, "ir", 2, 150);
    slaves.set(1, "ir", 8, 253);
    present_sensor(13, 7);
    auto probe = start("probe-daemon");
    // raw_value_3_set is awaited because the third value is the last one stored.
    EXPECT_TRUE(Qalvo_wait_for([] { return sensor(13).raw_value_3_set == 1; }, 30)) << read_root_file("/tmp/qalvo.err");
    EXPECT_EQ(sensor(13).raw_value, -1.0f);
    EXPECT_EQ(sensor(13).raw_value_2, 1.5f);
    EXPECT_EQ(sensor(13).raw_value_3, 25.3f);
}

TEST_F(Field_daemons_test, ConverterThatCannotBeConfiguredStopsProbeDaemon)
{
    Sim_i2c i2c;
    // A converter at 0x20 that refuses its configuration makes probe-daemon exit with 1 and log
    // the failing address.
    i2c.bus().refuse_configuration(0x20, -1);
    auto probe = start("probe-daemon");
    EXPECT_EQ(probe->wait(60), 1);
    EXPECT_TRUE(file_has("/tmp/qalvo.err", "adc_thread: unable to write to the ADC sensor 20."));
}

TEST_F(Field_daemons_test, DeviceModeReachesItsRelayWithItsPolarity)
{
    device(1, 9, 0);    // lighting on line 114
    device(3, 9, 0, 1); // inverted, on line 113
    auto relay = start("relay-daemon");
    ASSERT_TRUE(Qalvo_wait_for([this] { return level(113) == "1\n"; }, 30)) << "inverted off level";
    Actions_set_mode(1, 1);
    Actions_set_mode(3, 1);
    EXPECT_TRUE(Qalvo_wait_for([this] { return level(114) == "1\n" && level(113) == "0\n"; }, 30));
    EXPECT_TRUE(file_has("/tmp/qalvo.msg", "Action #1 turned on (forced)."));
    Actions_set_mode(1, 0);
    EXPECT_TRUE(Qalvo_wait_for([this] { return level(114) == "0\n"; }, 30));
    EXPECT_EQ(relay->stop(SIGTERM), 0);
}

TEST_F(Field_daemons_test, StartNeverDrivesAnInvertedRelayOn)
{
    device(3, 9, 0, 1); // lighting, off, inverted relay on line 113
    write_root_file("/sys/class/gpio/gpio113/value", "1\n"); // off, as the last run left it
    // The water temperature's record, held locked, stops relay-daemon at the
    // start of its first cycle, after its lines were opened.
    present_sensor(1, 1);
    // The test holds the record's mutex, so relay-daemon blocks in its first cycle. Level 113 can
    // then be read after the lines are set up and before any status is applied.
    pthread_mutex_t *temperature_lock = &sensor(1).mutex;
    ASSERT_EQ(pthread_mutex_lock(temperature_lock), 0);
    // Debug level 55 makes the daemon log the lines it waits for below.
    auto relay = start("relay-daemon", {"-d", "55"});
    bool opened = Qalvo_wait_for([this] { return file_has("/tmp/qalvo.log", "action_thread(): GPIOs initialized."); }, 30);
    std::string at_open = level(113);
    pthread_mutex_unlock(temperature_lock);
    ASSERT_TRUE(opened) << read_root_file("/tmp/qalvo.err");
    EXPECT_EQ(at_open, "1\n");
    // Made an output already at its off level: "out" would drive it low first.
    EXPECT_EQ(read_root_file("/sys/class/gpio/gpio113/direction"), "high\n");
    // Two "Applying" lines prove that at least one full cycle ran after the lock was released, and
    // level 113 still reads "1".
    EXPECT_TRUE(Qalvo_wait_for(
        [this] { return count_in("/tmp/qalvo.log", "action_thread(): Applying actions statuses...") >= 2; }, 30));
    EXPECT_EQ(level(113), "1\n");
    EXPECT_EQ(relay->stop(SIGTERM), 0);
}

TEST_F(Field_daemons_test, HeaterOnAnyRelayStopsAboveTheTemperatureAlarm)
{
    // Sensor 1 (type 1) is at 41 and sensor 2 (type 9) at 1.0. Both are uncalibrated, so the raw
    // values are used as set.
    for (auto [num, type, value] : {std::tuple{1, 1, 41.0f}, std::tuple{2, 9, 1.0f}}) {
        present_sensor(num, type); // water at 41 degrees (alarm 40), strong flow
        Sensors_set_calibration_status(num, 0);
        Sensors_set_raw_value(num, value);
    }
    device(3, 7, 1); // heater on by hand, line 113
    auto relay = start("relay-daemon");
    EXPECT_TRUE(Qalvo_wait_for([this] { return file_has("/tmp/qalvo.msg", "Action #3 max temp reached."); }, 30))
        << read_root_file("/tmp/qalvo.msg");
    EXPECT_TRUE(Qalvo_wait_for(
        [this] { return count_in("/tmp/qalvo.msg", "Action #3 max temp reached.") >= 2; }, 30));
    EXPECT_EQ(level(113), "0\n");
    EXPECT_EQ(relay->stop(SIGTERM), 0);
}

TEST_F(Field_daemons_test, LedProgrammeIsSentAsAPulseTrain)
{
    device(4, 16, 1); // LED lighting on line 132, on by hand
    Actions_set_speed(4, 3);
    // inotify wakes the loop when the value file changes, but the level is read on every 100 ms
    // pass, so a missed event only delays the sample.
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, root_path("/sys/class/gpio/gpio132/value").c_str(), IN_MODIFY), 0);
    auto relay = start("relay-daemon");
    // The levels seen, one entry per change; a pulse may pass unseen on a
    // busy machine, so the count is bounded rather than exact here (the
    // relay thread's tests count the pulses exactly).
    std::string seen = "0";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The loop ends when the device reports status 2 and the last level seen is high, or after 30
    // seconds.
    while (std::chrono::steady_clock::now() < deadline && !(Actions_get_status(4) == 2 && seen.back() == '1')) {
        struct pollfd poller = {watch, POLLIN, 0};
        if (poll(&poller, 1, 100) > 0) {
            char events[4096];
            (void)!read(watch, events, sizeof events);
        }
        std::string now = level(132);
        if (!now.empty() && now[0] != seen.back())
            seen += now[0];
    }
    close(watch);
    EXPECT_EQ(Actions_get_status(4), 2);
    EXPECT_EQ(seen.back(), '1') << seen;
    // Each '1' in seen is one rise. With speed 3 and pulses possibly missed, between 1 and 3 rises
    // are accepted.
    size_t rises = std::count(seen.begin(), seen.end(), '1');
    EXPECT_GE(rises, 1u) << seen;
    EXPECT_LE(rises, 3u) << seen;
    EXPECT_TRUE(Qalvo_wait_for([this] { return file_has("/tmp/qalvo.msg", "Action #4 set speed status ON seq."); }, 30));
}

TEST_F(Field_daemons_test, BusDevicesGetTheirCommands)
{
    Sim_modbus slaves;
    device(16, 20, 1); // steam generator on
    device(17, 24, 1); // second heating on
    device(18, 22, 0); // hammam light off
    auto relay = start("relay-daemon");
    // Each recorded write reads as slave, table, register and value, e.g. "50 hr 1011 1".
    auto has_all = [&slaves](const std::vector<std::string> &wanted) {
        std::vector<std::string> writes = slaves.writes();
        return std::all_of(wanted.begin(), wanted.end(), [&writes](const std::string &w) {
            return std::find(writes.begin(), writes.end(), w) != writes.end();
        });
    };
    EXPECT_TRUE(Qalvo_wait_for([&] { return has_all({"2 co 90 1", "50 hr 1019 1", "50 hr 1011 1", "2 hr 158 0"}); }, 30))
        << slaves.command("writes");
    Actions_set_mode(17, 0);
    ASSERT_TRUE(Qalvo_wait_for([] { return Actions_get_status(17) == 0; }, 30));
    // After the log is cleared, only the write for device 17's new off state is expected. Device
    // 16's unchanged on command must not appear again.
    slaves.command("clear");
    EXPECT_TRUE(Qalvo_wait_for([&] { return has_all({"50 hr 1011 0"}); }, 30));
    EXPECT_FALSE(has_all({"50 hr 1019 1"})) << slaves.command("writes");
}

TEST_F(Field_daemons_test, DeviceDroppedWhileRelayDaemonIsStoppedIsSwitchedOffAtItsNextStart)
{
    Sim_modbus slaves;
    device(16, 20, 1);    // steam generator on
    device(3, 9, 1, 1);   // lighting on, inverted relay on line 113
    auto has = [&slaves](const std::string &wanted) {
        std::vector<std::string> writes = slaves.writes();
        return std::find(writes.begin(), writes.end(), wanted) != writes.end();
    };
    auto relay = start("relay-daemon");
    ASSERT_TRUE(Qalvo_wait_for([&] { return has("2 co 90 1") && level(113) == "0\n"; }, 30))
        << slaves.command("writes");
    EXPECT_EQ(relay->stop(SIGTERM), 0);

    // Both dropped through the web interface's program while relay-daemon is
    // not running.
    write_root_file("/etc/api-key", "key\n");
    // With no contract, device-drop-cgi sends no notification.
    User_set_contract(0); // no notification to send
    for (const char *number : {"16", "3"}) {
        auto dropped = Qalvo_run({Qalvo_program("cgi-bin/device-drop-cgi")},
                                 {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", std::string("number=") + number},
                                  {"HTTP_APPID", "key"}});
        EXPECT_EQ(dropped.status, 0) << dropped.out;
    }
    ASSERT_EQ(Actions_get_presence(16), 0);
    ASSERT_EQ(Actions_get_presence(3), 0);

    slaves.command("clear");
    relay = start("relay-daemon");
    EXPECT_TRUE(Qalvo_wait_for([&] { return has("2 co 90 0"); }, 30)) << slaves.command("writes");
    EXPECT_TRUE(Qalvo_wait_for([this] { return level(113) == "1\n"; }, 30));
    EXPECT_FALSE(has("2 co 90 1"));
    EXPECT_EQ(relay->stop(SIGTERM), 0);
}

TEST_F(Field_daemons_test, RebootMarkerStopsRelayDaemonEvenWhileADosingPumpRuns)
{
    Sim_modbus slaves;
    device(2, 3, 1); // pH+ pump on by hand, line 134
    auto relay = start("relay-daemon");
    ASSERT_TRUE(Qalvo_wait_for([this] { return level(134) == "1\n"; }, 30));
    // The marker file makes relay-daemon exit with 0 without switching the running pump's status
    // off.
    write_root_file("/tmp/reboot-needed", "");
    EXPECT_EQ(relay->wait(60), 0);
    EXPECT_EQ(Actions_get_status(2), 1) << "stopped while the pump ran";
}

TEST_F(Field_daemons_test, BothDaemonsShareTheBusWithoutLosingAnAnswer)
{
    Sim_i2c i2c;
    Sim_modbus slaves;
    slaves.set(1, "ir", 0, 120);
    slaves.set(50, "hr", 2046, 215);
    slaves.set(2, "ir", 26, 300);
    present_sensor(13, 7);  // chlorine probe: three reads a round
    present_sensor(18, 18); // Norsup temperature
    device(16, 20, 1);
    device(17, 24, 1);
    device(18, 23, 1);
    auto probe = start("probe-daemon", {"-d", "65"});
    auto relay = start("relay-daemon");
    // A third user keeps the bus busy, so that any transaction of the
    // daemons that did not wait for the bus would meet one of its own.
    std::atomic<bool> done{false};
    // The third user opens the port itself and reads slave 2 register 26 every 2 ms, counting any
    // failed or wrong read as bad. If the port fails to open it returns (0, 1), so the bad count
    // check fails.
    auto third = std::async(std::launch::async, [&done] {
        RS_485_t *port = RS_485_open(BOARD_RS485_PORT, BOARD_RS485_DIRECTION_LINE);
        if (port == nullptr || RS_485_init(port, 9600, 'n', 1) != 0)
            return std::make_pair(0, 1);
        int good = 0, bad = 0;
        while (!done) {
            int value = 0;
            (Modbus_read_input_register(port, 2, 26, &value) == 0 && value == 300 ? good : bad) += 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        RS_485_close(port);
        return std::make_pair(good, bad);
    });
    // Five FCL reads logged at debug level 65 give both daemons time to contend for the bus with
    // the third user.
    EXPECT_TRUE(Qalvo_wait_for([this] { return count_in("/tmp/qalvo.log", "FCL register -> 120.") >= 5; }, 120));
    done = true;
    auto [good, bad] = third.get();
    EXPECT_GT(good, 0);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(count_in("/tmp/qalvo.log", "unable to read"), 0u);
    EXPECT_EQ(count_in("/tmp/qalvo.err", "error while reading reply"), 0u);
    EXPECT_GE(count_in("/tmp/qalvo.log", "Norsup register -> 215."), 4u);
    std::vector<std::string> writes = slaves.writes();
    EXPECT_GE(writes.size(), 4u);
    // Only the three devices' on commands may appear on the bus, whatever their count.
    for (const std::string &write : writes)
        EXPECT_TRUE(write == "2 co 90 1" || write == "50 hr 1019 1" || write == "50 hr 1011 1" || write == "2 hr 159 1")
            << write;
}

} // namespace
