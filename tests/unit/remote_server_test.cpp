// The settings notification: one GET of <base URL><service> over verified
// TLS, skipped without a contract, judged on the whole answer.
#include "remote-server.h"

#include "apikey.h"
#include "logger.h"
#include "user.h"

#include "remote-stand-in.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>

namespace {

const char SERVICE[] = "updateDevice.php?number=3&index=1&api=s3cret";

// Every test starts with an error log under the test root, an API key file and a mapped user
// table; errors are read back from that log file.
class Remote_call_test : public Qalvo_remote_test {
protected:
    void SetUp() override
    {
        Qalvo_remote_test::SetUp();
        Logger_set_error_output(root_path("/tmp/qalvo.err").c_str());
        write_root_file("/etc/api-key", "s3cret\n");
        // ASSERT stops the test if the user table cannot be created or mapped, since the contract
        // setter writes to it.
        ASSERT_EQ(User_create(), 0);
        ASSERT_EQ(User_access(), 0);
    }

    std::vector<Stand_in_request> requests_of(const std::string &service) const
    {
        std::vector<Stand_in_request> found;
        for (const Stand_in_request &request : remote->requests())
            if (request.service == service)
                found.push_back(request);
        return found;
    }
};

TEST_F(Remote_call_test, NoContractSendsNothing)
{
    // Without a contract the call returns 0 before reading the key file, sending or logging
    // anything.
    User_set_contract(0);
    std::remove(root_path("/etc/api-key").c_str()); // not even needed
    EXPECT_EQ(Remote_server_simple_call(SERVICE), 0);
    EXPECT_TRUE(remote->requests().empty());
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "");
}

TEST_F(Remote_call_test, RequestCarriesServiceQueryAndKeyHeader)
{
    Stand_in_answer yes;
    yes.body = "true";
    remote->answer("updateDevice.php", yes);
    EXPECT_EQ(Remote_server_simple_call(SERVICE), 0);
    auto requests = requests_of("updateDevice.php");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // The target is the base URL's path, /cgi-bin/, followed by the service unchanged. The key
    // file's content, minus its newline, goes in the appid header.
    EXPECT_EQ(requests[0].target, "/cgi-bin/updateDevice.php?number=3&index=1&api=s3cret");
    EXPECT_EQ(requests[0].header("appid"), "s3cret");
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), ""); // no line for any outcome
}

TEST_F(Remote_call_test, AnswerIsJudgedWhole)
{
    auto text = [](int status, std::string body) {
        Stand_in_answer answer;
        answer.status = status;
        answer.body = std::move(body);
        return answer;
    };
    auto pieces = [](std::vector<std::string> chunks) {
        Stand_in_answer answer;
        answer.chunks = std::move(chunks);
        return answer;
    };
    // Exactly 64 KiB, starting with true, is the largest answer still read; one more byte makes
    // the call fail even though true is there.
    std::string big(64 * 1024, 'x');
    big.replace(0, 4, "true");
    struct Case {
        const char *what;
        Stand_in_answer answer;
        int result;
    };
    // A body passes if it holds true in any letter case anywhere, even split across chunks. Among
    // the statuses tried, an empty body passes only for 200 and 204.
    const Case cases[] = {
        {"capitals", text(200, "TRUE"), 0},
        {"mixed case inside a longer text", text(200, "the change is tRuE.\n"), 0},
        {"JSON answer", text(200, "{\"result\":true}"), 0},
        {"false", text(200, "false"), -1},
        {"other text", text(200, "ok"), -1},
        {"empty body, 200", text(200, ""), 0},
        {"empty body, 204", text(204, ""), 0},
        {"empty body, 500", text(500, ""), -1},
        {"empty body, 404", text(404, ""), -1},
        {"true only in a later piece", pieces({"no answer ", "yet, ", "but true"}), 0},
        {"true split across pieces", pieces({"tr", "ue"}), 0},
        {"false in pieces", pieces({"fal", "se"}), -1},
        {"64 KiB holding true", text(200, big), 0},
        {"over 64 KiB", text(200, big + "x"), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        remote->answer("updateDevice.php", c.answer);
        size_t before = requests_of("updateDevice.php").size();
        EXPECT_EQ(Remote_server_simple_call(SERVICE), c.result);
        // Every outcome, success or failure, costs exactly one request, so nothing is retried.
        EXPECT_EQ(requests_of("updateDevice.php").size(), before + 1);
    }
}

// A server that takes the request and never answers: the call gives up at
// its time limit, here the test setting's 1 s.
TEST_F(Remote_call_test, SilentServerFailsAtTheTimeLimit)
{
    Stand_in_answer silent;
    silent.hold = true;
    remote->answer("updateDevice.php", silent);
    // Setting both numbers to 1 keeps the wait short.
    setenv("QALVO_REMOTE_TIMES", "1,1", 1);
    EXPECT_EQ(Remote_server_simple_call(SERVICE), -1);
    unsetenv("QALVO_REMOTE_TIMES");
    EXPECT_EQ(requests_of("updateDevice.php").size(), 1u);
    // A timeout returns -1 but writes no error line.
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "");
}

