// Lays out the simulated board's GPIO lines under $QALVO_ROOT/sys/class/gpio
// (see sim/board/gpio-tree.h). With line numbers as arguments, only those.
#include "gpio-tree.h"
#include "numtext.h"
#include "paths.h"

#include <cstdio>

int main(int argc, char *argv[])
{
    std::vector<Sim_gpio_line> lines;
    for (int i = 1; i < argc; ++i) {
        int number = 0;
        if (Numtext_to_int(argv[i], &number) != 0 || number < 0) {
            std::fprintf(stderr, "%s: not a line number: %s\n", argv[0], argv[i]);
            return 1;
        }
        lines.push_back({number, false, "1\n"});
        for (const Sim_gpio_line &known : Sim_gpio_board_lines())
            if (known.number == number)
                lines.back() = known;
    }
    return Sim_gpio_lay_out(Paths_file("/sys/class/gpio"), argc > 1 ? lines : Sim_gpio_board_lines()) == 0 ? 0 : 1;
}
