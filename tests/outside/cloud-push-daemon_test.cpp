// cloud-push-daemon run from outside against the remote server's stand-in,
// its waits shortened through its test setting QALVO_CLOUD_TIMES.
#include "cloud-rig.h"

#include "board-wiring.h"
#include "paths.h"
#include "sim-board.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

const char USAGE[] = "usage: P [option...]\n"
                     "options:\n"
                     " -a <name>    Actions remote service name.\n"
                     " -d <level>   Set the debug level [0-100].\n"
                     " -h           This help screen.\n"
                     " -r <url>     Remote server URL.\n"
                     " -s <name>    Sensors remote service name.\n"
                     " -v           Display the firmware version number.\n"
                     " -w <name>    Wifi remote service name.\n";

// First uploads at once, no other upload for ten minutes, no pause after a
// failure, the watchdog at 60 s.
const char AT_ONCE[] = "0,0,0,600,0,60";
// The same with uploads every 3 s pass once the installation's period is 1 s
// (a failed call is then retried at once).
const char EVERY_PASS[] = "0,0,0,1,0,60";

using Cloud_push_outside = Cloud_outside_test;

// Replaces the "P" of each "P " in `text` with `program`, so the usage text's "usage: P
// [option...]" matches the daemon's own help; the search resumes past the inserted name, so a "P "
// inside that name is not replaced again.
std::string with_program(std::string text, const std::string &program)
{
    for (size_t at = text.find("P "); at != std::string::npos; at = text.find("P ", at + program.size()))
        text.replace(at, 1, program);
    return text;
}

TEST_F(Cloud_push_outside, CommandLineAndStartFailures)
{
    const std::string program = Qalvo_program("cloud-push-daemon");
    struct Case {
        const char *name;
        std::vector<std::string> args;
        // Runs before the daemon starts, on whatever state the earlier cases left: the cases share
        // one world, so "no tables" must write back the key that "no API key" removed.
        std::function<void()> before;
        int status;
        std::string err;   // standard error, exactly
        std::string error; // the only error line's text, empty for none
    };
    const Case cases[] = {
        {"help", {"-h", "-x"}, [] {}, 0, with_program(USAGE, program), ""},
        {"version", {"-v"}, [] {}, 0, program + ": firmware version v.0.30.0.\n", ""},
        {"unknown option", {"-q"}, [] {}, 1, program + ": invalid option -- 'q'\n    Use option  -h  for help.\n", ""},
        {"bad debug level", {"-d", "loud"}, [] {}, 1, program + ": error while set debug level\n",
         "Logger_set_debug_level: invalid decimal number: loud"},
        {"no API key", {}, [this] { std::remove(root_path("/etc/api-key").c_str()); }, 1, "",
         "Unable to initialize API key."},
        {"no tables", {},
         [this] {
             write_root_file("/etc/api-key", "key-1\n");
             shm_unlink(Paths_shm("/sensor.shm").c_str());
         },
         1, "",
         "Unable to access the sensors table."},
    };
    // The order of the cases matters, since each `before` builds on the state the previous ones
    // left behind.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        // Only this run's error lines stay in the error file, so `error_texts` below sees nothing
        // from earlier cases.
        std::remove(root_path("/tmp/qalvo.err").c_str());
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Qalvo_run_result run = Qalvo_run(argv);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        // Every expected message goes to standard error, so standard output stays empty in every
        // case.
        EXPECT_EQ(run.out, "");
        std::vector<std::string> errors = error_texts();
        if (c.error.empty()) {
            // gtest streams the message only when the check fails, that is when `errors` is not
            // empty, so `front()` is never called on an empty vector.
            EXPECT_TRUE(errors.empty()) << errors.front();
        } else {
            ASSERT_FALSE(errors.empty());
            EXPECT_EQ(errors.back(), c.error);
        }
    }
}

