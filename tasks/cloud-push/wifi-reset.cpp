// The Wi-Fi reset of cloud-push-daemon: the button held for 8 s tells the
// Wi-Fi service, removes the Wi-Fi client configuration and leaves the
// reboot marker; the call lock is then kept for good, so that the uploads
// block and the watchdog ends the daemon.
#include "cloud-push-daemon.h"
#include "uploads.h"
#include "wifi-reset.h"

#include "board-command.h"
#include "board-wiring.h"
#include "daemon.h"
#include "gpio.h"
#include "logger.h"
#include "paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>

std::string _Wifi_service = "updateDhcp.php";

namespace {

constexpr int WATCH_PAUSE_MS = 250;
constexpr int HELD_PAUSE_MS = 1000;
// The first read that finds the button pressed, eight reads a second apart,
// and one more at once.
constexpr int HELD_READS_FOR_RESET = 10;

const char WPA_CONFIGURATION[] = "/etc/wpa_supplicant.conf";
// Runs the board command `name` ("rw", "ro"); its exit status is not looked at.
void run_board_command(const char *name)
{
    if (Board_command_run(name) != 0)
        Logger_error("%s(): unable to run '%s'.", "wifi_reset_thread", name);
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
    CURLcode code = Cloud_call(request, headers, wifi_write_callback).code;
    if (code == CURLE_URL_MALFORMAT) // too long: not sent, so not "Called"
        Logger_error("%s(): error when calling '%s'.", "wifi_reset_thread", request.c_str());
    else if (code != CURLE_FAILED_INIT)
        Logger_debug(30, "%s(): Called: '%s'.", "wifi_reset_thread", request.c_str());
    wifi_reset_commands();
}

void *wifi_reset_thread(void *)
{
    mask_watchdog();
    Http_slist headers = Cloud_header_list();
    gpio_t *button = gpio_init(BOARD_WIFI_BUTTON_LINE, 0, 0);
    if (button == nullptr) {
        // The line ends with a line break of its own, as the logs have always shown it.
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

