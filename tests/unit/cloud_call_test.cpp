// The cloud daemons' shared talk with the remote server: base URL, interface
// address, request form, the call and the JSON readers.
#include "cloud-call.h"

#include "cloud-fixture.h"
#include "remote-server.h"

#include <cfloat>
#include <climits>
#include <string>
#include <vector>

namespace {

// Adds a write handler that records what it is given. SetUp clears that record, so no call from an
// earlier test is counted.
class Cloud_call_test : public Cloud_daemon_test {
protected:
    void SetUp() override
    {
        Cloud_daemon_test::SetUp();
        _Taken.clear();
        _Handler_calls = 0;
        // Acceptance is switched back on, since one case turns refusal on and static state
        // outlives each test.
        _Handler_accepts = true;
    }

    // A handler that keeps what it was given.
    static size_t keep(char *data, size_t size, size_t count, void *)
    {
        // Takes the whole delivery of size times count bytes and replaces any earlier one, so
        // _Taken holds only the last delivery. Returning 0 instead of that size is how a write
        // handler refuses data.
        ++_Handler_calls;
        _Taken.assign(data, size * count);
        return _Handler_accepts ? size * count : 0;
    }

    // `written` is the one line ending with `text`, or no line for an empty `text`.
    static void expect_line(const std::vector<std::string> &written, const std::string &text)
    {
        // front() only builds the failure message, which is evaluated only when the list is not
        // empty.
        if (text.empty()) {
            EXPECT_TRUE(written.empty()) << written.front();
        } else {
            ASSERT_EQ(written.size(), 1u);
            // The text is matched at the line's end after a blank, since the start of each logged
            // line is not checked.
            EXPECT_TRUE(written[0].ends_with(" " + text)) << written[0];
        }
    }

