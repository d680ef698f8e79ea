/*
 * Tests two groups of helpers. The path settings re-root file names, shared-memory names, the log
 * URL and interface names, and read comma-separated test numbers. The number readers turn text
 * into int, float and double. The Paths_test fixture snapshots five settings before each test and
 * restores them after, so a test may set or unset them freely. Most tests loop over a case table,
 * with SCOPED_TRACE naming the input, and most failing reader cases check that the output keeps
 * its sentinel.
 */
#include "numtext.h"
#include "paths.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// Keeps the test settings of the process as they were around one test.
class Paths_test : public ::testing::Test {
protected:
    // Records only the names that are set now; an unset name leaves no entry, which is how
    // TearDown knows to leave it unset.
    void SetUp() override
    {
        for (const char *name : NAMES)
            if (const char *value = std::getenv(name))
                saved_.emplace_back(name, value);
    }
    // Unsets all five first, then puts back the saved values, so a name a test set that was unset
    // before is removed again; restoring alone would leave it behind.
    void TearDown() override
    {
        for (const char *name : NAMES)
            unsetenv(name);
        for (const auto &[name, value] : saved_)
            setenv(name.c_str(), value.c_str(), 1);
    }

private:
    // A setting a test changes must be listed here, or its value leaks into later tests.
    static constexpr const char *NAMES[] = {"QALVO_ROOT", "QALVO_SHM_PREFIX", "QALVO_LOG_URL", "QALVO_NET_INTERFACES",
                                            "QALVO_TEST_TIMES"};
    // Copies held as std::string, because the pointer getenv returns may not survive a later
    // setenv.
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(Paths_test, UnsetNamesAreTheSystemsOwn)
{
    unsetenv("QALVO_ROOT");
    unsetenv("QALVO_SHM_PREFIX");
    unsetenv("QALVO_LOG_URL");
    // With no settings each name comes back unchanged.
    EXPECT_EQ(Paths_file("/etc/api-key"), "/etc/api-key");
    EXPECT_EQ(Paths_shm("/action.shm"), "/action.shm");
    EXPECT_EQ(Paths_log_url("https://example.invalid/cgi-bin/log"), "https://example.invalid/cgi-bin/log");
}

TEST_F(Paths_test, SettingsReRootEveryName)
{
    setenv("QALVO_ROOT", "/srv/board/", 1);
    setenv("QALVO_SHM_PREFIX", "t1_", 1);
    setenv("QALVO_LOG_URL", "https://127.0.0.1:4443/cgi-bin/log", 1);
    // The root and the name's leading slash are joined with one slash: "/srv/board/" plus
    // "/tmp/qalvo.err" gives "/srv/board/tmp/qalvo.err". The shared-memory prefix goes after the
    // leading slash, and the log URL is replaced outright, not joined.
    EXPECT_EQ(Paths_file("/tmp/qalvo.err"), "/srv/board/tmp/qalvo.err");
    EXPECT_EQ(Paths_shm("/input-param.shm"), "/t1_input-param.shm");
    EXPECT_EQ(Paths_log_url("https://example.invalid/cgi-bin/log"), "https://127.0.0.1:4443/cgi-bin/log");
    // An empty setting counts as unset.
    for (const char *name : {"QALVO_ROOT", "QALVO_SHM_PREFIX", "QALVO_LOG_URL"})
        setenv(name, "", 1);
    EXPECT_EQ(Paths_file("/dev/i2c-0"), "/dev/i2c-0");
    EXPECT_EQ(Paths_shm("/input-param.shm"), "/input-param.shm");
    EXPECT_EQ(Paths_log_url("https://example.invalid/cgi-bin/log"), "https://example.invalid/cgi-bin/log");
}

TEST_F(Paths_test, InterfaceNames)
{
    struct Case {
        const char *setting; // null: unset
        const char *eth0;
        const char *wlan0;
    };
    // Two comma-separated names map eth0 to the first and wlan0 to the second, and an empty first
    // name is kept as given. A setting without a comma is ignored.
    const Case cases[] = {
        {nullptr, "eth0", "wlan0"},
        {"", "eth0", "wlan0"},
        {"lo,dummy7", "lo", "dummy7"},
        {",lo", "", "lo"},
        {"lo", "eth0", "wlan0"}, // not two names: the board's own
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting != nullptr ? c.setting : "unset");
        if (c.setting != nullptr)
            setenv("QALVO_NET_INTERFACES", c.setting, 1);
        else
            unsetenv("QALVO_NET_INTERFACES");
        EXPECT_EQ(Paths_interface("eth0"), c.eth0);
        EXPECT_EQ(Paths_interface("wlan0"), c.wlan0);
        // Names other than eth0 and wlan0 pass through, whatever the setting.
        EXPECT_EQ(Paths_interface("usb0"), "usb0");
    }
}

