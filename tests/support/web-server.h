#pragma once
// The web server of the CGI programs (sim/web-server.py: lighttpd with
// mod_cgi) run for a test on a loopback port, serving every program of the
// build's cgi-bin/ under /cgi-bin/ with the test's QALVO_* settings; and a
// real HTTP client (the curl program) to ask it.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

class Web_server {
public:
    // Starts serving from `dir` (its configuration and logs); `programs`
    // empty: every program of the build's cgi-bin/. The server also ends
    // with the thread that started it. When it does not come up, the test
    // gets a failure and running() is false.
    explicit Web_server(const std::string &dir, const std::vector<std::string> &programs = {});
    ~Web_server();
    Web_server(const Web_server &) = delete;
    Web_server &operator=(const Web_server &) = delete;

    bool running() const { return port_ > 0; }
    // "http://127.0.0.1:<port><target>"
    std::string url(const std::string &target) const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string dir_;
};

// One answer as the client received it.
struct Web_answer {
    int status = 0;      // HTTP status; 0 when no answer came
    std::string headers; // the header block, status line included
    std::string body;    // byte for byte
    std::string error;   // what the client said on failure
};

// A GET (or, with `post_body`, a POST of application/x-www-form-urlencoded)
// of `target` ("/cgi-bin/whole-view-cgi?number=3") with the extra request
// headers `headers`.
Web_answer Web_request(const Web_server &server, const std::string &target,
                       const std::map<std::string, std::string> &headers = {}, const std::string *post_body = nullptr);
