// The simulated board's programs run from outside, as the demonstration run
// and a developer start them.
#include "test-env.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

class Sim_board_test : public Qalvo_test {
protected:
    bool laid_out(int line) const
    {
        return std::filesystem::exists(root_path("/sys/class/gpio/gpio" + std::to_string(line) + "/value"));
    }
};

TEST_F(Sim_board_test, GpioTreeLaysOutOnlyLinesOfTheBoard)
{
    const std::string program = Qalvo_program("sim/board-gpio");
    struct Case {
        std::vector<std::string> lines;
        std::string refused; // empty: all laid out
    };
    const Case cases[] = {
        {{"23", "100", "114"}, ""},
        {{"23", "24"}, "24"},   // the board has no line 24
        {{"100", "023"}, "023"}, // only the number as the board names it
        {{"-1"}, "-1"},
        {{"23x"}, "23x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines.back());
        std::filesystem::remove_all(root_path("/sys/class/gpio"));
        std::vector<std::string> command = {program};
        command.insert(command.end(), c.lines.begin(), c.lines.end());
        Qalvo_run_result result = Qalvo_run(command);
        if (c.refused.empty()) {
            EXPECT_EQ(result.status, 0) << result.err;
            for (const std::string &line : c.lines)
                EXPECT_TRUE(laid_out(std::stoi(line))) << line;
            EXPECT_FALSE(laid_out(134));
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, program + ": the board has no GPIO line \"" + c.refused + "\"\n");
            EXPECT_FALSE(std::filesystem::exists(root_path("/sys/class/gpio")));
        }
    }
}

// pymodbus's serial server needs modules that Debian only recommends: a
// missing one is named, with its package, at once.
TEST_F(Sim_board_test, ModbusSimulatorNamesAMissingModule)
{
    const std::string script = std::string(QALVO_SOURCE_DIR) + "/sim/board-modbus.py";
    // A module set to None in sys.modules cannot be imported.
    const std::string without = "import runpy, sys; sys.modules[sys.argv[1]] = None; sys.argv = sys.argv[2:]; "
                                "runpy.run_path(sys.argv[0], run_name='__main__')";
    struct Case {
        const char *module;
        const char *package;
    };
    const Case cases[] = {
        {"serial_asyncio", "python3-serial-asyncio"},
        {"serial", "python3-serial"},
        {"pymodbus", "python3-pymodbus"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.module);
        Qalvo_run_result result = Qalvo_run({QALVO_PYTHON, "-c", without, c.module, script});
        EXPECT_EQ(result.status, 1);
        const std::string said = std::string("board-modbus: Python module ") + c.module + " missing (Debian package " +
                                 c.package + ", which scripts/setup.sh installs): ";
        EXPECT_EQ(result.err.rfind(said, 0), 0u) << result.err;
        EXPECT_FALSE(std::filesystem::exists(root_path("/dev/ttymxc1")));
    }
}

} // namespace
