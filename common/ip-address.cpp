/*
 * Parses dotted IPv4 and colon-hex IPv6 texts into a user_ip_addr_t, which is written to the
 * record only when parsing succeeds. IPv6 groups before a "::" fill the address from the front and
 * groups after it fill it from the back, so the gap between them stays zero.
 */
#include "ip-address.h"

#include "numtext.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace {

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Passes one group of hexadecimal digits at `text`; its value, which
// saturates at 0xffffffff instead of overflowing (a group may hold more than
// four digits).
uint32_t read_group(const char *&text)
{
    uint64_t value = 0;
    for (; is_hex(*text); ++text) {
        int digit = std::isdigit(static_cast<unsigned char>(*text)) ? *text - '0'
                                                                     : std::tolower(static_cast<unsigned char>(*text)) - 'a' + 10;
        value = std::min<uint64_t>(value * 16 + static_cast<uint64_t>(digit), UINT32_MAX);
    }
    return static_cast<uint32_t>(value);
}

} // namespace

int scan_ip_v4(const char *text, user_ip_addr_t *record)
{
    user_ip_addr_t read{};
    read.ip_version = 4;
    for (int i = 0; i < IPV4_NUMBERS; ++i) {
        // Every number after the first must follow a dot, and text after the last number is not
        // checked.
        if (i > 0 && *text++ != '.')
            return -1;
        if (Numtext_scan_int(&text, &read.addr[i]) != 0)
            return -1;
    }
    *record = read;
    return 0;
}

int scan_ip_v6(const char *text, user_ip_addr_t *record)
{
    uint32_t leading[IPV6_GROUPS] = {};
    uint32_t trailing[IPV6_GROUPS] = {};
    int lead = 0;
    int trail = 0;
    bool double_colon = false;
    const char *p = text;
    while (is_hex(*p)) {
        leading[lead++] = read_group(p);
        // A full set of groups ends the scan, with no "::" needed.
        if (lead == IPV6_GROUPS)
            break;
        if (*p != ':')
            return -1;
        if (p[1] == ':') {
            double_colon = true;
            break;
        }
        ++p;
    }
    // With fewer groups than a full address a "::" is required, and p then points at its first
    // colon.
    if (lead < IPV6_GROUPS) {
        if (!double_colon && !(p[0] == ':' && p[1] == ':'))
            return -1;
        p += 2;
        while (is_hex(*p) && lead + trail < IPV6_GROUPS) {
            trailing[trail++] = read_group(p);
            // Stops when the address is full or when a group is not followed by a colon, and
            // trailing text is not checked.
            if (lead + trail == IPV6_GROUPS || *p != ':')
                break;
            ++p;
        }
    }
    user_ip_addr_t read{};
    read.ip_version = 6;
    for (int i = 0; i < lead; ++i)
        read.addr[i] = static_cast<int>(leading[i]);
    // Trailing groups fill the last slots: "1::2" gives addr[0] = 1 and 2 in the last slot, with
    // zeros between.
    for (int i = 0; i < trail; ++i)
        read.addr[IPV6_GROUPS - trail + i] = static_cast<int>(trailing[i]);
    *record = read;
    return 0;
}
