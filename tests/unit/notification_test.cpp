// The settings notification: values percent-encoded, the key whole, nothing
// cut, an address too long to send refused whole.
#include "notification.h"

#include "apikey.h"
#include "logger.h"
#include "remote-server.h"
#include "user.h"

#include "remote-stand-in.h"

#include <cstdlib>
#include <string>

namespace {

// Every byte except letters, digits and '-', '.', '_', '~' becomes '%' and two uppercase hex
// digits. That includes '%' itself, '+', a zero byte and bytes above 0x7F.
TEST(Notification_encode, OnlyTheUnreservedBytesStay)
{
    const struct {
        const char *what;
        std::string value;
        std::string encoded;
    } cases[] = {
        {"plain", "Pompe-1.v2_x~", "Pompe-1.v2_x~"},
        {"empty", "", ""},
        {"blank, ampersand, equals, hash", "a b&c=d#e", "a%20b%26c%3Dd%23e"},
        {"line breaks", "a\nb\r", "a%0Ab%0D"},
        {"what could pass for encoding", "%41+", "%2541%2B"},
        {"times and addresses", "08:30 fe80::1", "08%3A30%20fe80%3A%3A1"},
        {"UTF-8 bytes", "\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},
        {"a zero byte and the last byte", std::string("a\0b\xFF", 4), "a%00b%FF"},
        {"query punctuation", "?/;,'\"<>", "%3F%2F%3B%2C%27%22%3C%3E"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Notification_encode(c.value), c.encoded);
    }
}

// The result is a std::string of whatever length the format gives, from empty up to a
// 5000-character argument.
TEST(Notification_format, AnyLength)
{
    EXPECT_EQ(Notification_format("%02d:%02d", 7, 5), "07:05");
    EXPECT_EQ(Notification_format("%f", 42.5), "42.500000");
    const std::string long_text(5000, 'x');
    EXPECT_EQ(Notification_format("<%s>", long_text.c_str()), "<" + long_text + ">");
    EXPECT_EQ(Notification_format("%s", ""), "");
}

class Notification_test : public Qalvo_remote_test {
protected:
    void SetUp() override
    {
        Qalvo_remote_test::SetUp();
        // Error lines go to a file under the test root, so tests can read and count them.
        Logger_set_error_output(root_path("/tmp/qalvo.err").c_str());
        ASSERT_EQ(User_create(), 0);
        ASSERT_EQ(User_access(), 0);
        // Contract 1 makes notifications due. The last test shows that with contract 0, sending is
        // skipped and returns 0.
        User_set_contract(1);
    }

    // The key file gets a trailing newline, but the expected key pieces leave it out.
    void load_key(const std::string &key)
    {
        write_root_file("/etc/api-key", key + "\n");
        ASSERT_EQ(Api_key_init(), 0);
    }

    // Collects the targets of every request the remote received except those to the log service,
    // so error logging is not counted as a notification.
    std::vector<std::string> targets() const
    {
        std::vector<std::string> found;
        for (const Stand_in_request &request : remote->requests())
            if (request.service != "log")
                found.push_back(request.target);
        return found;
    }
};

TEST_F(Notification_test, PiecesAndTheWholeKey)
{
    // A key with '&', '=', a blank and '#', and over 96 bytes long, shows that the key is encoded
    // and kept whole.
    const std::string key = "k&y=" + std::string(96, 'k') + " #";
    load_key(key);
    Notification notification = Notification_begin("updateDevice.php");
    Notification_add(notification, "number=", "3");
    Notification_add(notification, "&name=", "Spa & co");
    // Notification_add appends its first text raw and its value encoded. add_text appends raw,
    // add_value appends encoded, and add_key appends "&api=" with the encoded key.
    Notification_add_text(notification, "&");
    Notification_add_value(notification, "x=y");
    Notification_add_key(notification);
    const std::string query = "updateDevice.php?number=3&name=Spa%20%26%20co&x%3Dy&api=k%26y%3D" +
                              std::string(96, 'k') + "%20%23";
    EXPECT_EQ(notification.query, query);
    EXPECT_EQ(Notification_send(notification), 0);
    // The request target is "/cgi-bin/" followed by the query unchanged.
    EXPECT_EQ(targets(), std::vector<std::string>{"/cgi-bin/" + query});
}

TEST_F(Notification_test, NoKeyLoadedGivesAnEmptyKeyPiece)
{
    Notification notification = Notification_begin("relayDel.php");
    Notification_add_key(notification);
    // Notification_begin puts '?' after the script name. With no key loaded, the key piece is
    // "&api=" with nothing after it.
    EXPECT_EQ(notification.query, "relayDel.php?&api=");
}

// The limit is the whole address's: base URL and query together.
TEST_F(Notification_test, AddressTooLongIsNotSent)
{
    load_key("key");
    const std::string base = remote->base_url();
    // Pads the query with 'n' to exactly length bytes, so length must be at least the query's size
    // after the key.
    auto of_length = [](size_t length) {
        Notification notification = Notification_begin("updateSensor.php");
        Notification_add(notification, "nameSens=", "");
        Notification_add_key(notification);
        Notification_add_text(notification, std::string(length - notification.query.size(), 'n'));
        EXPECT_EQ(notification.query.size(), length);
        return notification;
    };
    // Base plus query at exactly REMOTE_SERVER_URL_MAX characters is sent. One character more
    // returns -1, sends nothing and logs one error line, whose numbers show 4096 refused and 4095
    // allowed.
    EXPECT_EQ(Notification_send(of_length(REMOTE_SERVER_URL_MAX - base.size())), 0);
    EXPECT_EQ(targets().size(), 1u);
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "");

    EXPECT_EQ(Notification_send(of_length(REMOTE_SERVER_URL_MAX - base.size() + 1)), -1);
    EXPECT_EQ(targets().size(), 1u);
    std::vector<std::string> errors = root_file_lines("/tmp/qalvo.err");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(
        errors[0].ends_with(" Remote_server_simple_call(): address of 4096 characters not sent, longer than 4095."))
        << errors[0];

    // Without a contract no notification is due: nothing fails.
    User_set_contract(0);
    // Without a contract, even an over-long address returns 0, sends nothing and adds no error
    // line.
    EXPECT_EQ(Notification_send(of_length(REMOTE_SERVER_URL_MAX)), 0);
    EXPECT_EQ(root_file_lines("/tmp/qalvo.err").size(), 1u);
    EXPECT_EQ(targets().size(), 1u);
}

} // namespace
