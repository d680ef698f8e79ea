// Lays out the simulated board's GPIO lines under $QALVO_ROOT/sys/class/gpio
// (see sim/board/gpio-tree.h). With line numbers as arguments, only those;
// a number the board has no line for is refused.
#include "gpio-tree.h"
#include "paths.h"

#include <algorithm>
#include <cstdio>
#include <string>

int main(int argc, char *argv[])
{
    const std::vector<Sim_gpio_line> &board = Sim_gpio_board_lines();
    std::vector<Sim_gpio_line> lines;
    for (int i = 1; i < argc; ++i) {
        auto known = std::find_if(board.begin(), board.end(), [&](const Sim_gpio_line &line) {
            return std::to_string(line.number) == argv[i];
        });
        if (known == board.end()) {
            std::fprintf(stderr, "%s: the board has no GPIO line \"%s\"\n", argv[0], argv[i]);
            return 1;
        }
        lines.push_back(*known);
    }
    return Sim_gpio_lay_out(Paths_file("/sys/class/gpio"), argc > 1 ? lines : board) == 0 ? 0 : 1;
}
