// The installation's key file and the request gate of the web services.
#include "apikey.h"
#include "logger.h"

#include "test-env.h"

#include <cstdio>
#include <optional>

namespace {

class Api_key_test : public Qalvo_test {
protected:
    void SetUp() override
    {
        Qalvo_test::SetUp();
        log_to_root();
    }

    // The text of the last error line (after its date), or "" when none.
    std::string last_error_text() const
    {
        auto lines = root_file_lines("/tmp/qalvo.err");
        if (lines.empty())
            return "";
        const std::string &line = lines.back();
        size_t at = line.find("[ERROR] ");
        return at == std::string::npos ? line : line.substr(at + 8 + 20);
    }
};

// The cases show the rules: the first line is the key, up to 127 characters. One carriage return
// is dropped before the line feed or at the end of the file. A carriage return or NUL inside the
// first line, or an empty first line, is a wrong format. An empty file is a read failure and a
// missing file an open failure.
TEST_F(Api_key_test, KeyFileContents)
{
    const std::string k127(127, 'k');
    struct Case {
        const char *what;
        std::optional<std::string> file; // nullopt: no key file
        std::optional<std::string> key;  // nullopt: refused
        std::string error;               // the error line's text when refused
    };
    const Case cases[] = {
        {"key and line break", "s3cret\n", "s3cret", ""},
        {"no final line break", "s3cret", "s3cret", ""},
        {"carriage return and line feed", "s3cret\r\n", "s3cret", ""},
        {"carriage return at the end of the file", "s3cret\r", "s3cret", ""},
        {"only one carriage return is removed", "s3cret\r\r\n", "s3cret\r", ""},
        {"blanks stay", " s3 cret \n", " s3 cret ", ""},
        {"only the first line", "first\nsecond\n", "first", ""},
        {"127 characters", k127 + "\n", k127, ""},
        {"127 characters, no line break", k127, k127, ""},
        {"127 characters, carriage return and line feed", k127 + "\r\n", k127, ""},
        {"126 characters, carriage return and line feed", k127.substr(1) + "\r\n", k127.substr(1), ""},
        {"128 characters", k127 + "k\n", std::nullopt, "Api_key_init(): wrong format for file '/etc/api-key'."},
        {"200 characters, no line break", std::string(200, 'k'), std::nullopt,
         "Api_key_init(): wrong format for file '/etc/api-key'."},
        {"127 characters, carriage return inside the line", k127 + "\rmore\n", std::nullopt,
         "Api_key_init(): wrong format for file '/etc/api-key'."},
        {"NUL byte inside the key", std::string("s3\0cret\n", 8), std::nullopt,
         "Api_key_init(): wrong format for file '/etc/api-key'."},
        {"NUL byte first", std::string("\0s3cret\n", 8), std::nullopt,
         "Api_key_init(): wrong format for file '/etc/api-key'."},
        {"NUL byte last, no line break", std::string("s3cret\0", 7), std::nullopt,
         "Api_key_init(): wrong format for file '/etc/api-key'."},
        {"NUL byte on the second line", std::string("s3cret\n\0\n", 9), "s3cret", ""},
        {"lone line break", "\n", std::nullopt, "Api_key_init(): wrong format for file '/etc/api-key'."},
        {"lone carriage return and line feed", "\r\n", std::nullopt,
         "Api_key_init(): wrong format for file '/etc/api-key'."},
        {"empty file", "", std::nullopt, "Api_key_init(): unable to read file content '/etc/api-key'."},
        {"no file", std::nullopt, std::nullopt, "Api_key_init(): unable to open file '/etc/api-key'."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A key loaded before never survives a failed reload.
        write_root_file("/etc/api-key", "earlier\n");
        // A good key is loaded first, so every refused case must also set Api_key_string back to
        // null.
        ASSERT_EQ(Api_key_init(), 0);
        // The error log is removed and opened again, so it holds only this case's lines and a
        // refusal must write exactly one.
        std::remove(root_path("/tmp/qalvo.err").c_str());
        Logger_set_error_output(root_path("/tmp/qalvo.err").c_str());

        std::remove(root_path("/etc/api-key").c_str());
        if (c.file)
            write_root_file("/etc/api-key", *c.file);
        if (c.key) {
            EXPECT_EQ(Api_key_init(), 0);
            ASSERT_NE(Api_key_string, nullptr);
            EXPECT_EQ(std::string(Api_key_string), *c.key);
            EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "");
        } else {
            EXPECT_EQ(Api_key_init(), -1);
            EXPECT_EQ(Api_key_string, nullptr);
            EXPECT_EQ(root_file_lines("/tmp/qalvo.err").size(), 1u);
            EXPECT_EQ(last_error_text(), c.error);
        }
    }
}

// A second Api_key_init reads the file again and takes the new key. It also logs one debug line
// that the key was already set.
TEST_F(Api_key_test, ReloadReadsTheFileAgain)
{
    write_root_file("/etc/api-key", "first\n");
    ASSERT_EQ(Api_key_init(), 0);
    write_root_file("/etc/api-key", "second\n");
    ASSERT_EQ(Api_key_init(), 0);
    EXPECT_STREQ(Api_key_string, "second");
    auto debug = root_file_lines("/tmp/qalvo.log");
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_NE(debug[0].find("Api_key_init(): Api_key_string seems to be already initialized."), std::string::npos);
    // With the debug level at 49, a third init adds no line, so that message is logged at level
    // 50.
    Logger_set_debug_level("49");
    ASSERT_EQ(Api_key_init(), 0);
    EXPECT_EQ(root_file_lines("/tmp/qalvo.log").size(), 1u); // a level-50 line
}

// Only a request whose "appid" header holds the installation's key passes.
TEST_F(Api_key_test, RequestGate)
{
    write_root_file("/etc/api-key", "s3cret\n");
    ASSERT_EQ(Api_key_init(), 0);
    struct Case {
        std::optional<std::string> appid; // nullopt: no header
        int result;
    };
    const Case cases[] = {
        {std::nullopt, -1}, {"", -1},        {"bad-appid", -1}, {"s3cre", -1},  {"s3cret2", -1},
        {"S3CRET", -1},     {"s3cret\n", -1}, {"xs3cret", -1},  {"s3cret", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.appid.value_or("<none>"));
        if (c.appid)
            setenv("HTTP_APPID", c.appid->c_str(), 1);
        else
            unsetenv("HTTP_APPID");
        EXPECT_EQ(Api_key_check_env(), c.result);
    }
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), ""); // nothing is logged
}

// The key is refused, so neither the part before the NUL nor the whole text lets a request
// through.
TEST_F(Api_key_test, KeyLineWithANulByteLetsNoRequestPass)
{
    write_root_file("/etc/api-key", std::string("s3\0cret\n", 8));
    EXPECT_EQ(Api_key_init(), -1);
    for (const char *appid : {"s3", "s3cret"}) {
        SCOPED_TRACE(appid);
        setenv("HTTP_APPID", appid, 1);
        EXPECT_EQ(Api_key_check_env(), -1);
    }
}

// With no key loaded every request fails. "bad-appid" is refused even when it is the loaded key.
TEST_F(Api_key_test, RequestGateWithoutKeyOrWithTheRefusedValueAsKey)
{
    setenv("HTTP_APPID", "anything", 1);
    EXPECT_EQ(Api_key_check_env(), -1); // no key loaded

    write_root_file("/etc/api-key", "bad-appid\n");
    ASSERT_EQ(Api_key_init(), 0);
    setenv("HTTP_APPID", "bad-appid", 1);
    EXPECT_EQ(Api_key_check_env(), -1);
}

} // namespace
