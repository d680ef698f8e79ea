// The uploads' requests and the decisions of the call cycle, the
// calibration skip, the failure count and the Wi-Fi reset.
#include "cloud-push-daemon.h"

#include "board-wiring.h"
#include "clock.h"
#include "daemon.h"
#include "sim-board.h"

#include "cloud-fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace {

// 2026-12-12 19:27:21 UTC
constexpr time_t INSTANT = 1797103641;
// A sensor type whose values go through unchanged (no calibration, no conversion).
constexpr int PLAIN_TYPE = 16;

class Upload_test : public Cloud_daemon_test {
protected:
    void SetUp() override
    {
        Cloud_daemon_test::SetUp();
        Clock_set_realtime({INSTANT, 0});
        _Times = Cloud_push_times_t{};
        // A failed call pauses for failure_pause_s while it holds the call lock (see
        // AStopEndsTheWaitsOfTheUploadThreadsAtOnce). Zero keeps the failing cases here from
        // waiting.
        _Times.failure_pause_s = 0;
        // The count is shared by the sensors and actions uploads and stops them at
        // UPLOAD_FAILURES_TO_STOP, so each test starts it at zero.
        _Nb_curl_failures = 0;
        headers = Cloud_header_list();
    }

    // A present sensor of PLAIN_TYPE, so the value sent for it is the raw value the test set.
    static void plain_sensor(int num)
    {
        Sensors_set_type(num, PLAIN_TYPE);
        Sensors_set_status(num, 1);
    }

    Upload_outcome upload(const Upload_kind_t &kind) { return upload_call(kind, headers.get()); }

    Http_slist headers;
};

// The tail every query ends with in these tests: the fixture's key and the local address.
const std::string IP = "api=key-1&ip=127.0.0.1";

TEST_F(Upload_test, SensorsRequest)
{
    plain_sensor(1);
    ASSERT_EQ(Sensors_set_raw_value(1, 12.5f), 0);
    plain_sensor(5); // present, never a value
    plain_sensor(6); // a value 40 s old
    ASSERT_EQ(Sensors_set_raw_value(6, 3.25f), 0);
    plain_sensor(13);
    ASSERT_EQ(Sensors_set_raw_value(13, 1.5f), 0);
    ASSERT_EQ(Sensors_set_raw_value_2(13, 0.75f), 0);
    Sensors_set_type(20, PLAIN_TYPE); // absent
    ASSERT_EQ(Sensors_set_raw_value(20, 9.0f), 0);
    Sensors_set_status(20, 0);

    // Forty seconds on, sensors 1 and 13 get their values again while sensor 6 keeps the one set
    // at INSTANT. At the first upload only 6 has an old value.
    Clock_set_realtime({INSTANT + 40, 0});
    ASSERT_EQ(Sensors_set_raw_value(1, 12.5f), 0);
    ASSERT_EQ(Sensors_set_raw_value(13, 1.5f), 0);
    ASSERT_EQ(Sensors_set_raw_value_2(13, 0.75f), 0);
    EXPECT_EQ(upload(SENSORS_UPLOAD), Upload_outcome::done);

    Sensors_set_status(13, 0);
    Sensors_set_status(1, 4);
    EXPECT_EQ(upload(SENSORS_UPLOAD), Upload_outcome::done);
    Sensors_set_status(1, 0);
    Sensors_set_status(5, 0);
    Sensors_set_status(6, 0);
    EXPECT_EQ(upload(SENSORS_UPLOAD), Upload_outcome::done);

    // Traced: in the first query, fresh sensors send equal s and r values. Sensor 5, with no
    // value, sends s5=0 and r5=-100. Sensor 6 keeps s6=3.25, but its 40 s old value gives r6=-100.
    // Sensor 13 adds its second value as s132/r132, plus s133=-100. Sensor 20, with status 0, is
    // left out. In the second query, status 0 drops 13 while status 4 keeps 1. With every status
    // at 0, only the tail is sent.
    EXPECT_EQ(queries_of("analyseServer.php"),
              (std::vector<std::string>{
                  "s1=12.500000&r1=12.500000&s5=0.000000&r5=-100.000000&s6=3.250000&r6=-100.000000&"
                  "s13=1.500000&r13=1.500000&s132=0.750000&r132=0.750000&s133=-100&r133=-100.000000&" + IP,
                  "s1=12.500000&r1=12.500000&s5=0.000000&r5=-100.000000&s6=3.250000&r6=-100.000000&" + IP,
                  IP,
              }));
}

