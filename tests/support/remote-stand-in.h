#pragma once
// The stand-in for the remote server (sim/remote-stand-in.py) run for a test:
// HTTPS on a loopback port, answers scripted per service, every request
// recorded. Its certificates are made once per build directory.

#include "test-env.h"

#include <sys/types.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Which certificate the stand-in shows.
enum class Stand_in_certificate {
    trusted,    // 127.0.0.1 and localhost, by the test CA
    wrong_host, // another host name only, by the test CA
    unknown_ca, // 127.0.0.1 and localhost, by a CA nobody installs
};

// One scripted answer. With `chunks` the body is sent chunked, one flushed
// piece each; with `json` (JSON text) the body is that value, compact, as
// application/json; otherwise `body`.
struct Stand_in_answer {
    int status = 200;
    std::string body;
    std::vector<std::string> chunks;
    std::string json;
    bool hold = false; // never answer, keep the connection open
    std::map<std::string, std::string> headers;
};

struct Stand_in_request {
    std::string method;
    std::string target; // as received
    std::string path;
    std::string query;  // raw, exactly as received
    // The query as a server's query parser reads it: name and value pairs in
    // order, percent-decoded.
    std::vector<std::pair<std::string, std::string>> fields;
    std::string service;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of header `name` (any case), if it was sent.
    std::optional<std::string> header(const std::string &name) const;
    // The value of the first query field `name`, if there is one.
    std::optional<std::string> field(const std::string &name) const;
};

class Remote_stand_in {
public:
    // Starts serving; `control_dir` holds its control files. When it does not
    // come up the test gets a failure and running() is false.
    explicit Remote_stand_in(const std::string &control_dir,
                             Stand_in_certificate certificate = Stand_in_certificate::trusted);
    ~Remote_stand_in();
    Remote_stand_in(const Remote_stand_in &) = delete;
    Remote_stand_in &operator=(const Remote_stand_in &) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    // "https://127.0.0.1:<port>/cgi-bin/"
    std::string base_url() const;

    // How to answer `service` ("*": every service without an answer of its own).
    void answer(const std::string &service, const Stand_in_answer &answer);
    std::vector<Stand_in_request> requests() const;
    // Connections that ended without a request: how a client refuses the
    // certificate (during the handshake, or after it for the host name).
    int refused_connections() const;
    // Whether a connection was refused, waiting a few seconds for it (the
    // stand-in records a refusal once the client has gone).
    bool saw_refusal() const;

    // Installs the test CA as the system's private CA file of the test's root.
    static void install_ca(const std::string &root);
    // Where the test certificates live (made on first use).
    static std::string certificate_dir();

private:
    std::string control_dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::map<std::string, Stand_in_answer> script_;
};

// A test world with a trusted stand-in: its CA installed, the log service
// and the remote server's base URL ("/etc/qalvo-server") pointing at it.
class Qalvo_remote_test : public Qalvo_test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<Remote_stand_in> remote;
};

// A web proxy on a loopback port that lets nothing through: it records the
// first line of every request made to it ("CONNECT host:port HTTP/1.1" for
// an https URL) and refuses it. Pointing https_proxy at it shows which host a
// transfer would reach, without any traffic leaving the machine.
class Refusing_proxy {
public:
    Refusing_proxy();
    ~Refusing_proxy();
    Refusing_proxy(const Refusing_proxy &) = delete;
    Refusing_proxy &operator=(const Refusing_proxy &) = delete;

    std::string url() const; // "http://127.0.0.1:<port>"
    std::vector<std::string> request_lines() const;

private:
    void serve();

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::thread thread_;
};
