// Costs of the hot paths of the common library: a filtered debug line, one
// recorded input-parameter value (a move of 1799 rows that sums the mean on
// its way), and one raw probe value through the whole value pipeline. Run by
// hand:
//   build/tests/benchmarks
// CTest runs it briefly (label "bench") only to keep it working.
#include "action.h"
#include "clock.h"
#include "input-parameters.h"
#include "logger.h"
#include "sensor.h"
#include "user.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// 2026-12-12 19:27:21 UTC
constexpr time_t T0 = 1797103641;

// The benchmark's private world: its own file root and table names.
class World {
public:
    World()
    {
        root_ = std::string(QALVO_BINARY_DIR) + "/bench-root-" + std::to_string(getpid());
        std::filesystem::create_directories(root_ + "/tmp");
        prefix_ = "qb" + std::to_string(getpid()) + "_";
        setenv("QALVO_ROOT", root_.c_str(), 1);
        setenv("QALVO_SHM_PREFIX", prefix_.c_str(), 1);
        setenv("QALVO_LOG_URL", "https://127.0.0.1:1/cgi-bin/log", 1);
        Logger_set_debug_output((root_ + "/tmp/qalvo.log").c_str());
        Logger_set_error_output((root_ + "/tmp/qalvo.err").c_str());
        Logger_set_debug_level("30");
        ok_ = Actions_create() == 0 && Input_parameters_create() == 0 && Sensors_create() == 0 &&
              User_create() == 0 && Sensors_access() == 0;
    }
    ~World()
    {
        for (const char *name : {"action.shm", "sensor.shm", "user.shm", "input-param.shm"})
            shm_unlink(("/" + prefix_ + name).c_str());
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    bool ok() const { return ok_; }

private:
    std::string root_;
    std::string prefix_;
    bool ok_ = false;
};

World &world()
{
    static World instance;
    return instance;
}

void BM_filtered_debug_line(benchmark::State &state)
{
    world();
    for (auto _ : state)
        Logger_debug(60, "%s(%d): start.", "Sensors_get_status", 3);
}
BENCHMARK(BM_filtered_debug_line);

void BM_input_parameter_value(benchmark::State &state)
{
    if (!world().ok())
        state.SkipWithError("tables not created");
    time_t now = T0;
    for (auto _ : state) {
        Clock_set_realtime({++now, 0}); // a new second: every row of the slot moves
        benchmark::DoNotOptimize(Input_parameters_set_value(2, 7.2));
    }
    Clock_use_system();
}
BENCHMARK(BM_input_parameter_value);

void BM_raw_value_through_pipeline(benchmark::State &state)
{
    if (!world().ok())
        state.SkipWithError("tables not created");
    Sensors_set_type(1, 1);
    Sensors_set_status(1, 1);
    time_t now = T0;
    float raw = 3000.0f;
    for (auto _ : state) {
        Clock_set_realtime({++now, 0});
        benchmark::DoNotOptimize(Sensors_set_raw_value(1, raw));
        raw = raw < 3100.0f ? raw + 1.0f : 3000.0f;
    }
    Clock_use_system();
}
BENCHMARK(BM_raw_value_through_pipeline);

} // namespace

BENCHMARK_MAIN();