TEST_F(Upload_test, DevicesRequestHandsOverRunTimes)
{
    // Device 5 is switched on at monotonic second 100 and reported at 220, which gives a5=120.
    // Device 2 is present but off and sends a2=0. Device 7 is on but absent and is not sent.
    Clock_set_monotonic({100, 0});
    for (int num : {2, 5, 7}) {
        Actions_set_type(num, 1);
        Actions_set_presence(num, 1);
    }
    Actions_set_presence(7, 0);
    Actions_set_status(5, 1);
    Actions_set_status(7, 1);
    Clock_set_monotonic({220, 0});
    EXPECT_EQ(upload(ACTIONS_UPLOAD), Upload_outcome::done);
    // The device is switched off with the clock still at 220, so the report at 300 sends a5=0: the
    // 120 s went with the first report and are not sent again.
    Actions_set_status(5, 0);
    Clock_set_monotonic({300, 0});
    EXPECT_EQ(upload(ACTIONS_UPLOAD), Upload_outcome::done);
    EXPECT_EQ(queries_of("machineServer.php"),
              (std::vector<std::string>{"a2=0&a5=120&" + IP, "a2=0&a5=0&" + IP}));
    auto requests = remote->requests();
    ASSERT_FALSE(requests.empty());
    // The key goes out in the appid header as well as in the query, while the debug line masks it
    // as api=***.
    EXPECT_EQ(requests[0].header("appid"), "key-1");
    EXPECT_TRUE(debug_has("actions_thread(): Call Ok '" + remote->base_url() + "machineServer.php?a2=0&a5=120&api=***&"));
}

// Device 5 runs from second 100. The failures at 160 and 170 never leave the daemon, so its run
// time is kept. The call at 200 reaches the server with a5=100 (100 to 200), and those seconds are
// lost with the 500 answer. The report at 230 then carries only a5=30.
TEST_F(Upload_test, RunTimeIsKeptOnlyWhenTheRequestNeverLeft)
{
    Clock_set_monotonic({100, 0});
    Actions_set_type(5, 1);
    Actions_set_presence(5, 1);
    Actions_set_status(5, 1);
    const std::string server = remote->base_url();

    struct Step {
        const char *name;
        time_t second;
        std::string base_url;
        std::string service;
        Upload_outcome outcome;
    };
    Stand_in_answer error_page;
    error_page.status = 500;
    error_page.body = "<html>Internal error</html>";
    remote->answer("errorPage.php", error_page);
    const Step steps[] = {
        {"connection refused: kept", 160, "https://127.0.0.1:1/cgi-bin/", "machineServer.php", Upload_outcome::failed},
        {"request too long: kept", 170, server, std::string(CLOUD_REQUEST_MAX, 'm'), Upload_outcome::failed},
        {"reached the server, refused answer: lost", 200, server, "errorPage.php", Upload_outcome::failed},
        {"the next report starts after the lost one", 230, server, "machineServer.php", Upload_outcome::done},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        Clock_set_monotonic({step.second, 0});
        // The server base and the actions service are read from these globals when the request is
        // built. A service of CLOUD_REQUEST_MAX characters makes the request too long to send.
        _Server_URL = step.base_url;
        _Actions_service = step.service;
        EXPECT_EQ(upload(ACTIONS_UPLOAD), step.outcome);
    }
    EXPECT_EQ(queries_of("errorPage.php"), std::vector<std::string>{"a5=100&" + IP});
    EXPECT_EQ(queries_of("machineServer.php"), std::vector<std::string>{"a5=30&" + IP});
    // Three failures followed by one success leave the shared count at zero, so a success clears
    // it.
    EXPECT_EQ(_Nb_curl_failures, 0);
}

