#include "logger.h"

#include "clock.h"
#include "messages-upload.h"
#include "numtext.h"
#include "paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <mutex>
#include <string>
#include <string_view>

namespace {

constexpr size_t TEXT_BUFFER_SIZE = 4096;

struct Stream {
    std::mutex mtx;
    FILE *out;
    FILE *const fallback;
    const char *const setter;
    bool cut = false; // the output ends inside a line cut short
};

std::mutex _application_name_mutex;
std::unique_ptr<char[]> _application_name;

Stream _error_out{{}, stderr, stderr, "Logger_set_error_output"};
Stream _message_out{{}, stdout, stdout, "Logger_set_message_output"};
Stream _debug_out{{}, stderr, stderr, "Logger_set_debug_output"};
int _debug_level = -1;

// What a signal handler needs to write an error line without the stream
// locks: the error file's descriptor and the line's name prefix, kept up to
// date by the setters. The prefix is written only while its length reads 0.
constexpr size_t SIGNAL_NAME_SIZE = 256;
std::atomic<int> _signal_error_fd{STDERR_FILENO};
char _signal_name[SIGNAL_NAME_SIZE];
std::atomic<size_t> _signal_name_length{0};

// Appends `value` in `width` decimal digits at `out`.
char *put_digits(char *out, long long value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// Appends to a regular file only, never through a symbolic link. The open
// does not block, so a FIFO or a device put at the log's path cannot hold
// the program up before its type is seen; regular files then get blocking
// writes again.
FILE *open_for_append(const char *flnm)
{
    int fd = open(flnm, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    int flags = -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (flags = fcntl(fd, F_GETFL)) < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    FILE *file = fdopen(fd, "a");
    if (file == nullptr)
        close(fd);
    return file;
}

std::string vformat(const char *frmt, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, frmt, copy);
    va_end(copy);
    if (length <= 0)
        return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), frmt, args);
    text.resize(static_cast<size_t>(length));
    return text;
}

constexpr std::string_view API_MARK = "api=";

// Where API_MARK starts at or after `from`, in any case; npos when nowhere.
size_t find_api_mark(const std::string &text, size_t from)
{
    auto same = [](char c, char mark) { return std::tolower(static_cast<unsigned char>(c)) == mark; };
    auto at = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), API_MARK.begin(),
                          API_MARK.end(), same);
    return at == text.end() ? std::string::npos : static_cast<size_t>(at - text.begin());
}

// "api=<key>" (in any case) becomes "api=***": a request copied into a log
// line never shows the key.
void mask_api_key(std::string &text)
{
    for (size_t at = find_api_mark(text, 0); at != std::string::npos; at = find_api_mark(text, at)) {
        size_t from = at + API_MARK.size();
        size_t to = text.find_first_of("&\"' \t\r\n", from);
        if (to == std::string::npos)
            to = text.size();
        if (to > from)
            text.replace(from, to - from, "***");
        at = from;
    }
}

// Control characters from outside text must not start or forge lines; a line
// break that ends the text is the caller's own and stays when
// `keep_final_break`.
std::string escape_controls(const std::string &text, bool keep_final_break = true)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != 0x7f) {
            result += static_cast<char>(c);
            continue;
        }
        if (c == '\n' && i + 1 == text.size() && keep_final_break) {
            result += '\n';
            continue;
        }
        switch (c) {
        case '\n': result += "\\n"; break;
        case '\r': result += "\\r"; break;
        case '\t': result += "\\t"; break;
        default: {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            result += hex;
        }
        }
    }
    return result;
}

std::string date_prefix(const char *head)
{
    time_t now = Clock_now();
    struct tm tm {};
    gmtime_r(&now, &tm);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%04d/%02d/%02d %02d:%02d:%02d ", head, tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

// Keeps the name prefix of the error lines for a signal handler, escaped as
// every line shows it (cut to the buffer).
void keep_signal_name(const char *name)
{
    _signal_name_length = 0;
    if (name == nullptr)
        return;
    std::string prefix = escape_controls(name, false).substr(0, SIGNAL_NAME_SIZE - 1) + ":";
    std::memcpy(_signal_name, prefix.data(), prefix.size());
    _signal_name_length = prefix.size();
}

std::string name_prefix()
{
    std::lock_guard<std::mutex> lock(_application_name_mutex);
    if (!_application_name)
        return {};
    // The name is the command name as invoked, which any caller of exec chooses.
    return escape_controls(_application_name.get(), false) + ":";
}

// The count of the bytes written, all of them unless the output refused more.
size_t write_all(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t count = write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        done += static_cast<size_t>(count);
    }
    return done;
}

