// Every daemon, run from outside as on the board (the simulated board and
// the remote server's stand-in where it needs them), stops on SIGTERM while
// it sits in its waits: with its normal exit status and its stop lines, and
// without waiting for the end of a long wait.
#include "cloud-rig.h"

#include "calibration.h"
#include "paths.h"
#include "sim-board.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <filesystem>
#include <optional>

namespace {

using Daemon_stop_test = Cloud_outside_test;

// Generous beside the stop itself; the waits that these daemons sit in last
// ten minutes.
constexpr int STOP_LIMIT_S = 60;

// The threads of process `pid` (the emulator of the board's build may add
// one of its own).
size_t thread_count(pid_t pid)
{
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
    return error ? 0 : static_cast<size_t>(std::distance(tasks, std::filesystem::directory_iterator()));
}

TEST_F(Daemon_stop_test, EachDaemonStopsOnSigtermInItsWaits)
{
    Sim_gpio_board();
    const std::string relay = Qalvo_program("relay-daemon");
    std::unique_ptr<Background_program> daemon;
    auto log = [this] { return read_root_file("/tmp/qalvo.log"); };
    // The tables are attached after the signal handler is installed: the
    // first line of their attachment (debug level 50) shows the handler in
    // place, which a thread count alone cannot (the board's emulator may start
    // threads of its own).
    auto handler_installed = [log] { return log().find("Sensors_access(): start.") != std::string::npos; };
    // main and its three threads: the sensors upload, the devices upload, the
    // Wi-Fi button
    auto cloud_threads_run = [&daemon, handler_installed] {
        return handler_installed() && thread_count(daemon->pid()) >= 4;
    };
    struct Case {
        const char *name;
        const char *program;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        bool board;                          // the converters and the bus slaves
        std::function<void()> before;        // once the logs are fresh, before the start
        std::function<bool()> in_its_waits;  // what shows the daemon running
        int status;
        std::vector<std::string> stop_lines; // debug lines of the stop, in this order
    };
    auto log_count = [log](const std::string &text) {
        std::string all = log();
        size_t count = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++count;
        return count;
    };
    auto logged = [log_count](const std::string &text) { return log_count(text) > 0; };
    const std::vector<std::string> cloud_joins = {": waiting for wifi thread...", ": waiting for actions thread...",
                                                  ": waiting for sensors thread..."};
    std::optional<int> silent_client;
    const Case cases[] = {
        {"regulation-daemon, in its 3 s and 6 s periods", "regulation-daemon", {}, {}, false, [] {},
         [&] { return log_count("(): starting.") == 15; }, 0, {}},
        {"probe-daemon, in its cycles", "probe-daemon", {"-d", "55"}, {}, true, [] {},
         [&] { return log_count("adc_thread: starting") == 2 && logged("modbus_thread: starting"); }, 1,
         {"main: waiting for Modbus thread", "main: waiting for GPIO thread", "main: waiting for ADC 1 thread",
          "main: waiting for ADC 0 thread", "main: return 1"}},
        {"relay-daemon, in its cycles", "relay-daemon", {"-d", "55"}, {}, true, [] {},
         [&] { return logged("action_thread(): GPIOs initialized.") && logged("modbus_thread(): start."); }, 0,
         {"action_thread(): end.", relay + ": return 0."}},
        {"adjust-daemon, serving a silent client", "adjust-daemon", {}, {}, false, [] {},
         [&] {
             if (!silent_client) {
                 struct sockaddr_un address;
                 int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                 if (fd < 0 || Calibration_fill_address(&address) != 0 ||
                     connect(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address) != 0) {
                     if (fd >= 0)
                         close(fd);
                     return false;
                 }
                 silent_client = fd;
             }
             return true;
         },
         1, {}},
        {"nightly-daemon, between two decisions ten minutes apart", "nightly-daemon", {"-d", "50"},
         {{"QALVO_NIGHTLY_PASS", "600"}}, false, [] {},
         [&] { return handler_installed() && thread_count(daemon->pid()) >= 2; }, 0, {}},
        {"cloud-push-daemon, in its first delays", "cloud-push-daemon", {"-d", "50"},
         {{"QALVO_CLOUD_TIMES", "600,600,600,600,5,0"}}, false, [] {},
         cloud_threads_run, 0, cloud_joins},
        {"cloud-push-daemon, in its waits between two uploads", "cloud-push-daemon", {"-d", "35"},
         {{"QALVO_CLOUD_TIMES", "0,0,0,600,5,0"}}, false, [this] { remote->answer("*", {}); },
         [&] { return logged("sensors_thread(): Call Ok") && logged("actions_thread(): Call Ok"); }, 0, cloud_joins},
        {"cloud-push-daemon, in the pause after a failed call, holding the call lock",
         "cloud-push-daemon", {"-d", "50"}, {{"QALVO_CLOUD_TIMES", "0,0,0,600,600,0"}}, false,
         [this] {
             Stand_in_answer error_page;
             error_page.status = 500;
             error_page.body = "<html>error</html>";
             remote->answer("*", error_page);
         },
         [&] { return errors_holding("sensors_thread(): error when calling") == 1 && cloud_threads_run(); }, 0, cloud_joins},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(root_path("/tmp/qalvo.log").c_str());
        std::remove(root_path("/tmp/qalvo.err").c_str());
        std::optional<Sim_i2c> i2c;
        std::optional<Sim_modbus> slaves;
        if (c.board) {
            i2c.emplace();
            slaves.emplace();
        }
        c.before();
        daemon = start(c.program, c.args, c.env);
        ASSERT_TRUE(Eventually(c.in_its_waits)) << log() << read_root_file("/tmp/output");
        daemon->signal(SIGTERM);
        EXPECT_EQ(daemon->wait_exit(STOP_LIMIT_S), c.status);
        std::string lines = log();
        size_t at = 0;
        for (const std::string &line : c.stop_lines) {
            at = lines.find(line, at);
            if (at == std::string::npos) {
                ADD_FAILURE() << line << " in order in\n" << lines;
                break;
            }
        }
        if (silent_client) {
            close(*silent_client);
            silent_client.reset();
        }
    }
}

} // namespace