// count_upload_result alone: nine failures, then a success that clears the count, then nine more
// failures all return false. Only the tenth failure in a row returns true.
TEST_F(Upload_test, TenFailuresInARowOverBothThreadsStop)
{
    // Counted over both threads: only ten failures with no success between stop.
    const bool calls[] = {false, false, false, false, false, false, false, false, false, true,
                          false, false, false, false, false, false, false, false, false};
    for (bool ok : calls)
        EXPECT_FALSE(count_upload_result(ok));
    EXPECT_TRUE(count_upload_result(false));

    // Every path now answers a body that is not JSON, so each call reaches the server and fails.
    _Nb_curl_failures = 0;
    Stand_in_answer refused;
    refused.body = "not json";
    remote->answer("*", refused);
    // Calls 1 to 9 alternate between the sensors and actions uploads. They all add to the one
    // count, and none of them stops.
    for (int call = 1; call < UPLOAD_FAILURES_TO_STOP; ++call)
        ASSERT_EQ(upload(call % 2 != 0 ? SENSORS_UPLOAD : ACTIONS_UPLOAD), Upload_outcome::failed) << call;
    EXPECT_EQ(_Must_quit, 0);
    // The tenth failure in a row returns stop and raises _Must_quit.
    EXPECT_EQ(upload(ACTIONS_UPLOAD), Upload_outcome::stop);
    EXPECT_EQ(_Must_quit, 1);
    // A thread that had been waiting for the lock makes no call.
    EXPECT_EQ(upload(SENSORS_UPLOAD), Upload_outcome::quit);
    // Ten queries reached the server, so the call that returned quit sent none.
    EXPECT_EQ(queries_of("analyseServer.php").size() + queries_of("machineServer.php").size(), 10u);

    auto lines = root_file_lines("/tmp/qalvo.err");
    ASSERT_FALSE(lines.empty());
    // The last error line comes from the actions thread and names the URL with the key masked. No
    // error line holds the key itself.
    EXPECT_TRUE(lines.back().ends_with(" actions_thread(): error when calling '" + remote->base_url() +
                                       "machineServer.php?api=***&ip=127.0.0.1'."))
        << lines.back();
    EXPECT_TRUE(errors_has("sensor_write_callback(): Unable to parse server answer: 'not json'"));
    EXPECT_FALSE(errors_has("key-1"));
}

// Runs `work` in a thread of its own and `meanwhile` on the test's: whether
// `work` ended within `limit_s` seconds. Work that does not end is left
// behind (the test fails, and its process ends with it).
bool ends_within(const std::function<void()> &work, const std::function<void()> &meanwhile, double limit_s)
{
    // The flag is shared with the thread through shared_ptr, so a detached thread that outlives
    // this call still writes to live memory.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([work, done] {
        work();
        *done = true;
    });
    meanwhile();
    // Qalvo_wait_for polls the flag until it is true or limit_s seconds pass.
    bool ended = Qalvo_wait_for([&done] { return done->load(); }, limit_s);
    // A thread that ended is joined. One that did not is detached, since joining it would block
    // the test.
    if (ended)
        thread.join();
    else
        thread.detach();
    return ended;
}

