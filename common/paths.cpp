#include "paths.h"

#include <cstdlib>

namespace {

const char *setting(const char *name)
{
    const char *value = std::getenv(name);
    return (value != nullptr && value[0] != '\0') ? value : nullptr;
}

} // namespace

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
    const char *bare = (name[0] == '/') ? name + 1 : name;
    return std::string("/") + prefix + bare;
}

std::string Paths_log_url(const char *builtin)
{
    const char *url = setting("QALVO_LOG_URL");
    return url != nullptr ? url : builtin;
}