TEST_F(Cloud_push_outside, FirstUploadsAnswersAndStop)
{
    // The button's GPIO line exists here, so unlike TenFailedCallsStopTheDaemon no "unable to get
    // gpio" error is expected.
    Sim_gpio_board();
    // Sensor 1 present with a value; device 5 present.
    Sensors_set_type(1, 16);
    Sensors_set_status(1, 1);
    ASSERT_EQ(Sensors_set_raw_value(1, 7.5f), 0);
    Actions_set_type(5, 1);
    Actions_set_presence(5, 1);
    Stand_in_answer sensors;
    // Sensor 3 is not yet in the table; the answer gives it a name and makes it present, as the
    // checks further down show.
    sensors.json = R"({"analyse": [{"numero": 3, "sensorType": 5, "nameSensor": "ORP"}, {"numero": 1, "sensorType": 16}]})";
    remote->answer("s.php", sensors);
    Stand_in_answer devices;
    // Device 4 is named only in this answer; device 5 is missing from it and loses its presence
    // afterwards.
    devices.json = R"({"devices": [{"numero": 4, "idActionType": 2}],
                       "plages": [{"numero": 4, "start": "8:30", "end": "20:00", "days": "67"}]})";
    remote->answer("a.php", devices);

    auto daemon = start("cloud-push-daemon", {"-d", "35", "-r", remote->base_url() + "v2/", "-s", "s.php", "-a", "a.php"},
                        {{"QALVO_CLOUD_TIMES", AT_ONCE}});
    // The request is recorded before the daemon applies its answer, so the wait also covers the
    // presence of device 4.
    ASSERT_TRUE(Eventually([&] { return requests_of("a.php").size() == 1 && Actions_get_presence(4) == 1; }))
        << read_root_file("/tmp/output");
    ASSERT_TRUE(Eventually([&] { return Sensors_get_status(3) == 1; }));
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait_exit(60), 0);

    auto sent = requests_of("s.php");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/cgi-bin/v2/s.php");
    // Sensor 1's raw value of 7.5 reaches the query printed with six decimals, once as s1 and once
    // as r1.
    EXPECT_EQ(sent[0].query, "s1=7.500000&r1=7.500000&api=key-1&ip=127.0.0.1");
    EXPECT_EQ(sent[0].header("appid"), "key-1");
    EXPECT_EQ(requests_of("a.php")[0].query, "a5=0&api=key-1&ip=127.0.0.1");
    EXPECT_STREQ(Sensors_get_name(3), "ORP");
    EXPECT_EQ(Sensors_get_status(1), 1);
    EXPECT_EQ(Actions_get_presence(5), 0);
    // "8:30" is kept in minutes: 8 × 60 + 30 = 510.
    EXPECT_EQ(Actions_get_intervals(4)[0].start, 510);
    // 0x60 sets bits 5 and 6, one bit for each of the digits 6 and 7 in "67".
    EXPECT_EQ(Actions_get_intervals(4)[0].days, 0x60);

    EXPECT_EQ(read_root_file("/tmp/output"), "");
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "");
    std::string log = read_root_file("/tmp/qalvo.log");
    size_t wifi = log.find(": waiting for wifi thread...");
    size_t actions = log.find(": waiting for actions thread...");
    size_t sensors_join = log.find(": waiting for sensors thread...");
    EXPECT_NE(log.find(" " + Qalvo_program("cloud-push-daemon") + ": start."), std::string::npos) << log;
    // A phrase that is missing gives npos, the largest value, which fails `wifi < actions`; the
    // last check catches a missing sensors line, since `actions < npos` alone would still pass.
    // The threads must be joined in the order Wi-Fi, devices, sensors.
    EXPECT_TRUE(wifi < actions && actions < sensors_join && sensors_join != std::string::npos) << log;
    EXPECT_EQ(log.find("key-1"), std::string::npos) << "the key never shows";
}

TEST_F(Cloud_push_outside, TenFailedCallsStopTheDaemon)
{
    // No GPIO lines: the button is missing, the uploads go on.
    Stand_in_answer error_page;
    error_page.status = 500;
    error_page.body = "<html>error</html>";
    // "*" sends the same error page to every service.
    remote->answer("*", error_page);
    User_set_upload_period(1);
    auto daemon = start("cloud-push-daemon", {}, {{"QALVO_CLOUD_TIMES", EVERY_PASS}});
    EXPECT_EQ(daemon->wait_exit(120), 0);
    // Both upload threads add to a single count of failures, so the ten calls may be split in any
    // way between the two services.
    EXPECT_EQ(requests_of("analyseServer.php").size() + requests_of("machineServer.php").size(), 10u);
    // The daemon ends by itself with status 0 after the tenth failure; no signal is sent.
    EXPECT_EQ(errors_holding("_thread(): error when calling '" + remote->base_url()), 10u);
    EXPECT_EQ(errors_holding("wifi_reset_thread(): unable to get gpio 100"), 1u);
}