// Takes the last `count` bytes written off a regular file, when they are
// still its end (no other process has written behind them).
bool take_back(int fd, size_t count)
{
    struct stat st {};
    off_t end = lseek(fd, 0, SEEK_CUR);
    if (end < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != end)
        return false;
    return ftruncate(fd, end - static_cast<off_t>(count)) == 0;
}

// Writes a line in one piece. A line cut short (a full disk) is taken back
// off a regular file; where it cannot be, the next line begins with a line
// break of its own: a cut line never runs into the next one.
void write_line(Stream &stream, const std::string &prefix, const std::string &text)
{
    std::string line = (stream.cut ? "\n" : "") + prefix + escape_controls(text) + "\n";
    std::fflush(stream.out); // what others wrote through the same stream goes first
    int fd = fileno(stream.out);
    size_t written = write_all(fd, line);
    if (written == line.size())
        stream.cut = false;
    else if (written > 0 && !take_back(fd, written))
        stream.cut = true;
}

// Formats an error or message text the way both streams cut it: at 4095 characters.
std::string cut_text(const char *frmt, va_list args)
{
    char buffer[TEXT_BUFFER_SIZE];
    std::vsnprintf(buffer, sizeof buffer, frmt, args);
    std::string text(buffer);
    mask_api_key(text);
    return text;
}

int set_output(Stream &stream, const char *flnm)
{
    int result = 0;
    bool failed = false;
    {
        std::lock_guard<std::mutex> lock(stream.mtx);
        if (&stream == &_error_out)
            _signal_error_fd = STDERR_FILENO; // never a descriptor about to be closed
        if (stream.out != stream.fallback) {
            std::fclose(stream.out);
            stream.out = stream.fallback;
        }
        stream.cut = false;
        if (flnm != nullptr) {
            FILE *file = open_for_append(flnm);
            if (file != nullptr) {
                stream.out = file;
            } else {
                failed = true;
                result = -1;
                if (&stream == &_error_out)
                    std::fprintf(stderr, "%s: unable to open %s", stream.setter, flnm);
            }
        }
        if (&stream == &_error_out)
            _signal_error_fd = fileno(stream.out);
        // The stream's own lock is held while its failure is reported: the
        // debug and message locks come before the error lock.
        if (failed && &stream != &_error_out)
            Logger_error("%s: unable to open %s", stream.setter, flnm);
    }
    return result;
}

} // namespace

std::string Logger_escape_controls(const char *text) { return escape_controls(text, false); }

int Logger_set_application_name(const char *name)
{
    std::unique_lock<std::mutex> lock(_application_name_mutex);
    _application_name.reset();
    keep_signal_name(nullptr);
    if (name == nullptr)
        return 0;
    size_t length = std::strlen(name) + 1;
    std::unique_ptr<char[]> copy;
    try {
        copy = std::make_unique<char[]>(length);
    } catch (const std::bad_alloc &) {
        lock.unlock();
        Logger_error("%s: not enough memory...", "Logger_set_application_name");
        return -1;
    }
    std::memcpy(copy.get(), name, length);
    _application_name = std::move(copy);
    keep_signal_name(name);
    return 0;
}

int Logger_set_error_output(const char *flnm) { return set_output(_error_out, flnm); }
int Logger_set_message_output(const char *flnm) { return set_output(_message_out, flnm); }
int Logger_set_debug_output(const char *flnm) { return set_output(_debug_out, flnm); }

int Logger_set_debug_level(const char *lvl)
{
    std::lock_guard<std::mutex> lock(_debug_out.mtx);
    if (lvl == nullptr) {
        _debug_level = 0;
        return 0;
    }
    if (Numtext_to_int(lvl, &_debug_level) != 0) {
        Logger_error("%s: invalid decimal number: %s", "Logger_set_debug_level", lvl);
        return -1;
    }
    return 0;
}