TEST_F(Upload_test, AStopEndsTheWaitsOfTheUploadThreadsAtOnce)
{
    _Times.watchdog_s = 0;
    // The first delay.
    _Times.sensors_delay_s = 600;
    // The stop comes right after the thread starts. The 600 s first delay must end on it, and no
    // sensors query is sent.
    EXPECT_TRUE(ends_within([] { sensors_thread(nullptr); }, [] { Daemon_request_stop(); }, 60));
    EXPECT_TRUE(queries_of("analyseServer.php").empty());

    // The pause after a failed call, which holds the call lock.
    Daemon_clear_stop();
    _Times.failure_pause_s = 600;
    Stand_in_answer refused;
    refused.body = "not json";
    remote->answer("*", refused);
    Upload_outcome outcome = Upload_outcome::done;
    // Waits until the failed call is logged, that is, while the 600 s pause runs, before asking
    // for the stop.
    auto stop_once_failed = [this] {
        ASSERT_TRUE(Qalvo_wait_for([this] { return errors_has("sensors_thread(): error when calling"); }, 60));
        Daemon_request_stop();
    };
    ASSERT_TRUE(ends_within([this, &outcome] { outcome = upload(SENSORS_UPLOAD); }, stop_once_failed, 60));
    EXPECT_EQ(outcome, Upload_outcome::failed);
    // Once the pause ends on the stop, the lock is free. The actions upload takes it and returns
    // quit without a call, so only one call in all reached the server.
    EXPECT_EQ(upload(ACTIONS_UPLOAD), Upload_outcome::quit) << "the call lock is free again";
    EXPECT_EQ(queries_of("analyseServer.php").size() + queries_of("machineServer.php").size(), 1u);
}

TEST_F(Upload_test, UploadPeriodAndWait)
{
    struct Case {
        int installation_period;
        int period;
    };
    // The installation period is kept from 180 up and raised to 180 below that, 0 and negatives
    // included: 179 gives 180, and 600 stays 600.
    for (const Case c : {Case{600, 600}, Case{180, 180}, Case{179, 180}, Case{0, 180}, Case{-5, 180}}) {
        User_set_upload_period(c.installation_period);
        EXPECT_EQ(upload_period(), c.period) << c.installation_period;
    }

    struct Wait_case {
        struct timespec prev;
        struct timespec now;
        int period;
        bool over;
    };
    // Only whole seconds count. From 100.9 to 279.999999999 is 179 s and not over. At 280.0 it is
    // 180 s and over, though less than 180 s have really passed. A period of 0 is over at once.
    const Wait_case waits[] = {
        {{100, 0}, {100, 0}, 0, true},
        {{100, 900000000}, {279, 999999999}, 180, false},
        {{100, 900000000}, {280, 0}, 180, true}, // whole seconds only
        {{100, 0}, {130, 0}, 30, true},
        {{100, 0}, {129, 999999999}, 30, false},
    };
    for (const Wait_case &w : waits)
        EXPECT_EQ(upload_wait_over(w.prev, w.now, w.period), w.over) << w.prev.tv_sec << " " << w.now.tv_sec;
}

// Traced: calibration first seen at 1003 skips the upload through 1122 (119 s). At 1123, 120 s
// after it was first seen, the upload goes on, and it goes on again at 1124 while still
// calibrating.
TEST_F(Upload_test, CalibrationPutsOffTheUploadForTwoMinutesAtMost)
{
    struct Step {
        time_t now;
        bool calibrating;
        bool skipped;
    };
    const Step steps[] = {
        {1000, false, false}, // no calibration: no skip
        {1003, true, true},   // first found
        {1060, true, true},
        {1122, true, true},
        {1123, true, false}, // 120 s since it was first found: upload anyway
        {1124, true, false},
    };
    Calibration_skip_t skip;
    for (const Step &step : steps)
        EXPECT_EQ(calibration_skip(skip, step.calibrating, step.now), step.skipped) << step.now;
    // With a fresh state the first calibrating check at 5000 skips again, and a check without
    // calibration right after it gives no skip.
    skip = {};
    EXPECT_TRUE(calibration_skip(skip, true, 5000)) << "a new upload counts afresh";
    EXPECT_FALSE(calibration_skip(skip, false, 5001));

    // calibrating_sensor gives 0 when no present sensor is calibrating, and it ignores absent
    // sensor 4. With sensor 9 and then sensor 6 calibrating, it returns 6.
    EXPECT_EQ(calibrating_sensor(), 0);
    Sensors_set_calibration_status(4, 2); // absent: no matter
    EXPECT_EQ(calibrating_sensor(), 0);
    plain_sensor(9);
    plain_sensor(6);
    Sensors_set_calibration_status(9, 2);
    EXPECT_EQ(calibrating_sensor(), 9);
    Sensors_set_calibration_status(6, 2);
    EXPECT_EQ(calibrating_sensor(), 6);
}