// An address longer than the limit is never sent, cut or whole: each upload
// fails with its error line and is counted, and the tenth stops the daemon.
TEST_F(Cloud_push_outside, AddressTooLongIsNeverSent)
{
    // The 4100 extra characters take the address past the daemon's limit.
    const std::string base = remote->base_url() + std::string(4100, 'p') + "/";
    User_set_upload_period(1);
    auto daemon = start("cloud-push-daemon", {"-r", base}, {{"QALVO_CLOUD_TIMES", EVERY_PASS}});
    EXPECT_EQ(daemon->wait_exit(120), 0);
    for (const Stand_in_request &request : remote->requests())
        EXPECT_EQ(request.service, "log") << request.target.substr(0, 200);
    // The first 100 characters of the address are enough to find the error line for each of the
    // ten calls.
    EXPECT_EQ(errors_holding("_thread(): error when calling '" + base.substr(0, 100)), 10u);
    // One line for each call, besides the missing Wi-Fi button's (whose text
    // ends with a line break of its own).
    auto texts = error_texts();
    // Empty texts are dropped: the button's message leaves an empty line after it. Ten calls plus
    // the button give 11 lines.
    EXPECT_EQ(texts.size() - static_cast<size_t>(std::count(texts.begin(), texts.end(), "")), 11u);
    EXPECT_EQ(errors_holding("wifi_reset_thread(): unable to get gpio 100"), 1u);
}

// A key holding a blank and "&" reaches the server whole, read back by its
// query parser, and shows in no log line.
TEST_F(Cloud_push_outside, KeyIsSentWholeAndNeverLogged)
{
    const std::string key = "SECRET1 SECRET2&SECRET3";
    write_root_file("/etc/api-key", key + "\n");
    Stand_in_answer error_page;
    error_page.status = 500;
    error_page.body = "<html>error</html>";
    // Only the sensors service fails, so the devices upload may either succeed or fail; the wait
    // below accepts both.
    remote->answer("analyseServer.php", error_page);
    Sim_gpio_board();
    auto daemon = start("cloud-push-daemon", {"-d", "35"}, {{"QALVO_CLOUD_TIMES", AT_ONCE}});
    // Both first uploads made, whatever became of them.
    ASSERT_TRUE(Eventually([&] {
        return errors_holding("sensors_thread(): error when calling") == 1 &&
               (errors_holding("actions_thread(): error when calling") == 1 ||
                read_root_file("/tmp/qalvo.log").find("actions_thread(): Call Ok") != std::string::npos);
    })) << read_root_file("/tmp/output");
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait_exit(60), 0);

    // In the error line the key, "&" included, is masked as "***", so the rest of the query stays
    // readable.
    EXPECT_EQ(errors_holding("sensors_thread(): error when calling '" + remote->base_url() +
                             "analyseServer.php?api=***&ip=127.0.0.1'."),
              1u);
    for (const char *file : {"/tmp/qalvo.err", "/tmp/qalvo.log"})
        EXPECT_EQ(read_root_file(file).find("SECRET"), std::string::npos) << read_root_file(file);
    for (const std::string service : {"analyseServer.php", "machineServer.php"}) {
        SCOPED_TRACE(service);
        auto requests = requests_of(service);
        ASSERT_EQ(requests.size(), 1u);
        // `field` parses the query back, so a match here shows that the blank and the "&" were
        // encoded and not cut off.
        EXPECT_EQ(requests[0].field("api"), key);
        EXPECT_EQ(requests[0].field("ip"), "127.0.0.1");
        EXPECT_EQ(requests[0].header("appid"), key);
    }
}