void Logger_error(const char *frmt, ...)
{
    va_list args;
    va_start(args, frmt);
    std::string text = cut_text(frmt, args);
    va_end(args);

    std::lock_guard<std::mutex> lock(_error_out.mtx);
    write_line(_error_out, name_prefix() + date_prefix("[ERROR] "), text);
    // Sent while the error lock is held: the uploads of one process follow each other.
    Message_upload_error_string(text.c_str());
}

void Logger_message(const char *frmt, ...)
{
    va_list args;
    va_start(args, frmt);
    std::string text = cut_text(frmt, args);
    va_end(args);

    std::lock_guard<std::mutex> lock(_message_out.mtx);
    write_line(_message_out, name_prefix() + date_prefix(""), text);
}

void Logger_debug(int lvl, const char *frmt, ...)
{
    std::lock_guard<std::mutex> lock(_debug_out.mtx);
    if (_debug_level >= 0 && lvl > _debug_level)
        return;
    va_list args;
    va_start(args, frmt);
    std::string text = vformat(frmt, args);
    va_end(args);
    mask_api_key(text);
    write_line(_debug_out, date_prefix("[DEBUG] "), text);
}

void Logger_utc_date_text(long long seconds, char text[LOGGER_DATE_SIZE])
{
    long long days = seconds / 86400;
    long long second_of_day = seconds % 86400;
    if (second_of_day < 0) {
        second_of_day += 86400;
        --days;
    }
    // Civil date of a day count since 1970-01-01 (proleptic Gregorian
    // calendar, eras of 400 years starting on 1 March).
    long long shifted = days + 719468;
    long long era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    long long day_of_era = shifted - era * 146097;
    long long year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    long long month_index = (5 * day_of_year + 2) / 153;
    long long day = day_of_year - (153 * month_index + 2) / 5 + 1;
    long long month = month_index < 10 ? month_index + 3 : month_index - 9;
    long long year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

    char *out = put_digits(text, year, 4);
    *out++ = '/';
    out = put_digits(out, month, 2);
    *out++ = '/';
    out = put_digits(out, day, 2);
    *out++ = ' ';
    out = put_digits(out, second_of_day / 3600, 2);
    *out++ = ':';
    out = put_digits(out, second_of_day / 60 % 60, 2);
    *out++ = ':';
    out = put_digits(out, second_of_day % 60, 2);
    *out = '\0';
}

void Logger_error_from_signal(const char *text)
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    char line[TEXT_BUFFER_SIZE];
    char *out = line;
    char *const end = line + sizeof line - 1;
    size_t name_length = _signal_name_length;
    std::memcpy(out, _signal_name, name_length);
    out += name_length;
    static const char ERROR_MARK[] = "[ERROR] ";
    std::memcpy(out, ERROR_MARK, sizeof ERROR_MARK - 1);
    out += sizeof ERROR_MARK - 1;
    Logger_utc_date_text(now.tv_sec, out);
    out += LOGGER_DATE_SIZE - 1;
    *out++ = ' ';
    for (const char *p = text; *p != '\0' && out < end; ++p)
        *out++ = *p;
    *out++ = '\n';
    (void)!write(_signal_error_fd, line, static_cast<size_t>(out - line));
}

void Logger_init()
{
    Logger_set_error_output(nullptr);
    Logger_set_message_output(nullptr);
    Logger_set_debug_output(nullptr);
    Logger_set_debug_level(nullptr);
    Logger_set_application_name(nullptr);
}

void Logger_exit() { Logger_init(); }

void Logger_setup(const char *name, bool with_messages)
{
    Logger_set_application_name(name);
    Logger_set_debug_output(Paths_file("/tmp/qalvo.log").c_str());
    Logger_set_error_output(Paths_file("/tmp/qalvo.err").c_str());
    if (with_messages)
        Logger_set_message_output(Paths_file("/tmp/qalvo.msg").c_str());
    Logger_set_debug_level("30");
}
