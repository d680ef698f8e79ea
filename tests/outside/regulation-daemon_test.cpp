// regulation-daemon as it is started and stopped on the board.
#include "test-env.h"

#include <signal.h>

#include <algorithm>
#include <string>

namespace {

class Regulation_daemon_test : public Qalvo_test {
protected:
    static Qalvo_run_result run(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv{Qalvo_program("regulation-daemon")};
        argv.insert(argv.end(), args.begin(), args.end());
        return Qalvo_run(argv);
    }

    size_t log_count(const std::string &text) const
    {
        auto lines = root_file_lines("/tmp/qalvo.log");
        return static_cast<size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string &l) { return l.find(text) != std::string::npos; }));
    }
};

TEST_F(Regulation_daemon_test, CommandLine)
{
    const std::string name = Qalvo_program("regulation-daemon");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"-v"}, 0, name + ": firmware version v.0.30.0.\n"},
        {{"-v", "-d", "abc"}, 0, name + ": firmware version v.0.30.0.\n"},
        {{"-h"}, 0,
         "usage: " + name +
             " [option...]\noptions:\n -d <level>   Set the debug level [0-100].\n -h           This help screen.\n"
             " -v           Display the firmware version number.\n"},
        {{"-d", "abc", "-v"}, 1, name + ": error while set debug level\n"},
        {{"-q"}, 1, name + ": invalid option -- 'q'\n    Use option  -h  for help.\n"},
    };
    for (const Case &c : cases) {
        Qalvo_run_result result = run(c.args);
        EXPECT_EQ(result.status, c.status) << testing::PrintToString(c.args);
        EXPECT_EQ(result.err, c.err) << testing::PrintToString(c.args);
    }
}

TEST_F(Regulation_daemon_test, WithoutTablesItEndsWithTheAttachError)
{
    Qalvo_run_result result = run({});
    EXPECT_EQ(result.status, 1);
    auto errors = root_file_lines("/tmp/qalvo.err");
    ASSERT_FALSE(errors.empty());
    EXPECT_TRUE(errors.back().ends_with(" main(): unable to access the actions table.")) << errors.back();
    EXPECT_EQ(log_count("(): starting."), 0u);
}

TEST_F(Regulation_daemon_test, StartsItsFifteenThreadsAndStopsOnSigterm)
{
    ASSERT_EQ(Qalvo_run({Qalvo_program("store-wipe")}).status, 0);
    Qalvo_process daemon({Qalvo_program("regulation-daemon")});
    ASSERT_TRUE(Qalvo_wait_for([&] { return log_count("(): starting.") == 15; }, 60));
    EXPECT_EQ(log_count("regulation-daemon: start."), 1u);
    for (const char *thread : {"filter_thread", "ph_minus_thread", "ph_plus_thread", "orp_thread", "oxy_uv_thread",
                               "cl_thread", "ec_thread", "heating_thread", "lighting_thread", "valve_thread",
                               "hammam_thread", "norsup_thread", "sauna_thread", "robot_thread", "led_thread"})
        EXPECT_EQ(log_count(std::string(thread) + "(): starting."), 1u) << thread;
    EXPECT_TRUE(daemon.running());
    EXPECT_EQ(daemon.stop(SIGTERM, 60), 0);
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "");
}

} // namespace
