/*
 * Builds the simulated board's GPIO lines from the wiring tables and writes them out as plain
 * files. Sim_gpio_board_lines collects the relays, the inputs and two fixed lines once.
 * Sim_gpio_lay_out turns such a list into "export" and "unexport" files plus one gpioN directory
 * per line.
 */
#include "gpio-tree.h"

#include "board-wiring.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

const std::vector<Sim_gpio_line> &Sim_gpio_board_lines()
{
    // Built once, on the first call. A line number listed twice gives two entries, and at lay-out
    // the later entry's level wins.
    static const std::vector<Sim_gpio_line> lines = [] {
        std::vector<Sim_gpio_line> all;
        for (const gpio_action_t &relay : gpio_action_table)
            all.push_back({relay.gpio_number, true, "0\n"});
        for (const gpio_sensor_t &input : gpio_sensor_table)
            all.push_back({input.gpio_number, false, "1\n"});
        all.push_back({BOARD_RS485_DIRECTION_LINE, true, "1\n"});
        all.push_back({BOARD_WIFI_BUTTON_LINE, false, "1\n"});
        return all;
    }();
    return lines;
}

namespace {

bool write_text(const fs::path &path, const char *text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // Closing flushes first, so a failed open, write or flush all show up as failure here.
    return !out.fail();
}

} // namespace

int Sim_gpio_lay_out(const std::string &gpio_dir, const std::vector<Sim_gpio_line> &lines)
{
    std::error_code error;
    fs::create_directories(gpio_dir, error);
    bool ok = !error && write_text(fs::path(gpio_dir) / "export", "") && write_text(fs::path(gpio_dir) / "unexport", "");
    for (const Sim_gpio_line &line : lines) {
        if (!ok)
            break;
        fs::path dir = fs::path(gpio_dir) / ("gpio" + std::to_string(line.number));
        fs::create_directories(dir, error);
        ok = !error && write_text(dir / "direction", "in\n") && write_text(dir / "value", line.level);
    }
    if (!ok)
        std::fprintf(stderr, "unable to lay out the GPIO lines under %s\n", gpio_dir.c_str());
    return ok ? 0 : -1;
}
