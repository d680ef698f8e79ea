#pragma once
// The settings notification of the setter CGI programs: the query
// "<service>?<pieces>&api=<key>" passed to Remote_server_simple_call once the
// change has been applied locally.
//
// Every value placed in the query is percent-encoded: each byte outside
// A-Z a-z 0-9 - . _ ~ becomes "%XX", so that a text from the web interface
// (a name holding a blank, "&", "=", "#" or a line break) can neither add nor
// hide a field; plain values stay byte for byte. The query grows as needed,
// nothing is ever cut; an address too long to send is refused whole when sent.
//
//     Notification n = Notification_begin("updateDevice.php");
//     Notification_add(n, "number=", "3");     // updateDevice.php?number=3
//     Notification_add(n, "&name=", "Pool & spa"); // &name=Pool%20%26%20spa
//     Notification_add_key(n);                 // &api=<key>
//     int result = Notification_send(n);

#include <string>
#include <string_view>

struct Notification {
    std::string query;
};

// "<service>?": the service name is the program's own fixed text.
Notification Notification_begin(const char *service);

// Appends `text` as it is: only the program's own fixed separators and field
// names ("&", "index=") go this way, never outside text.
void Notification_add_text(Notification &notification, std::string_view text);

// Appends `value` percent-encoded.
void Notification_add_value(Notification &notification, std::string_view value);

// Appends the fixed `head` ("&index=") as it is, then `value` percent-encoded.
void Notification_add(Notification &notification, std::string_view head, std::string_view value);

// Appends "&api=" and the whole loaded API key, percent-encoded (nothing after
// "=" when no key is loaded).
void Notification_add_key(Notification &notification);

// `value` percent-encoded.
std::string Notification_encode(std::string_view value);

// printf into a string of any length: the text of a formatted value.
std::string Notification_format(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Sends the query through Remote_server_simple_call: 0 when the remote server
// accepted it or no notification was due (contract 0), -1 otherwise. An
// address (base URL and query) longer than REMOTE_SERVER_URL_MAX characters is
// not sent: one error line, and -1 when a notification was due.
int Notification_send(const Notification &notification);