TEST_F(Cloud_push_outside, ACallThatNeverAnswersFailsAtItsTimeLimit)
{
    Stand_in_answer silence;
    silence.hold = true;
    remote->answer("analyseServer.php", silence);
    Sim_gpio_board();
    User_set_upload_period(1);
    auto daemon = start("cloud-push-daemon", {}, {{"QALVO_CLOUD_TIMES", EVERY_PASS}});
    ASSERT_TRUE(Eventually([&] { return requests_of("analyseServer.php").size() == 1; }));
    auto asked = std::chrono::steady_clock::now();
    // A default answer makes every later call succeed, so only the held call can produce an error
    // line.
    remote->answer("analyseServer.php", {}); // the next call succeeds
    ASSERT_TRUE(Eventually([&] { return requests_of("analyseServer.php").size() >= 2; }, 120));
    // The second call can only come once the first one has given up, which takes at least about 29
    // s after it was seen.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::seconds(29));
    EXPECT_EQ(errors_holding("sensors_thread(): error when calling"), 1u);
    // The devices upload waited for the call lock, then went on.
    ASSERT_TRUE(Eventually([&] { return requests_of("machineServer.php").size() >= 1; }));
    EXPECT_TRUE(daemon->running());
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait_exit(60), 0);
    // The held call's error is the only error line of the whole run.
    EXPECT_EQ(error_texts().size(), 1u);
}

TEST_F(Cloud_push_outside, WifiResetThenTheWatchdogEndsTheDaemon)
{
    Sim_gpio_board();
    for (const char *command : {"/usr/sbin/rw", "/usr/sbin/ro"}) {
        // Each fake command appends its own name to /tmp/commands, so the check further down can
        // see which commands ran and in what order.
        write_root_file(command, std::string("#!/bin/sh\necho ") + fs::path(command).filename().string() +
                                     " >> \"$QALVO_ROOT/tmp/commands\"\n");
        chmod(root_path(command).c_str(), 0755);
    }
    write_root_file("/etc/wpa_supplicant.conf", "network={}\n");
    User_set_upload_period(1);
    Stand_in_answer wifi;
    wifi.body = "TRUE\n";
    remote->answer("updateDhcp.php", wifi);

    // Uploads every 3 s pass, the watchdog at 10 s.
    auto daemon = start("cloud-push-daemon", {}, {{"QALVO_CLOUD_TIMES", "0,0,0,1,0,10"}});
    ASSERT_TRUE(Eventually([&] { return requests_of("machineServer.php").size() >= 1; }));
    std::string button = root_path("/sys/class/gpio/gpio" + std::to_string(BOARD_WIFI_BUTTON_LINE) + "/value");
    int value = open(button.c_str(), O_WRONLY);
    ASSERT_GE(value, 0);
    // Writing "0" to the line's value file presses the button, and it stays pressed.
    ASSERT_EQ(pwrite(value, "0", 1, 0), 1); // pressed, and held
    close(value);

    ASSERT_TRUE(Eventually([&] { return fs::exists(root_path("/tmp/reboot-needed")); }, 120));
    // With the watchdog set to 10 s, the daemon is killed rather than exiting: 128 + SIGKILL.
    EXPECT_EQ(daemon->wait_exit(120), 128 + SIGKILL);
    // The reset ran "rw" before "ro", each once.
    EXPECT_EQ(root_file_lines("/tmp/commands"), (std::vector<std::string>{"rw", "ro"}));
    EXPECT_FALSE(fs::exists(root_path("/etc/wpa_supplicant.conf")));
    // The body of the updateDhcp.php answer reaches the daemon's standard output unchanged.
    EXPECT_EQ(read_root_file("/tmp/output"), "TRUE\n");
    EXPECT_EQ(error_texts(), std::vector<std::string>{"Watchdog wakes up."});
    for (const Stand_in_request &request : requests_of("log"))
        EXPECT_EQ(request.query.find("Watchdog"), std::string::npos) << "not sent to the log service";

    // Nothing was uploaded once the reset had the call lock.
    auto requests = remote->requests();
    // Requests are kept in the order they arrived, so everything after the first reset request
    // came after the reset took the call lock.
    auto reset = std::find_if(requests.begin(), requests.end(),
                              [](const Stand_in_request &r) { return r.service == "updateDhcp.php"; });
    ASSERT_NE(reset, requests.end());
    EXPECT_EQ(reset->query, "api=key-1&ip=127.0.0.1");
    for (auto later = reset + 1; later != requests.end(); ++later)
        EXPECT_EQ(later->service, "log");
}

} // namespace
