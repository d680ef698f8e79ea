#include "messages-upload.h"

#include "http.h"
#include "paths.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The log service has an address of its own, which neither "/etc/qalvo-server"
// nor any program option changes.
const char Server[] = "https://api.qalvo.io/cgi-bin/log";

constexpr size_t KEY_BUFFER_SIZE = 1024;
constexpr size_t URL_BUFFER_SIZE = 4095;
// An upload runs inside the logger's error lock, and callers log while
// holding record locks that the deadlock watchdog probes with 5 s.
constexpr long CONNECT_TIMEOUT_S = 2;
constexpr long TRANSFER_TIMEOUT_S = 4;

// Kept for the life of the process: a key file removed while a program runs
// leaves the key read by the previous upload in use.
std::string Api_key;

int allowed_in_url(char letter)
{
    unsigned char c = static_cast<unsigned char>(letter);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return 1;
    return std::strchr("-_.!~*'()", letter) != nullptr && letter != '\0';
}

std::string url_safe(const std::string &text)
{
    std::string safe(text);
    for (char &c : safe)
        if (!allowed_in_url(c))
            c = '-';
    return safe;
}

void read_key()
{
    FILE *file = std::fopen(Paths_file("/etc/api-key").c_str(), "r");
    if (file == nullptr)
        return;
    char buffer[KEY_BUFFER_SIZE - 1] = {};
    if (std::fgets(buffer, sizeof buffer, file) == nullptr)
        buffer[0] = '\0';
    std::fclose(file);
    Api_key.assign(buffer, std::strcspn(buffer, "\r\n"));
}

void upload_string(const char *prefix, const char *string)
{
    read_key();
    std::string url = Paths_log_url(Server) + "?api=" + url_safe(Api_key) + "&prf=\"" + url_safe(prefix) +
                      "\"&msg=\"" + url_safe(string != nullptr ? string : "") + "\"";
    if (url.size() > URL_BUFFER_SIZE - 1)
        url.resize(URL_BUFFER_SIZE - 1);
    Http_easy handle = Http_easy_open(url.c_str(), CONNECT_TIMEOUT_S, TRANSFER_TIMEOUT_S);
    if (!handle)
        return;
    // No error is logged from here: that line would be uploaded again.
    curl_easy_perform(handle.get());
}

} // namespace

void Message_upload_error_string(const char *string) { upload_string("ERROR", string); }
void Message_upload_message_string(const char *string) { upload_string("MESSAGE", string); }
