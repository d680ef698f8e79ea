// The simulated board follows the one wiring table: its GPIO lines, its
// converters and the RS-485 port of its Python Modbus slaves.
#include "board-wiring.h"

#include "adc-bus.h"
#include "gpio-tree.h"
#include "test-env.h"

#include <map>
#include <regex>
#include <string>

namespace {

// Relay lines are expected as outputs at 0 and sensor lines as inputs at 1. The RS-485 direction
// line is an output at 1 and the Wi-Fi button an input at 1. Because the map merges repeated line
// numbers, fewer than 23 entries means one line is wired twice.
TEST(Board_wiring, SimulatedLinesAreExactlyTheWiredOnes)
{
    std::map<int, std::string> expected; // line -> "out 0" / "in 1"
    for (const gpio_action_t &relay : gpio_action_table)
        expected[relay.gpio_number] = "out 0\n";
    for (const gpio_sensor_t &input : gpio_sensor_table)
        expected[input.gpio_number] = "in 1\n";
    expected[BOARD_RS485_DIRECTION_LINE] = "out 1\n";
    expected[BOARD_WIFI_BUTTON_LINE] = "in 1\n";
    ASSERT_EQ(expected.size(), 15u + 6u + 2u) << "a line wired twice";

    std::map<int, std::string> simulated;
    for (const Sim_gpio_line &line : Sim_gpio_board_lines())
        simulated[line.number] = std::string(line.output ? "out " : "in ") + line.level;
    EXPECT_EQ(simulated, expected);
    // Comparing sizes catches a line listed twice in the simulation, which the map would hide.
    EXPECT_EQ(Sim_gpio_board_lines().size(), expected.size());
}

TEST(Board_wiring, SimulatedConvertersSitAtTheWiredAddresses)
{
    EXPECT_EQ(Sim_adc_bus::CONVERTER_0, adc_sensor_table[0].i2c_address);
    EXPECT_EQ(Sim_adc_bus::CONVERTER_1, adc_sensor_table[1].i2c_address);
}

TEST(Board_wiring, PythonModbusSlavesUseTheWiredPort)
{
    std::string script = Qalvo_read_file(std::string(QALVO_SOURCE_DIR) + "/sim/board-modbus.py");
    std::smatch match;
    // Finds the script's top-level PORT = "..." assignment and captures the port text.
    ASSERT_TRUE(std::regex_search(script, match, std::regex("\\nPORT = \"([^\"]*)\"")));
    EXPECT_EQ(match[1].str(), BOARD_RS485_PORT);
    for (const modbus_sensor_t &row : modbus_sensor_table)
        EXPECT_STREQ(row.port, BOARD_RS485_PORT);
    for (const modbus_action_t &row : modbus_action_table)
        EXPECT_STREQ(row.port, BOARD_RS485_PORT);
}

// An ADC channel whose sensor number is 0 feeds no sensor. Devices must be numbered exactly 1 to
// 18, each fed by one row.
TEST(Board_wiring, EverySensorAndDeviceIsFedOnce)
{
    std::map<int, int> sensors, devices;
    for (const adc_sensor_t &row : adc_sensor_table)
        for (int num : row.sensor_number)
            if (num != 0)
                ++sensors[num];
    for (const gpio_sensor_t &row : gpio_sensor_table)
        ++sensors[row.sensor_number];
    for (const modbus_sensor_t &row : modbus_sensor_table)
        ++sensors[row.sensor_number];
    for (const gpio_action_t &row : gpio_action_table)
        ++devices[row.action_number];
    for (const modbus_action_t &row : modbus_action_table)
        ++devices[row.action_number];
    for (auto [num, count] : sensors)
        EXPECT_EQ(count, 1) << "sensor " << num;
    EXPECT_EQ(devices.size(), 18u);
    EXPECT_EQ(devices.begin()->first, 1);
    EXPECT_EQ(devices.rbegin()->first, 18);
    for (auto [num, count] : devices)
        EXPECT_EQ(count, 1) << "device " << num;
}

} // namespace