TEST_F(Remote_call_test, TimeLimitSettingOtherThanTwoNumbersIsReported)
{
    const struct {
        const char *setting;
        bool reported;
    } cases[] = {
        {"1,2", false}, {"", false},     {"30,600", false}, {"1", true},   {"0,5", true},
        {"5,0", true},  {"1,2,3", true}, {"a,b", true},     {"-1,5", true}, {" 1,2", true},
        {"1,2 ", true}, {"1;2", true},   {"99999999999999999999,1", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        size_t before = root_file_lines("/tmp/qalvo.err").size();
        setenv("QALVO_REMOTE_TIMES", c.setting, 1);
        EXPECT_EQ(Remote_server_simple_call(SERVICE), 0); // answered at once, whatever the limits
        auto lines = root_file_lines("/tmp/qalvo.err");
        // Only lines written during this call count; the cast turns the size_t count into the
        // iterator's signed difference type.
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
        if (!c.reported) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].ends_with(std::string(" Remote_server_simple_call(): QALVO_REMOTE_TIMES \"") + c.setting +
                                       "\" is not two whole numbers of at least 1; ignored."))
            << lines[0];
    }
    unsetenv("QALVO_REMOTE_TIMES");
}

TEST_F(Remote_call_test, MissingKeyFileFailsWithoutRequest)
{
    std::remove(root_path("/etc/api-key").c_str());
    // The key file is read before any connection is made: the call returns -1, sends no request
    // and writes one line naming the file.
    EXPECT_EQ(Remote_server_simple_call(SERVICE), -1);
    EXPECT_TRUE(requests_of("updateDevice.php").empty());
    auto lines = root_file_lines("/tmp/qalvo.err");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Api_key_init(): unable to open file '/etc/api-key'."), std::string::npos);
}

TEST_F(Remote_call_test, NoServiceFails)
{
    // A null service is refused before anything is sent.
    EXPECT_EQ(Remote_server_simple_call(nullptr), -1);
    EXPECT_TRUE(remote->requests().empty());
}

TEST_F(Remote_call_test, WithoutTheUserTableTheCallGoesOn)
{
    _User = nullptr;
    shm_unlink(("/" + shm_prefix + "user.shm").c_str());
    EXPECT_EQ(Remote_server_simple_call(SERVICE), 0); // empty body, 200
    EXPECT_EQ(requests_of("updateDevice.php").size(), 1u);
}

TEST_F(Remote_call_test, BaseUrlFirstLineLosesTrailingWhiteSpace)
{
    // Only the first line counts. Trailing space, tab, vertical tab, form feed and carriage return
    // are stripped before the service is appended, so the second line, pointing at port 1, is
    // never used.
    write_root_file("/etc/qalvo-server", remote->base_url() + " \t\v\f \r\nhttps://127.0.0.1:1/elsewhere/\n");
    EXPECT_EQ(Remote_server_simple_call(SERVICE), 0);
    auto requests = requests_of("updateDevice.php");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/cgi-bin/updateDevice.php");
}

TEST_F(Remote_call_test, BaseUrlAndServiceAreJoinedWithoutSeparator)
{
    // A base ending in "pre-" shows that the service is appended as is, with no slash added.
    write_root_file("/etc/qalvo-server", "https://127.0.0.1:" + std::to_string(remote->port()) + "/cgi-bin/pre-\n");
    EXPECT_EQ(Remote_server_simple_call(SERVICE), 0);
    EXPECT_EQ(requests_of("pre-updateDevice.php").size(), 1u);
}

TEST_F(Remote_call_test, BaseUrlIsReadOncePerProcess)
{
    EXPECT_EQ(Remote_server_simple_call(SERVICE), 0);
    write_root_file("/etc/qalvo-server", "https://127.0.0.1:1/cgi-bin/\n");
    EXPECT_EQ(Remote_server_simple_call(SERVICE), 0);
    std::remove(root_path("/etc/qalvo-server").c_str());
    EXPECT_EQ(Remote_server_simple_call(SERVICE), 0);
    EXPECT_EQ(requests_of("updateDevice.php").size(), 3u);
}

