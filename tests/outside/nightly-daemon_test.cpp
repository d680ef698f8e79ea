// nightly-daemon run from outside against the remote server's stand-in, its
// decisions a second apart through its test setting QALVO_NIGHTLY_PASS.
#include "cloud-rig.h"

namespace {

using Nightly_outside = Cloud_outside_test;

// Each case runs nightly-daemon once with argv[0] set to its path, since the expected usage and
// error texts begin with that path, and compares exit status and standard error exactly; -v still
// prints the version after -D.
TEST_F(Nightly_outside, CommandLine)
{
    const std::string program = Qalvo_program("nightly-daemon");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"-h"}, 0,
         "usage: " + program +
             " [option...]\n"
             "options:\n"
             " -d <level>   Set the debug level [0-100].\n"
             " -D <name>    Daily service name.\n"
             " -h           This help screen.\n"
             " -r <url>     Remote server URL.\n"
             " -v           Display the firmware version number.\n"},
        {{"-D", "x.php", "-v"}, 0, program + ": firmware version v.0.30.0.\n"},
        {{"-s", "x.php"}, 1, program + ": invalid option -- 's'\n    Use option  -h  for help.\n"},
        {{"-d", "x"}, 1, program + ": error while set debug level\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Qalvo_run_result run = Qalvo_run(argv);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST_F(Nightly_outside, ReportsOnceAfterStartAndAppliesTheAnswer)
{
    Stand_in_answer answer;
    answer.json = R"({"timezone": [{"offset": -3600}],
                      "user": [{"volume": "42.5", "typeBassin": "spa", "lang": "de", "contratTimer": 15}]})";
    remote->answer("day.php", answer);
    auto daemon = start("nightly-daemon", {"-d", "50", "-D", "day.php"}, {{"QALVO_NIGHTLY_PASS", "1"}});
    // contratTimer 15 is stored as an upload period of 900, that is 15 times 60; waiting for it
    // shows the answer was applied.
    ASSERT_TRUE(Eventually([&] { return User_get_upload_period() == 900; })) << read_root_file("/tmp/output");
    // The answer's offset -3600 is stored with its sign turned, as 3600.
    EXPECT_EQ(User_get_time_offset(), 3600);
    EXPECT_EQ(User_get_volume(), 42.5f);
    // typeBassin spa is stored as 3 and lang de as 4, the number owner-prefs-cgi also stores for
    // Deutsch.
    EXPECT_EQ(User_get_type(), 3);
    EXPECT_EQ(User_get_lang(), 4);
    // Passes go on every second without a second report.
    ASSERT_TRUE(Eventually([&] { return read_root_file("/tmp/qalvo.log").find("Call Ok") != std::string::npos; }));
    // After the logged call three more one-second passes run, so a second report would show in the
    // request count below.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait_exit(60), 0);

    auto reports = requests_of("day.php");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].path, "/cgi-bin/day.php");
    // The query carries the version, the API key and the address; the log line below shows the key
    // masked as ***.
    EXPECT_EQ(reports[0].query, "version=v.0.30.0&api=key-1&ip=127.0.0.1");
    EXPECT_EQ(reports[0].header("appid"), "key-1");
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "");
    EXPECT_EQ(read_root_file("/tmp/output"), "");
    std::string log = read_root_file("/tmp/qalvo.log");
    EXPECT_NE(log.find(" nightly_daemon_thread(): Call Ok '" + remote->base_url() +
                       "day.php?version=v.0.30.0&api=***&ip=127.0.0.1'."),
              std::string::npos)
        << log;
}

TEST_F(Nightly_outside, FourFailedReportsStopTheDaemon)
{
    remote->answer("updateDaily.php", [] {
        Stand_in_answer unavailable;
        unavailable.status = 503;
        return unavailable;
    }());
    // Without -D the daemon reports to updateDaily.php; each call gets 503, and after the fourth
    // failure it ends by itself with status 0.
    auto daemon = start("nightly-daemon", {}, {{"QALVO_NIGHTLY_PASS", "1"}});
    EXPECT_EQ(daemon->wait_exit(120), 0);
    EXPECT_EQ(requests_of("updateDaily.php").size(), 4u);
    EXPECT_EQ(errors_holding("nightly_daemon_thread(): Error (22) when calling '" + remote->base_url() +
                             "updateDaily.php?version=v.0.30.0&api=***&ip=127.0.0.1'."),
              4u);
}

// An address longer than the limit is never sent, cut or whole: each report
// fails with its error line and is counted, and the fourth stops the daemon.
TEST_F(Nightly_outside, AddressTooLongIsNeverSent)
{
    const std::string base = remote->base_url() + std::string(4100, 'p') + "/";
    auto daemon = start("nightly-daemon", {"-r", base}, {{"QALVO_NIGHTLY_PASS", "1"}});
    EXPECT_EQ(daemon->wait_exit(120), 0);
    for (const Stand_in_request &request : remote->requests())
        EXPECT_EQ(request.service, "log") << request.target.substr(0, 200);
    // Error lines are matched on the first 100 characters of the base, and exactly four are
    // written in all.
    EXPECT_EQ(errors_holding("nightly_daemon_thread(): Error (3) when calling '" + base.substr(0, 100)), 4u);
    EXPECT_EQ(error_texts().size(), 4u);
}

} // namespace
