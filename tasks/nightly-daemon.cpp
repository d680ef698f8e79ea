// Nightly daemon: reports to the remote server's daily service once after
// start, as soon as the clock is set, and then once a day in local hour 04;
// the answer sets the installation's time offset and its settings.
#include "nightly-daemon.h"

#include "clock.h"
#include "daemon.h"
#include "logger.h"
#include "paths.h"
#include "user.h"
#include "version.h"

#include <strings.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

std::string _Nightly_daemon_service = "updateDaily.php";

namespace {

const char THREAD_NAME[] = "nightly_daemon_thread";
constexpr int PASS_S = 10;
constexpr long long SECONDS_PER_HOUR = 3600;
constexpr long long REPORT_HOUR = 4;
constexpr long long LEAST_GAP_IN_REPORT_HOUR_S = 4 * SECONDS_PER_HOUR;
constexpr long long LONGEST_GAP_S = 24 * SECONDS_PER_HOUR;
constexpr int SECONDS_PER_MINUTE = 60;

// Whether `text` begins with `word`, whatever the case of either.
bool starts_with_word(const char *text, const char *word) { return strncasecmp(text, word, strlen(word)) == 0; }

} // namespace

int nightly_pass_s()
{
    int seconds = 0;
    int read = Paths_test_numbers("QALVO_NIGHTLY_PASS", &seconds, 1);
    if (read == 0 && seconds >= 1)
        return seconds;
    if (read != -1)
        Logger_error("%s(): QALVO_NIGHTLY_PASS \"%s\" is not a whole number of at least 1; ignored.", __func__,
                     std::getenv("QALVO_NIGHTLY_PASS"));
    return PASS_S;
}

Nightly_instant_t nightly_now()
{
    long long utc = Clock_now();
    return {utc, utc + User_get_time_offset()};
}

bool nightly_report_due(const Nightly_state_t &state, Nightly_instant_t now)
{
    if (now.local < NIGHTLY_CLOCK_SET)
        return false;
    // A wall clock set back before the last success counts as no success at
    // all. (A smaller time offset is no such step: it moves local time only.)
    if (state.prev.local == 0 || now.utc < state.prev.utc)
        return true;
    long long since = now.local - state.prev.local;
    long long hour = now.local / SECONDS_PER_HOUR % 24;
    return (hour == REPORT_HOUR && since >= LEAST_GAP_IN_REPORT_HOUR_S) || since >= LONGEST_GAP_S;
}

bool nightly_count_result(Nightly_state_t &state, bool ok, Nightly_instant_t now)
{
    if (ok) {
        state.prev = now;
        state.nb_failures = 0;
        return false;
    }
    return ++state.nb_failures >= NIGHTLY_FAILURES_TO_STOP;
}

bool nightly_report(Nightly_state_t &state, const curl_slist *headers, Nightly_instant_t now)
{
    Logger_debug(55, "%s(): running.", THREAD_NAME);
    std::string request = Cloud_request(_Nightly_daemon_service, std::string("version=") + FIRMWARE_VERSION + "&", 30);
    Cloud_call_result result = Cloud_call(request, headers, nightly_daemon_write_callback);
    if (result.code == CURLE_FAILED_INIT)
        return false;
    if (result.code != CURLE_OK)
        Logger_error("%s(): Error (%d) when calling '%s'.", THREAD_NAME, static_cast<int>(result.code), request.c_str());
    else
        Logger_debug(50, "%s(): Call Ok '%s'.", THREAD_NAME, request.c_str());
    return nightly_count_result(state, result.code == CURLE_OK, now);
}

namespace {

// Key `key` of the daily answer, a list of objects each applied by `parse`:
// false when the answer is refused (the key missing, the list or one of its
// elements bad; the nodes before stay applied).
bool apply_list(json_t *root, const char *key, const char *not_array, const char *not_object,
                void (*parse)(json_t *node))
{
    const char *func = "nightly_daemon_write_callback";
    json_t *list = Cloud_required_key(func, root, key);
    if (list == nullptr)
        return false;
    auto apply = [parse](json_t *node) {
        parse(node);
        return 0;
    };
    return Cloud_json_each_object(list, {CLOUD_ERROR_LINE, func, not_array, not_object}, apply) == CLOUD_LIST_DONE;
}

} // namespace

size_t nightly_daemon_write_callback(char *data, size_t size, size_t count, void *)
{
    Json root = Cloud_answer_root(__func__, data, size, count, 55, "%s(): Received: '%s'.");
    if (!root)
        return 0;
    if (!apply_list(root.get(), "timezone", "%s(): timezone array is not an array.",
                    "%s(): timezone node is not an object.", parse_timezone_node) ||
        !apply_list(root.get(), "user", "%s(): user node is not an array.", "%s(): user node is not an object.",
                    parse_user_node))
        return 0;
    return size * count;
}

void parse_timezone_node(json_t *node)
{
    // The lines of this node and of the user node read as the stored logs
    // have always read them, their grammar included.
    int offset;
    if (Cloud_json_report(Cloud_json_int(node, "offset", &offset), "offset",
                          {55, __func__, "%s(): node doesn't have an offset.",
                           "%s(): unable to parse offset parameter string.",
                           "%s(): offset parameter is nor an integer, nor a string."}) != 0)
        return;
    // The server gives UTC minus local time; the record keeps local minus UTC.
    // The reader saturates a number beyond the int range to its ends: such an
    // offset is refused, as is the one whose negation would overflow.
    if (offset == INT_MIN || offset == INT_MAX) {
        Logger_debug(55, "%s(): offset %d is out of range.", __func__, offset);
        return;
    }
    User_set_time_offset(-offset);
}

