/*
 * Runs the Python server script as a forked child and talks to it only through files in its
 * control directory. Answers go in as script.json, the port comes back through a port file, and
 * each request comes back as one JSON line in requests.jsonl, which jansson decodes. The same
 * script makes the certificates once per build directory. Qalvo_remote_test starts one per test
 * and points the test's root at it. Refusing_proxy is separate: a listener served by its own
 * thread that records each request's first line and answers 403.
 */
#include "remote-stand-in.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <jansson.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::string SCRIPT = std::string(QALVO_SOURCE_DIR) + "/sim/remote-stand-in.py";

// Json owns one reference and drops it with json_decref on every path out, including early
// returns.
struct Json_deleter {
    void operator()(json_t *value) const { json_decref(value); }
};
using Json = std::unique_ptr<json_t, Json_deleter>;

std::string text_of(json_t *object, const char *key)
{
    // A missing key or a non-string value reads as an empty string.
    const char *value = json_string_value(json_object_get(object, key));
    return value != nullptr ? value : "";
}

// Element `at` of a [name, value] pair, byte for byte (a decoded value may
// hold a NUL byte).
std::string text_of_pair(json_t *pair, size_t at)
{
    json_t *item = json_array_get(pair, at);
    const char *value = json_string_value(item);
    return value != nullptr ? std::string(value, json_string_length(item)) : "";
}

// The stand-in's records, one JSON object per line.
std::vector<Json> read_records(const std::string &control_dir)
{
    std::vector<Json> records;
    for (const std::string &line : Qalvo_split_lines(Qalvo_read_file(control_dir + "/requests.jsonl"))) {
        json_error_t error;
        Json record(json_loads(line.c_str(), JSON_ALLOW_NUL, &error));
        EXPECT_TRUE(record) << "unreadable record: " << line;
        if (record)
            records.push_back(std::move(record));
    }
    return records;
}

json_t *answer_to_json(const Stand_in_answer &answer)
{
    // json_object_set_new takes over each new value. Optional members are added only when set, so
    // the script sees them absent otherwise.
    json_t *object = json_object();
    json_object_set_new(object, "status", json_integer(answer.status));
    json_object_set_new(object, "body", json_stringn(answer.body.data(), answer.body.size()));
    if (!answer.chunks.empty()) {
        json_t *chunks = json_array();
        for (const std::string &chunk : answer.chunks)
            json_array_append_new(chunks, json_stringn(chunk.data(), chunk.size()));
        json_object_set_new(object, "chunks", chunks);
    }
    if (!answer.json.empty()) {
        json_error_t error;
        // JSON_DECODE_ANY also accepts a bare scalar such as 3 or "x", not only an object or
        // array.
        json_t *value = json_loads(answer.json.c_str(), JSON_DECODE_ANY, &error);
        EXPECT_NE(value, nullptr) << "scripted JSON does not parse: " << answer.json;
        if (value != nullptr)
            json_object_set_new(object, "json", value);
    }
    if (answer.hold)
        json_object_set_new(object, "hold", json_true());
    if (!answer.headers.empty()) {
        json_t *headers = json_object();
        for (const auto &[name, value] : answer.headers)
            json_object_set_new(headers, name.c_str(), json_string(value.c_str()));
        json_object_set_new(object, "headers", headers);
    }
    return object;
}

const char *certificate_name(Stand_in_certificate certificate)
{
    // The name is the file base name in the certificate directory: wrong_host uses wrong-host.pem
    // and wrong-host.key, and trusted falls through to server.
    switch (certificate) {
    case Stand_in_certificate::wrong_host: return "wrong-host";
    case Stand_in_certificate::unknown_ca: return "other-server";
    case Stand_in_certificate::trusted: break;
    }
    return "server";
}

} // namespace

