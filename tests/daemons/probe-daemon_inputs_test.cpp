// probe-daemon's digital inputs and bus probes, one pass at a time, on the
// simulated board.
#include "probe-daemon.h"

#include "../unit/sensor-fixture.h"
#include "daemon.h"
#include "sim-board.h"

#include <filesystem>
#include <memory>

namespace {

// Digital input tests on the simulated board's sysfs files; sensors 7 to 12 are the contacts fed
// by the lines.
class Gpio_inputs_test : public Sensors_table_test {
protected:
    void SetUp() override
    {
        Sensors_table_test::SetUp();
        Sim_gpio_board();
        for (int num = 7; num <= 12; ++num)
            uncalibrated(num, 15); // contacts
    }
    void TearDown() override
    {
        // The opened lines are released before the base fixture tears the sensor table down.
        gpio_release_inputs(inputs);
        Sensors_table_test::TearDown();
    }
    void set_line(int line, const char *level) const
    {
        // Writes the level into the simulated sysfs value file of that line, as the kernel would
        // show it.
        write_root_file("/sys/class/gpio/gpio" + std::to_string(line) + "/value", level);
    }
    Gpio_inputs_t inputs{};
};

TEST(Gpio_input_values, ClosedContactReadsOneOtherwiseZero)
{
    // Only level 0 (contact closed, line pulled low) gives 1; 1, a failed read (-1) and any other
    // level give 0.
    const std::pair<int, float> cases[] = {{0, 1.0f}, {1, 0.0f}, {-1, 0.0f}, {2, 0.0f}};
    for (auto [level, value] : cases)
        EXPECT_EQ(gpio_input_value(level), value) << level;
}

TEST_F(Gpio_inputs_test, EachLineFeedsItsSensorActiveLow)
{
    gpio_open_inputs(inputs);
    const std::pair<int, int> wiring[] = {{103, 7}, {18, 8}, {96, 9}, {104, 10}, {97, 11}, {19, 12}};
    for (auto [line, sensor] : wiring) {
        SCOPED_TRACE(line);
        set_line(line, "0\n");
        gpio_read_inputs(inputs);
        EXPECT_EQ(record(sensor).raw_value, 1.0f);
        set_line(line, "1\n");
        gpio_read_inputs(inputs);
        EXPECT_EQ(record(sensor).raw_value, 0.0f);
    }
    EXPECT_EQ(errors(), "");
}

TEST_F(Gpio_inputs_test, AbsentSensorIsNotReadAndAMissingLineIsSkipped)
{
    std::filesystem::remove_all(root_path("/sys/class/gpio/gpio18"));
    Sensors_set_status(9, 0);
    gpio_open_inputs(inputs);
    EXPECT_EQ(inputs.gpio[1], nullptr);
    EXPECT_TRUE(errors_has("gpio_thread: unable to access gpio 18."));
    set_line(96, "0\n");
    gpio_read_inputs(inputs);
    EXPECT_EQ(record(8).last_timestamp, 0) << "line 18 is not read";
    EXPECT_EQ(record(9).last_timestamp, 0) << "sensor 9 is absent";
    EXPECT_EQ(record(7).last_timestamp, SENSOR_TEST_INSTANT);
}

TEST(Modbus_register_values, SixteenBitsAreSignedThenDivided)
{
    struct Case {
        int bits;
        double divisor;
        float value;
    };
    // The bits are read as a signed 16-bit number and then divided: 0xFF9C is -100, giving -1.0 at
    // /100; 0x8000 is -32768, giving -3276.8 at /10; 0x00FD is 253, giving 25.3 at /10.
    const Case cases[] = {
        {0xFF9C, 100.0, -1.0f}, {0x0096, 100.0, 1.5f},    {0x00FD, 10.0, 25.3f}, {0x7FFF, 10.0, 3276.7f},
        {0x8000, 10.0, -3276.8f}, {0xFFFF, 100.0, -0.01f}, {0, 10.0, 0.0f},
    };
    for (const Case &c : cases)
        EXPECT_EQ(modbus_register_value(c.bits, c.divisor), c.value) << c.bits;
}

// Each pause the probes ask for, in milliseconds, recorded in place of sleeping.
std::vector<int> _Pauses;

void record_pause(int ms) { _Pauses.push_back(ms); }

class Modbus_probes_test : public Sensors_table_test {
protected:
    void SetUp() override
    {
        Sensors_table_test::SetUp();
        Logger_set_debug_level("100");
        Sim_gpio_board();
        _Pauses.clear();
        slaves = std::make_unique<Sim_modbus>();
    }
    void TearDown() override
    {
        modbus_close_ports(probes);
        slaves.reset();
        Sensors_table_test::TearDown();
    }
    void open()
    {
        modbus_open_ports(probes);
        for (RS_485_t *port : probes.rs_485)
            ASSERT_NE(port, nullptr);
    }
    std::unique_ptr<Sim_modbus> slaves;
    // Ports start null, and pauses go to record_pause so the tests run without waiting.
    Modbus_probes_t probes{{}, record_pause};
};

TEST_F(Modbus_probes_test, EachTypeReadsItsRegistersWithItsPauses)
{
    // Slave 1's input registers 0, 2 and 8 are the chlorine probe's three readings; slave 2's
    // register 26 and slave 50's holding register 2046 serve types 19 and 18.
    slaves->set(1, "ir", 0, 0xFF9C); // -100
    slaves->set(1, "ir", 2, 150);
    slaves->set(1, "ir", 8, 253);
    slaves->set(2, "ir", 26, 0xFFF6); // -10
    slaves->set(50, "hr", 2046, 215);
    open();
    struct Case {
        int sensor;
        int type;
        float raw, raw_2, raw_3; // the second and third only for the chlorine probe
        std::vector<int> pauses;
        std::string line;
    };
    // Type 7 gives -100 / 100, 150 / 100 and 253 / 10, with a 500 ms pause after each read; type
    // 19 gives -10 / 10 and type 18 gives 215 / 10, each followed by one 50 ms pause. The same
    // type on sensor 13 or 18 reads the same slave.
    const Case cases[] = {
        {13, 7, -1.0f, 1.5f, 25.3f, {500, 500, 500}, "modbus_thread: FCL register -> -100."},
        {18, 7, -1.0f, 1.5f, 25.3f, {500, 500, 500}, "modbus_thread: HCLO register -> 150."}, // second row
        {19, 19, -1.0f, 0, 0, {50}, "modbus_thread: TEMPERATURE_HAMAM register -> -10."},
        {18, 18, 21.5f, 0, 0, {50}, "modbus_thread: Norsup register -> 215."},
        {13, 18, 21.5f, 0, 0, {50}, "modbus_thread: Norsup register -> 215."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.sensor) + " type " + std::to_string(c.type));
        // All bus sensors are made absent, so only the case's sensor is read.
        for (int num : {13, 18, 19})
            Sensors_set_status(num, 0);
        Sensors_set_type(c.sensor, c.type);
        Sensors_set_status(c.sensor, 1);
        Sensors_init(); // forgets the second and third raw values
        fresh_logs();
        _Pauses.clear();
        modbus_read_probes(probes);
        EXPECT_EQ(record(c.sensor).raw_value, c.raw);
        EXPECT_EQ(record(c.sensor).raw_value_2_set, c.type == 7);
        EXPECT_EQ(record(c.sensor).raw_value_3_set, c.type == 7);
        if (c.type == 7) {
            EXPECT_EQ(record(c.sensor).raw_value_2, c.raw_2);
            EXPECT_EQ(record(c.sensor).raw_value_3, c.raw_3);
        }
        EXPECT_EQ(_Pauses, c.pauses);
        EXPECT_TRUE(debug_has(c.line)) << debug();
    }
}