namespace {

void parse_volume(json_t *node)
{
    const char *func = "parse_user_node";
    float volume = -1.0f;
    if (Cloud_json_report(Cloud_json_real(node, "volume", &volume), "volume",
                          {55, func, "%s(): node doesn't have an volume.", "%s(): unable to parse volume parameter string.",
                           "%s(): volume parameter is nor a float, nor a string."}) == 0 &&
        json_is_real(json_object_get(node, "volume")))
        // A JSON real counts in whole cubic metres; a text keeps its decimals.
        volume = std::trunc(volume);
    if (volume > 0.0f)
        User_set_volume(volume);
}

// The text of `key`, or null after the line `missing` or `not_text`.
const char *user_text(json_t *node, const char *key, const char *missing, const char *not_text)
{
    json_t *value = json_object_get(node, key);
    if (value == nullptr) {
        Logger_debug(55, missing, "parse_user_node");
        return nullptr;
    }
    if (!json_is_string(value)) {
        Logger_debug(55, not_text, "parse_user_node");
        return nullptr;
    }
    return json_string_value(value);
}

void parse_type(json_t *node)
{
    const char *type = user_text(node, "typeBassin", "%s(): node doesn't have a type key.",
                                 "%s(): type parameter is not a string.");
    if (type == nullptr)
        return;
    if (starts_with_word(type, "spa") || starts_with_word(type, "0"))
        User_set_type(3);
    else if (starts_with_word(type, "piscine") || starts_with_word(type, "1"))
        User_set_type(0);
}

void parse_lang(json_t *node)
{
    const char *lang =
        user_text(node, "lang", "%s(): node doesn't have a lang key.", "%s(): lang parameter is not a string.");
    if (lang == nullptr)
        return;
    static const char *const LANGUAGES[] = {"en", "fr", "es", "it", "de", "jp"};
    for (int index = 0; index < static_cast<int>(std::size(LANGUAGES)); ++index)
        if (starts_with_word(lang, LANGUAGES[index])) {
            User_set_lang(index);
            return;
        }
}

void parse_unit(json_t *node)
{
    const char *unit =
        user_text(node, "unit", "%s(): node doesn't have a unit key.", "%s(): unit parameter is not a string.");
    if (unit == nullptr)
        return;
    if (starts_with_word(unit, "metric"))
        User_set_unit(0);
    else if (starts_with_word(unit, "imperial"))
        User_set_unit(1);
}

void parse_contract_timer(json_t *node)
{
    const char *func = "parse_user_node";
    int minutes = -1;
    if (Cloud_json_report(Cloud_json_int(node, "contratTimer", &minutes), "contratTimer",
                          {55, func, "%s(): node doesn't have a contract timer key.",
                           "%s(): unable to parse contract timer parameter string.",
                           "%s(): contract timer parameter is nor an integer, nor a string."}) != 0 ||
        minutes <= 0)
        return;
    if (minutes > INT_MAX / SECONDS_PER_MINUTE) {
        Logger_debug(55, "%s(): contract timer %d is out of range.", func, minutes);
        return;
    }
    User_set_upload_period(minutes * SECONDS_PER_MINUTE);
}

void parse_contract(json_t *node)
{
    const char *contract =
        user_text(node, "contrat", "%s(): node doesn't have a contrat key.", "%s(): contrat parameter is not a string.");
    if (contract == nullptr)
        return;
    if (starts_with_word(contract, "none") || starts_with_word(contract, "0"))
        User_set_contract(0);
    else if (starts_with_word(contract, "web") || starts_with_word(contract, "1"))
        User_set_contract(1);
}

} // namespace

void parse_user_node(json_t *node)
{
    parse_volume(node);
    parse_type(node);
    parse_lang(node);
    parse_unit(node);
    parse_contract_timer(node);
    parse_contract(node);
}

void *nightly_daemon_thread(void *)
{
    Http_slist headers = Cloud_header_list();
    Nightly_state_t state;
    const int pass_s = nightly_pass_s();
    while (_Must_quit == 0) {
        Daemon_sleep(std::chrono::seconds(pass_s));
        if (_Must_quit != 0)
            break;
        Nightly_instant_t now = nightly_now();
        if (!nightly_report_due(state, now))
            continue;
        if (nightly_report(state, headers.get(), now)) {
            Daemon_request_stop();
            break;
        }
    }
    return nullptr;
}

// ---- the program -----------------------------------------------------------------------

#ifndef QALVO_NO_MAIN

namespace {

int nightly_option(int letter, const char *value)
{
    switch (letter) {
    case 'D':
        return Cloud_copy_option(_Nightly_daemon_service, value,
                                 "Not enough memory to initialize _Nightly_daemon_service from command line.");
    case 'r':
        return Cloud_server_url_option(value);
    }
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    Daemon_config config;
    config.start_level = 50;
    config.optstring = "D:d:hr:v";
    config.usage_lines = {
        " -d <level>   Set the debug level [0-100].\n",
        " -D <name>    Daily service name.\n",
        " -h           This help screen.\n",
        " -r <url>     Remote server URL.\n",
        " -v           Display the firmware version number.\n",
    };
    config.own_option = nightly_option;
    if (int status = Daemon_start(argc, argv, config); status != DAEMON_GO_ON)
        return status;
    install_signal_handler();
    if (Cloud_daemon_setup() != 0)
        return 1;
    const Daemon_thread_t threads[] = {{nightly_daemon_thread, nullptr, "Unable to start daily thread."}};
    return Daemon_run(threads, std::size(threads), {.poll_s = 2, .pause_after_s = 1});
}

#endif
