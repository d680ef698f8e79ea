/*
 * Builds and sends the daemons' requests to the cloud server and reads the JSON it answers. The
 * server URL comes from the command line or the server file, and the API key goes both into the
 * query and into an "appid" header. Cloud_call runs one transfer, collects the body up to a bound
 * and hands it whole to a handler. Handlers use Cloud_answer_root, the key and number readers and
 * Cloud_json_each_object to check the answer's shape. Each step logs what went wrong and reports
 * failure through its return value.
 */
#include "cloud-call.h"

#include "action.h"
#include "apikey.h"
#include "daemon.h"
#include "logger.h"
#include "notification.h"
#include "numtext.h"
#include "paths.h"
#include "remote-server.h"
#include "sensor.h"
#include "user.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

// Base of every request, read by Cloud_request; set by Cloud_server_url_option or by
// init_server_url during Cloud_daemon_setup.
std::string _Server_URL;

namespace {

// Set by the command-line option, so that Cloud_daemon_setup leaves the given URL alone instead of
// reading the file.
bool _Server_URL_given = false;

const char SERVER_FILE[] = "/etc/qalvo-server";
// fgets reads at most one less than this, so a longer first line is cut at 1023 characters.
constexpr size_t SERVER_LINE_SIZE = 1024;
constexpr size_t ADDRESS_SIZE = 64;

struct File_closer {
    void operator()(FILE *file) const { std::fclose(file); }
};

// Collects the body, bounded: a larger one ends the transfer with an error.
size_t collect_body(char *data, size_t size, size_t count, void *user)
{
    auto *body = static_cast<std::string *>(user);
    size_t bytes = size * count;
    // The body never grows past CLOUD_ANSWER_MAX, so the subtraction cannot wrap. If the body
    // holds CLOUD_ANSWER_MAX - 10 bytes and a 20-byte chunk arrives, 20 > 10 and the function
    // returns 0. Returning less than was offered makes the library end the transfer with an error.
    if (bytes > CLOUD_ANSWER_MAX - body->size())
        return 0;
    body->append(data, bytes);
    return bytes;
}

} // namespace

// Only the file's first line counts, with trailing blanks and line ends stripped. A missing file,
// an unreadable file or an empty line leaves the default URL.
void init_server_url()
{
    _Server_URL.clear();
    std::unique_ptr<FILE, File_closer> file(std::fopen(Paths_file(SERVER_FILE).c_str(), "r"));
    if (!file) {
        Logger_error("%s(): unable to open file '%s'.", __func__, SERVER_FILE);
    } else {
        char line[SERVER_LINE_SIZE] = {};
        if (std::fgets(line, sizeof line, file.get()) == nullptr) {
            Logger_error("%s(): unable to read file '%s'.", __func__, SERVER_FILE);
        } else {
            std::string url(line);
            while (!url.empty() && std::strchr(" \t\n\r\v\f", url.back()) != nullptr)
                url.pop_back();
            if (url.empty())
                Logger_error("%s(): wrong format for file '%s'.", __func__, SERVER_FILE);
            _Server_URL = url;
        }
    }
    if (_Server_URL.empty())
        _Server_URL = REMOTE_SERVER_DEFAULT_URL;
}

// Returns 0 with the dotted IPv4 text of the first IPv4 entry named `interface`, or -1 when there
// is no such entry or it cannot be converted.
int network_get_ip_address(const char *interface, char *addr, size_t len, int debug_level)
{
    if (interface == nullptr || addr == nullptr || len == 0)
        return -1;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return -1;
    std::unique_ptr<ifaddrs, void (*)(ifaddrs *)> hold(list, freeifaddrs);
    char text[INET_ADDRSTRLEN] = "";
    // The kernel lists an interface's primary address first.
    for (const ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            std::strcmp(entry->ifa_name, interface) != 0)
            continue;
        const auto *address = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr)
            text[0] = '\0';
        // Only the first matching entry is tried, even when its conversion failed.
        break;
    }
    if (text[0] == '\0')
        return -1;
    std::snprintf(addr, len, "%s", text);
    Logger_debug(debug_level, "%s(): result='%s'.", __func__, addr);
    // A `len` of 1 leaves an empty text, which counts as failure.
    return addr[0] != '\0' ? 0 : -1;
}