// Without QALVO_CLOUD_TIMES the shipped times are used. Six whole numbers replace all six times,
// checked here by sums (0+1+2 = 3, 3+4+5 = 12). Five numbers are reported on stderr and ignored,
// so the watchdog falls back to 60.
TEST(Cloud_push_times, ShippedOrTestSetting)
{
    unsetenv("QALVO_CLOUD_TIMES");
    Cloud_push_times_t shipped = cloud_push_times();
    EXPECT_EQ(shipped.sensors_delay_s, 20);
    EXPECT_EQ(shipped.actions_delay_s, 25);
    EXPECT_EQ(shipped.actions_first_period_s, 30);
    EXPECT_EQ(shipped.least_period_s, 180);
    EXPECT_EQ(shipped.failure_pause_s, 5);
    EXPECT_EQ(shipped.watchdog_s, 60);
    setenv("QALVO_CLOUD_TIMES", "0,1,2,3,4,5", 1);
    Cloud_push_times_t set = cloud_push_times();
    EXPECT_EQ(set.sensors_delay_s + set.actions_delay_s + set.actions_first_period_s, 3);
    EXPECT_EQ(set.least_period_s + set.failure_pause_s + set.watchdog_s, 12);
    setenv("QALVO_CLOUD_TIMES", "0,1,2,3,4", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cloud_push_times().watchdog_s, 60);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "cloud_push_times(): QALVO_CLOUD_TIMES \"0,1,2,3,4\" is not six whole numbers of at least 0; ignored."),
              std::string::npos);
    unsetenv("QALVO_CLOUD_TIMES");
}

// ---- Wi-Fi reset ---------------------------------------------------------------------

TEST(Wifi_press, TenReadsOverEightSecondsMakeAReset)
{
    // waits holds what wifi_press_step returns after each read: the wait in ms before the next
    // read, or WIFI_RESET.
    struct Case {
        const char *name;
        std::vector<int> levels;
        std::vector<int> waits; // after each read, in ms; -1 the reset
    };
    // A read of 0 is a press. Eight held reads wait 1000 ms each, the ninth waits 0, and the tenth
    // returns WIFI_RESET, about eight seconds in all.
    const std::vector<int> held = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 0, WIFI_RESET};
    // A read of 1, or a failed read (-1), counts as released and waits 250 ms. A release at any
    // read, the tenth included, gives no reset.
    const Case cases[] = {
        {"released", {1, 1, -1}, {250, 250, 250}},
        {"held", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, held},
        {"released after five seconds", {0, 0, 0, 0, 0, 0, 1, 1}, {1000, 1000, 1000, 1000, 1000, 1000, 250, 250}},
        {"released at the last read", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 0, 250}},
        {"a failed read counts as released", {0, 0, -1, 0}, {1000, 1000, 250, 1000}},
    };
    // Each case starts from a fresh press state.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Wifi_press_t press;
        std::vector<int> waits;
        for (int level : c.levels)
            waits.push_back(wifi_press_step(press, level));
        EXPECT_EQ(waits, c.waits);
    }
    // A press that starts over after a release needs its ten reads again.
    Wifi_press_t press;
    // Three pressed reads, then a release. The ten reads that follow must give exactly the held
    // sequence.
    for (int level : {0, 0, 0, 1})
        wifi_press_step(press, level);
    std::vector<int> waits;
    for (int read = 0; read < 10; ++read)
        waits.push_back(wifi_press_step(press, 0));
    EXPECT_EQ(waits, held);
}

