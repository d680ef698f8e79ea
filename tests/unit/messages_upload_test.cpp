// Error lines reach the log service over verified TLS, with the key and the
// text made safe for a URL.
#include "logger.h"
#include "messages-upload.h"
#include "paths.h"

#include "remote-stand-in.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

class Upload_test : public Qalvo_remote_test {
protected:
    void SetUp() override
    {
        Qalvo_remote_test::SetUp();
        Logger_set_error_output(root_path("/tmp/qalvo.err").c_str());
    }

    std::vector<Stand_in_request> log_requests() const
    {
        // Only requests to the log service are kept; any other service's requests are dropped.
        std::vector<Stand_in_request> found;
        for (const Stand_in_request &request : remote->requests())
            if (request.service == "log")
                found.push_back(request);
        return found;
    }

    // The key sent by the last upload.
    std::string last_key() const
    {
        auto requests = log_requests();
        // "<no request>" differs from an empty key, so a missing upload cannot pass as an empty
        // key.
        if (requests.empty())
            return "<no request>";
        const std::string &query = requests.back().query;
        // The query must start with api= and hold &prf=; otherwise it is shown as malformed, so
        // the failing case prints what was sent.
        if (query.rfind("api=", 0) != 0 || query.find("&prf=") == std::string::npos)
            return "<malformed: " + query + ">";
        return query.substr(4, query.find("&prf=") - 4);
    }
};

// Waits until `done` holds, at most a few seconds.
template <typename Condition>
bool eventually(Condition done)
{
    // Polls every 10 ms for 5 s, and checks once more after the deadline so a condition met at the
    // very end still counts.
    for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
        if (done())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

TEST_F(Upload_test, ErrorLineArrivesWithExactQuery)
{
    write_root_file("/etc/api-key", "K3y_v.1\n");
    Logger_set_application_name("relay-daemon");
    Logger_error("%s(): unable to open shared memory file '%s'.", "User_access", "/user.shm");

    auto requests = log_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/cgi-bin/log");
    // The key loses its line break, while its letters, digits, dots and underscores pass
    // unchanged. In the text, each blank, colon and slash becomes a dash, "(): " giving "()--",
    // and the text is wrapped in double quotes.
    EXPECT_EQ(requests[0].query,
              "api=K3y_v.1&prf=\"ERROR\"&msg=\"User_access()--unable-to-open-shared-memory-file-'-user.shm'.\"");
    auto lines = root_file_lines("/tmp/qalvo.err");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(":[ERROR] "), std::string::npos);
}

TEST_F(Upload_test, EveryCharacterOutsideTheUnreservedSetBecomesADash)
{
    Logger_error("%s", "az-AZ_09.!~*'() &=?%#/:;+,\"\t\x7f\xc3\xa9<>[]{}|\\^`$@");
    Message_upload_message_string("note 1");
    auto requests = log_requests();
    ASSERT_EQ(requests.size(), 2u);
    // Letters, digits and -_.!~*'() pass; each of the 28 other bytes, the two bytes of é included,
    // becomes one dash. With no key file, api is empty.
    EXPECT_EQ(requests[0].query, "api=&prf=\"ERROR\"&msg=\"az-AZ_09.!~*'()" + std::string(28, '-') + "\"");
    // Lines sent by Message_upload_message_string carry MESSAGE as their prf.
    EXPECT_EQ(requests[1].query, "api=&prf=\"MESSAGE\"&msg=\"note-1\"");
}

TEST_F(Upload_test, KeyIsReadAfreshAtEveryUpload)
{
    struct Case {
        const char *what;
        std::optional<std::string> file; // nullopt: no key file
        std::string key_sent;
    };
    const Case cases[] = {
        {"no file at the first upload", std::nullopt, ""},
        {"plain line", "abc123\n", "abc123"},
        {"empty file", "", ""},
        {"carriage return and line feed", "abc\r\nsecond\n", "abc"},
        {"no final line break loses nothing", "abc", "abc"},
        {"lone line break", "\n", ""},
        {"cut at a carriage return", "ab\rcd\n", "ab"},
        {"blanks and slashes", " a b/c:d\n", "-a-b-c-d"},
        {"at most 1022 characters", std::string(1500, 'k') + "\n", std::string(1022, 'k')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the file first gives each case only its own key file. The key is cut at the
        // first carriage return or line feed and kept to 1022 characters.
        std::remove(root_path("/etc/api-key").c_str());
        if (c.file)
            write_root_file("/etc/api-key", *c.file);
        Logger_error("case");
        EXPECT_EQ(last_key(), c.key_sent);
    }
}

TEST_F(Upload_test, RemovedKeyFileKeepsThePreviousKey)
{
    write_root_file("/etc/api-key", "before\n");
    Logger_error("one");
    std::remove(root_path("/etc/api-key").c_str());
    // A key file missing at a later upload keeps the key read before; one missing at the first
    // upload sends an empty key.
    Logger_error("two");
    auto requests = log_requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].query, "api=before&prf=\"ERROR\"&msg=\"two\"");
}