std::string Cloud_request(const std::string &service, const std::string &pieces, int ip_debug_level)
{
    std::string request = _Server_URL + service + "?" + pieces;
    // Encoded like every value of a settings notification: a blank, "&" or
    // "#" in the key can neither cut it nor add a field.
    request += "api=";
    request += Notification_encode(Api_key_string != nullptr ? Api_key_string : "");
    request += "&";
    char address[ADDRESS_SIZE];
    // The first interface is preferred, and the second is tried only when the first has no
    // address.
    if (network_get_ip_address(Paths_interface("eth0").c_str(), address, sizeof address, ip_debug_level) == 0 ||
        network_get_ip_address(Paths_interface("wlan0").c_str(), address, sizeof address, ip_debug_level) == 0)
        request += std::string("ip=") + address;
    return request;
}

Http_slist Cloud_header_list()
{
    // A missing key gives the header "appid: " with no value. Http_slist owns the list, which is
    // null if appending fails.
    std::string line = std::string("appid: ") + (Api_key_string != nullptr ? Api_key_string : "");
    return Http_slist(curl_slist_append(nullptr, line.c_str()));
}

// The result's code uses the library's codes for this function's own checks as well: an oversized
// request, a failed open, an empty body with a non-2xx status, or a handler that does not accept
// the whole body.
Cloud_call_result Cloud_call(const std::string &request, const curl_slist *headers, Cloud_answer_handler handler)
{
    Cloud_call_result result;
    if (request.size() > CLOUD_REQUEST_MAX) {
        result.code = CURLE_URL_MALFORMAT;
        return result;
    }
    Http_easy handle = Http_easy_open(request.c_str(), CLOUD_CONNECT_TIMEOUT_S, CLOUD_CALL_TIMEOUT_S);
    if (!handle) {
        result.code = CURLE_FAILED_INIT;
        return result;
    }
    std::string body;
    curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &body);
    result.code = curl_easy_perform(handle.get());
    long request_bytes = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_REQUEST_SIZE, &request_bytes);
    // True once any request bytes went out, even when the transfer then failed.
    result.sent = request_bytes > 0;
    if (result.code != CURLE_OK)
        return result;
    // An empty body is judged by the HTTP status alone, and the handler is not called.
    if (body.empty()) {
        long status = 0;
        curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299)
            result.code = CURLE_HTTP_RETURNED_ERROR;
        return result;
    }
    // The handler is called once with the whole body and a null user pointer. It must return the
    // body's size to count as accepted.
    if (handler(body.data(), 1, body.size(), nullptr) != body.size())
        result.code = CURLE_WRITE_ERROR;
    return result;
}

// ---- the daemons' start -----------------------------------------------------------

int Cloud_copy_option(std::string &target, const char *value, const char *memory_line)
{
    // Returns DAEMON_GO_ON on success, matching what Daemon_start expects from its own option
    // handler. It returns 1, which stops the start, when the copy cannot allocate.
    try {
        target = value;
    } catch (const std::bad_alloc &) {
        Logger_error("%s", memory_line);
        return 1;
    }
    return DAEMON_GO_ON;
}

int Cloud_server_url_option(const char *value)
{
    _Server_URL_given = true;
    return Cloud_copy_option(_Server_URL, value, "Not enough memory to initialize _Server_URL from command line.");
}

int Cloud_daemon_setup()
{
    // Runs before Api_key_init and the table accesses. Each later step stops the setup with 1 at
    // its first failure.
    if (!_Server_URL_given)
        init_server_url();
    if (Api_key_init() != 0) {
        Logger_error("Unable to initialize API key.");
        return 1;
    }
    if (Sensors_access() != 0) {
        Logger_error("Unable to access the sensors table.");
        return 1;
    }
    if (Actions_access() != 0) {
        Logger_error("Unable to access the actions table.");
        return 1;
    }
    if (User_access() != 0) {
        Logger_error("Unable to access the user table.");
        return 1;
    }
    return 0;
}

// ---- JSON answers ------------------------------------------------------------------

Json Cloud_answer_root(const char *func, const char *data, size_t size, size_t count, int received_level,
                       const char *received_format)
{
    // Takes the same data, size and count as a transfer's write callback. It returns a null Json
    // on empty input, unparsable text, or a root that is not an object.
    if (data == nullptr || size == 0 || count == 0) {
        Logger_error("%s(): ptr=%p, size=%d, nb=%d.", func, static_cast<const void *>(data), static_cast<int>(size),
                     static_cast<int>(count));
        return nullptr;
    }
    std::string text(data, size * count);
    Logger_debug(received_level, received_format, func, text.c_str());
    json_error_t error;
    Json root(json_loadb(text.data(), text.size(), 0, &error));
    if (!root) {
        Logger_error("%s(): Unable to parse server answer: '%s'", func, text.c_str());
        return nullptr;
    }
    if (!json_is_object(root.get())) {
        Logger_error("%s(): root node is not an object.", func);
        return nullptr;
    }
    return root;
}

