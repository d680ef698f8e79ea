// One Modbus transaction on the simulated board's bus, set against the time
// the same transaction takes on a real 9600 bit/s wire with the silences the
// master keeps (counters "wire_ms"; the target is at most 1.2 times that).
// It needs a running simulated board: scripts/bench-sim.sh runs it with
// QALVO_ROOT naming that board; without one it is skipped.
#include "board-wiring.h"
#include "modbus-rs485.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {

// Read at start, before any other benchmark gives the process a root of its own.
const std::string _Board_root = [] {
    const char *root = std::getenv("QALVO_ROOT");
    return std::string(root != nullptr ? root : "");
}();

constexpr double BIT_MS = 1000.0 / 9600;
constexpr int SILENCE_BITS = 50;
constexpr int FRAME_BITS_PER_BYTE = 10;

// The port of the simulated board for the length of one benchmark.
class Board_port {
public:
    Board_port()
    {
        struct stat info;
        if (_Board_root.empty() || stat((_Board_root + BOARD_RS485_PORT).c_str(), &info) != 0)
            return;
        const char *current = std::getenv("QALVO_ROOT");
        saved_ = current != nullptr ? current : "";
        setenv("QALVO_ROOT", _Board_root.c_str(), 1);
        port_ = RS_485_open(BOARD_RS485_PORT, BOARD_RS485_DIRECTION_LINE);
        if (port_ != nullptr && RS_485_init(port_, 9600, 'n', 1) != 0) {
            RS_485_close(port_);
            port_ = nullptr;
        }
    }
    ~Board_port()
    {
        RS_485_close(port_);
        if (!_Board_root.empty())
            setenv("QALVO_ROOT", saved_.c_str(), 1);
    }
    RS_485_t *get() const { return port_; }

private:
    RS_485_t *port_ = nullptr;
    std::string saved_;
};

void wire_time(benchmark::State &state, int request_bytes, int answer_bytes, int silences)
{
    double ms = ((request_bytes + answer_bytes) * FRAME_BITS_PER_BYTE + silences * SILENCE_BITS) * BIT_MS;
    state.counters["wire_ms"] = ms;
}

// Request, silence, answer of 7 bytes, silence; a silence before the request.
void BM_modbus_read_input_register(benchmark::State &state)
{
    Board_port port;
    if (port.get() == nullptr) {
        state.SkipWithError("no simulated board (run scripts/bench-sim.sh)");
        return;
    }
    for (auto _ : state) {
        int value = 0;
        if (Modbus_read_input_register(port.get(), 1, 0, &value) != 0) {
            state.SkipWithError("the read failed");
            break;
        }
    }
    wire_time(state, 8, 7, 3);
}
BENCHMARK(BM_modbus_read_input_register)->Unit(benchmark::kMillisecond);

// A silence, the request and its echo.
void BM_modbus_preset_holding_register(benchmark::State &state)
{
    Board_port port;
    if (port.get() == nullptr) {
        state.SkipWithError("no simulated board (run scripts/bench-sim.sh)");
        return;
    }
    for (auto _ : state) {
        if (Modbus_preset_holding_register(port.get(), 50, 1011, 0) != 0) {
            state.SkipWithError("the write failed");
            break;
        }
    }
    wire_time(state, 8, 8, 1);
}
BENCHMARK(BM_modbus_preset_holding_register)->Unit(benchmark::kMillisecond);

} // namespace
