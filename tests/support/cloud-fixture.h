#pragma once
// What the tests of the cloud daemons and their shared calls share: the four tables created and
// attached in the test's world, the API key loaded, the remote server's
// stand-in as base URL, "lo" as the board's wired interface, and the log
// streams in the test's root at every level.

#include "action.h"
#include "apikey.h"
#include "cloud-call.h"
#include "input-parameters.h"
#include "logger.h"
#include "remote-stand-in.h"
#include "sensor.h"
#include "user.h"

#include <jansson.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// One answer handed to a handler, and what the tables must then show.
struct Answer_case {
    const char *name;
    std::string body;
    bool accepted;
    std::function<void()> check;
    std::string line = {}; // a text the debug or error lines must hold
};

class Cloud_daemon_test : public Qalvo_remote_test {
protected:
    void SetUp() override
    {
        Qalvo_remote_test::SetUp();
        log_to_root();
        Logger_set_debug_level("100");
        write_root_file("/etc/api-key", "key-1\n");
        ASSERT_EQ(Api_key_init(), 0);
        _Server_URL = remote->base_url();
        setenv("QALVO_NET_INTERFACES", "lo,qalvo-none1", 1);
        fresh_tables();
        fresh_logs();
    }
    void TearDown() override
    {
        unsetenv("QALVO_NET_INTERFACES");
        Qalvo_remote_test::TearDown();
    }

    // Tables as store-wipe leaves them, attached afresh.
    static void fresh_tables()
    {
        _Actions = nullptr;
        _Sensors = nullptr;
        _User = nullptr;
        _Input_parameters = nullptr;
        ASSERT_EQ(User_create(), 0);
        ASSERT_EQ(Actions_create(), 0);
        ASSERT_EQ(Input_parameters_create(), 0);
        ASSERT_EQ(Sensors_create(), 0);
        ASSERT_EQ(Sensors_access(), 0);
    }

    // Forgets the lines written so far.
    void fresh_logs() const
    {
        std::remove(root_path("/tmp/qalvo.log").c_str());
        std::remove(root_path("/tmp/qalvo.err").c_str());
        log_to_root();
    }

    std::string errors() const { return read_root_file("/tmp/qalvo.err"); }
    std::string debug() const { return read_root_file("/tmp/qalvo.log"); }
    bool debug_has(const std::string &text) const { return debug().find(text) != std::string::npos; }
    bool errors_has(const std::string &text) const { return errors().find(text) != std::string::npos; }

    // The queries the stand-in received for `service`, in order.
    std::vector<std::string> queries_of(const std::string &service) const
    {
        std::vector<std::string> queries;
        for (const Stand_in_request &request : remote->requests())
            if (request.service == service)
                queries.push_back(request.query);
        return queries;
    }

    // Hands `text` to an answer handler as one whole body; true when taken.
    static bool hand(Cloud_answer_handler handler, std::string text)
    {
        return handler(text.data(), 1, text.size(), nullptr) == text.size();
    }

    // Each case from the tables as `prepare` leaves them, with fresh logs.
    void run_answer_cases(const std::vector<Answer_case> &cases, Cloud_answer_handler handler, void (*prepare)())
    {
        for (const Answer_case &c : cases) {
            SCOPED_TRACE(c.name);
            fresh_tables();
            prepare();
            fresh_logs();
            EXPECT_EQ(hand(handler, c.body), c.accepted);
            c.check();
            if (!c.line.empty()) {
                EXPECT_TRUE(debug_has(c.line) || errors_has(c.line)) << c.line << "\n" << debug() << errors();
            }
        }
    }
};
