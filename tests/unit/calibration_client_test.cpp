// The calibration client against a server played by the test: the request
// texts, how answers are read, a missing, closing or silent server.
#include "calibration.h"

#include "logger.h"
#include "paths.h"
#include "test-env.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace {

// What the played server does with each connection.
enum class Reply {
    ANSWER,       // reads the request, writes the answer, closes
    CLOSE_AT_ONCE, // closes without reading
    SILENT,       // reads the request and keeps the connection open, answering nothing
};

// A calibration server played by a thread of the test, at the test's
// socket path.
class Played_server {
public:
    // Any socket file left at the path is unlinked first, since bind fails on an existing path.
    // The serving thread starts only after listen succeeds.
    Played_server(Reply reply, std::string answer = {}) : reply_(reply), answer_(std::move(answer))
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un address;
        EXPECT_EQ(Calibration_fill_address(&address), 0);
        unlink(address.sun_path);
        EXPECT_EQ(bind(fd_, reinterpret_cast<struct sockaddr *>(&address), sizeof address), 0) << strerror(errno);
        EXPECT_EQ(listen(fd_, 16), 0);
        thread_ = std::thread([this] { serve(); });
    }
    // serve() notices done_ within its 20 ms poll timeout, so the join ends quickly. Connections
    // kept open by a silent server are closed only after that.
    ~Played_server()
    {
        done_ = true;
        thread_.join();
        for (int connection : kept_)
            close(connection);
        close(fd_);
    }

    // Returns a copy taken under the lock, because the serving thread keeps appending.
    std::vector<std::string> requests()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    // Each request is taken from a single read of up to 2048 bytes, and a failed read is recorded
    // as an empty request.
    void serve()
    {
        while (!done_) {
            struct pollfd waiting = {fd_, POLLIN, 0};
            if (poll(&waiting, 1, 20) <= 0)
                continue;
            int connection = accept(fd_, nullptr, nullptr);
            if (connection < 0)
                continue;
            if (reply_ == Reply::CLOSE_AT_ONCE) {
                close(connection);
                continue;
            }
            char buffer[2048];
            ssize_t got = read(connection, buffer, sizeof buffer);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.emplace_back(buffer, got > 0 ? static_cast<size_t>(got) : 0);
            }
            if (reply_ == Reply::SILENT) {
                kept_.push_back(connection);
                continue;
            }
            // An empty answer means the connection is closed without writing.
            if (!answer_.empty()) {
                EXPECT_EQ(write(connection, answer_.data(), answer_.size()), static_cast<ssize_t>(answer_.size()));
            }
            close(connection);
        }
    }

    Reply reply_;
    std::string answer_;
    int fd_ = -1;
    // The only member shared with the serving thread without the mutex.
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<int> kept_;
    std::thread thread_;
};

class Calibration_client_test : public Qalvo_test {
protected:
    void SetUp() override
    {
        Qalvo_test::SetUp();
        log_to_root();
        // The application name puts the "calibrateStart:[ERROR] " tag on error lines, which
        // connect_errors checks.
        Logger_set_application_name("calibrateStart");
    }
    // Counts connection-failure lines and checks that every error line carries the application's
    // tag.
    size_t connect_errors() const
    {
        size_t count = 0;
        for (const std::string &line : root_file_lines("/tmp/qalvo.err")) {
            EXPECT_NE(line.find("calibrateStart:[ERROR] "), std::string::npos) << line;
            count += line.ends_with(" calibration_socket: unable to connect to the Unix socket.");
        }
        return count;
    }
};

TEST_F(Calibration_client_test, RequestsAreSentAsPlainText)
{
    Played_server server(Reply::ANSWER, "ok");
    struct Case {
        std::function<int()> call;
        const char *request;
    };
    // Numbers are sent as given and floats with six decimals. 1234.5678f is stored as the nearest
    // float, which prints as 1234.567749.
    const Case cases[] = {
        {[] { return Calibration_start(3, 1, 7.0f); }, "start 3 1 7.000000"},
        {[] { return Calibration_start(32, 4, -1.25f); }, "start 32 4 -1.250000"},
        {[] { return Calibration_start(1, 2, 1234.5678f); }, "start 1 2 1234.567749"}, // the float's own digits
        {[] { return Calibration_start(-5, 0, 0.0f); }, "start -5 0 0.000000"},     // the server judges
        {[] { return Calibration_cancel(5); }, "cancel 5"},
        {[] { return Calibration_status(12); }, "status 12"},
    };
    std::vector<std::string> expected;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(c.call(), 0);
        expected.push_back(c.request);
    }
    EXPECT_EQ(server.requests(), expected) << "no terminator, no line break";
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "");
}