TEST_F(Paths_test, TestNumbersAreTakenWholeOrNotAtAll)
{
    struct Case {
        const char *setting; // null: unset
        int result;
        std::vector<int> numbers;
    };
    const std::vector<int> untouched = {-7, -7, -7};
    const int bad = PATHS_SETTING_MALFORMED;
    // Success needs exactly three plain decimal numbers from 0 to INT_MAX. A sign, a blank, an
    // empty field, a fourth number or 2147483648 makes the whole setting malformed. Unset or empty
    // gives -1.
    const Case cases[] = {
        {nullptr, -1, untouched},
        {"", -1, untouched},
        {"1,2,3", 0, {1, 2, 3}},
        {"0,60,2147483647", 0, {0, 60, INT_MAX}},
        {"1,2", bad, untouched},
        {"1,2,3,4", bad, untouched},
        {"1,,3", bad, untouched},
        {"1,-2,3", bad, untouched},
        {"1,+2,3", bad, untouched},
        {"1, 2,3", bad, untouched},
        {"1,2,3 ", bad, untouched},
        {"1,x,3", bad, untouched},
        {"1,2,2147483648", bad, untouched},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting != nullptr ? c.setting : "unset");
        if (c.setting != nullptr)
            setenv("QALVO_TEST_TIMES", c.setting, 1);
        else
            unsetenv("QALVO_TEST_TIMES");
        // Starting from -7s tells a case that must not write apart from one that writes.
        std::vector<int> numbers = untouched;
        EXPECT_EQ(Paths_test_numbers("QALVO_TEST_TIMES", numbers.data(), 3), c.result);
        EXPECT_EQ(numbers, c.numbers);
    }
}

TEST(Numtext, IntegersReadLikePercentD)
{
    struct Case {
        const char *text;
        int result;
        int value;
    };
    // Read like %d: leading blanks and one sign are allowed, reading stops at the first non-digit,
    // and out-of-range values clamp to INT_MAX or INT_MIN instead of failing. -1 means no digits
    // at all, and then the value keeps 555; " + 3" fails because a blank follows the sign.
    const Case cases[] = {
        {"30", 0, 30},
        {"  -12", 0, -12},
        {"+7", 0, 7},
        {"45abc", 0, 45},
        {"12.9", 0, 12},
        {"2147483647", 0, INT_MAX},
        {"2147483648", 0, INT_MAX},
        {"-2147483648", 0, INT_MIN},
        {"-99999999999999999999999", 0, INT_MIN},
        {"99999999999999999999999", 0, INT_MAX},
        {"", -1, 555},
        {"abc", -1, 555},
        {"-", -1, 555},
        {" + 3", -1, 555},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int value = 555;
        EXPECT_EQ(Numtext_to_int(c.text, &value), c.result);
        EXPECT_EQ(value, c.value);
    }
    int value = 1;
    // A null text is refused.
    EXPECT_EQ(Numtext_to_int(nullptr, &value), -1);
}

TEST(Numtext, FloatsRefuseNonFinite)
{
    struct Case {
        const char *text;
        int result;
        float value;
    };
    // The long decimal lies just above 1 + 2^-24, halfway between 1 and 0x1.000002p0f. Read
    // through double, it would become exactly that midpoint and then round to even, giving 1.0f,
    // so expecting the next float shows one direct rounding.
    const Case cases[] = {
        {"7.25", 0, 7.25f}, {" -0.5x", 0, -0.5f}, {"1e3", 0, 1000.0f},
        {"nan", -1, 9.0f},  {"inf", -1, 9.0f},    {"-INFINITY", -1, 9.0f},
        {"1e39", -1, 9.0f}, // beyond float: not a number the board can hold
        // Just above the midpoint between 1 and the next float: rounded once, up.
        {"1.00000005960464477539062500001", 0, 0x1.000002p0f},
        {"", -1, 9.0f},     {"x1", -1, 9.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        float value = 9.0f;
        EXPECT_EQ(Numtext_to_float(c.text, &value), c.result);
        EXPECT_EQ(value, c.value);
    }
    double d = 0;
    // Double has the range to hold 1e39, so the same text succeeds here; nan is still refused.
    EXPECT_EQ(Numtext_to_double("1e39", &d), 0);
    EXPECT_EQ(d, 1e39);
    EXPECT_EQ(Numtext_to_double("nan", &d), -1);
}

} // namespace
