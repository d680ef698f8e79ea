// regulation-daemon as it is started and stopped on the board.
#include "action.h"
#include "input-parameters.h"
#include "logger.h"
#include "sensor.h"
#include "test-env.h"

#include <signal.h>

#include <algorithm>
#include <iterator>
#include <regex>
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

TEST_F(Regulation_daemon_test, RegulatesASmallInstallationAndSwitchesItOffAtTheStop)
{
    ASSERT_EQ(Qalvo_run({Qalvo_program("store-wipe")}).status, 0);
    Logger_set_debug_level("0");
    ASSERT_EQ(Sensors_access(), 0); // with the devices, input-parameters and user tables
    const interval_t always{1, 0, 0x7f}; // over midnight from 00:01 to 00:00: every minute of the week
    auto device = [](int num, int type, int mode, int status) {
        Actions_set_type(num, type);
        Actions_set_presence(num, 1);
        Actions_set_mode(num, mode);
        Actions_set_status(num, status);
    };
    device(1, 1, 2, 0); // filter pump inside its interval
    ASSERT_EQ(Actions_add_interval(1, always), 0);
    device(2, 7, 2, 0); // heater, eco thermostat, below its set-point once the pump runs
    Actions_set_codesequence(2, 1);
    Actions_set_setpoint(2, 28.0f);
    Actions_set_etalon(2, 1.0f);
    device(3, 9, 2, 0); // lighting inside its interval
    ASSERT_EQ(Actions_add_interval(3, always), 0);
    device(4, 16, 2, 0); // LED lighting without intervals: on
    device(5, 17, 2, 1); // robot without intervals: off, without a line at the first cycle
    device(6, 9, 1, 1); // lighting switched on by hand
    Sensors_set_type(1, 1);
    Sensors_set_status(1, 1);
    // The water temperature as the probe daemon keeps feeding it.
    auto feed = [] { return Input_parameters_set_value(0, 20.0) == 0; };
    ASSERT_TRUE(feed());

    Qalvo_process daemon({Qalvo_program("regulation-daemon")});
    const int on_while_running[] = {1, 1, 1, 1, 0, 1};
    auto statuses_are = [](const int *expected) {
        for (int num = 1; num <= 6; ++num)
            if (Actions_get_status(num) != expected[num - 1])
                return false;
        return true;
    };
    auto message_count = [this] { return root_file_lines("/tmp/qalvo.msg").size(); };
    EXPECT_TRUE(Qalvo_wait_for([&] { return feed() && statuses_are(on_while_running) && message_count() >= 4; }, 90));
    std::vector<std::string> running = root_file_lines("/tmp/qalvo.msg");

    EXPECT_EQ(daemon.stop(SIGTERM, 60), 0);
    const int after_stop[] = {0, 0, 0, 0, 0, 1};
    EXPECT_TRUE(statuses_are(after_stop));
    std::vector<std::string> lines = root_file_lines("/tmp/qalvo.msg");
    ASSERT_GE(lines.size(), running.size());

    // "<name>:YYYY/MM/DD hh:mm:ss <text>", each text once; the threads
    // switch in any order.
    auto texts = [](const std::vector<std::string> &from, size_t first) {
        const std::string name = Qalvo_program("regulation-daemon") + ":";
        const std::regex date(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
        const size_t date_size = 20;
        std::vector<std::string> out;
        for (size_t i = first; i < from.size(); ++i) {
            const std::string &line = from[i];
            bool framed = line.starts_with(name) && line.size() > name.size() + date_size &&
                          std::regex_match(line.substr(name.size(), date_size), date);
            out.push_back(framed ? line.substr(name.size() + date_size) : "unexpected line: " + line);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(texts(running, 0), (std::vector<std::string>{"Filter pump ON.", "Heating ON (Smart Eco).",
                                                           "Lighting ON (interval program).", "Lighting ON (program)."}));
    // The heating thread's last cycle may come after the filter thread's
    // shutdown and then switch the heater off for want of filtration.
    std::vector<std::string> stopping = texts(lines, running.size());
    std::erase(stopping, "Heating OFF (if filter pump exists > must be on).");
    EXPECT_EQ(stopping, (std::vector<std::string>{"Lighting OFF (shutdown).", "filter pump OFF (shutdown)."}));
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "");
}

TEST_F(Regulation_daemon_test, AStopLeavesEveryAutomaticDeviceOffWheneverItComes)
{
    ASSERT_EQ(Qalvo_run({Qalvo_program("store-wipe")}).status, 0);
    Logger_set_debug_level("0");
    ASSERT_EQ(Sensors_access(), 0); // with the devices, input-parameters and user tables
    // Devices 1 to 15, one of each regulated type in the threads' start order.
    const int types[] = {1, 2, 3, 13, 18, 4, 6, 7, 9, 21, 20, 24, 19, 17, 16};
    const int devices = static_cast<int>(std::size(types));
    const int led = 15;
    // The families that cycle every 6 s: lighting, robot, LED lighting.
    auto six_second = [](int type) { return type == 9 || type == 17 || type == 16; };
    std::vector<int> six_seconds;
    std::copy_if(std::begin(types), std::end(types), std::back_inserter(six_seconds), six_second);

    struct Moment {
        const char *what;
        // When to stop the daemon, as seen while it runs.
        std::function<bool()> reached;
        // The types whose thread must not have begun a cycle before the stop.
        std::vector<int> not_cycled;
        // The only message lines: the shutdown lines of the families that say
        // so, for their devices still on.
        std::vector<std::string> lines;
    };
    const Moment moments[] = {
        {"before any thread's first cycle",
         [this] { return log_count("Sensors_access(): start.") > 0; }, // the signal handler is in place
         // All but the filter pumps, which their thread looks up at its start.
         std::vector<int>(std::begin(types) + 1, std::end(types)),
         {"Electrolyse OFF (shutdown).", "Lighting OFF (shutdown).", "OXY pump OFF (shutdown).",
          "PH+ pump OFF (shutdown).", "PH- pump OFF (shutdown).", "Redox pump OFF (shutdown).",
          "Redox pump OFF (shutdown).", "Robot OFF (shutdown)."}},
        {"after the 3 s families' first cycle, before the 6 s ones'",
         [&] {
             // A first cycle leaves its devices at 0 here: nothing makes them
             // switch on.
             for (int num = 1; num <= devices; ++num)
                 if (!six_second(types[num - 1]) && Actions_get_status(num) != 0)
                     return false;
             return true;
         },
         six_seconds,
         {"Lighting OFF (shutdown).", "Robot OFF (shutdown)."}},
    };
    // Every cycle begins by looking its type's devices up, and each thread's
    // stop looks them up once: a second look-up of a type shows that its
    // thread began a cycle.
    auto began_a_cycle = [this](int type) {
        return log_count("Actions_find_type(" + std::to_string(type) + ", ") > 1;
    };
    const std::string name = Qalvo_program("regulation-daemon") + ":";
    const size_t date_size = 20; // "YYYY/MM/DD hh:mm:ss "
    for (const Moment &moment : moments) {
        SCOPED_TRACE(moment.what);
        // A busy machine may let a thread begin the cycle that the moment lies
        // before: that attempt proves nothing and another is made.
        bool in_time = false;
        for (int attempt = 0; attempt < 5 && !in_time; ++attempt) {
            // Every device automatic and on, as a daemon that died without its
            // stop leaves them; the LED light inside an interval of every
            // minute, so that no cycle switches it on again.
            for (int num = 1; num <= devices; ++num) {
                Actions_set_type(num, types[num - 1]);
                Actions_set_presence(num, 1);
                Actions_set_mode(num, 2);
                Actions_set_status(num, 1);
            }
            Actions_del_all_intervals_for(led);
            ASSERT_EQ(Actions_add_interval(led, {1, 0, 0x7f}), 0);
            std::remove(root_path("/tmp/qalvo.log").c_str());
            std::remove(root_path("/tmp/qalvo.msg").c_str());

            Qalvo_process daemon({Qalvo_program("regulation-daemon"), "-d", "50"});
            ASSERT_TRUE(Qalvo_wait_for(moment.reached, 60));
            ASSERT_EQ(daemon.stop(SIGTERM, 60), 0);
            in_time = std::none_of(moment.not_cycled.begin(), moment.not_cycled.end(), began_a_cycle);
        }
        ASSERT_TRUE(in_time) << "no attempt of five stopped the daemon at the moment";
        for (int num = 1; num <= devices; ++num)
            EXPECT_EQ(Actions_get_status(num), 0) << "device " << num << " of type " << types[num - 1];
        std::vector<std::string> lines;
        for (const std::string &line : root_file_lines("/tmp/qalvo.msg"))
            lines.push_back(line.starts_with(name) ? line.substr(std::min(line.size(), name.size() + date_size)) : line);
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, moment.lines);
    }
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "");
}

} // namespace