TEST_F(Upload_test, LongTextIsCutToTheUrlLimit)
{
    Logger_error("%s", std::string(5000, 'x').c_str());
    auto requests = log_requests();
    ASSERT_EQ(requests.size(), 1u);
    std::string url = Paths_log_url("") + "?" + requests[0].query;
    // Base URL and query together are cut to 4094 characters; the cut falls inside the text, so
    // the URL ends on an x without the closing quote.
    EXPECT_EQ(url.size(), 4094u);
    EXPECT_EQ(requests[0].query.substr(0, 21), "api=&prf=\"ERROR\"&msg=");
    EXPECT_EQ(url.back(), 'x');
}

TEST_F(Upload_test, SilentLogServiceHoldsTheCallerAtMostAFewSeconds)
{
    Stand_in_answer silent;
    silent.hold = true;
    remote->answer("log", silent);

    auto started = std::chrono::steady_clock::now();
    auto logging = std::async(std::launch::async, [] { Logger_error("%s(): unable to read.", "Sensors_access"); });
    ASSERT_TRUE(eventually([&] { return !log_requests().empty(); }));
    // The line is in the error log while the upload still waits.
    EXPECT_EQ(logging.wait_for(0s), std::future_status::timeout);
    auto lines = root_file_lines("/tmp/qalvo.err");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Sensors_access(): unable to read."), std::string::npos);

    ASSERT_EQ(logging.wait_for(20s), std::future_status::ready);
    // The upload gives up by itself: the call returns within 8 s of the start.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
}

TEST_F(Upload_test, AnswerBodyNeverReachesStandardOutput)
{
    Stand_in_answer answer;
    answer.body = "answer-body-of-the-log-service";
    remote->answer("log", answer);
    testing::internal::CaptureStdout();
    Logger_error("x");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log_requests().size(), 1u);
    // The service's answer body is not printed to standard output.
    EXPECT_EQ(out, "");
}

// A peer whose certificate cannot be verified gets nothing.
TEST_F(Upload_test, UnverifiedPeerGetsNoRequest)
{
    struct Case {
        const char *what;
        Stand_in_certificate certificate;
        bool ca_installed;
    };
    const Case cases[] = {
        {"certificate by an unknown CA", Stand_in_certificate::unknown_ca, true},
        {"certificate for another host", Stand_in_certificate::wrong_host, true},
        {"private CA not installed", Stand_in_certificate::trusted, false},
    };
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own directory and its own peer, presenting the certificate under
        // test.
        Remote_stand_in peer(root + "/peer-" + std::to_string(number++), c.certificate);
        ASSERT_TRUE(peer.running());
        if (c.ca_installed)
            Remote_stand_in::install_ca(root);
        else
            std::remove(root_path("/etc/qalvo-ca.pem").c_str());
        setenv("QALVO_LOG_URL", (peer.base_url() + "log").c_str(), 1);
        Logger_error("must not leave");
        // The peer saw its handshake refused, and no request reached it.
        EXPECT_TRUE(peer.saw_refusal());
        EXPECT_TRUE(peer.requests().empty());
    }
}

// The built-in address, seen through a proxy that lets nothing through.
TEST_F(Upload_test, BuiltInLogServiceIsTheDefaultServerOverHttps)
{
    Refusing_proxy proxy;
    unsetenv("QALVO_LOG_URL");
    // Without no_proxy the proxy is taken for every host, so the only CONNECT line shows the
    // built-in host on port 443.
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    setenv("https_proxy", proxy.url().c_str(), 1);
    Logger_error("x");
    unsetenv("https_proxy");
    EXPECT_EQ(proxy.request_lines(), std::vector<std::string>{"CONNECT api.qalvo.io:443 HTTP/1.1"});
}

} // namespace