void stop_in_pause(int ms)
{
    _Pauses.push_back(ms);
    // Simulates a stop request arriving while the daemon waits between two reads.
    Daemon_request_stop();
}

TEST_F(Modbus_probes_test, AStopRequestEndsTheRound)
{
    slaves->set(1, "ir", 0, 120);
    slaves->set(1, "ir", 2, 150);
    slaves->set(50, "hr", 2046, 215);
    open();
    Sensors_set_type(13, 7);
    Sensors_set_status(13, 1);
    Sensors_set_type(18, 18);
    Sensors_set_status(18, 1);
    Sensors_init();
    probes.pause = stop_in_pause; // the stop comes during the pause after the first read
    modbus_read_probes(probes);
    EXPECT_EQ(_Pauses, std::vector<int>{500});
    // FCL 120 / 100: the first read lands before the stop, while HCLO, Temperature and sensor 18's
    // probe are skipped.
    EXPECT_EQ(record(13).raw_value, 1.2f);
    EXPECT_EQ(record(13).raw_value_2_set, 0) << "no read after the stop";
    EXPECT_FALSE(debug_has("Norsup register"));
}

TEST_F(Modbus_probes_test, OtherTypesAndAbsentSensorsAreNotRead)
{
    open();
    // Type 1 is not a bus type and sensor 18 is absent, so nothing is sent and no pause is taken.
    Sensors_set_type(13, 1); // a temperature probe cannot be on the bus
    Sensors_set_status(13, 1);
    Sensors_set_type(18, 7);
    Sensors_set_status(18, 0);
    modbus_read_probes(probes);
    EXPECT_TRUE(_Pauses.empty());
    EXPECT_EQ(slaves->command("writes"), "");
    EXPECT_EQ(record(13).last_timestamp, 0);
    EXPECT_EQ(record(18).last_timestamp, 0);
}