// The limit holds for the whole address, base URL and query together; an
// address cut short would lose the key at its end.
TEST_F(Remote_call_test, AddressLongerThanTheLimitIsNotSentNorCut)
{
    // A 3000-character path makes the base long enough that padding the query alone reaches each
    // target length.
    const std::string base = remote->base_url() + std::string(3000, 'p') + "/";
    write_root_file("/etc/qalvo-server", base + "\n");
    auto service_for = [&](size_t address_length) {
        const std::string head = "updateDevice.php?number=3&pad=";
        const std::string tail = "&api=s3cret";
        // Pads the service so base plus service is exactly address_length characters, e.g. 4095 at
        // the limit, with the api field last, where a cut would fall.
        return head + std::string(address_length - base.size() - head.size() - tail.size(), 'x') + tail;
    };
    const std::string origin = "https://127.0.0.1:" + std::to_string(remote->port());
    // 4095 characters is sent whole. 4096 or more returns -1 with one error line giving the
    // length. Without a contract the call returns 0 before the length is judged.
    const struct {
        const char *what;
        size_t length;
        int contract;
        int result;
        bool sent;
        std::string error; // the error line's text, empty for none
    } cases[] = {
        {"at the limit", 4095, 1, 0, true, ""},
        {"one over", 4096, 1, -1, false,
         "Remote_server_simple_call(): address of 4096 characters not sent, longer than 4095."},
        {"far over", 9000, 1, -1, false,
         "Remote_server_simple_call(): address of 9000 characters not sent, longer than 4095."},
        {"one over, no contract: not due", 4096, 0, 0, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        User_set_contract(c.contract);
        const std::string service = service_for(c.length);
        // Checks the padding arithmetic before the call is judged.
        ASSERT_EQ(base.size() + service.size(), c.length);
        size_t sent_before = requests_of("updateDevice.php").size();
        size_t errors_before = root_file_lines("/tmp/qalvo.err").size();
        EXPECT_EQ(Remote_server_simple_call(service.c_str()), c.result);
        auto requests = requests_of("updateDevice.php");
        ASSERT_EQ(requests.size(), sent_before + (c.sent ? 1 : 0));
        if (c.sent) {
            // Nothing was cut: the sent address has the full length, and the field at its end
            // arrived intact.
            EXPECT_EQ(origin.size() + requests.back().target.size(), c.length);
            EXPECT_EQ(requests.back().field("api"), "s3cret");
        }
        auto errors = root_file_lines("/tmp/qalvo.err");
        errors.erase(errors.begin(), errors.begin() + static_cast<long>(errors_before));
        if (c.error.empty()) {
            EXPECT_TRUE(errors.empty()) << errors.front();
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_TRUE(errors[0].ends_with(" " + c.error)) << errors[0];
        }
    }
}

// A peer whose certificate cannot be verified gets nothing, and the call fails.
struct Unverified_case {
    const char *what;
    Stand_in_certificate certificate;
    bool ca_installed;
};

// Lets googletest print a case by its name instead of its bytes.
void PrintTo(const Unverified_case &c, std::ostream *out) { *out << c.what; }

class Remote_call_unverified : public Remote_call_test, public testing::WithParamInterface<Unverified_case> {};

TEST_P(Remote_call_unverified, FailsWithoutRequest)
{
    Remote_stand_in peer(root + "/peer", GetParam().certificate);
    ASSERT_TRUE(peer.running());
    write_root_file("/etc/qalvo-server", peer.base_url() + "\n");
    // Removing the CA file leaves even the trusted certificate unverifiable.
    if (!GetParam().ca_installed)
        std::remove(root_path("/etc/qalvo-ca.pem").c_str());
    EXPECT_EQ(Remote_server_simple_call(SERVICE), -1);
    EXPECT_TRUE(peer.requests().empty());
    // The peer saw the client refuse the handshake, and no request reached it.
    EXPECT_TRUE(peer.saw_refusal());
}

// Each case is named by its what field, e.g.
// Certificates/Remote_call_unverified.FailsWithoutRequest/UnknownCa.
INSTANTIATE_TEST_SUITE_P(Certificates, Remote_call_unverified,
                         testing::Values(Unverified_case{"UnknownCa", Stand_in_certificate::unknown_ca, true},
                                         Unverified_case{"OtherHost", Stand_in_certificate::wrong_host, true},
                                         Unverified_case{"CaNotInstalled", Stand_in_certificate::trusted, false}),
                         [](const auto &info) { return std::string(info.param.what); });

// With a blank first line the built-in default server is called over HTTPS;
// seen through a proxy that lets nothing through.
TEST_F(Remote_call_test, BlankFirstLineUsesTheDefaultServer)
{
    // A blank first line selects the built-in server, even though the second line names another
    // address.
    write_root_file("/etc/qalvo-server", "  \t\nhttps://127.0.0.1:1/cgi-bin/\n");
    Refusing_proxy proxy;
    // Clearing both exclusion variables keeps an inherited list from sending the built-in host
    // around the proxy.
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    setenv("https_proxy", proxy.url().c_str(), 1);
    EXPECT_EQ(Remote_server_simple_call(SERVICE), -1);
    unsetenv("https_proxy");
    // The only line the proxy receives is a CONNECT to the built-in host on port 443, which shows
    // HTTPS to the default server; the proxy's refusal is why the call returned -1.
    EXPECT_EQ(proxy.request_lines(), std::vector<std::string>{"CONNECT api.qalvo.io:443 HTTP/1.1"});
}

} // namespace
