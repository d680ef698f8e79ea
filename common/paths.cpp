/*
 * Lets environment settings redirect files, shared-memory names, the log address, network
 * interfaces and numeric test values. Each helper keeps its built-in answer when its setting is
 * unset or empty.
 */
#include "paths.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

const char *setting(const char *name)
{
    const char *value = std::getenv(name);
    return (value != nullptr && value[0] != '\0') ? value : nullptr;
}

} // namespace

// Root "/tmp/r//" with path "/etc/x" gives "/tmp/r/etc/x": trailing slashes are dropped and a
// slash is added only before a relative path.
std::string Paths_file(const char *path)
{
    const char *root = setting("QALVO_ROOT");
    if (root == nullptr)
        return path;
    std::string result(root);
    while (!result.empty() && result.back() == '/')
        result.pop_back();
    if (path[0] != '/')
        result += '/';
    return result + path;
}

std::string Paths_shm(const char *name)
{
    const char *prefix = setting("QALVO_SHM_PREFIX");
    if (prefix == nullptr)
        return name;
    // Name "/q" with prefix "t-" gives "/t-q".
    const char *bare = (name[0] == '/') ? name + 1 : name;
    return std::string("/") + prefix + bare;
}

std::string Paths_log_url(const char *builtin)
{
    const char *url = setting("QALVO_LOG_URL");
    return url != nullptr ? url : builtin;
}

// With "a,b" set, eth0 maps to a and wlan0 to everything after the first comma; a setting without
// a comma changes nothing.
std::string Paths_interface(const char *name)
{
    const char *names = setting("QALVO_NET_INTERFACES");
    if (names == nullptr)
        return name;
    std::string list(names);
    size_t comma = list.find(',');
    if (comma == std::string::npos)
        return name;
    if (std::string(name) == "eth0")
        return list.substr(0, comma);
    if (std::string(name) == "wlan0")
        return list.substr(comma + 1);
    return name;
}

// Returns -1 when unset, PATHS_SETTING_MALFORMED for bad text, else 0. The numbers are written
// only on success, from a scratch copy. The last field takes the rest of the text, so "10,30" fits
// a count of 2 but "10,30,5" fails. The '-' test rejects a minus sign, which from_chars would
// accept.
int Paths_test_numbers(const char *name, int *numbers, int count)
{
    const char *value = setting(name);
    if (value == nullptr)
        return -1;
    std::string_view text(value);
    std::vector<int> read(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        size_t end = (i < count - 1) ? text.find(',') : text.size();
        if (end == std::string_view::npos)
            return PATHS_SETTING_MALFORMED;
        const char *first = text.data(), *last = text.data() + end;
        auto [stop, error] = std::from_chars(first, last, read[static_cast<size_t>(i)]);
        if (error != std::errc{} || stop != last || *first == '-')
            return PATHS_SETTING_MALFORMED;
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    std::copy(read.begin(), read.end(), numbers);
    return 0;
}