json_t *Cloud_required_key(const char *func, json_t *root, const char *key)
{
    // The returned pointer is borrowed from `root` and lives only as long as it does.
    json_t *value = json_object_get(root, key);
    if (value == nullptr)
        Logger_error("%s(): no %s key on root node.", func, key);
    return value;
}

Cloud_json_read Cloud_json_int(json_t *node, const char *key, int *value)
{
    json_t *item = json_object_get(node, key);
    if (item == nullptr)
        return CLOUD_JSON_ABSENT;
    if (json_is_integer(item)) {
        json_int_t number = json_integer_value(item);
        *value = static_cast<int>(std::clamp<json_int_t>(number, INT_MIN, INT_MAX));
        return CLOUD_JSON_OK;
    }
    // Numbers sent as text are parsed with Numtext_to_int, and text that does not parse counts as
    // unreadable.
    if (json_is_string(item))
        return Numtext_to_int(json_string_value(item), value) == 0 ? CLOUD_JSON_OK : CLOUD_JSON_UNREADABLE;
    return CLOUD_JSON_WRONG_TYPE;
}

Cloud_json_read Cloud_json_real(json_t *node, const char *key, float *value)
{
    json_t *item = json_object_get(node, key);
    if (item == nullptr)
        return CLOUD_JSON_ABSENT;
    // Only JSON reals take this branch, so a JSON integer such as 3 gives CLOUD_JSON_WRONG_TYPE.
    if (json_is_real(item)) {
        double number = json_real_value(item);
        // Written negated so NaN fails as well. A value such as 1e39, beyond float range, is
        // unreadable.
        if (!(std::fabs(number) <= FLT_MAX))
            return CLOUD_JSON_UNREADABLE;
        *value = static_cast<float>(number);
        return CLOUD_JSON_OK;
    }
    if (json_is_string(item))
        return Numtext_to_float(json_string_value(item), value) == 0 ? CLOUD_JSON_OK : CLOUD_JSON_UNREADABLE;
    return CLOUD_JSON_WRONG_TYPE;
}

// Returns 0 only for CLOUD_JSON_OK. A null line for a case makes that failure silent, but it still
// returns -1.
int Cloud_json_report(Cloud_json_read read, const char *key, const Cloud_read_lines &lines)
{
    const char *line = nullptr;
    switch (read) {
    case CLOUD_JSON_OK:
        return 0;
    case CLOUD_JSON_ABSENT:
        line = lines.absent;
        break;
    case CLOUD_JSON_UNREADABLE:
        line = lines.unreadable;
        break;
    case CLOUD_JSON_WRONG_TYPE:
        line = lines.wrong_type;
        break;
    }
    if (line != nullptr)
        Logger_debug(lines.level, line, lines.func, key);
    return -1;
}

namespace {

void list_line(const Cloud_list_lines &lines, const char *format)
{
    // The CLOUD_ERROR_LINE level sends the line to the error log instead of to a debug level.
    if (lines.level == CLOUD_ERROR_LINE)
        Logger_error(format, lines.func);
    else
        Logger_debug(lines.level, format, lines.func);
}

} // namespace

// Stops at the first element that is not an object or for which `apply` returns nonzero. Elements
// before it have already been applied. An empty array gives CLOUD_LIST_DONE.
Cloud_list_end Cloud_json_each_object(json_t *list, const Cloud_list_lines &lines,
                                      const std::function<int(json_t *node)> &apply)
{
    if (!json_is_array(list)) {
        list_line(lines, lines.not_array);
        return CLOUD_LIST_NOT_ARRAY;
    }
    size_t index;
    json_t *node;
    json_array_foreach(list, index, node)
    {
        if (!json_is_object(node)) {
            list_line(lines, lines.not_object);
            return CLOUD_LIST_NOT_OBJECT;
        }
        if (apply(node) != 0)
            return CLOUD_LIST_FAILED;
    }
    return CLOUD_LIST_DONE;
}
