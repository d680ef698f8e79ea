// The demonstration's run command (scripts/run-sim.sh) from the command line,
// when nothing or only part of a run is left. Each test runs its own copy of
// the script, so that the run's folder sim-root/ is the test's; the tables'
// names are the run's fixed ones ("sim_"), so the tests that stop a run wait
// for a demonstration that holds them to end first (they are skipped then).
#include "test-env.h"

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

class Run_sim_test : public Qalvo_test {
protected:
    void SetUp() override
    {
        Qalvo_test::SetUp();
        fs::create_directories(fs::path(root) / "top/scripts");
        fs::copy_file(fs::path(QALVO_SOURCE_DIR) / "scripts/run-sim.sh", script());
    }

    std::string top() const { return root + "/top"; }
    std::string script() const { return top() + "/scripts/run-sim.sh"; }
    std::string run_dir() const { return top() + "/sim-root/run"; }

    Qalvo_run_result run_sim(const std::string &command) const
    {
        return Qalvo_run({"/bin/bash", script(), command}, {}, {}, 120);
    }

    // A demonstration running on this machine holds the tables that a stop
    // removes.
    static bool demonstration_runs()
    {
        struct stat table {};
        return stat("/dev/shm/sim_action.shm", &table) == 0;
    }
};

TEST_F(Run_sim_test, StatusWhileStoppedSaysInOneLineThatNothingRuns)
{
    Qalvo_run_result result = run_sim("status");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out + result.err, "run-sim: nothing runs; start it with " + script() + "\n");
}

TEST_F(Run_sim_test, StopWhenNothingRunsSaysSo)
{
    if (demonstration_runs())
        GTEST_SKIP() << "a demonstration run holds the sim_ tables";
    Qalvo_run_result result = run_sim("stop");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "run-sim: nothing runs\n");
    EXPECT_EQ(result.err, "");
}

// A run whose nightly-daemon has died: the stop names it, ends what still
// runs, leaves alone a process id that now names another program, and
// writes nothing about the missing process.
TEST_F(Run_sim_test, StopAfterAComponentDiedEndsTheRestQuietly)
{
    if (demonstration_runs())
        GTEST_SKIP() << "a demonstration run holds the sim_ tables";
    Qalvo_process died({"/bin/true"});
    ASSERT_EQ(died.wait(30), 0);
    Qalvo_process component({"/bin/sleep", "600"});
    Qalvo_process stranger({"/bin/sleep", "601"});
    fs::create_directories(run_dir());
    Qalvo_write_file(run_dir() + "/pids", std::to_string(stranger.pid()) + " probe-daemon\n" +
                                              std::to_string(component.pid()) + " sleep\n" +
                                              std::to_string(died.pid()) + " nightly-daemon\n");

    // The stop runs beside the test, which reaps the component once the stop
    // has ended it (a run's components have no waiting parent).
    Qalvo_process stop({"/bin/bash", script(), "stop"}, {}, root + "/stop.out");
    EXPECT_EQ(component.wait(30), 128 + SIGTERM);
    ASSERT_EQ(stop.wait(60), 0);
    const std::string said = "run-sim: had ended already: probe-daemon nightly-daemon\n"
                             "run-sim: stopped; tables and " + top() + "/sim-root removed\n";
    EXPECT_EQ(Qalvo_read_file(root + "/stop.out"), said);
    EXPECT_TRUE(stranger.running());
    EXPECT_FALSE(fs::exists(top() + "/sim-root"));
}

} // namespace
