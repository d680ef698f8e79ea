// The transfer library is loaded on the first transfer, not when a program
// starts: a program linked with it would load it and its TLS libraries at
// every start, several times the start-up of a CGI program that sends
// nothing. The functions of the library that the system calls are defined
// here under their own names and forward to the library once loaded.
#define CURL_DISABLE_TYPECHECK
#include "http.h"

#include "paths.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdarg>
#include <mutex>
#include <string>

namespace {

// The shared library's versioned name: the one of the package the system is
// built against, whatever development link may exist beside it.
const char CURL_LIBRARY[] = "libcurl.so.4";

using Curl_any_function = void (*)();

struct Curl_api {
    CURLcode (*global_init)(long);
    CURL *(*easy_init)();
    void (*easy_cleanup)(CURL *);
    CURLcode (*easy_setopt)(CURL *, CURLoption, ...);
    CURLcode (*easy_perform)(CURL *);
    CURLcode (*easy_getinfo)(CURL *, CURLINFO, ...);
    const char *(*easy_strerror)(CURLcode);
    char *(*easy_escape)(CURL *, const char *, int);
    void (*free)(void *);
    curl_slist *(*slist_append)(curl_slist *, const char *);
    void (*slist_free_all)(curl_slist *);
};

template <typename Function> bool resolve(void *library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// The library's functions, or null when it cannot be loaded whole. Loaded
// once per process and never unloaded.
const Curl_api *curl_api()
{
    static const Curl_api *const api = []() -> const Curl_api * {
        void *library = dlopen(CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return nullptr;
        static Curl_api loaded{};
        bool complete = resolve(library, "curl_global_init", loaded.global_init) &&
                        resolve(library, "curl_easy_init", loaded.easy_init) &&
                        resolve(library, "curl_easy_cleanup", loaded.easy_cleanup) &&
                        resolve(library, "curl_easy_setopt", loaded.easy_setopt) &&
                        resolve(library, "curl_easy_perform", loaded.easy_perform) &&
                        resolve(library, "curl_easy_getinfo", loaded.easy_getinfo) &&
                        resolve(library, "curl_easy_strerror", loaded.easy_strerror) &&
                        resolve(library, "curl_easy_escape", loaded.easy_escape) &&
                        resolve(library, "curl_free", loaded.free) &&
                        resolve(library, "curl_slist_append", loaded.slist_append) &&
                        resolve(library, "curl_slist_free_all", loaded.slist_free_all);
        return complete ? &loaded : nullptr;
    }();
    return api;
}

std::once_flag _Http_global_once;
bool _Http_global_ok = false;

} // namespace

// ---- the library's interface, forwarded ----------------------------------------

CURLcode curl_global_init(long flags)
{
    const Curl_api *api = curl_api();
    return api != nullptr ? api->global_init(flags) : CURLE_FAILED_INIT;
}

CURL *curl_easy_init(void)
{
    const Curl_api *api = curl_api();
    return api != nullptr ? api->easy_init() : nullptr;
}

void curl_easy_cleanup(CURL *curl)
{
    // A handle exists only once the library is loaded.
    if (curl != nullptr)
        curl_api()->easy_cleanup(curl);
}

// The option's number tells the type of its one argument, as the library
// itself reads it.
CURLcode curl_easy_setopt(CURL *curl, CURLoption option, ...)
{
    const Curl_api *api = curl_api();
    if (api == nullptr)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = api->easy_setopt(curl, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = api->easy_setopt(curl, option, va_arg(args, void *));
    else if (option < CURLOPTTYPE_OFF_T)
        result = api->easy_setopt(curl, option, va_arg(args, Curl_any_function));
    else if (option < CURLOPTTYPE_BLOB)
        result = api->easy_setopt(curl, option, va_arg(args, curl_off_t));
    else
        result = api->easy_setopt(curl, option, va_arg(args, void *));
    va_end(args);
    return result;
}

CURLcode curl_easy_perform(CURL *curl)
{
    const Curl_api *api = curl_api();
    return api != nullptr ? api->easy_perform(curl) : CURLE_FAILED_INIT;
}

// Every piece of information is returned through a pointer.
CURLcode curl_easy_getinfo(CURL *curl, CURLINFO info, ...)
{
    const Curl_api *api = curl_api();
    if (api == nullptr)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    CURLcode result = api->easy_getinfo(curl, info, va_arg(args, void *));
    va_end(args);
    return result;
}

const char *curl_easy_strerror(CURLcode code)
{
    const Curl_api *api = curl_api();
    return api != nullptr ? api->easy_strerror(code) : "the transfer library cannot be loaded";
}

char *curl_easy_escape(CURL *curl, const char *string, int length)
{
    const Curl_api *api = curl_api();
    return api != nullptr ? api->easy_escape(curl, string, length) : nullptr;
}

void curl_free(void *pointer)
{
    if (pointer != nullptr)
        curl_api()->free(pointer);
}

curl_slist *curl_slist_append(curl_slist *list, const char *string)
{
    const Curl_api *api = curl_api();
    return api != nullptr ? api->slist_append(list, string) : nullptr;
}

void curl_slist_free_all(curl_slist *list)
{
    if (list != nullptr)
        curl_api()->slist_free_all(list);
}

// ---- the system's set-up of a transfer ------------------------------------------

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
