/*
 * Builds the query of a call to the remote server and sends it. Notification_begin starts the
 * query from the service text plus '?'. Notification_add_text then appends raw text,
 * Notification_add_value appends percent-encoded text and Notification_add does both.
 * Notification_add_key appends the API key, empty when unset, after "&api=". Notification_send
 * passes the finished query to Remote_server_simple_call.
 */
#include "notification.h"

#include "apikey.h"
#include "remote-server.h"

#include <cstdarg>
#include <cstdio>

namespace {

bool unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

} // namespace

// Keeps letters, digits and - . _ ~ and writes every other byte as % plus two upper-case hex
// digits, so a space becomes %20; the reserve covers only the unescaped size.
std::string Notification_encode(std::string_view value)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size());
    for (char letter : value) {
        unsigned char c = static_cast<unsigned char>(letter);
        if (unreserved(c)) {
            encoded += letter;
        } else {
            encoded += '%';
            encoded += HEX[c >> 4];
            encoded += HEX[c & 0x0f];
        }
    }
    return encoded;
}

std::string Notification_format(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // Measures on a copy because a vsnprintf call uses up its va_list; a negative (failed) or zero
    // length leaves the string empty.
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        // One extra byte for the null that vsnprintf writes, cut off again below.
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(length));
    }
    va_end(args);
    return text;
}

// Not "std::string(service) + "?"": with link-time optimisation GCC 12 takes
// that for a write past the short-string buffer and warns.
Notification Notification_begin(const char *service)
{
    Notification notification{service};
    notification.query += '?';
    return notification;
}

void Notification_add_text(Notification &notification, std::string_view text) { notification.query += text; }

void Notification_add_value(Notification &notification, std::string_view value)
{
    notification.query += Notification_encode(value);
}

void Notification_add(Notification &notification, std::string_view head, std::string_view value)
{
    Notification_add_text(notification, head);
    Notification_add_value(notification, value);
}

void Notification_add_key(Notification &notification)
{
    Notification_add(notification, "&api=", Api_key_string != nullptr ? Api_key_string : "");
}

int Notification_send(const Notification &notification)
{
    return Remote_server_simple_call(notification.query.c_str());
}
