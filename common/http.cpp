#include "http.h"

#include "paths.h"

#include <unistd.h>

#include <mutex>
#include <string>

namespace {

std::once_flag _Http_global_once;
bool _Http_global_ok = false;

} // namespace

size_t Http_discard_body(char *, size_t size, size_t count, void *) { return size * count; }

Http_easy Http_easy_open(const char *url, long connect_timeout_s, long timeout_s)
{
    std::call_once(_Http_global_once, [] { _Http_global_ok = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK; });
    if (!_Http_global_ok)
        return nullptr;
    Http_easy handle(curl_easy_init());
    if (!handle)
        return nullptr;
    CURL *h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, url);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // A private CA replaces the system's store: the store's directory, which
    // the library would otherwise search as well, is switched off too. A file
    // that exists but cannot be read makes the transfers fail rather than
    // fall back to the system's store.
    std::string ca = Paths_file("/etc/qalvo-ca.pem");
    if (access(ca.c_str(), F_OK) == 0) {
        curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, connect_timeout_s);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, timeout_s);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Http_discard_body);
    return handle;
}
