#include "apikey.h"

#include "logger.h"
#include "paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

char *Api_key_string = nullptr;

namespace {

const char KEY_FILE[] = "/etc/api-key";
constexpr size_t KEY_BUFFER_SIZE = 128;

struct File_closer {
    void operator()(FILE *file) const { std::fclose(file); }
};

// Compares without leaving a timing trace of where the texts first differ.
bool same_secret(const char *given, const char *key)
{
    size_t given_length = std::strlen(given);
    size_t key_length = std::strlen(key);
    unsigned char difference = given_length == key_length ? 0 : 1;
    for (size_t i = 0; i < given_length; ++i)
        difference |= static_cast<unsigned char>(given[i] ^ key[i % (key_length + 1)]);
    return difference == 0;
}

// The first line as the key buffer takes it: up to and including its line
// break, at most KEY_BUFFER_SIZE - 1 bytes, NUL bytes included.
std::string read_first_line(FILE *file)
{
    std::string line;
    for (int c; line.size() < KEY_BUFFER_SIZE - 1 && (c = std::fgetc(file)) != EOF;) {
        line += static_cast<char>(c);
        if (c == '\n')
            break;
    }
    return line;
}

// True when the stream stands at the end of its first line: a line break, a
// carriage return and line break, or the end of the file.
bool line_ends_here(FILE *file)
{
    int c = std::fgetc(file);
    if (c == '\r')
        c = std::fgetc(file);
    return c == '\n' || c == EOF;
}

} // namespace

int Api_key_init()
{
    if (Api_key_string != nullptr) {
        Logger_debug(50, "%s(): Api_key_string seems to be already initialized.", __func__);
        std::free(Api_key_string);
        Api_key_string = nullptr;
    }

    std::unique_ptr<FILE, File_closer> file(std::fopen(Paths_file(KEY_FILE).c_str(), "r"));
    if (!file) {
        Logger_error("%s(): unable to open file '%s'.", __func__, KEY_FILE);
        return -1;
    }
    std::string line = read_first_line(file.get());
    if (line.empty() || std::ferror(file.get())) {
        Logger_error("%s(): unable to read file content '%s'.", __func__, KEY_FILE);
        return -1;
    }
    // A first line that does not fit would be cut to a wrong key.
    if (line.back() != '\n' && !line_ends_here(file.get())) {
        Logger_error("%s(): wrong format for file '%s'.", __func__, KEY_FILE);
        return -1;
    }
    if (line.back() == '\n')
        line.pop_back();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // A NUL byte would end the key early, and a request with the shorter
    // key would pass the gate.
    if (line.empty() || line.find('\0') != std::string::npos) {
        Logger_error("%s(): wrong format for file '%s'.", __func__, KEY_FILE);
        return -1;
    }
    // Plain malloc: the exported string is a C string owned by this module.
    char *copy = static_cast<char *>(std::malloc(line.size() + 1));
    if (copy == nullptr) {
        Logger_error("%s(): not enough memory to load API key from '%s'.", __func__, KEY_FILE);
        return -1;
    }
    std::memcpy(copy, line.c_str(), line.size() + 1);
    Api_key_string = copy;
    return 0;
}

int Api_key_check_env()
{
    const char *appid = std::getenv("HTTP_APPID");
    if (appid == nullptr || appid[0] == '\0' || Api_key_string == nullptr)
        return -1;
    if (std::strcmp(appid, "bad-appid") == 0)
        return -1;
    return same_secret(appid, Api_key_string) ? 0 : -1;
}
