// The Wi-Fi reset of cloud-push-daemon: the button held for 8 s tells the
// Wi-Fi service, removes the Wi-Fi client configuration and leaves the
// reboot marker; the call lock is then kept for good, so that the uploads
// block and the watchdog ends the daemon.
#include "cloud-push-daemon.h"
#include "uploads.h"
#include "wifi-reset.h"

#include "board-wiring.h"
#include "daemon.h"
#include "gpio.h"
#include "logger.h"
#include "paths.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

std::string _Wifi_service = "updateDhcp.php";

namespace {

constexpr int WATCH_PAUSE_MS = 250;
constexpr int HELD_PAUSE_MS = 1000;
// The first read that finds the button pressed, eight reads a second apart,
// and one more at once.
constexpr int HELD_READS_FOR_RESET = 10;

const char WPA_CONFIGURATION[] = "/etc/wpa_supplicant.conf";
// The board commands are looked up in these directories only (under
// QALVO_ROOT in tests), and run with this PATH.
const char BOARD_PATH[] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// Runs the board command `name` without a shell and waits for its end; its
// exit status is not looked at.
void run_board_command(const char *name)
{
    std::string program;
    std::string dirs = BOARD_PATH;
    for (size_t begin = 0; begin <= dirs.size();) {
        size_t end = std::min(dirs.find(':', begin), dirs.size());
        std::string candidate = Paths_file((dirs.substr(begin, end - begin) + "/" + name).c_str());
        if (access(candidate.c_str(), X_OK) == 0) {
            program = candidate;
            break;
        }
        begin = end + 1;
    }
    if (program.empty()) {
        Logger_error("%s(): unable to run '%s'.", "wifi_reset_thread", name);
        return;
    }
    std::vector<std::string> environment;
    for (char **entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "PATH=", 5) != 0)
            environment.emplace_back(*entry);
    environment.push_back(std::string("PATH=") + BOARD_PATH);
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string argv0 = name;
    char *argv[] = {argv0.data(), nullptr};

    // The command starts with no signal blocked (this thread blocks SIGALRM).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int failed = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        Logger_error("%s(): unable to run '%s'.", "wifi_reset_thread", name);
        return;
    }
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

int wifi_press_step(Wifi_press_t &press, int level)
{
    if (level != 0) {
        press.held_reads = 0;
        return WATCH_PAUSE_MS;
    }
    ++press.held_reads;
    if (press.held_reads >= HELD_READS_FOR_RESET)
        return WIFI_RESET;
    return press.held_reads == HELD_READS_FOR_RESET - 1 ? 0 : HELD_PAUSE_MS;
}

size_t wifi_write_callback(char *data, size_t size, size_t count, void *)
{
    size_t bytes = size * count;
    if (data == nullptr || bytes == 0)
        return 0;
    std::fwrite(data, 1, bytes, stderr);
    std::fflush(stderr);
    static const char TRUE_TEXT[] = "true";
    const char *begin = data;
    const char *end = data + bytes;
    const char *found = std::search(begin, end, TRUE_TEXT, TRUE_TEXT + 4, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
    return found != end ? bytes : 0;
}

void wifi_reset_commands()
{
    run_board_command("rw");
    if (unlink(Paths_file(WPA_CONFIGURATION).c_str()) != 0 && errno != ENOENT)
        Logger_error("%s(): unable to remove '%s'.", "wifi_reset_thread", WPA_CONFIGURATION);
    run_board_command("ro");
    int marker = open(Paths_file(REBOOT_MARKER).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (marker < 0)
        Logger_error("%s(): unable to create '%s'.", "wifi_reset_thread", REBOOT_MARKER);
    else
        close(marker);
}

void wifi_reset(const curl_slist *headers)
{
    Logger_debug(30, "%s(): running.", "wifi_reset_thread");
    std::string request = Cloud_request(_Wifi_service, "", 35);
    // Whatever the server says, or whether it can be reached, the reset goes on.
    if (Cloud_call(request, headers, wifi_write_callback).code != CURLE_FAILED_INIT)
        Logger_debug(30, "%s(): Called: '%s'.", "wifi_reset_thread", request.c_str());
    wifi_reset_commands();
}

void *wifi_reset_thread(void *)
{
    mask_watchdog();
    Http_slist headers = Cloud_header_list();
    gpio_t *button = gpio_init(BOARD_WIFI_BUTTON_LINE, 0, 0);
    if (button == nullptr) {
        Logger_error("%s(): unable to get gpio %d\n", __func__, BOARD_WIFI_BUTTON_LINE);
        return nullptr;
    }
    Wifi_press_t press;
    while (_Must_quit == 0) {
        int wait_ms = wifi_press_step(press, gpio_read(button));
        if (wait_ms != WIFI_RESET) {
            Daemon_sleep(std::chrono::milliseconds(wait_ms));
            continue;
        }
        // Taken for good: no remote call is made after a reset, the upload
        // threads block, and the watchdog ends the daemon.
        pthread_mutex_lock(&_Upload_mtx);
        if (_Must_quit != 0) {
            pthread_mutex_unlock(&_Upload_mtx);
            break;
        }
        wifi_reset(headers.get());
        break;
    }
    gpio_release(button);
    return nullptr;
}

