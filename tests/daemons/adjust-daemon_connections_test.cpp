// adjust-daemon's connections: every accepted connection waits for its
// request at once, each until its own deadline, on a real listening socket
// with the receive clock set by the test.
#include "adjust-daemon-fixture.h"

#include "calibration.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

const char PROGRAM[] = "adjust-daemon";
// An arbitrary start of the receive clock; every instant the tests set is START plus an offset.
const Calibration_instant START{1000h};
// How long an accepted connection may wait for its request: it is closed once the set clock
// reaches its acceptance instant plus LIMIT.
const auto LIMIT = std::chrono::seconds(CALIBRATION_RECEIVE_LIMIT_S);

// A client of the calibration socket, by hand.
class Client {
public:
    Client()
    {
        // connected() is false if the address could not be filled or the connect failed; the tests
        // assert it before using the client.
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un address;
        connected_ = Calibration_fill_address(&address) == 0 &&
                     connect(fd_, reinterpret_cast<struct sockaddr *>(&address), sizeof address) == 0;
    }
    ~Client() { close(fd_); }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool connected() const { return connected_; }
    void send(const std::string &text) { EXPECT_EQ(write(fd_, text.data(), text.size()), ssize_t(text.size())); }
    void leave() { shutdown(fd_, SHUT_WR); }
    // What the server wrote and then closed; "<open>" after it while the
    // connection stays open.
    std::string outcome() const
    {
        std::string text;
        char buffer[64];
        // Reads without blocking until nothing is left: 0 from recv means the server closed its
        // end, so the text is complete; a negative result, as when nothing is pending yet, is
        // taken as still open.
        for (;;) {
            ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0)
                text.append(buffer, static_cast<size_t>(got));
            else
                return got == 0 ? text : text + "<open>";
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

class Connections_test : public Adjust_daemon_test {
protected:
    void SetUp() override
    {
        Adjust_daemon_test::SetUp();
        ph_probe(3);
        now() = START;
        system_now_ = _Calibration_now;
        // A captureless lambda, so that it converts to the function pointer _Calibration_now
        // holds; the static now() is its only state, moved by hand in each test.
        _Calibration_now = [] { return now(); };
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un address;
        ASSERT_EQ(Calibration_fill_address(&address), 0);
        ASSERT_EQ(bind(listener, reinterpret_cast<struct sockaddr *>(&address), sizeof address), 0);
        // A backlog of 128 lets every client of the flood test connect before any is accepted.
        ASSERT_EQ(listen(listener, 128), 0);
    }
    void TearDown() override
    {
        close(listener);
        _Calibration_now = system_now_;
        Adjust_daemon_test::TearDown();
    }

    static Calibration_instant &now()
    {
        static Calibration_instant instant;
        return instant;
    }

    // `count` passes that do not wait: what is there is served at once.
    void passes(int count)
    {
        // A wait of 0 ms makes each pass serve only what is already there, so the test alone
        // decides when time moves.
        for (int k = 0; k < count; ++k)
            calibration_serve_pass(PROGRAM, listener, waiting, 0);
    }

    int listener = -1;
    Calibration_waiting_t waiting;

private:
    Calibration_instant (*system_now_)() = nullptr;
};

TEST_F(Connections_test, SilentClientsHoldNoOne)
{
    std::vector<std::unique_ptr<Client>> silent;
    for (int k = 0; k < 6; ++k) {
        silent.push_back(std::make_unique<Client>());
        ASSERT_TRUE(silent.back()->connected());
    }
    passes(6);
    ASSERT_EQ(waiting.connections.size(), 6u) << "all six accepted";

    Client asking;
    asking.send("cancel 3");
    passes(2); // accepted, then served
    EXPECT_EQ(asking.outcome(), "ok");
    for (auto &client : silent)
        EXPECT_EQ(client->outcome(), "<open>");
    // The six silent connections are still held, none answered or closed, while the seventh was
    // served.
    EXPECT_EQ(waiting.connections.size(), 6u);
}

TEST_F(Connections_test, EachConnectionHasItsOwnDeadline)
{
    Client first;
    passes(1);
    // first is accepted at START, second and leaving 2 s later, so their deadlines lie 2 s apart.
    now() += 2s;
    Client second;
    Client leaving;
    passes(2);
    ASSERT_EQ(waiting.connections.size(), 3u);

    leaving.leave(); // gone without a request: closed at once
    passes(1);
    EXPECT_EQ(leaving.outcome(), "");
    EXPECT_EQ(waiting.connections.size(), 2u);

    struct Step {
        std::chrono::nanoseconds after_start;
        const char *first;
        const char *second;
    };
    // A deadline closes at the instant itself: one nanosecond before START + LIMIT first is still
    // open, at START + LIMIT it is closed with nothing written; second follows 2 s later.
    const Step steps[] = {
        {LIMIT - 1ns, "<open>", "<open>"},
        {LIMIT, "", "<open>"},
        {2s + LIMIT - 1ns, "", "<open>"},
        {2s + LIMIT, "", ""},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(std::to_string(s.after_start.count()) + " ns");
        now() = START + s.after_start;
        passes(1);
        EXPECT_EQ(first.outcome(), s.first);
        EXPECT_EQ(second.outcome(), s.second);
    }
    EXPECT_TRUE(waiting.connections.empty());
    EXPECT_EQ(errors(), "");
}

TEST_F(Connections_test, RequestAtItsDeadlineIsStillServed)
{
    Client late;
    passes(1);
    // Sent before the pass that reaches the deadline: the request is read and answered before the
    // expiry would close the connection.
    late.send("cancel 3");
    now() = START + LIMIT;
    passes(1);
    EXPECT_EQ(late.outcome(), "ok");
}

TEST_F(Connections_test, AtMostSoManyConnectionsWaitAtOnce)
{
    // Two clients more than the held maximum, so two stay unaccepted however many passes run.
    const size_t flood = CALIBRATION_CONNECTIONS_MAX + 2;
    std::vector<std::unique_ptr<Client>> clients;
    for (size_t k = 0; k < flood; ++k) {
        clients.push_back(std::make_unique<Client>());
        ASSERT_TRUE(clients.back()->connected()) << k;
    }
    passes(static_cast<int>(flood) + 5);
    EXPECT_EQ(waiting.connections.size(), CALIBRATION_CONNECTIONS_MAX) << "the others wait in the backlog";

    // A place freed by a served request takes the next client of the backlog.
    now() += 1s;
    // Client 0 is served at START + 1 s and its place goes to client flood − 2, whose deadline is
    // therefore 1 s later than those of clients 1 to MAX − 1.
    clients[0]->send("cancel 3");
    passes(3);
    EXPECT_EQ(clients[0]->outcome(), "ok");
    EXPECT_EQ(waiting.connections.size(), CALIBRATION_CONNECTIONS_MAX);

    // Once the first ones have had their time, the last one gets its place.
    now() = START + LIMIT;
    // At START + LIMIT clients 1 to MAX − 1 expire together, freeing places; client flood − 1 is
    // accepted in these passes and served in the next two.
    passes(2);
    for (size_t k = 1; k < CALIBRATION_CONNECTIONS_MAX; ++k)
        EXPECT_EQ(clients[k]->outcome(), "") << k;
    EXPECT_EQ(clients[flood - 2]->outcome(), "<open>") << "accepted a second later";
    clients[flood - 1]->send("cancel 3");
    passes(2);
    EXPECT_EQ(clients[flood - 1]->outcome(), "ok");
}

TEST_F(Connections_test, WaitEndsAtTheEarliestDeadline)
{
    struct Case {
        std::vector<std::chrono::nanoseconds> deadlines; // after START
        int wait_ms;
        int expected;
    };
    // The result is the smaller of wait_ms and the milliseconds to the earliest deadline, rounded
    // up and never below 0: 300.5 ms gives 301, a deadline already past gives 0, and no connection
    // gives the full wait.
    const Case cases[] = {
        {{}, 1000, 1000},
        {{5s}, 1000, 1000},
        {{300ms, 4s}, 1000, 300},
        {{4s, 300ms + 500us}, 1000, 301}, // rounded up: never woken before it
        {{1ns}, 1000, 1},
        {{0ns}, 1000, 0},
        {{-2s, 300ms}, 1000, 0},
        {{300ms}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        Calibration_waiting_t held;
        for (auto deadline : c.deadlines)
            held.connections.push_back({-1, START + deadline});
        EXPECT_EQ(calibration_wait_ms(held, START, c.wait_ms), c.expected);
        held.connections.clear(); // no descriptor of its own to close
    }
}

} // namespace