    // Shared with the static keep(), which has no object to write into. inline lets these be
    // defined in the class.
    static inline std::string _Taken;
    static inline int _Handler_calls = 0;
    static inline bool _Handler_accepts = true;
};

TEST_F(Cloud_call_test, ServerUrlFromItsFirstLineOrBuiltIn)
{
    struct Case {
        const char *name;
        const char *file; // null: no file
        std::string url;
        std::string error; // the error line's text, empty for none
    };
    // The last row has neither a file nor a URL. The loop then writes a host followed by 1500
    // characters and expects exactly the first 1023 characters kept, with no error line.
    const Case cases[] = {
        {"no file", nullptr, REMOTE_SERVER_DEFAULT_URL,
         "init_server_url(): unable to open file '/etc/qalvo-server'."},
        {"empty file", "", REMOTE_SERVER_DEFAULT_URL, "init_server_url(): unable to read file '/etc/qalvo-server'."},
        {"blank line", " \t\v\f\r\n", REMOTE_SERVER_DEFAULT_URL,
         "init_server_url(): wrong format for file '/etc/qalvo-server'."},
        {"white space after it", "https://h.example/api/ \t\r\nhttps://second.example/\n", "https://h.example/api/", ""},
        {"no line break", "https://h.example/x", "https://h.example/x", ""},
        {"first 1023 characters", nullptr, "", ""}, // filled below
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are removed first, so neither an error line nor a server file from an earlier
        // case carries over.
        std::remove(root_path("/tmp/qalvo.err").c_str());
        log_to_root();
        std::string expected = c.url;
        std::remove(root_path("/etc/qalvo-server").c_str());
        if (c.file != nullptr) {
            write_root_file("/etc/qalvo-server", c.file);
        } else if (c.url.empty()) {
            std::string long_url = "https://h.example/" + std::string(1500, 'p');
            write_root_file("/etc/qalvo-server", long_url + "\n");
            expected = long_url.substr(0, 1023);
        }
        // _Server_URL is given another value each time, so each case shows that init_server_url
        // replaced it, even with the built-in default.
        _Server_URL = "https://earlier.example/";
        init_server_url();
        EXPECT_EQ(_Server_URL, expected);
        auto lines = root_file_lines("/tmp/qalvo.err");
        if (c.error.empty()) {
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_TRUE(lines[0].ends_with(c.error)) << lines[0];
        }
    }
}

TEST_F(Cloud_call_test, InterfaceAddress)
{
    char address[64] = "unchanged";
    // An interface that does not exist gives -1 and writes no debug line.
    EXPECT_EQ(network_get_ip_address("qalvo-none1", address, sizeof address, 35), -1);
    EXPECT_EQ(debug(), "");
    EXPECT_EQ(network_get_ip_address("lo", address, sizeof address, 35), 0);
    EXPECT_STREQ(address, "127.0.0.1");
    // The last argument is the level of the result line. Under the fixture's setup, the level-35
    // line shows in debug().
    EXPECT_TRUE(debug().ends_with(" network_get_ip_address(): result='127.0.0.1'.\n")) << debug();
    char short_buffer[4];
    // A 4-byte buffer takes "127" and its NUL, and the call still returns 0: a cut address counts
    // as success.
    EXPECT_EQ(network_get_ip_address("lo", short_buffer, sizeof short_buffer, 35), 0);
    EXPECT_STREQ(short_buffer, "127");

    // With the debug level at "34", the level-35 line is dropped and the level-30 line is kept, so
    // exactly one line reaches the log file.
    Logger_set_debug_level("34");
    std::remove(root_path("/tmp/qalvo.log").c_str());
    log_to_root();
    EXPECT_EQ(network_get_ip_address("lo", address, sizeof address, 35), 0);
    EXPECT_EQ(network_get_ip_address("lo", address, sizeof address, 30), 0);
    EXPECT_EQ(root_file_lines("/tmp/qalvo.log").size(), 1u) << "only the line at level 30";
}

TEST_F(Cloud_call_test, RequestForm)
{
    struct Case {
        const char *interfaces;
        std::string base;
        std::string request;
    };
    const std::string base = remote->base_url();
    const Case cases[] = {
        {"lo,qalvo-none1", base, base + "svc.php?a1=3&api=key-1&ip=127.0.0.1"},
        {"qalvo-none0,lo", base, base + "svc.php?a1=3&api=key-1&ip=127.0.0.1"},
        {"qalvo-none0,qalvo-none1", base, base + "svc.php?a1=3&api=key-1&"},
        // No separator is added: the base URL must end with "/".
        {"qalvo-none0,qalvo-none1", "https://h.example/cgi-bin", "https://h.example/cgi-binsvc.php?a1=3&api=key-1&"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        // Set before each call, and each case expects the request to follow the new list.
        setenv("QALVO_NET_INTERFACES", c.interfaces, 1);
        _Server_URL = c.base;
        // The path and the caller's fields, which end with "&", follow the base directly, and then
        // come api= and the address.
        EXPECT_EQ(Cloud_request("svc.php", "a1=3&", 35), c.request);
    }
}

TEST_F(Cloud_call_test, LongKeyIsSentWholeWithTheAddressAfterIt)
{
    // Longer than any fixed piece of a request: nothing of it, nor the "&"
    // after it, may be lost.
    const std::string key = "k" + std::string(98, '7') + "z";
    write_root_file("/etc/api-key", key + "\n");
    ASSERT_EQ(Api_key_init(), 0);
    // The header list is built after Api_key_init, so its appid header carries this key.
    Http_slist headers = Cloud_header_list();
    std::string request = Cloud_request("svc.php", "a1=3&", 35);
    EXPECT_EQ(request, remote->base_url() + "svc.php?a1=3&api=" + key + "&ip=127.0.0.1");
    EXPECT_EQ(Cloud_call(request, headers.get(), keep).code, CURLE_OK);
    auto requests = remote->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "a1=3&api=" + key + "&ip=127.0.0.1");
    EXPECT_EQ(requests[0].header("appid"), key);
}

// The key in the query is percent-encoded: a blank, "&", "#", "=" or "+" in it
// can neither cut it nor add a field, and the server reads it back whole.
TEST_F(Cloud_call_test, KeyIsPercentEncodedAndReadBackWhole)
{
    // A blank becomes %20, & becomes %26, # becomes %23, = becomes %3D, + becomes %2B and %
    // becomes %25. Letters, digits, '-', '_', '.' and '~' stay as they are.
    const struct {
        std::string key;
        std::string encoded;
    } cases[] = {
        {"SECRET1 SECRET2&SECRET3", "SECRET1%20SECRET2%26SECRET3"},
        {"k#y=1+2%41", "k%23y%3D1%2B2%2541"},
        {"plain-key_1.0~", "plain-key_1.0~"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        write_root_file("/etc/api-key", c.key + "\n");
        ASSERT_EQ(Api_key_init(), 0);
        Http_slist headers = Cloud_header_list();
        std::string request = Cloud_request("svc.php", "a1=3&", 35);
        EXPECT_EQ(request, remote->base_url() + "svc.php?a1=3&api=" + c.encoded + "&ip=127.0.0.1");
        // Requests pile up over the loop, so comparing with the count taken before shows that
        // exactly one new request arrived.
        size_t before = remote->requests().size();
        EXPECT_EQ(Cloud_call(request, headers.get(), keep).code, CURLE_OK);
        auto requests = remote->requests();
        ASSERT_EQ(requests.size(), before + 1);
        using Fields = std::vector<std::pair<std::string, std::string>>;
        // fields is the server's decoded view of the query. There are exactly three, and the key
        // comes back whole, neither split nor joined by an added field.
        EXPECT_EQ(requests.back().fields, (Fields{{"a1", "3"}, {"api", c.key}, {"ip", "127.0.0.1"}}));
        EXPECT_EQ(requests.back().header("appid"), c.key);
    }
}

TEST_F(Cloud_call_test, CallSendsTheRequestAndItsKeyHeaderAndHandsOverTheWholeBody)
{
    Stand_in_answer answer;
    // The answer arrives in three pieces. A single handler call with the joined text shows that
    // Cloud_call gathers the whole body before handing it over.
    answer.chunks = {"{\"analyse\": [", "{\"numero\": 1}", "]}"};
    remote->answer("svc.php", answer);
    Http_slist headers = Cloud_header_list();
    std::string request = Cloud_request("svc.php", "s1=1.000000&", 35);
    Cloud_call_result result = Cloud_call(request, headers.get(), keep);
    EXPECT_EQ(result.code, CURLE_OK);
    EXPECT_TRUE(result.sent);
    EXPECT_EQ(_Handler_calls, 1);
    EXPECT_EQ(_Taken, "{\"analyse\": [{\"numero\": 1}]}");
    auto requests = remote->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/cgi-bin/svc.php");
    // The caller's fields come first, and Cloud_request appends api= and ip= after them.
    EXPECT_EQ(requests[0].query, "s1=1.000000&api=key-1&ip=127.0.0.1");
    EXPECT_EQ(requests[0].header("appid"), "key-1");
}

// Builds an answer with a status and an optional body. The empty body is what the first four
// success cases rely on.
Stand_in_answer answer_of(int status, std::string body = {})
{
    Stand_in_answer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

TEST_F(Cloud_call_test, WhatCountsAsASuccess)
{
    struct Case {
        const char *name;
        Stand_in_answer answer;
        bool handler_accepts;
        CURLcode code;
        int handler_calls;
    };
    // Without a body, the HTTP status decides: 200 and 204 succeed, while 404 and 500 give
    // CURLE_HTTP_RETURNED_ERROR. With a body, the handler decides, so a 500 whose body is taken is
    // CURLE_OK. CLOUD_ANSWER_MAX bytes are handed over in one call; one byte more gives
    // CURLE_WRITE_ERROR without any handler call.
    const Case cases[] = {
        {"empty body, 200", answer_of(200), true, CURLE_OK, 0},
        {"empty body, 204", answer_of(204), true, CURLE_OK, 0},
        {"empty body, 500", answer_of(500), true, CURLE_HTTP_RETURNED_ERROR, 0},
        {"empty body, 404", answer_of(404), true, CURLE_HTTP_RETURNED_ERROR, 0},
        // With a body, the body alone is judged, as the handler judges it.
        {"body taken, 500", answer_of(500, "{}"), true, CURLE_OK, 1},
        {"body refused, 200", answer_of(200, "<html>"), false, CURLE_WRITE_ERROR, 1},
        {"body of the largest size", answer_of(200, std::string(CLOUD_ANSWER_MAX, 'x')), true, CURLE_OK, 1},
        {"body one byte larger", answer_of(200, std::string(CLOUD_ANSWER_MAX + 1, 'x')), true, CURLE_WRITE_ERROR, 0},
    };
    Http_slist headers = Cloud_header_list();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        remote->answer("svc.php", c.answer);
        _Handler_calls = 0;
        _Handler_accepts = c.handler_accepts;
        Cloud_call_result result = Cloud_call(Cloud_request("svc.php", "", 35), headers.get(), keep);
        EXPECT_EQ(result.code, c.code);
        // sent is true in every case, because the request reached the server even when the call
        // failed.
        EXPECT_TRUE(result.sent);
        EXPECT_EQ(_Handler_calls, c.handler_calls);
    }
}

TEST_F(Cloud_call_test, RequestLengthBound)
{
    Http_slist headers = Cloud_header_list();
    std::string start = Cloud_request("svc.php", "", 35);
    // Pads to exactly CLOUD_REQUEST_MAX characters. For example, a 60-character start gets "&"
    // plus CLOUD_REQUEST_MAX - 61 x's.
    std::string longest = start + "&" + std::string(CLOUD_REQUEST_MAX - start.size() - 1, 'x');
    ASSERT_EQ(longest.size(), CLOUD_REQUEST_MAX);
    EXPECT_EQ(Cloud_call(longest, headers.get(), keep).code, CURLE_OK);
    // One character more is refused before sending: CURLE_URL_MALFORMAT with sent false, and the
    // server still counts only the first request.
    Cloud_call_result result = Cloud_call(longest + "x", headers.get(), keep);
    EXPECT_EQ(result.code, CURLE_URL_MALFORMAT);
    EXPECT_FALSE(result.sent);
    EXPECT_EQ(remote->requests().size(), 1u);
}

TEST_F(Cloud_call_test, CallsThatNeverReachTheServer)
{
    Http_slist headers = Cloud_header_list();
    // Port 1 on the loopback address is expected to refuse the connection, so nothing is sent.
    _Server_URL = "https://127.0.0.1:1/cgi-bin/";
    Cloud_call_result refused = Cloud_call(Cloud_request("svc.php", "", 35), headers.get(), keep);
    EXPECT_EQ(refused.code, CURLE_COULDNT_CONNECT);
    EXPECT_FALSE(refused.sent);

    // This server's certificate comes from an unknown authority. The call must fail verification,
    // send nothing and never reach the handler.
    Remote_stand_in stranger(root + "/stranger", Stand_in_certificate::unknown_ca);
    ASSERT_TRUE(stranger.running());
    _Server_URL = stranger.base_url();
    Cloud_call_result unverified = Cloud_call(Cloud_request("svc.php", "", 35), headers.get(), keep);
    EXPECT_NE(unverified.code, CURLE_OK);
    EXPECT_FALSE(unverified.sent);
    EXPECT_TRUE(stranger.requests().empty());
    EXPECT_EQ(_Handler_calls, 0);
}

TEST_F(Cloud_call_test, AnswerFrame)
{
    // size and count are multiplied, as in a write handler's arguments. root says whether a parsed
    // object is expected.
    struct Case {
        const char *name;
        const char *data;
        size_t size;
        size_t count;
        bool root;
        std::string error; // the error line's text, empty for none
    };
    // "half of a document" gives size 1 and count 4, so only '{"k"' is read and it does not parse.
    // With a count of 0, no bytes are read and the error line shows the pointer.
    const Case cases[] = {
        {"an object", "{\"k\": 1}", 1, 8, true, ""},
        {"null data", nullptr, 1, 8, false, "h(): ptr=(nil), size=1, nb=8."},
        {"no bytes", "{}", 1, 0, false, "h(): ptr="},
        {"not JSON", "<html>", 1, 6, false, "h(): Unable to parse server answer: '<html>'"},
        {"half of a document", "{\"k\": 1}", 1, 4, false, "h(): Unable to parse server answer: '{\"k\"'"},
        {"an array", "[1]", 1, 3, false, "h(): root node is not an object."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(root_path("/tmp/qalvo.err").c_str());
        std::remove(root_path("/tmp/qalvo.log").c_str());
        log_to_root();
        // The last two arguments are the level, 35, and the format of the debug line that shows
        // the received text.
        Json root = Cloud_answer_root("h", c.data, c.size, c.count, 35, "%s(): received: '%s'.");
        EXPECT_EQ(root != nullptr, c.root);
        auto lines = root_file_lines("/tmp/qalvo.err");
        if (c.error.empty()) {
            EXPECT_TRUE(lines.empty());
            EXPECT_TRUE(debug().ends_with(" h(): received: '{\"k\": 1}'.\n")) << debug();
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(c.error), std::string::npos) << lines[0];
        }
    }
    std::remove(root_path("/tmp/qalvo.err").c_str());
    log_to_root();
    // Size 8 and count 1 cover the same 8 bytes as size 1 and count 8; only their product matters.
    Json root = Cloud_answer_root("h", "{\"k\": 1}", 8, 1, 35, "%s(): received: '%s'.");
    ASSERT_TRUE(root);
    EXPECT_NE(Cloud_required_key("h", root.get(), "k"), nullptr);
    // A missing key gives null and writes one error line naming the key.
    EXPECT_EQ(Cloud_required_key("h", root.get(), "other"), nullptr);
    auto lines = root_file_lines("/tmp/qalvo.err");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(" h(): no other key on root node.")) << lines[0];
}

TEST_F(Cloud_call_test, ReadReport)
{
    struct Case {
        Cloud_json_read read;
        int result;
        std::string line; // the debug line's text, empty for none
    };
    // Level 40 and name "h", then no format for an absent value, then the formats for an
    // unreadable value and for a wrong type.
    const Cloud_read_lines lines = {40, "h", nullptr, "%s(): '%s' unreadable", "%s(): wrong type."};
    const Case cases[] = {
        {CLOUD_JSON_OK, 0, ""},
        {CLOUD_JSON_ABSENT, -1, ""},
        {CLOUD_JSON_UNREADABLE, -1, "h(): 'k' unreadable"},
        {CLOUD_JSON_WRONG_TYPE, -1, "h(): wrong type."},
    };
    // Only CLOUD_JSON_OK returns 0; every other read gives -1. An absent value writes no line
    // because its format is null here.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.read);
        fresh_logs();
        EXPECT_EQ(Cloud_json_report(c.read, "k", lines), c.result);
        expect_line(root_file_lines("/tmp/qalvo.log"), c.line);
    }
    // The lines are written at their level.
    Logger_set_debug_level("39");
    fresh_logs();
    EXPECT_EQ(Cloud_json_report(CLOUD_JSON_WRONG_TYPE, "k", lines), -1);
    // At debug level 39 the level-40 line is dropped, while the level-39 line below is written.
    EXPECT_EQ(debug(), "");
    const Cloud_read_lines absent = {39, "h", "%s(): no %s.", nullptr, nullptr};
    EXPECT_EQ(Cloud_json_report(CLOUD_JSON_ABSENT, "k", absent), -1);
    EXPECT_TRUE(debug().ends_with(" h(): no k.\n")) << debug();
}