std::optional<std::string> Stand_in_request::header(const std::string &name) const
{
    // Header names compare without regard to case, and the first match wins.
    for (const auto &[key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return std::nullopt;
}

std::optional<std::string> Stand_in_request::field(const std::string &name) const
{
    // Field names compare exactly, and only the first of duplicate fields is returned.
    for (const auto &[key, value] : fields)
        if (key == name)
            return value;
    return std::nullopt;
}

std::string Remote_stand_in::certificate_dir()
{
    // The static is built once per process. The complete marker skips making the certificates
    // again when another process has already made them in the same build directory.
    static const std::string dir = [] {
        std::string path = std::string(QALVO_BINARY_DIR) + "/test-certs";
        if (!fs::exists(path + "/complete")) {
            Qalvo_run_result made = Qalvo_run({QALVO_PYTHON, SCRIPT, "certs", path});
            EXPECT_EQ(made.status, 0) << "making the test certificates failed: " << made.err;
        }
        return path;
    }();
    return dir;
}

void Remote_stand_in::install_ca(const std::string &root)
{
    fs::copy_file(certificate_dir() + "/ca.pem", root + "/etc/qalvo-ca.pem", fs::copy_options::overwrite_existing);
}

Remote_stand_in::Remote_stand_in(const std::string &control_dir, Stand_in_certificate certificate)
    : control_dir_(control_dir)
{
    fs::create_directories(control_dir_);
    std::string certs = certificate_dir();
    std::string name = certificate_name(certificate);
    std::vector<std::string> argv = {QALVO_PYTHON, SCRIPT,  "serve", "--dir", control_dir_, "--cert",
                                     certs + "/" + name + ".pem", "--key", certs + "/" + name + ".key"};
    std::string log = control_dir_ + "/stand-in.log";
    // In the child, output and error go to a log truncated for each start. If the open fails, the
    // child keeps the parent's streams.
    pid_ = fork();
    if (pid_ == 0) {
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        Qalvo_exec(argv);
    }
    port_ = Qalvo_wait_for_port(control_dir_ + "/port", &pid_, 20);
    // port_ stays non-positive when no port came, and running() reports that.
    if (port_ > 0)
        return;
    ADD_FAILURE() << "the remote stand-in did not start: " << Qalvo_read_file(log);
}

Remote_stand_in::~Remote_stand_in() { Qalvo_end_child(pid_, 5); }

std::string Remote_stand_in::base_url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/cgi-bin/"; }

void Remote_stand_in::answer(const std::string &service, const Stand_in_answer &answer)
{
    // script_ keeps every service's answer, so each write carries the full script, and a later
    // answer for a service replaces the earlier one.
    script_[service] = answer;
    Json script(json_object());
    for (const auto &[name, entry] : script_)
        json_object_set_new(script.get(), name.c_str(), answer_to_json(entry));
    // Replaced whole: the stand-in never reads half a script.
    std::string aside = control_dir_ + "/script.json.new";
    // If the dump fails, the assertion returns early and script.json is left as it was.
    ASSERT_EQ(json_dump_file(script.get(), aside.c_str(), JSON_COMPACT), 0);
    fs::rename(aside, control_dir_ + "/script.json");
}

std::vector<Stand_in_request> Remote_stand_in::requests() const
{
    std::vector<Stand_in_request> requests;
    for (const Json &record : read_records(control_dir_)) {
        json_t *object = record.get();
        // Refused connections are not requests; refused_connections counts them.
        if (json_object_get(object, "refused") != nullptr)
            continue;
        Stand_in_request request;
        request.method = text_of(object, "method");
        request.target = text_of(object, "target");
        request.path = text_of(object, "path");
        request.query = text_of(object, "query");
        request.service = text_of(object, "service");
        request.body = text_of(object, "body");
        size_t index;
        json_t *pair;
        // When fields is absent, jansson gives an array size of 0, so the loop runs zero times.
        json_array_foreach(json_object_get(object, "fields"), index, pair)
        {
            request.fields.emplace_back(text_of_pair(pair, 0), text_of_pair(pair, 1));
        }
        json_array_foreach(json_object_get(object, "headers"), index, pair)
        {
            request.headers.emplace_back(text_of_pair(pair, 0), text_of_pair(pair, 1));
        }
        requests.push_back(std::move(request));
    }
    return requests;
}

int Remote_stand_in::refused_connections() const
{
    int count = 0;
    for (const Json &record : read_records(control_dir_))
        count += json_object_get(record.get(), "refused") != nullptr;
    return count;
}

bool Remote_stand_in::saw_refusal() const
{
    // The log is polled every 10 ms for up to 5 s, then read once more after the deadline.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(10)))
        if (refused_connections() > 0)
            return true;
    return refused_connections() > 0;
}

void Qalvo_remote_test::SetUp()
{
    Qalvo_test::SetUp();
    remote = std::make_unique<Remote_stand_in>(root + "/stand-in");
    // The assertion stops SetUp before base_url is used with a port that never came.
    ASSERT_TRUE(remote->running());
    Remote_stand_in::install_ca(root);
    setenv("QALVO_LOG_URL", (remote->base_url() + "log").c_str(), 1);
    write_root_file("/etc/qalvo-server", remote->base_url() + "\n");
}

void Qalvo_remote_test::TearDown()
{
    // The server process ends before the base TearDown runs.
    remote.reset();
    Qalvo_test::TearDown();
}

Refusing_proxy::Refusing_proxy()
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // With a zero port the kernel picks a free one, which getsockname reads back. On any failure
    // port_ stays 0 and no thread starts.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ADD_FAILURE() << "the refusing proxy cannot listen";
        return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

Refusing_proxy::~Refusing_proxy()
{
    // serve sees stop_ within its 50 ms poll. The join comes before close, so the thread never
    // polls a closed descriptor.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        close(listener_);
}

std::string Refusing_proxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> Refusing_proxy::request_lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

void Refusing_proxy::serve()
{
    // Connections are handled one at a time on this thread.
    while (!stop_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, 50) <= 0)
            continue;
        int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        std::string head;
        char buffer[1024];
        pollfd reading{connection, POLLIN, 0};
        // Reading stops at the end of the header, at end of stream, or after 2 s without data.
        // Whatever arrived is still recorded.
        while (head.find("\r\n\r\n") == std::string::npos && poll(&reading, 1, 2000) > 0) {
            ssize_t n = read(connection, buffer, sizeof buffer);
            if (n <= 0)
                break;
            head.append(buffer, static_cast<size_t>(n));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(head.substr(0, head.find("\r\n")));
        }
        // sizeof includes the terminating NUL, which the write leaves out.
        static const char REFUSAL[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)!write(connection, REFUSAL, sizeof REFUSAL - 1);
        close(connection);
    }
}
