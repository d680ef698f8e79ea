#pragma once
// What the two cloud daemons (cloud-push-daemon and nightly-daemon) share to
// talk to the remote server: its base URL, the board's interface address,
// the request form, the call, and the reading of the JSON answers.
//
// A request is "<base URL><service>?<pieces>api=<key>&ip=<address>", sent as
// one GET with the header "appid: <key>". The key is percent-encoded in the
// query as in a settings notification (notification.h); the pieces are the
// daemons' own numbers and names, sent as they are.

#include "http.h"
#include "remote-server.h"

#include <jansson.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// The remote server's base URL: the daemon's option -r, else what
// init_server_url loads. The service name follows it directly.
extern std::string _Server_URL;

// Loads `_Server_URL` from the first line of "/etc/qalvo-server" (at most
// 1023 characters, white space removed from its end). A file that is missing,
// empty or blank gives its error line and the built-in base URL.
void init_server_url();

// The first IPv4 address of the network interface `interface`, as text, in
// `addr` (at most len - 1 characters), with the debug line
// "network_get_ip_address(): result='<address>'." at `debug_level`; 0, or -1
// when the interface has none.
int network_get_ip_address(const char *interface, char *addr, size_t len, int debug_level);

// The longest request that is sent (the remote service call's limit); a
// longer one fails without being sent.
constexpr size_t CLOUD_REQUEST_MAX = REMOTE_SERVER_URL_MAX;
// The largest answer body taken; a larger one fails the call.
constexpr size_t CLOUD_ANSWER_MAX = 1024 * 1024;
// Time limits of a call: to connect, and in all.
constexpr long CLOUD_CONNECT_TIMEOUT_S = 10;
constexpr long CLOUD_CALL_TIMEOUT_S = 30;

// The request to `service` with the service's own `pieces` (each ending with
// "&"), then "api=<encoded key>&" and "ip=<address>" with the address of
// "eth0", else of "wlan0" (their debug lines at `ip_debug_level`); with
// neither the request ends with "&".
std::string Cloud_request(const std::string &service, const std::string &pieces, int ip_debug_level);

// The header list of the calls: "appid: <key>" with the loaded API key.
Http_slist Cloud_header_list();

// Judges a whole answer body of `size` x `count` bytes at `data` (terminated
// after them): the bytes taken when it is accepted, 0 when it is refused.
using Cloud_answer_handler = size_t (*)(char *data, size_t size, size_t count, void *user);

struct Cloud_call_result {
    // CURLE_OK for a success. Otherwise libcurl's own code, or:
    // CURLE_URL_MALFORMAT   the request is longer than CLOUD_REQUEST_MAX;
    // CURLE_FAILED_INIT     no transfer handle could be had;
    // CURLE_WRITE_ERROR     the body is larger than CLOUD_ANSWER_MAX, or the
    //                       handler refused it;
    // CURLE_HTTP_RETURNED_ERROR  an empty body with a status other than 2xx.
    CURLcode code = CURLE_OK;
    // Whether the request reached a connection to the server: false when it
    // failed before (name resolution, connection, TLS handshake).
    bool sent = false;
};

// One call of `request` with `headers`: TLS verified, the time limits above,
// no redirection followed. The body is collected whole and handed once to
// `handler`; an empty body calls no handler and is a success with a 2xx
// status only.
Cloud_call_result Cloud_call(const std::string &request, const curl_slist *headers, Cloud_answer_handler handler);

// ---- the daemons' start -----------------------------------------------------------

// An option's text copied to `target`: DAEMON_GO_ON, or 1 after the error
// line `memory_line` when memory is short.
int Cloud_copy_option(std::string &target, const char *value, const char *memory_line);
// Option -r: the base URL, used as given; "/etc/qalvo-server" is then not read.
int Cloud_server_url_option(const char *value);
// The start after the options: the base URL (unless -r gave it), the API key
// and the sensors, actions and user tables, in this order. 0, or 1 after
// "Unable to initialize API key." or "Unable to access the <name> table.".
int Cloud_daemon_setup();

// ---- JSON answers ------------------------------------------------------------------

struct Json_deleter {
    void operator()(json_t *value) const { json_decref(value); }
};
using Json = std::unique_ptr<json_t, Json_deleter>;

// The checks every JSON answer passes in its handler `func`:
//   null data, or a size or count of 0: error line "<func>(): ptr=%p, size=%d, nb=%d.";
//   the debug line `received_format` (with func and the text) at `received_level`;
//   not JSON: error line "<func>(): Unable to parse server answer: '<text>'";
//   the root not an object: error line "<func>(): root node is not an object.".
// The root object, or null when one check failed.
Json Cloud_answer_root(const char *func, const char *data, size_t size, size_t count, int received_level,
                       const char *received_format);

// The value of `key` in `root`; null after the error line
// "<func>(): no <key> key on root node." when it is missing.
json_t *Cloud_required_key(const char *func, json_t *root, const char *key);

enum Cloud_json_read {
    CLOUD_JSON_OK,
    CLOUD_JSON_ABSENT,     // no such key
    CLOUD_JSON_UNREADABLE, // a text that holds no number, or a real beyond a float
    CLOUD_JSON_WRONG_TYPE, // neither the expected JSON type nor a text
};

// Key `key` of `node` as an int: a JSON integer (saturated to the int range),
// or a text read as "%d" reads it (numtext.h).
Cloud_json_read Cloud_json_int(json_t *node, const char *key, int *value);
// Key `key` of `node` as a float: a JSON real (a JSON integer is the wrong
// type), or a text read as "%f" reads it.
Cloud_json_read Cloud_json_real(json_t *node, const char *key, float *value);

// The lines of a key that could not be read: debug lines at `level`, each a
// format of the reading function's name `func` and then the key (a format
// may leave the key out); a null format writes no line.
struct Cloud_read_lines {
    int level;
    const char *func;
    const char *absent;
    const char *unreadable;
    const char *wrong_type;
};
// The outcome `read` of a reading of `key`: 0 for CLOUD_JSON_OK; otherwise
// -1 after the line that `lines` gives for that outcome.
int Cloud_json_report(Cloud_json_read read, const char *key, const Cloud_read_lines &lines);

// The level of the lines of a list that are error lines, not debug lines.
constexpr int CLOUD_ERROR_LINE = -1;
// The lines of a list of objects that cannot be read whole: at `level` (a
// debug level, or CLOUD_ERROR_LINE), each a format of the name `func`.
struct Cloud_list_lines {
    int level;
    const char *func;
    const char *not_array;  // the list is not an array
    const char *not_object; // one of its elements is not an object
};

enum Cloud_list_end {
    CLOUD_LIST_DONE,       // every element applied
    CLOUD_LIST_NOT_ARRAY,  // no array: nothing applied, the line not_array written
    CLOUD_LIST_NOT_OBJECT, // an element that is not an object: those before it
                           // applied, the line not_object written
    CLOUD_LIST_FAILED,     // `apply` failed on an element: those before it applied
};
// Hands the elements of the array `list` to `apply` in order, stopping at the
// first that is not an object or for which `apply` gives non-zero.
Cloud_list_end Cloud_json_each_object(json_t *list, const Cloud_list_lines &lines,
                                      const std::function<int(json_t *node)> &apply);