TEST_F(Cloud_call_test, EachObjectOfAList)
{
    struct Case {
        const char *name;
        const char *list;
        int level;
        Cloud_list_end end;
        std::vector<int> applied; // the "n" of the objects handed over
        std::string line;         // the line's text, empty for none
    };
    // The walk stops at the first element that is not an object or whose apply fails. In the
    // failing case 1 and -2 are applied and 3 never is, and no line is written. With
    // CLOUD_ERROR_LINE as the level, the line goes to the error log instead of the debug log.
    const Case cases[] = {
        {"every object", R"([{"n": 1}, {"n": 2}])", 35, CLOUD_LIST_DONE, {1, 2}, ""},
        {"empty", "[]", 35, CLOUD_LIST_DONE, {}, ""},
        {"not an array", R"({"n": 1})", 35, CLOUD_LIST_NOT_ARRAY, {}, "h(): not an array."},
        {"an element not an object", R"([{"n": 1}, 2, {"n": 3}])", 35, CLOUD_LIST_NOT_OBJECT, {1},
         "h(): not an object."},
        {"an element that fails", R"([{"n": 1}, {"n": -2}, {"n": 3}])", 35, CLOUD_LIST_FAILED, {1, -2}, ""},
        {"as error lines", R"([{"n": 1}, []])", CLOUD_ERROR_LINE, CLOUD_LIST_NOT_OBJECT, {1}, "h(): not an object."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh_logs();
        json_error_t error;
        Json list(json_loads(c.list, 0, &error));
        ASSERT_TRUE(list) << error.text;
        std::vector<int> applied;
        // Records each n and fails on a negative one, so n decides the result the walk sees.
        auto apply = [&applied](json_t *node) {
            int n = static_cast<int>(json_integer_value(json_object_get(node, "n")));
            applied.push_back(n);
            return n < 0 ? -1 : 0;
        };
        const Cloud_list_lines lines = {c.level, "h", "%s(): not an array.", "%s(): not an object."};
        EXPECT_EQ(Cloud_json_each_object(list.get(), lines, apply), c.end);
        EXPECT_EQ(applied, c.applied);
        bool as_errors = c.level == CLOUD_ERROR_LINE;
        expect_line(root_file_lines(as_errors ? "/tmp/qalvo.err" : "/tmp/qalvo.log"), c.line);
        // The other log must stay empty, so no line is written to both logs.
        expect_line(root_file_lines(as_errors ? "/tmp/qalvo.log" : "/tmp/qalvo.err"), "");
    }
}

TEST(Cloud_json, Readers)
{
    struct Case {
        const char *json; // the value of key "v"
        Cloud_json_read as_int;
        int int_value;
        Cloud_json_read as_real;
        float real_value;
    };
    // Each reader accepts numbers of its own JSON type and numeric strings. "21.0" is a real, so
    // the int reader refuses it, while " 7.25kg" reads as 7 and as 7.25 from its leading number.
    const Case cases[] = {
        {"21", CLOUD_JSON_OK, 21, CLOUD_JSON_WRONG_TYPE, -1.0f},
        {"21.5", CLOUD_JSON_WRONG_TYPE, -1, CLOUD_JSON_OK, 21.5f},
        {"21.0", CLOUD_JSON_WRONG_TYPE, -1, CLOUD_JSON_OK, 21.0f},
        {"\"21\"", CLOUD_JSON_OK, 21, CLOUD_JSON_OK, 21.0f},
        {"\" 7.25kg\"", CLOUD_JSON_OK, 7, CLOUD_JSON_OK, 7.25f},
        {"\"-3\"", CLOUD_JSON_OK, -3, CLOUD_JSON_OK, -3.0f},
        {"\"abc\"", CLOUD_JSON_UNREADABLE, -1, CLOUD_JSON_UNREADABLE, -1.0f},
        {"\"\"", CLOUD_JSON_UNREADABLE, -1, CLOUD_JSON_UNREADABLE, -1.0f},
        {"\"nan\"", CLOUD_JSON_UNREADABLE, -1, CLOUD_JSON_UNREADABLE, -1.0f},
        {"true", CLOUD_JSON_WRONG_TYPE, -1, CLOUD_JSON_WRONG_TYPE, -1.0f},
        {"null", CLOUD_JSON_WRONG_TYPE, -1, CLOUD_JSON_WRONG_TYPE, -1.0f},
        {"[1]", CLOUD_JSON_WRONG_TYPE, -1, CLOUD_JSON_WRONG_TYPE, -1.0f},
        // Beyond the types: integers saturate, reals beyond a float are refused.
        {"99999999999", CLOUD_JSON_OK, INT_MAX, CLOUD_JSON_WRONG_TYPE, -1.0f},
        {"-99999999999", CLOUD_JSON_OK, INT_MIN, CLOUD_JSON_WRONG_TYPE, -1.0f},
        {"\"99999999999\"", CLOUD_JSON_OK, INT_MAX, CLOUD_JSON_OK, 99999999999.0f},
        {"1e300", CLOUD_JSON_WRONG_TYPE, -1, CLOUD_JSON_UNREADABLE, -1.0f},
        {"\"1e300\"", CLOUD_JSON_OK, 1, CLOUD_JSON_UNREADABLE, -1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        json_error_t error;
        Json node(json_loads((std::string("{\"v\": ") + c.json + "}").c_str(), 0, &error));
        ASSERT_TRUE(node) << error.text;
        // Both outputs start at -1, the value the table expects after any failed read, so a failed
        // read must leave them unchanged.
        int int_value = -1;
        float real_value = -1.0f;
        EXPECT_EQ(Cloud_json_int(node.get(), "v", &int_value), c.as_int);
        EXPECT_EQ(int_value, c.int_value);
        EXPECT_EQ(Cloud_json_real(node.get(), "v", &real_value), c.as_real);
        EXPECT_EQ(real_value, c.real_value);
        // Key "w" is never in the object, so both readers report CLOUD_JSON_ABSENT.
        EXPECT_EQ(Cloud_json_int(node.get(), "w", &int_value), CLOUD_JSON_ABSENT);
        EXPECT_EQ(Cloud_json_real(node.get(), "w", &real_value), CLOUD_JSON_ABSENT);
    }
}

} // namespace
