#pragma once
// The simulated board's GPIO lines: a sysfs-like tree of plain files.
//
// On the board, writing "N" to "/sys/class/gpio/export" makes the kernel
// create gpioN/ before the write returns. Plain files cannot do that
// synchronously, so the stand-in lays out every line of the board's wiring
// at once, as a board whose lines are all exported: gpioN/direction and
// gpioN/value exist from the start and stay. "export" and "unexport" are
// plain files that keep the last text written to them; the line directories
// are neither created nor removed by those writes. Levels are "0\n" or
// "1\n" at offset 0 of the value file, as the kernel gives them.

#include <string>
#include <vector>

struct Sim_gpio_line {
    int number;
    bool output;       // relay output or the RS-485 direction line
    const char *level; // the level the line shows at start
};

// Relay outputs, digital inputs, the RS-485 direction line 23 and the Wi-Fi
// reset button 100. Inputs rest at "1\n" (open contact, button released),
// relays at "0\n", the direction line at "1\n" (receive).
const std::vector<Sim_gpio_line> &Sim_gpio_board_lines();

// Lays out `gpio_dir` (the re-rooted "/sys/class/gpio"): empty "export" and
// "unexport" files and one directory per line with "direction" ("in\n")
// and "value". 0, or -1 with a message on standard error.
int Sim_gpio_lay_out(const std::string &gpio_dir, const std::vector<Sim_gpio_line> &lines);