// The body goes to stderr as it is. All of it is taken when "true" appears in any letter case
// anywhere in it, even after an embedded NUL. Otherwise 0 is returned, which libcurl treats as a
// failed write. "tru e" shows the four letters must stand together.
TEST(Wifi_answer, WrittenOutAndTakenWithTrueInAnyCase)
{
    struct Case {
        std::string body;
        bool taken;
    };
    const Case cases[] = {
        {"true", true}, {"{\"result\": TRUE}", true}, {"xTrUex", true}, {"tru e", false}, {"false", false},
        {std::string("nul\0true", 8), true},
    };
    for (const Case &c : cases) {
        std::string body = c.body;
        testing::internal::CaptureStderr();
        size_t taken = wifi_write_callback(body.data(), 1, body.size(), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.body);
        EXPECT_EQ(taken, c.taken ? body.size() : 0u) << c.body;
    }
}

// A fixture for the Wi-Fi reset, whose board commands are shell stubs under the test root that log
// each run.
class Wifi_reset_test : public Cloud_daemon_test {
protected:
    // A board command under the test's root that notes, in "/tmp/commands",
    // its name and whether the configuration and the marker exist.
    void stub(const std::string &dir, const std::string &name) const
    {
        std::string path = root_path(dir + "/" + name);
        write_root_file(dir + "/" + name,
                        "#!/bin/sh\n"
                        "r=\"$QALVO_ROOT\"\n"
                        "c=absent; [ -e \"$r/etc/wpa_supplicant.conf\" ] && c=present\n"
                        "m=absent; [ -e \"$r/tmp/reboot-needed\" ] && m=present\n"
                        "echo \"" + name + " conf=$c marker=$m path=$PATH\" >> \"$r/tmp/commands\"\n");
        // The mode makes the stub executable. When it runs, it logs its name, whether the
        // configuration and the marker exist at that moment, and its PATH.
        chmod(path.c_str(), 0755);
    }
    std::vector<std::string> commands() const { return root_file_lines("/tmp/commands"); }
};

// The PATH the board commands see, as the stubs log it.
const std::string BOARD_PATH = "path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// The call comes first. Then rw runs while the configuration still exists, the configuration is
// removed before ro, and the marker is created only after ro. Both /usr/bin and /bin hold ro, yet
// only one ro line is logged.
TEST_F(Wifi_reset_test, CallThenBoardCommandsInTheirOrder)
{
    stub("/usr/local/sbin", "rw");
    stub("/bin", "ro");
    stub("/usr/bin", "ro"); // the first one on the path is taken
    write_root_file("/etc/wpa_supplicant.conf", "network={}\n");
    Stand_in_answer answer;
    // A "false" answer is echoed to stderr and not taken, yet the reset goes on and errors() stays
    // empty.
    answer.body = "false";
    remote->answer("updateDhcp.php", answer);
    Http_slist headers = Cloud_header_list();
    testing::internal::CaptureStderr();
    wifi_reset(headers.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "false");

    EXPECT_EQ(queries_of("updateDhcp.php"), std::vector<std::string>{IP});
    EXPECT_EQ(commands(), (std::vector<std::string>{"rw conf=present marker=absent " + BOARD_PATH,
                                                    "ro conf=absent marker=absent " + BOARD_PATH}));
    EXPECT_FALSE(fs::exists(root_path("/etc/wpa_supplicant.conf")));
    EXPECT_TRUE(fs::is_regular_file(root_path("/tmp/reboot-needed")));
    EXPECT_TRUE(debug_has("wifi_reset_thread(): running."));
    EXPECT_TRUE(debug_has("wifi_reset_thread(): Called: '" + remote->base_url() + "updateDhcp.php?api=***&ip=127.0.0.1'."));
    EXPECT_EQ(errors(), "");
}

