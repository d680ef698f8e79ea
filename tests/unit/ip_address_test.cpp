// The installation's IP address read from the web interface's text: which
// texts each version takes, and the record it fills.
#include "ip-address.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

struct Address_case {
    const char *text;
    bool accepted;
    std::vector<int> numbers; // addr[0], addr[1]...; the others 0
};

// A record that no reader would write, to see one left untouched.
user_ip_addr_t untouched()
{
    user_ip_addr_t record{};
    record.ip_version = 99;
    for (int &number : record.addr)
        number = -7;
    return record;
}

void check(int (*scan)(const char *, user_ip_addr_t *), int version, const Address_case &c)
{
    SCOPED_TRACE(testing::Message() << "\"" << c.text << "\"");
    user_ip_addr_t record = untouched();
    int result = scan(c.text, &record);
    if (!c.accepted) {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(record.ip_version, 99);
        for (int number : record.addr)
            EXPECT_EQ(number, -7);
        return;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(record.ip_version, version);
    for (size_t i = 0; i < std::size(record.addr); ++i)
        EXPECT_EQ(record.addr[i], i < c.numbers.size() ? c.numbers[i] : 0) << "addr[" << i << "]";
}

TEST(Ip_address_test, Version4)
{
    const Address_case CASES[] = {
        {"192.168.1.20", true, {192, 168, 1, 20}},
        {"300.1.2.3", true, {300, 1, 2, 3}},          // no range test
        {"-1.+2. 3.4", true, {-1, 2, 3, 4}},          // as "%d" reads each number
        {"10.0.0.1/24 and more", true, {10, 0, 0, 1}}, // text after the fourth number ignored
        {"99999999999.1.2.3", true, {INT_MAX, 1, 2, 3}},
        {"1.2.3", false, {}},
        {"1.2.3.", false, {}},
        {"1,2,3,4", false, {}},
        {"1..2.3.4", false, {}},
        {"::1", false, {}},
        {"", false, {}},
    };
    for (const Address_case &c : CASES)
        check(scan_ip_v4, 4, c);
}

TEST(Ip_address_test, Version6)
{
    const Address_case CASES[] = {
        {"::", true, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"::1", true, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"fe80:2::7:8", true, {0xfe80, 2, 0, 0, 0, 0, 7, 8}},
        {"1:2:3:4:5:6:7:8", true, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"ABCD:ef::", true, {0xabcd, 0xef}},
        {"1:2:3:4:5:6:7::", true, {1, 2, 3, 4, 5, 6, 7, 0}},
        {"1::2:3:4:5:6:7:8:9", true, {1, 2, 3, 4, 5, 6, 7, 8}}, // stops at eight groups
        {"1:2:3:4:5:6:7:8:9", true, {1, 2, 3, 4, 5, 6, 7, 8}},  // text after the eighth ignored
        {"1::2::3", true, {1, 0, 0, 0, 0, 0, 0, 2}},            // a second "::" ignored
        {"::ffff:1.2.3.4", true, {0, 0, 0, 0, 0, 0, 0xffff, 1}},
        {"12345::", true, {0x12345}},       // more than four digits taken whole
        {"FFFFFFFFFF::", true, {-1}},       // saturated at 0xffffffff
        {"1:2:3:4:5:6:7", false, {}},       // seven groups without "::"
        {"1.2.3", false, {}},
        {"abc", false, {}},
        {"1:", false, {}},
        {":1", false, {}},
        {"g::1", false, {}},
        {"", false, {}},
    };
    for (const Address_case &c : CASES)
        check(scan_ip_v6, 6, c);
}

} // namespace
