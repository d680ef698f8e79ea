#include "remote-server.h"

#include "apikey.h"
#include "http.h"
#include "logger.h"
#include "paths.h"
#include "user.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t KEY_HEADER_MAX = 1022;
constexpr size_t ANSWER_MAX = 64 * 1024;
constexpr long CONNECT_TIMEOUT_S = 10;
constexpr long TRANSFER_TIMEOUT_S = 30;

struct Time_limits {
    long connect_s = CONNECT_TIMEOUT_S;
    long transfer_s = TRANSFER_TIMEOUT_S;
};

// Test setting QALVO_REMOTE_TIMES="<connect>,<transfer>" (whole seconds, at
// least 1; see paths.h). Read only when set and not empty; any other text is
// reported and leaves the shipped limits.
Time_limits time_limits()
{
    int seconds[2] = {};
    int read = Paths_test_numbers("QALVO_REMOTE_TIMES", seconds, 2);
    if (read == 0 && seconds[0] >= 1 && seconds[1] >= 1)
        return {seconds[0], seconds[1]};
    if (read != -1)
        Logger_error("%s(): QALVO_REMOTE_TIMES \"%s\" is not two whole numbers of at least 1; ignored.",
                     "Remote_server_simple_call", std::getenv("QALVO_REMOTE_TIMES"));
    return {};
}

// Read once per process, at the first call that needs it; empty until then.
std::string _Remote_server_url;

int remote_server_url_init()
{
    std::string url;
    if (FILE *file = std::fopen(Paths_file("/etc/qalvo-server").c_str(), "r")) {
        char line[REMOTE_SERVER_URL_MAX + 1] = {};
        if (std::fgets(line, sizeof line, file) != nullptr) {
            url = line;
            while (!url.empty() && std::strchr(" \t\n\r\v\f", url.back()) != nullptr)
                url.pop_back();
        }
        std::fclose(file);
    }
    _Remote_server_url = url.empty() ? REMOTE_SERVER_DEFAULT_URL : url;
    return 0;
}

// Collects the answer, bounded: a larger answer fails the call.
size_t remote_server_write_callback(char *data, size_t size, size_t count, void *user)
{
    auto *answer = static_cast<std::string *>(user);
    size_t bytes = size * count;
    if (answer->size() + bytes > ANSWER_MAX)
        return 0;
    answer->append(data, bytes);
    return bytes;
}

bool holds_true(const std::string &answer)
{
    for (size_t i = 0; i + 4 <= answer.size(); ++i)
        if (strncasecmp(answer.c_str() + i, "true", 4) == 0)
            return true;
    return false;
}

// A settings notification is due when the installation has a contract (not
// 0), or when its table cannot be attached.
bool notification_due() { return !(User_access() == 0 && User_get_contract() == 0); }

} // namespace

int Remote_server_simple_call(const char *service)
{
    if (service == nullptr)
        return -1;
    if (!notification_due())
        return 0;
    if (_Remote_server_url.empty() && remote_server_url_init() != 0)
        return -1;
    if (Api_key_string == nullptr && Api_key_init() != 0)
        return -1;

    // An address cut short would lose the key at its end, or leave a lone
    // "%" of an encoded byte: it is not sent at all.
    std::string url = _Remote_server_url + service;
    if (url.size() > REMOTE_SERVER_URL_MAX) {
        Logger_error("%s(): address of %zu characters not sent, longer than %zu.", __func__, url.size(),
                     REMOTE_SERVER_URL_MAX);
        return -1;
    }
    Time_limits limits = time_limits();
    Http_easy handle = Http_easy_open(url.c_str(), limits.connect_s, limits.transfer_s);
    if (!handle)
        return -1;

    std::string answer;
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, remote_server_write_callback);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &answer);
    std::string header = std::string("appid: ") + Api_key_string;
    if (header.size() > KEY_HEADER_MAX)
        header.resize(KEY_HEADER_MAX);
    Http_slist headers(curl_slist_append(nullptr, header.c_str()));
    if (!headers)
        return -1;
    curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());

    if (curl_easy_perform(handle.get()) != CURLE_OK)
        return -1;
    long status = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    if (answer.empty())
        return (status >= 200 && status < 300) ? 0 : -1;
    return holds_true(answer) ? 0 : -1;
}
