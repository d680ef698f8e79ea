/*
 * Runs the Python web-server script as a child process that serves CGI programs on a loopback
 * port, and queries it with the curl program. The constructor forks the script with its output in
 * dir/server.log and waits for it to write its port to dir/port. url() builds addresses from that
 * port, and Web_request runs curl through Qalvo_run and splits the raw reply into status, headers
 * and body. The destructor ends the child with SIGTERM, then SIGKILL if it lingers.
 */
#include "web-server.h"

#include "test-env.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

const std::string SCRIPT = std::string(QALVO_SOURCE_DIR) + "/sim/web-server.py";
const char CURL_PROGRAM[] = "/usr/bin/curl";
constexpr int START_WAIT_S = 30;
constexpr int STOP_WAIT_S = 10;
// Generous: in the board's build every program runs under the emulator.
constexpr int REQUEST_WAIT_S = 120;

// Every entry of the build's cgi-bin directory, in the directory's own order; directory_iterator
// throws when the directory is missing.
std::vector<std::string> built_programs()
{
    std::vector<std::string> programs;
    for (const fs::directory_entry &entry : fs::directory_iterator(std::string(QALVO_BINARY_DIR) + "/cgi-bin"))
        programs.push_back(entry.path().string());
    return programs;
}

} // namespace

Web_server::Web_server(const std::string &dir, const std::vector<std::string> &programs) : dir_(dir)
{
    fs::create_directories(dir_);
    std::vector<std::string> argv = {QALVO_PYTHON, SCRIPT, "run", "--dir", dir_};
#ifdef QALVO_EMULATOR
    argv.insert(argv.end(), {"--emulator", QALVO_EMULATOR});
#endif
    // The programs follow the options as the script's trailing arguments.
    for (const std::string &program : programs.empty() ? built_programs() : programs)
        argv.push_back(program);
    std::string log = dir_ + "/server.log";
    pid_t owner = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // The server ends with the thread that started it, also when the
        // test process dies without running any destructor.
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != owner)
            _exit(127);
        FILE *out = std::freopen(log.c_str(), "w", stdout);
        if (out != nullptr)
            dup2(fileno(out), 2);
        Qalvo_exec(argv);
    }
    // A server that exits before writing dir/port leaves pid_ at -1 and port_ at 0, so the
    // destructor has nothing to end and running() is false.
    port_ = Qalvo_wait_for_port(dir_ + "/port", &pid_, START_WAIT_S);
    if (port_ > 0)
        return;
    // ADD_FAILURE does not abort, so the test goes on and can see running() false.
    ADD_FAILURE() << "the web server did not start: " << Qalvo_read_file(log);
}

Web_server::~Web_server() { Qalvo_end_child(pid_, STOP_WAIT_S); }

std::string Web_server::url(const std::string &target) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

Web_answer Web_request(const Web_server &server, const std::string &target,
                       const std::map<std::string, std::string> &headers, const std::string *post_body)
{
    // --include puts the response's header block in the output that is parsed below; --noproxy "*"
    // keeps any proxy setting away from loopback requests.
    std::vector<std::string> argv = {CURL_PROGRAM, "--silent", "--show-error", "--include", "--noproxy", "*",
                                     "--max-time", std::to_string(REQUEST_WAIT_S)};
    for (const auto &[name, value] : headers)
        argv.insert(argv.end(), {"--header", name + ": " + value});
    if (post_body != nullptr)
        argv.insert(argv.end(), {"--header", "Content-Type: application/x-www-form-urlencoded", "--data-binary", "@-"});
    argv.push_back(server.url(target));
    // Ten seconds over curl's own --max-time, so curl's timeout message reaches error before
    // Qalvo_run kills it.
    Qalvo_run_result run = Qalvo_run(argv, {}, post_body != nullptr ? *post_body : "", REQUEST_WAIT_S + 10);

    Web_answer answer;
    answer.error = run.err;
    size_t end = run.out.find("\r\n\r\n");
    // A failed run, a reply without a blank line, or one not starting with "HTTP/" leaves status 0
    // and only error filled.
    if (run.status != 0 || end == std::string::npos || run.out.compare(0, 5, "HTTP/") != 0)
        return answer;
    // The headers keep their last CRLF (end + 2); the body starts after the blank line (end + 4).
    answer.headers = run.out.substr(0, end + 2);
    answer.body = run.out.substr(end + 4);
    // Three digits after the first space: "HTTP/1.1 404 Not Found" gives 404.
    answer.status = std::stoi(run.out.substr(run.out.find(' ') + 1, 3));
    return answer;
}
