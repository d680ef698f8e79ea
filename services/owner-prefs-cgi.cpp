// Changes the installation record: installation type and shelter,
// language, unit system, volume, contract, notification settings, IP
// address and time offset, field by field; then tells the remote server
// what it applied.
#include "apikey.h"
#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "ip-address.h"
#include "logger.h"
#include "notification.h"
#include "user.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

const char LOG_NAME[] = "updateSyst.php";

// Case-insensitive substring test. Bytes are cast to unsigned char before tolower so that bytes
// above 127 stay within its defined input range.
bool contains_any_case(const std::string &text, std::string_view part)
{
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    return std::search(text.begin(), text.end(), part.begin(), part.end(), same) != text.end();
}

// ---- installation type: pool or spa, indoor or outdoor ----------------------------

// Type numbers: 0 outdoor pool, 1 indoor pool, 2 outdoor spa, 3 indoor spa.
// A request that gives neither half leaves the type as it is; a request
// that gives one keeps the other half of the stored type.
void type_fields(Notification &notification)
{
    // Both halves start from the stored type. For example, stored 3 gives spa and indoor, and
    // stored 1 gives indoor pool.
    int stored = User_get_type();
    bool spa = stored == 2 || stored == 3;
    bool indoor = stored != 0 && stored != 2;
    std::string text;
    bool given = false;
    if (Cgi_frame_read_field("type", &text) == 0) {
        // Any text that does not contain "piscine" in any case and is not exactly "1" counts as
        // spa, for example "Spa", "0" or "pool".
        spa = !(contains_any_case(text, "piscine") || text == "1");
        Notification_add_text(notification, spa ? "type=spa&" : "type=piscine&");
        given = true;
    }
    if (Cgi_frame_read_field("abris", &text) == 0) {
        // Indoor only when "_INT" appears in any case; any other given text, empty included, means
        // outdoor.
        indoor = contains_any_case(text, "_INT");
        Notification_add_text(notification, indoor ? "abris=_INT&" : "abris=_EXT&");
        given = true;
    }
    // Example: stored 1 (indoor pool) with only type=spa gives 2 + 1 = 3, indoor spa.
    if (given)
        User_set_type((spa ? 2 : 0) + (indoor ? 1 : 0));
}

// ---- language and unit system ------------------------------------------------------

void lang_field(Notification &notification)
{
    struct Language {
        const char *code;
        int number;
    };
    // Only the first two letters are compared, in any case, so "FR-fr" or "french" picks 1. A
    // one-letter text or one matching no code changes nothing and adds nothing.
    static const Language LANGUAGES[] = {{"en", 0}, {"es", 2}, {"de", 4}, {"it", 3}, {"jp", 5}, {"fr", 1}};
    std::string text;
    if (Cgi_frame_read_field("lang", &text) != 0 || text.size() < 2)
        return;
    for (const Language &language : LANGUAGES) {
        if (strncasecmp(text.c_str(), language.code, 2) == 0) {
            User_set_lang(language.number);
            Notification_add(notification, "lang=", language.code);
            Notification_add_text(notification, "&");
            return;
        }
    }
}

void unit_field(Notification &notification)
{
    std::string text;
    if (Cgi_frame_read_field("unit", &text) != 0)
        return;
    // A prefix test: "imperial" or "IMPERIAL units" sets 1. Any other text leaves the unit
    // unchanged and out of the notification.
    if (strncasecmp(text.c_str(), "imperial", 8) == 0) {
        User_set_unit(1);
        Notification_add_text(notification, "unit=imperial&");
    } else if (strncasecmp(text.c_str(), "metric", 6) == 0) {
        User_set_unit(0);
        Notification_add_text(notification, "unit=metric&");
    }
}

// ---- numbers -------------------------------------------------------------------

void float_field(Notification &notification, const char *name, void (*set)(float))
{
    // Applied and notified only when the field reads as a float. The value goes out with six
    // decimals through %f, so 42.5 gives "vol=42.500000&".
    float value = 0;
    if (Cgi_frame_read_float(name, &value) != 0)
        return;
    set(value);
    Notification_add(notification, std::string(name) + "=", Notification_format("%f", value));
    Notification_add_text(notification, "&");
}

void int_field(Notification &notification, const char *name, void (*set)(int))
{
    int value = 0;
    if (Cgi_frame_read_int(name, &value) != 0)
        return;
    set(value);
    Notification_add(notification, std::string(name) + "=", std::to_string(value));
    Notification_add_text(notification, "&");
}

// ---- IP address ----------------------------------------------------------------

void ip_field(Notification &notification)
{
    std::string text;
    user_ip_addr_t address{};
    if (Cgi_frame_read_field("ip", &text) != 0)
        return;
    std::string shown;
    // Version 4 is tried first. A text that neither scanner accepts leaves the stored address and
    // the notification untouched.
    if (scan_ip_v4(text.c_str(), &address) == 0) {
        shown = Notification_format("%d.%d.%d.%d", address.addr[0], address.addr[1], address.addr[2], address.addr[3]);
    } else if (scan_ip_v6(text.c_str(), &address) == 0) {
        // Each group is written in lower-case hex without leading zeros and without ::
        // compression, e.g. "fe80:0:0:0:0:0:0:1".
        for (int i = 0; i < IPV6_GROUPS; ++i)
            shown += Notification_format(i == 0 ? "%x" : ":%x", static_cast<unsigned>(address.addr[i]));
    } else {
        return;
    }
    User_set_ip_addr(address);
    Notification_add(notification, "ip=", shown);
    Notification_add_text(notification, "&");
}

} // namespace

int cgiMain()
{
    // This program does its own start-up instead of using Cgi_frame_run: it loads the key, checks
    // the key, writes the header, then attaches the user table.
    Logger_setup(LOG_NAME, false);
    Logger_debug(50, "%s: start.", LOG_NAME);
    if (Api_key_init() != 0) {
        Logger_error("Error while initialising API key.");
        // Both key failures return before cgiHeaderContentType, so nothing is written to cgiOut.
        return 1;
    }
    if (Api_key_check_env() != 0) {
        Logger_error("Wrong API key.");
        return 1;
    }
    cgiHeaderContentType("text/plain");
    if (User_access() != 0) {
        Logger_error("User database access error.");
        std::fputs("Internal error while accessing user database.\n", cgiOut);
        return 1;
    }

    // Each field is stored as soon as it is read, so a later unreadable field never undoes an
    // earlier change.
    Notification notification = Notification_begin(LOG_NAME);
    type_fields(notification);
    lang_field(notification);
    unit_field(notification);
    float_field(notification, "vol", User_set_volume);
    int_field(notification, "contrat", User_set_contract);
    int_field(notification, "nuser", User_set_user_notification);
    int_field(notification, "npro", User_set_professional_notification);
    ip_field(notification);
    int offset = 0;
    // The time offset is stored but, unlike the other fields, never added to the notification.
    if (Cgi_frame_read_int("time-offset", &offset) == 0)
        User_set_time_offset(offset);
    // Every piece ends with "&", so the key piece follows a doubled one.
    Notification_add_key(notification);

    // The body is "true" when Notification_send returns 0, with no trailing newline. The table
    // changes stay either way.
    std::fputs(Notification_send(notification) == 0 ? "true" : "false", cgiOut);
    Logger_debug(50, "%s: end.", LOG_NAME);
    return 0;
}
