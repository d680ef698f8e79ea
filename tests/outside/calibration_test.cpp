// Sensor calibration as its peers meet it: adjust-daemon on its socket, the
// three calibration programs run by the web server (or directly), and whole
// calibrations on the simulated board with probe-daemon feeding the
// converter values.
#include "action.h"
#include "calibration.h"
#include "input-parameters.h"
#include "paths.h"
#include "sensor.h"
#include "sim-board.h"
#include "test-env.h"
#include "user.h"
#include "web-server.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

namespace {

// Drives sensor calibration end to end from outside its programs: adjust-daemon on its Unix
// socket, the three CGI programs that forward begin, poll and abort requests to it, and full
// calibrations where probe-daemon reads simulated converters. Raw_client and ask talk to the
// socket directly, and cgi runs a program with the key written to /etc/api-key by SetUp.
// Whole_calibration_test adds the simulated board and a web server, and drives points through
// HTTP. Each test follows the same order: create the tables, set sensor records through record(),
// start the daemons, then check answers, error lines and the stored calibration fields.
const char KEY[] = "k3y-0f-the-p00l";
// A point of 50 s lasts a second: adjust-daemon's monotonic clock runs 50
// times as fast.
const std::map<std::string, std::string> SHORT_POINTS = {{"QALVO_MONOTONIC_RATE", "50"}};
// Points of 5 s: probe-daemon reads a converter channel once a second and
// averages its last 10 readings during a point; the first reading after a
// point's start must come well before its end.
const std::map<std::string, std::string> PROBED_POINTS = {{"QALVO_MONOTONIC_RATE", "10"}};

// A client's connection to the calibration socket, by hand.
class Raw_client {
public:
    // Connects once, at construction. If socket() fails, fd_ is -1 and connect fails, so
    // connected() is false and the destructor's close is harmless. The 60 s receive limit makes a
    // blocking read in answer() fail instead of hanging the test.
    Raw_client()
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un address;
        Calibration_fill_address(&address);
        connected_ = connect(fd_, reinterpret_cast<struct sockaddr *>(&address), sizeof address) == 0;
        struct timeval limit = {60, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~Raw_client() { close(fd_); }
    bool connected() const { return connected_; }
    // True while the server keeps the connection open without answering.
    bool waiting() const
    {
        // A recv of 0 means the peer closed, and data means the peer answered. Only a would-block
        // error counts as still waiting.
        char byte;
        return recv(fd_, &byte, 1, MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    void send(const std::string &text) { EXPECT_EQ(write(fd_, text.data(), text.size()), ssize_t(text.size())); }
    // What the server writes until it closes; "<no end>" when it does not
    // within a minute.
    std::string answer()
    {
        // Reads until end of file. On the 60 s receive timeout, read returns -1 and any partial
        // text is dropped for "<no end>". An answer of "" therefore means the server closed
        // without writing.
        std::string text;
        char buffer[64];
        ssize_t got;
        while ((got = read(fd_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(got));
        return got < 0 ? "<no end>" : text;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Uses one connection per request, matching the daemon, which closes after each answer. "<no
// server>" keeps a missing daemon apart from an empty answer.
std::string ask(const std::string &text)
{
    Raw_client client;
    if (!client.connected())
        return "<no server>";
    client.send(text);
    return client.answer();
}

class Calibration_test : public Qalvo_test {
protected:
    // The tables are created before Sensors_access maps them, so record() and the Sensors_ calls
    // work in every test. The key file ends in a newline, while the programs get KEY without it.
    void SetUp() override
    {
        Qalvo_test::SetUp();
        ASSERT_EQ(User_create(), 0);
        ASSERT_EQ(Actions_create(), 0);
        ASSERT_EQ(Input_parameters_create(), 0);
        ASSERT_EQ(Sensors_create(), 0);
        ASSERT_EQ(Sensors_access(), 0);
        write_root_file("/etc/api-key", std::string(KEY) + "\n");
    }

    // Sensor numbers start at 1, so sensor 3 is sensor[2].
    static sensor_t &record(int num) { return _Sensors->sensor[num - 1]; }
    // A present pH probe: two calibration points, calibrated by the factory.
    static void ph_probe(int num)
    {
        Sensors_set_type(num, 4);
        Sensors_set_status(num, 1);
    }

    // adjust-daemon, answering on its socket.
    std::unique_ptr<Qalvo_process> start_daemon(const std::map<std::string, std::string> &env = {})
    {
        // Output goes to a file so a failed start can print it. Readiness is polled by connecting,
        // which leaves the daemon one connection that closes without a request.
        auto daemon = std::make_unique<Qalvo_process>(std::vector<std::string>{Qalvo_program("adjust-daemon")}, env,
                                                      root_path("/tmp/adjust-daemon.out"));
        EXPECT_TRUE(Qalvo_wait_for([] { return Raw_client().connected(); }, 60)) << daemon_output();
        return daemon;
    }
    std::string daemon_output() const { return read_root_file("/tmp/adjust-daemon.out"); }
    std::string errors() const { return read_root_file("/tmp/qalvo.err"); }
    bool errors_has(const std::string &text) const { return errors().find(text) != std::string::npos; }

    // A calibration program run directly, as the web server would run it.
    static Qalvo_run_result cgi(const std::string &program, const std::string &query)
    {
        return Qalvo_run({Qalvo_program("cgi-bin/" + program)},
                         {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}, {"HTTP_APPID", KEY}});
    }
    static std::string body(const Qalvo_run_result &run)
    {
        const std::string header = "Content-type: text/plain\r\n\r\n";
        // A missing header is kept visible as a "<no header> " prefix, so a mismatch shows what
        // came back.
        return run.out.starts_with(header) ? run.out.substr(header.size()) : "<no header> " + run.out;
    }
};

// ---- adjust-daemon --------------------------------------------------------------------

TEST_F(Calibration_test, DaemonCommandLineAndMissingTables)
{
    // Every case expects the exact stderr text, including the usage lines and the version string.
    const std::string path = Qalvo_program("adjust-daemon");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"-h"}, 0, "usage: " + path + " [option...]\noptions:\n -d <level>   Set the debug level [0-100].\n"
                                      " -h           This help screen.\n"
                                      " -v           Display the firmware version number.\n"},
        {{"-v"}, 0, path + ": firmware version v.0.30.0.\n"},
        {{"-d", "x"}, 1, path + ": error while set debug level\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> argv = {path};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto run = Qalvo_run(argv);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
    }
    // An unknown option only has its last line checked, since what comes before it is not fixed
    // here.
    auto bad = Qalvo_run({path, "-x"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(bad.err.ends_with("    Use option  -h  for help.\n")) << bad.err;

    // With the sensor table unlinked, the daemon stops with 1 before logging its start line, which
    // the empty log checks.
    shm_unlink(Paths_shm("/sensor.shm").c_str());
    EXPECT_EQ(Qalvo_run({path}).status, 1);
    EXPECT_TRUE(errors_has(" unable to access the sensors table.")) << errors();
    EXPECT_EQ(read_root_file("/tmp/qalvo.log"), "") << "no start line";
}

TEST_F(Calibration_test, DaemonServesItsSocketUntilStopped)
{
    // Sensor 3 is left at status 2 and sensor 4 keeps the 1 that ph_probe gives. At start the
    // daemon clears the leftover 2 to 0 and leaves 1 as it is.
    ph_probe(3);
    record(3).calibration_status = 2; // left running by an earlier run
    ph_probe(4);
    // A plain file sits at the socket path, and the daemon must replace it with a socket.
    write_root_file(CALIBRATION_SOCKET, "stale");
    auto daemon = start_daemon();
    struct stat info {};
    ASSERT_EQ(stat(root_path(CALIBRATION_SOCKET).c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // Mode 0666 lets any user connect, such as the web server's programs.
    EXPECT_EQ(info.st_mode & 07777, 0666u);
    EXPECT_EQ(record(3).calibration_status, 0);
    EXPECT_EQ(record(4).calibration_status, 1);

    EXPECT_EQ(daemon->stop(SIGTERM), 1) << "adjust-daemon always ends with 1";
    EXPECT_EQ(stat(root_path(CALIBRATION_SOCKET).c_str(), &info), 0) << "the socket file stays";
    EXPECT_EQ(errors(), "");
}

TEST_F(Calibration_test, RequestsThroughTheSocket)
{
    ph_probe(3);
    auto daemon = start_daemon();
    struct Case {
        const char *request;
        const char *answer;
    };
    // The cases run in order, against one running daemon. The first start leaves sensor 3 running,
    // so "START 3 2 4" fails as already running, which also shows upper case is accepted. Cancel
    // succeeds twice, so cancelling an idle sensor is still "ok". Sensor 40 is out of range and
    // gets "" with no error line. Point 3 is refused because a pH probe has two points. The final
    // "start 3 2 4" succeeds after the cancels.
    const Case cases[] = {
        {"start 3 1 7.000000", "ok"}, {"status 3", ""},        {"START 3 2 4", ""}, // already running
        {"cancel 3", "ok"},           {"Cancel 3", "ok"},      {"start 3 1", ""},
        {"start 3 1 inf", ""},        {"status 40", ""},       {"cancel 40", ""},
        {"bogus\r\nline", ""},        {"start 3 3 7", ""},     {"start 3 2 4", "ok"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(ask(c.request), c.answer);
    }
    EXPECT_TRUE(daemon->running());
    std::string err = errors();
    for (const char *line : {"invalid request: 'start 3 1'.", "invalid request: 'start 3 1 inf'.",
                             "calibration for sensor 3 is already running", "invalid point number: 3"})
        EXPECT_NE(err.find(line), std::string::npos) << line << " in " << err;
    // Exactly four error lines appear, so the out-of-range status and cancel write none.
    EXPECT_EQ(Qalvo_split_lines(err).size(), 4u) << err;
    EXPECT_TRUE(Qalvo_wait_for([this] { return daemon_output().find("unknown request") != std::string::npos; }, 30));
    // The unknown request goes to stdout, not the error file, with CR and LF escaped.
    EXPECT_EQ(daemon_output(), Qalvo_program("adjust-daemon") + ": unknown request 'bogus\\r\\nline'.\n");
}

TEST_F(Calibration_test, SilentOrVanishingClientsDoNotHoldTheDaemon)
{
    ph_probe(3);
    auto daemon = start_daemon();
    Raw_client silent;
    ASSERT_TRUE(silent.connected());
    EXPECT_EQ(ask("cancel 3"), "ok") << "served while the silent client waits";
    // The silent client gets "" rather than "<no end>": the daemon closes it on its own limit,
    // within the minute.
    EXPECT_EQ(silent.answer(), "") << "closed by the daemon";

    // Clients that leave before the answer: writing it must not end the daemon.
    for (int round = 0; round < 5; ++round) {
        Raw_client leaving;
        leaving.send("cancel 3");
    }
    // This ask works only if none of the five answers written to closed peers ended the daemon.
    EXPECT_EQ(ask("cancel 3"), "ok");
    EXPECT_TRUE(daemon->running());

    Raw_client another_silent;
    ASSERT_TRUE(another_silent.connected());
    EXPECT_EQ(daemon->stop(SIGTERM), 1) << "stopped while a client stays silent";
}

TEST_F(Calibration_test, SilentClientsDoNotDelayAnother)
{
    ph_probe(3);
    auto daemon = start_daemon();
    // Six clients connected before the request, saying nothing: each may
    // stay 5 s, yet none holds the request behind it.
    std::vector<std::unique_ptr<Raw_client>> silent;
    for (int k = 0; k < 6; ++k) {
        silent.push_back(std::make_unique<Raw_client>());
        ASSERT_TRUE(silent.back()->connected());
    }
    // The timing starts after all six silent connections are open, so they are queued ahead of the
    // request.
    auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(ask("cancel 3"), "ok");
    auto took = std::chrono::steady_clock::now() - asked;
    // Checking waiting() after the answer proves the request was not served by closing the silent
    // clients first.
    for (size_t k = 0; k < silent.size(); ++k)
        EXPECT_TRUE(silent[k]->waiting()) << "silent client " << k << " was closed before the request was answered";
    EXPECT_LT(took, std::chrono::milliseconds(4500)) << "within one silent client's limit";
    // Their own limit still closes them, unanswered.
    for (auto &client : silent)
        EXPECT_EQ(client->answer(), "");

    // The web program's exchange (10 s at most) behind three silent clients.
    silent.clear();
    for (int k = 0; k < 3; ++k) {
        silent.push_back(std::make_unique<Raw_client>());
        ASSERT_TRUE(silent.back()->connected());
    }
    // The abort program must get "true" even with three idle connections ahead of it.
    auto run = cgi("adjust-abort-cgi", "number=3");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(body(run), "true");
    EXPECT_EQ(errors(), "");
}

TEST_F(Calibration_test, StopDuringAPointGivesTheSavedStatusBack)
{
    ph_probe(3);
    ph_probe(5);
    // Sensor 5 is forced to 0 so the two restores differ: the status before the point is saved and
    // written back on SIGTERM.
    record(5).calibration_status = 0;
    auto daemon = start_daemon();
    ASSERT_EQ(ask("start 3 1 7"), "ok");
    ASSERT_EQ(ask("start 5 2 4"), "ok");
    ASSERT_EQ(record(3).calibration_status, 2);
    ASSERT_EQ(record(5).calibration_status, 2);
    EXPECT_EQ(daemon->stop(SIGTERM), 1);
    EXPECT_EQ(record(3).calibration_status, 1);
    EXPECT_EQ(record(5).calibration_status, 0);
}

TEST_F(Calibration_test, PointWithoutFreshRawValueFails)
{
    ph_probe(3);
    // At rate 50, a 50 s point takes about a second of real time, so the 60 s wait is ample.
    auto daemon = start_daemon(SHORT_POINTS);
    ASSERT_EQ(ask("start 3 1 7"), "ok");
    EXPECT_EQ(record(3).calibration_status, 2);
    // No raw value is stored: at its end the point gives the status back.
    EXPECT_TRUE(Qalvo_wait_for([] { return record(3).calibration_status == 1; }, 60));
    // A failed point answers "" to status and "false" to the poll program, and leaves reference
    // 0.0.
    EXPECT_EQ(ask("status 3"), "");
    EXPECT_EQ(body(cgi("adjust-poll-cgi", "number=3")), "false");
    EXPECT_EQ(Sensors_get_calibration_reference(3, 1), 0.0f) << "nothing stored";
}

// ---- the calibration programs -------------------------------------------------------

TEST_F(Calibration_test, ProgramsRefuseBadFields)
{
    struct Case {
        const char *program;
        const char *query;
        const char *answer;
        const char *error; // the error line's text after its prefix
    };
    const Case cases[] = {
        {"adjust-begin-cgi", "point=1&value=7", "Invalid or missing parameter number/nmSensor.",
         "calibrateStart: Invalid or missing parameter number/nmSensor."},
        {"adjust-poll-cgi", "number=abc&nmSensor=3", "Invalid or missing parameter number/nmSensor.",
         "calibrateResult: Invalid or missing parameter number/nmSensor."},
        {"adjust-abort-cgi", "nmSensor=", "Invalid or missing parameter number/nmSensor.",
         "calibrateCancel: Invalid or missing parameter number/nmSensor."},
        {"adjust-abort-cgi", "number=40", "Invalid sensor number '40'.\n", "Invalid sensor number '40'."},
        {"adjust-poll-cgi", "number=&nmSensor=0", "Invalid sensor number '0'.\n", "Invalid sensor number '0'."},
        {"adjust-begin-cgi", "number=33&point=1&value=7", "Invalid sensor number '33'.\n",
         "Invalid sensor number '33'."},
        {"adjust-begin-cgi", "number=3&value=7", "Invalid or missing parameter 'point'.\n",
         "calibrateStart: Invalid or missing parameter 'point'."},
        {"adjust-begin-cgi", "number=3&point=one&value=7", "Invalid or missing parameter 'point'.\n",
         "calibrateStart: Invalid or missing parameter 'point'."},
        {"adjust-begin-cgi", "number=3&point=0&value=7", "Invalid point number '0'.\n", "Invalid point number '0'."},
        {"adjust-begin-cgi", "number=3&point=-2&value=7", "Invalid point number '-2'.\n",
         "Invalid point number '-2'."},
        {"adjust-begin-cgi", "number=3&point=1", "Invalid or missing parameter 'value'.\n",
         "calibrateStart: Invalid or missing parameter 'value'."},
        {"adjust-begin-cgi", "number=3&point=1&value=", "Invalid or missing parameter 'value'.\n",
         "calibrateStart: Invalid or missing parameter 'value'."},
        {"adjust-begin-cgi", "number=3&point=1&value=nan", "Invalid or missing parameter 'value'.\n",
         "calibrateStart: Invalid or missing parameter 'value'."},
        {"adjust-begin-cgi", "number=3&point=1&value=inf", "Invalid or missing parameter 'value'.\n",
         "calibrateStart: Invalid or missing parameter 'value'."},
    };
    // The error file is removed before each run so the check sees exactly that run's single line.
    // Every refusal ends with status 1, and the three missing-number answers have no trailing
    // newline, unlike the rest.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.program) + "?" + c.query);
        std::remove(root_path("/tmp/qalvo.err").c_str());
        auto run = cgi(c.program, c.query);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(body(run), c.answer);
        std::vector<std::string> lines = root_file_lines("/tmp/qalvo.err");
        ASSERT_EQ(lines.size(), 1u) << errors();
        EXPECT_TRUE(lines[0].ends_with(std::string(" ") + c.error)) << lines[0];
    }
}

TEST_F(Calibration_test, ProgramsAnswerWhatTheDaemonSays)
{
    ph_probe(3);
    // No server yet: the request cannot be sent.
    for (const char *program : {"adjust-begin-cgi", "adjust-abort-cgi", "adjust-poll-cgi"}) {
        SCOPED_TRACE(program);
        std::remove(root_path("/tmp/qalvo.err").c_str());
        auto run = cgi(program, "number=3&point=1&value=7.0");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(body(run), "false");
        EXPECT_TRUE(errors_has(":[ERROR] ")) << errors();
        EXPECT_TRUE(errors_has(" calibration_socket: unable to connect to the Unix socket.")) << errors();
    }

    std::remove(root_path("/tmp/qalvo.err").c_str());
    auto daemon = start_daemon(SHORT_POINTS);
    struct Step {
        const char *what;
        std::function<void()> before;
        const char *program;
        const char *query;
        const char *answer;
    };
    // The steps share one daemon and run in order, and each before() sets up state for its
    // program. A finished point keeps answering its raw value until cancelled, so the three "done"
    // polls read the same point. Truncation is toward zero: 1234.9 gives "1234" and -3.7 gives
    // "-3". Moving last_timestamp back by 31 makes the answer "1000".
    const Step steps[] = {
        {"a point the sensor has not", [] {}, "adjust-begin-cgi", "number=3&point=5&value=7.0", "false"},
        {"idle", [] {}, "adjust-poll-cgi", "number=3", "false"},
        // The point lasts a second: its raw value is stored before it starts,
        // so that a slow return of the program cannot leave it without one.
        {"a point starts", [] { ASSERT_EQ(Sensors_set_raw_value(3, 1234.9f), 0); }, "adjust-begin-cgi",
         "nmSensor=3&point=1&value=7.0", "true"},
        {"done: the raw value, truncated",
         [] {
             // The raw value is stored again on every try, so it stays recent until status first
             // answers "ok".
             ASSERT_TRUE(Qalvo_wait_for([] { return Sensors_set_raw_value(3, 1234.9f) == 0 &&
                                                  ask("status 3") == "ok"; }, 60));
         },
         "adjust-poll-cgi", "number=3", "1234"},
        {"done, a negative raw value", [] { Sensors_set_raw_value(3, -3.7f); }, "adjust-poll-cgi", "number=3", "-3"},
        {"done, no recent raw value", [] { record(3).last_timestamp -= 31; }, "adjust-poll-cgi", "number=3",
         "1000"},
        {"cancelled", [] {}, "adjust-abort-cgi", "number=3", "true"},
        {"after the cancel", [] {}, "adjust-poll-cgi", "number=3", "false"},
        {"an idle sensor", [] {}, "adjust-abort-cgi", "number=7", "true"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.before();
        auto run = cgi(s.program, s.query);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(body(run), s.answer);
    }
    // The reference is the 7.0 sent, and the measure is the stored float 1234.9, not the truncated
    // answer.
    EXPECT_EQ(Sensors_get_calibration_reference(3, 1), 7.0f) << "the value sent with six decimals";
    EXPECT_EQ(Sensors_get_calibration_measure(3, 1), 1234.9f);
    std::string err = errors();
    EXPECT_NE(err.find("adjust-daemon:[ERROR] "), std::string::npos) << "the daemon names itself by its path";
    EXPECT_NE(err.find(" invalid point number: 5"), std::string::npos) << err;
    // The single error line comes from the daemon, for point 5. The program that got "false" logs
    // none.
    EXPECT_EQ(Qalvo_split_lines(err).size(), 1u) << err;
}

// ---- whole calibrations on the simulated board ------------------------------------------

class Whole_calibration_test : public Calibration_test {
protected:
    // The board and bus simulations exist before the web server starts, so programs it runs see
    // them.
    void SetUp() override
    {
        Calibration_test::SetUp();
        Sim_gpio_board();
        i2c = std::make_unique<Sim_i2c>();
        web = std::make_unique<Web_server>(root + "/web");
        ASSERT_TRUE(web->running());
    }
    void TearDown() override
    {
        // Teardown goes in reverse order of creation: the web server, then the bus, then the
        // tables.
        web.reset();
        i2c.reset();
        Calibration_test::TearDown();
    }

    std::string get(const std::string &target)
    {
        // The key goes as the appid header. Any status other than 200 fails the test, and the body
        // is returned anyway.
        Web_answer answer = Web_request(*web, target, {{"appid", KEY}});
        EXPECT_EQ(answer.status, 200) << answer.error;
        return answer.body;
    }

    // Sets a converter channel and waits until probe-daemon has read it at
    // least 11 times: the last samples of the channel are all the new value.
    void set_channel(int address, int channel, int value)
    {
        // The trace is cleared after the new value is set, so only reads that can see it are
        // counted. Forty-four reads at the address, shared among the channels in turn, give each
        // about 11.
        i2c->bus().set_channel(address, channel, value);
        i2c->bus().clear_trace();
        ASSERT_TRUE(Qalvo_wait_for([&] {
            size_t reads = 0;
            for (const Sim_i2c_transfer &t : i2c->bus().trace())
                reads += (t.address == address && t.read && t.command == 0 && t.ok) ? 1 : 0;
            return reads >= 4 * 11; // the channels take turns
        }, 120));
    }

    // One point through the web programs: started, followed until done; the
    // raw value answered at the end.
    std::string point(int sensor, int number, const std::string &value)
    {
        // The begin request must answer "true" before polling starts.
        std::string n = std::to_string(sensor);
        EXPECT_EQ(get("/cgi-bin/adjust-begin-cgi?number=" + n + "&point=" + std::to_string(number) + "&value=" + value),
                  "true");
        std::string answer = "false";
        // Polls every 200 ms for up to 120 s. On timeout the last answer, "false", is returned and
        // fails the caller's check.
        Qalvo_wait_for([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            answer = get("/cgi-bin/adjust-poll-cgi?number=" + n);
            return answer != "false";
        }, 120);
        return answer;
    }

    // The values probe-daemon stores after the calibration go through the
    // fitted polynomial.
    static bool reads_through_its_polynomial(int num)
    {
        // The cubic is worked Horner-style from the current raw value. A stored converted value
        // within 1e-3 of it shows the new coefficients are in use.
        return Qalvo_wait_for([num] {
            const sensor_t &s = record(num);
            float value = 0.0f;
            float x = s.raw_value;
            float y = ((s.calibration_a * x + s.calibration_b) * x + s.calibration_c) * x + s.calibration_d;
            return Sensors_get_converted_value(num, &value) == 0 && std::fabs(value - y) < 1e-3f;
        }, 30);
    }

    std::unique_ptr<Qalvo_process> start_probe_daemon()
    {
        // Runs with an empty environment and sends its output to its own file.
        return std::make_unique<Qalvo_process>(std::vector<std::string>{Qalvo_program("probe-daemon")},
                                               std::map<std::string, std::string>{},
                                               root_path("/tmp/probe-daemon.out"));
    }

    std::unique_ptr<Sim_i2c> i2c;
    std::unique_ptr<Web_server> web;
};

TEST_F(Whole_calibration_test, TwoPointPhCalibration)
{
    ph_probe(2); // first converter, channel 1
    // The channel is set before probe-daemon starts, so its first readings are 2000 already.
    i2c->bus().set_channel(0x2F, 1, 2000);
    auto probe = start_probe_daemon();
    auto daemon = start_daemon(PROBED_POINTS);
    // The first point starts only once the stored raw value is 2000, so its average is not mixed
    // with an earlier value.
    ASSERT_TRUE(Qalvo_wait_for([] { return record(2).raw_value == 2000.0f; }, 60)) << errors();

    EXPECT_EQ(point(2, 1, "7.0"), "2000");
    EXPECT_EQ(record(2).calibration_status, 1) << "the factory calibration until the last point";
    set_channel(0x2F, 1, 2500);
    EXPECT_EQ(point(2, 2, "4.0"), "2500");

    // A straight line through (2000, 7) and (2500, 4) has slope -3/500 = -0.006 and intercept 7 +
    // 0.006·2000 = 19. It goes in c and d, leaving a and b at 0.
    const sensor_t &ph = record(2);
    EXPECT_EQ(ph.calibration_status, 1);
    EXPECT_EQ(ph.calibration_a, 0.0f);
    EXPECT_EQ(ph.calibration_b, 0.0f);
    EXPECT_NEAR(ph.calibration_c, -0.006f, 1e-7);
    EXPECT_NEAR(ph.calibration_d, 19.0f, 1e-4);
    EXPECT_TRUE(reads_through_its_polynomial(2));
    EXPECT_EQ(daemon->stop(SIGTERM), 1);
}

TEST_F(Whole_calibration_test, FourPointCalibration)
{
    Sensors_set_type(5, 16); // a plain input on the second converter, channel 0
    Sensors_set_status(5, 1);
    i2c->bus().set_channel(0x20, 0, 10);
    auto probe = start_probe_daemon();
    auto daemon = start_daemon(PROBED_POINTS);
    // The raw value of 10 is awaited so the first point needs no set_channel.
    ASSERT_TRUE(Qalvo_wait_for([] { return record(5).raw_value == 10.0f; }, 60)) << errors();
    // probe-daemon has given the input its factory calibration (no points)
    // at its start; this one is calibrated on four.
    Sensors_set_calibration_type(5, 4);

    // y = 0.0005 x^3 - 0.02 x^2 + 0.3 x + 1
    const std::pair<int, const char *> points[] = {{10, "2.5"}, {20, "3"}, {30, "5.5"}, {50, "28.5"}};
    // Each point's check against the cubic: 10 gives 0.5 - 2 + 3 + 1 = 2.5, 20 gives 4 - 8 + 6 + 1
    // = 3, 30 gives 13.5 - 18 + 9 + 1 = 5.5, and 50 gives 62.5 - 50 + 15 + 1 = 28.5. The status
    // stays 0 through points one to three and becomes 1 after the fourth.
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k + 1);
        if (k > 0)
            set_channel(0x20, 0, points[k].first);
        EXPECT_EQ(point(5, k + 1, points[k].second), std::to_string(points[k].first));
        EXPECT_EQ(record(5).calibration_status, k < 3 ? 0 : 1);
    }
    const sensor_t &input = record(5);
    // The four exact points determine the cubic, so the fit must return its coefficients, with
    // looser tolerances toward the constant term.
    EXPECT_NEAR(input.calibration_a, 0.0005f, 1e-7);
    EXPECT_NEAR(input.calibration_b, -0.02f, 1e-5);
    EXPECT_NEAR(input.calibration_c, 0.3f, 1e-4);
    EXPECT_NEAR(input.calibration_d, 1.0f, 1e-3);
    EXPECT_TRUE(reads_through_its_polynomial(5));
}

} // namespace