TEST_F(Modbus_probes_test, FailedReadKeepsThePreviousValueAndStillPauses)
{
    open();
    Sensors_set_type(13, 7);
    Sensors_set_status(13, 1);
    // A slave that does not answer, and one that answers each register with
    // a single byte (its low one) under a right CRC.
    for (const char *fault : {"silence", "bytecount"}) {
        SCOPED_TRACE(fault);
        // Each fault starts from a slave that answers, so that 0.42 is a value known to be stored
        // before the failing round.
        slaves->fault(1, "none");
        slaves->set(1, "ir", 0, 42);
        modbus_read_probes(probes);
        ASSERT_EQ(record(13).raw_value, 0.42f);
        slaves->fault(1, fault);
        slaves->set(1, "ir", 0, 1234);
        fresh_logs();
        _Pauses.clear();
        modbus_read_probes(probes);
        EXPECT_EQ(record(13).raw_value, 0.42f);
        // A failed register read still takes its pause, so the round keeps the same spacing on the
        // bus.
        EXPECT_EQ(_Pauses, (std::vector<int>{500, 500, 500}));
        for (const char *name : {"FCL", "HCLO", "Temperature"})
            EXPECT_TRUE(debug_has(std::string("modbus_thread: unable to read ") + name + " register.")) << name;
    }
}

TEST_F(Modbus_probes_test, RowWhosePortCannotBeOpenedIsLoggedAndLeftOut)
{
    // Without the simulator no port device exists, so each row logs both errors and keeps a null
    // port.
    slaves.reset(); // no "/dev/ttymxc1"
    modbus_open_ports(probes);
    for (int row = 0; row < MODBUS_PROBE_ROWS; ++row) {
        int sensor = modbus_sensor_table[row].sensor_number;
        EXPECT_EQ(probes.rs_485[row], nullptr);
        EXPECT_TRUE(errors_has("modbus_thread: unable to access RS-485 port " + std::to_string(sensor) + "."));
        EXPECT_TRUE(errors_has("modbus_thread: unable to initialize RS-485 port " + std::to_string(sensor) + "."));
    }
    Sensors_set_type(13, 7);
    Sensors_set_status(13, 1);
    // With every port null, the round reads nothing and takes no pause, even for a present type 7
    // sensor.
    modbus_read_probes(probes);
    EXPECT_TRUE(_Pauses.empty());
}

} // namespace