TEST_F(Calibration_client_test, AnswersAreReadByTheirFirstCharactersInAnyCase)
{
    struct Case {
        const char *answer; // empty: closed without answering
        int start, cancel, status;
    };
    // start and cancel return 0 only for answers that begin with "ok" in any case. status returns
    // 0 for those and -1 for "fail" in any case or no answer. Anything else, such as "o", "fai" or
    // " ok", gives 1 from status.
    const Case cases[] = {
        {"ok", 0, 0, 0},       {"OK", 0, 0, 0},         {"oK", 0, 0, 0},
        {"okay", 0, 0, 0},     {"fail", -1, -1, -1},    {"FAILED", -1, -1, -1},
        {"no", -1, -1, 1},     {"o", -1, -1, 1},        {"fai", -1, -1, 1},
        {" ok", -1, -1, 1},    {"", -1, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("answer '") + c.answer + "'");
        Played_server server(Reply::ANSWER, c.answer);
        EXPECT_EQ(Calibration_start(3, 1, 7.0f), c.start);
        EXPECT_EQ(Calibration_cancel(3), c.cancel);
        EXPECT_EQ(Calibration_status(3), c.status);
    }
    EXPECT_EQ(connect_errors(), 0u);
}

// Each of the three setups makes the connection fail. Every call, calibration_socket included,
// must fail and add exactly one connection error line.
TEST_F(Calibration_client_test, WithoutServerEachCallFailsWithOneErrorLine)
{
    const std::function<int()> calls[] = {
        [] { return Calibration_start(3, 1, 7.0f); },
        [] { return Calibration_cancel(3); },
        [] { return Calibration_status(3); },
        [] { return calibration_socket(); },
    };
    size_t expected = 0;
    for (const char *what : {"no file", "a plain file", "a socket nobody listens on"}) {
        SCOPED_TRACE(what);
        std::string path = Paths_file(CALIBRATION_SOCKET);
        unlink(path.c_str());
        if (std::strcmp(what, "a plain file") == 0)
            Qalvo_write_file(path, "");
        // A socket that is bound but never listens refuses connections while the path still
        // exists.
        int stale = -1;
        if (std::strcmp(what, "a socket nobody listens on") == 0) {
            stale = socket(AF_UNIX, SOCK_STREAM, 0);
            struct sockaddr_un address;
            ASSERT_EQ(Calibration_fill_address(&address), 0);
            ASSERT_EQ(bind(stale, reinterpret_cast<struct sockaddr *>(&address), sizeof address), 0);
        }
        for (const auto &call : calls) {
            EXPECT_EQ(call(), -1);
            EXPECT_EQ(connect_errors(), ++expected);
        }
        if (stale >= 0)
            close(stale);
    }
}

// Fifty rounds make it likely that some write meets a connection already closed. The process
// survives only if SIGPIPE is kept from ending it.
TEST_F(Calibration_client_test, ServerThatClosesAtOnceIsNoAnswerAndNoSignal)
{
    Played_server server(Reply::CLOSE_AT_ONCE);
    // The request may meet a connection already closed: the write then
    // fails, which must not end the caller by SIGPIPE.
    for (int round = 0; round < 50; ++round) {
        EXPECT_EQ(Calibration_start(3, 1, 7.0f), -1);
        EXPECT_EQ(Calibration_cancel(3), -1);
        EXPECT_EQ(Calibration_status(3), -1);
    }
    EXPECT_EQ(connect_errors(), 0u);
}

TEST_F(Calibration_client_test, SilentServerEndsTheExchangeAfterTenSeconds)
{
    Played_server server(Reply::SILENT);
    auto begin = std::chrono::steady_clock::now();
    // Running the call in another thread lets a missing time limit fail after 120 s instead of
    // hanging. The lower bound of 9.9 s allows for clock granularity.
    auto result = std::async(std::launch::async, [] { return Calibration_status(3); });
    ASSERT_EQ(result.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "no time limit";
    EXPECT_EQ(result.get(), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(9900));
    EXPECT_EQ(server.requests(), std::vector<std::string>{"status 3"});
}

TEST_F(Calibration_client_test, SocketPathMustFitTheAddress)
{
    struct sockaddr_un address;
    // sun_path must also hold the terminator, so at most room characters fit.
    const size_t room = sizeof address.sun_path - 1; // with its terminator
    const std::string suffix = CALIBRATION_SOCKET;
    struct Case {
        size_t length;
        int result;
    };
    for (const Case &c : {Case{room, 0}, Case{room + 1, -1}}) {
        SCOPED_TRACE(c.length);
        // "/" plus length - suffix.size() - 1 'r's plus the suffix makes the whole path exactly
        // length characters.
        setenv("QALVO_ROOT", ("/" + std::string(c.length - suffix.size() - 1, 'r')).c_str(), 1);
        // 0x55 bytes show whether the tail after the path is zero-filled.
        std::memset(&address, 0x55, sizeof address);
        ASSERT_EQ(Calibration_fill_address(&address), c.result);
        if (c.result == 0) {
            EXPECT_EQ(std::strlen(address.sun_path), c.length);
            EXPECT_TRUE(std::string(address.sun_path).ends_with(suffix));
            for (size_t at = c.length; at < sizeof address.sun_path; ++at)
                EXPECT_EQ(address.sun_path[at], '\0') << "zero-filled at " << at;
        }
    }
    // The root is still one byte too long, so the call fails. That failure is the single
    // connection error counted below.
    EXPECT_EQ(Calibration_cancel(3), -1) << "a name cut short could name another socket";
    setenv("QALVO_ROOT", root.c_str(), 1);
    EXPECT_EQ(connect_errors(), 1u);
}

} // namespace