TEST_F(Wifi_reset_test, ResetGoesOnWhateverFails)
{
    // No server, no board commands, no configuration, a marker path that is
    // a symbolic link: the steps that can be made are made, nothing follows
    // the link.
    _Server_URL = "https://127.0.0.1:1/cgi-bin/";
    // The marker path is a symbolic link to a file holding "kept". After the reset the file and
    // the link are unchanged, and the marker step is logged as failed.
    write_root_file("/tmp/elsewhere", "kept");
    ASSERT_EQ(symlink(root_path("/tmp/elsewhere").c_str(), root_path("/tmp/reboot-needed").c_str()), 0);
    Http_slist headers = Cloud_header_list();
    wifi_reset(headers.get());
    EXPECT_EQ(read_root_file("/tmp/elsewhere"), "kept");
    EXPECT_TRUE(fs::is_symlink(root_path("/tmp/reboot-needed")));
    auto lines = root_file_lines("/tmp/qalvo.err");
    // Exactly three error lines: the two board commands that could not run, and the marker. The
    // unreachable server adds no line to this file.
    ASSERT_EQ(lines.size(), 3u) << errors();
    EXPECT_TRUE(lines[0].ends_with(" wifi_reset_thread(): unable to run 'rw'."));
    EXPECT_TRUE(lines[1].ends_with(" wifi_reset_thread(): unable to run 'ro'."));
    EXPECT_TRUE(lines[2].ends_with(" wifi_reset_thread(): unable to create '/tmp/reboot-needed'."));

    // A marker left by an earlier reset stays as it is.
    fs::remove(root_path("/tmp/reboot-needed"));
    write_root_file("/tmp/reboot-needed", "");
    // Runs again with a regular marker already in place.
    wifi_reset_commands();
    EXPECT_TRUE(fs::is_regular_file(root_path("/tmp/reboot-needed")));
}

TEST_F(Wifi_reset_test, AddressTooLongIsNotSentAndNotTakenForACall)
{
    // A base URL over 4100 characters long. The request is not sent, no Called line is logged, and
    // the first of three error lines names the call.
    _Server_URL = remote->base_url() + std::string(4100, 'p') + "/";
    Http_slist headers = Cloud_header_list();
    wifi_reset(headers.get());
    EXPECT_TRUE(queries_of("updateDhcp.php").empty());
    EXPECT_FALSE(debug_has("wifi_reset_thread(): Called:"));
    auto lines = root_file_lines("/tmp/qalvo.err");
    ASSERT_EQ(lines.size(), 3u) << errors();
    // The logger cuts a line this long; its start names the call.
    EXPECT_NE(lines[0].find(" wifi_reset_thread(): error when calling '" + _Server_URL.substr(0, 100)), std::string::npos)
        << lines[0].substr(0, 200);
    // The reset goes on: no board commands here, but the marker is made.
    EXPECT_TRUE(fs::is_regular_file(root_path("/tmp/reboot-needed")));
}

TEST_F(Wifi_reset_test, ThreadWithoutItsButtonEndsAtOnce)
{
    // Without a simulated GPIO board the thread cannot get its button line. It logs that and
    // returns at once, making no call.
    wifi_reset_thread(nullptr);
    EXPECT_EQ(errors().substr(errors().find(" wifi_reset_thread")),
              " wifi_reset_thread(): unable to get gpio 100\n\n");
    EXPECT_TRUE(queries_of("updateDhcp.php").empty());
}

TEST_F(Wifi_reset_test, StoppedThreadReleasesTheButtonWithoutReset)
{
    // The simulated board has the button line reading 0, a press. The stop is asked for before the
    // thread starts, so the thread unexports the line and returns. It makes no reset, call, marker
    // or error, and it leaves the call lock free.
    Sim_gpio_board();
    write_root_file("/sys/class/gpio/gpio" + std::to_string(BOARD_WIFI_BUTTON_LINE) + "/value", "0\n");
    Daemon_request_stop();
    wifi_reset_thread(nullptr);
    EXPECT_EQ(read_root_file("/sys/class/gpio/unexport"), std::to_string(BOARD_WIFI_BUTTON_LINE) + "\n");
    EXPECT_EQ(errors(), "");
    EXPECT_TRUE(queries_of("updateDhcp.php").empty());
    EXPECT_FALSE(fs::exists(root_path("/tmp/reboot-needed")));
    EXPECT_EQ(pthread_mutex_trylock(&_Upload_mtx), 0) << "the call lock is free";
    pthread_mutex_unlock(&_Upload_mtx);
}

} // namespace
