// The four read-only CGI programs as the web interface meets them: through
// the web server (lighttpd with mod_cgi) and a real HTTP client, and run
// directly for what happens before any header.
#include "action.h"
#include "input-parameters.h"
#include "sensor.h"
#include "test-env.h"
#include "user.h"
#include "web-server.h"

#include <jansson.h>
#include <sys/mman.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Written to /etc/api-key in SetUp and sent as the appid header by default. The gate cases derive
// wrong keys from it by dropping or adding a character.
const char KEY[] = "k3y-0f-the-p00l";
// Texts "YYYY-MM-DD hh:mm:ss" of the local now, which the programs read
// themselves, stand as this mark in an expected document.
const char NOW_MARK[] = "@NOW@";
// Length of a "YYYY-MM-DD hh:mm:ss" text, which replaces each NOW_MARK in the expected documents.
constexpr size_t DATE_LENGTH = 19;

// Formats an instant in UTC through gmtime_r and "%F %T"; for example, 1600000000 gives
// "2020-09-13 12:26:40".
std::string date_text(time_t instant)
{
    struct tm broken_down;
    gmtime_r(&instant, &broken_down);
    // 32 bytes leaves room for the 19 characters and the terminating NUL.
    char text[32];
    std::strftime(text, sizeof text, "%F %T", &broken_down);
    return text;
}

// Whether `actual` is `expected` with each NOW_MARK standing for one of the
// dates between `from` and `to`; each mark is matched on its own, so that a
// document read across a second boundary still matches.
bool matches_with_now(const std::string &actual, const std::string &expected, time_t from, time_t to)
{
    // One text for each second from `from` to `to`, both included, usually one or two.
    std::set<std::string> dates;
    for (time_t t = from; t <= to; ++t)
        dates.insert(date_text(t));
    // `at` walks through `actual`, while `piece_start` walks through `expected` from one mark to
    // the next.
    size_t at = 0;
    size_t piece_start = 0;
    for (;;) {
        size_t mark = expected.find(NOW_MARK, piece_start);
        // The literal text between marks, or the rest of `expected` after the last mark. It must
        // appear at `at` character for character.
        std::string piece = expected.substr(piece_start, mark == std::string::npos ? std::string::npos : mark - piece_start);
        if (actual.compare(at, piece.size(), piece) != 0)
            return false;
        at += piece.size();
        // After the last piece, all of `actual` must have been consumed, so trailing text fails
        // the match.
        if (mark == std::string::npos)
            return at == actual.size();
        // The 19 characters at this point must be one of the allowed dates. A shorter tail near
        // the end of `actual` matches none of them.
        if (dates.count(actual.substr(at, DATE_LENGTH)) == 0)
            return false;
        at += DATE_LENGTH;
        // Resumes in `expected` just past the five-character mark.
        piece_start = mark + std::strlen(NOW_MARK);
    }
}

std::string json_text(json_t *value)
{
    // JSON_ENCODE_ANY lets a bare array be dumped. A null result is shown as "<absent>" so that a
    // failure message stays readable.
    char *text = json_dumps(value, JSON_ENCODE_ANY);
    std::string dump = text != nullptr ? text : "<absent>";
    std::free(text);
    return dump;
}

// Fixture that creates all four tables in the test process and serves the CGI programs from
// root/web only once start_server is called.
class Web_read_test : public Qalvo_test {
protected:
    void SetUp() override
    {
        Qalvo_test::SetUp();
        // Creates the user table first, then actions, input parameters and sensors, and attaches
        // through Sensors_access so that records can be filled directly.
        ASSERT_EQ(User_create(), 0);
        ASSERT_EQ(Actions_create(), 0);
        ASSERT_EQ(Input_parameters_create(), 0);
        ASSERT_EQ(Sensors_create(), 0);
        ASSERT_EQ(Sensors_access(), 0);
        write_root_file("/etc/api-key", std::string(KEY) + "\n");
        // Settings the expected documents rely on: offset 0, lang 1, type 0, volume 55.0 and
        // contract 1.
        User_set_time_offset(0);
        User_set_lang(1);
        User_set_type(0);
        User_set_volume(55.0f);
        User_set_contract(1);
    }

    void TearDown() override
    {
        // The server is stopped before the base teardown runs.
        server.reset();
        Qalvo_test::TearDown();
    }

    void start_server()
    {
        server = std::make_unique<Web_server>(root + "/web");
        ASSERT_TRUE(server->running());
    }

    // Sends the installation's key unless the caller passes other headers.
    Web_answer get(const std::string &target, const std::map<std::string, std::string> &headers = {{"appid", KEY}})
    {
        return Web_request(*server, target, headers);
    }

    // Devices 3 (a filter pump, on) and 7 (lighting, automatic); sensor 30
    // (a pH probe with an average) and sensor 12 (a contact).
    static void small_installation()
    {
        Actions_set_presence(3, 1);
        Actions_set_type(3, 1);
        Actions_set_name(3, "Filtration");
        Actions_set_mode(3, 1);
        // Index 2 is device 3. A runtime of 3723 s, that is 1 h 2 min 3 s, shows as consoJour
        // "01:02:03".
        _Actions->action[2].status = 1;
        _Actions->action[2].today_runtime = 3723;
        Actions_set_presence(7, 1);
        Actions_set_type(7, 9);
        Actions_set_name(7, "Projecteur");
        Actions_set_mode(7, 2);
        // Device 7's first interval, shown in the detailed device document as start 20:00, end
        // 23:00 and days "12345".
        _Actions->action[6].interval[0] = {1200, 1380, 31};

        Sensors_set_type(30, 4);
        Sensors_set_status(30, 1);
        Sensors_set_name(30, "pH");
        // Sensor 30 lives at index 29.
        sensor_t &ph = _Sensors->sensor[29];
        ph.conv_value = 7.1f;
        // Shown as "2020-09-13 12:26:40", while calibration_date 1500000000 shows as "2017-07-14
        // 02:40:00".
        ph.last_timestamp = 1600000000;
        ph.calibration_date = 1500000000;
        ph.calibration_a = 0.0f;
        ph.calibration_b = 0.0f;
        ph.calibration_c = -0.5f;
        // c and d appear as xCalibrationFactor "-0.50000000" and constCalibrationFactor
        // "10.25000000", and a and b as zeros.
        ph.calibration_d = 10.25f;
        // The only history slot, which appears as the single historique entry "7.25".
        ph.history_seconds[0] = {7.25f, 1600000000};
        // Stores the average 7.234, which the probe list shows as "7.23".
        fresh_average();
        Sensors_set_type(12, 15);
        Sensors_set_status(12, 3);
        Sensors_set_name(12, "Porte");
    }

    // The pH average, stored again before each request that shows it: it
    // counts as available for less than 30 s.
    static void fresh_average() { ASSERT_EQ(Input_parameters_set_value(2, 7.234), 0); }

    // Owned by the fixture and reset in TearDown, so each test that starts a server gets its own.
    std::unique_ptr<Web_server> server;
};

// ---- through the web server -------------------------------------------------------

TEST_F(Web_read_test, RequestGate)
{
    start_server();
    const struct {
        const char *what;
        std::map<std::string, std::string> headers;
        bool answered;
    } cases[] = {
        {"the installation's key", {{"appid", KEY}}, true},
        {"header names have no case", {{"AppId", KEY}}, true},
        {"no key", {}, false},
        {"an empty key", {{"appid", ""}}, false},
        {"another key", {{"appid", "k3y-0f-the-p00"}}, false},
        {"the key and more", {{"appid", std::string(KEY) + "x"}}, false},
        {"the refused value", {{"appid", "bad-appid"}}, false},
    };
    // Counts the refused cases, so that the error log can be checked for exactly one line per
    // refusal.
    int refused = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Web_answer answer = get("/cgi-bin/whole-view-cgi", c.headers);
        // Refused requests are still answered 200; the refusal lies in the body "false".
        ASSERT_EQ(answer.status, 200) << answer.error;
        if (c.answered) {
            EXPECT_NE(answer.headers.find("\r\nContent-type: text/plain\r\n"), std::string::npos) << answer.headers;
            // An answered body starts with a newline after the headers, then the user section.
            EXPECT_EQ(answer.body.substr(0, 10), "\n{\"user\": ");
        } else {
            EXPECT_EQ(answer.body, "false\n");
            ++refused;
        }
    }
    std::vector<std::string> errors = root_file_lines("/tmp/qalvo.err");
    ASSERT_EQ(errors.size(), static_cast<size_t>(refused));
    for (const std::string &line : errors) {
        // "wholeView:[ERROR] " is 18 characters, and " Wrong API key." is the last 15.
        EXPECT_EQ(line.substr(0, 18), "wholeView:[ERROR] ");
        EXPECT_EQ(line.substr(line.size() - 15), " Wrong API key.");
    }
}

// Nothing but the CGI programs is reachable: not the other programs of the
// build (store-wipe would wipe the tables), nor the server's own files.
TEST_F(Web_read_test, ServesOnlyTheCgiPrograms)
{
    start_server();
    const struct {
        const char *target;
        int status;
    } cases[] = {
        {"/cgi-bin/whole-view-cgi", 200}, {"/cgi-bin/store-wipe", 404}, {"/store-wipe", 404},
        {"/cgi-bin/", 403},                {"/lighttpd.conf", 404},      {"/cgi-bin/../lighttpd.conf", 404},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        // Every target is requested with the right key, so a 403 or 404 comes from the server and
        // not from the key check.
        EXPECT_EQ(get(c.target).status, c.status);
    }
}

TEST_F(Web_read_test, DocumentsByteForByte)
{
    small_installation();
    start_server();
    const struct {
        const char *target;
        std::string body;
    } cases[] = {
        {"/cgi-bin/whole-view-cgi",
         R"({"user": [{"qalvo": "v.0.30.0", "version": "v.0.1.0", "lang": "FR", "volume": "55.0", )"
         R"("typeBassin": "piscine", "typeAbris": "_EXT", "unit": "metric"}], "accueil_analyse": [)"
         R"({"sensorType": "15", "nmSensor": "12", "currentDate": "1970-01-01 00:00:00", "etatSensor": "3", )"
         R"("nameSensor": "Porte", "minSensor": "0.0", "maxSensor": "0.0", "alarmMin": "0.0", "alarmMax": "0.0", )"
         R"("liveSensor": ["0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0"], "unitConsigne": "", )"
         R"("offsetSensor": "0.0", "typeCalibration": "0", "dateCalib": "1970-01-01 00:00:00", )"
         R"("statusCalibration": "0", "x3CalibrationFactor": "0.00000000", "x2CalibrationFactor": "0.00000000", )"
         R"("xCalibrationFactor": "0.00000000", "constCalibrationFactor": "0.00000000"}, )"
         R"({"sensorType": "4", "nmSensor": "30", "currentDate": "2020-09-13 12:26:40", "etatSensor": "1", )"
         R"("nameSensor": "pH", "minSensor": "0.0", "maxSensor": "0.0", "alarmMin": "2.0", "alarmMax": "10.0", )"
         R"("liveSensor": ["7.2", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0"], "unitConsigne": "pt", )"
         R"("offsetSensor": "0.0", "typeCalibration": "2", "dateCalib": "2017-07-14 02:40:00", )"
         R"("statusCalibration": "1", "x3CalibrationFactor": "0.00000000", "x2CalibrationFactor": "0.00000000", )"
         R"("xCalibrationFactor": "-0.50000000", "constCalibrationFactor": "10.25000000"}], "accueil_appareil": [)"
         R"({"nameAction": "Filtration", "idActionType": "1", "nmAction": "3", "textDevice": "MANUAL", )"
         R"("consigne": "", "unitConsigne": "", "soldeNiveau": "", "consoJour": "01:02:03", "isOff": "1", )"
         R"("securite": "1", "selectedIndex": "0", "stateAct": ["1/2/3"], "codeMode": ["ON/OFF/AUTO"], )"
         R"("currentDate": "@NOW@"}, {"nameAction": "Projecteur", "idActionType": "9", "nmAction": "7", )"
         R"("textDevice": "PLAGE", "consigne": "", "unitConsigne": "", "soldeNiveau": "", "consoJour": "00:00:00", )"
         R"("isOff": "0", "securite": "1", "selectedIndex": "2", "stateAct": ["1/2/3"], )"
         R"("codeMode": ["ON/OFF/AUTO"], "currentDate": "@NOW@"}]})"},
        {"/cgi-bin/system-info-cgi",
         R"({"meteo": [{"date": "@NOW@"}], "infos": [{"firmware-version": "v.0.30.0"}, {"som-model": ""}], )"
         R"("user": [{"lang": "FR", "volume": "55.0", "typeBassin": "1", "unit": "metric", "contract": "1"}], )"
         R"("accueil_analyse": {"nbre": "2", "low": "0", "high": "0"}, )"
         R"("accueil_appareil": {"nbre": "2", "isOff": "1", "auto": "1", "optim": 50}, )"
         R"("sensor": [{"number": "12", "sensorType": "15"}, {"number": "30", "sensorType": "4"}], )"
         R"("relay": [{"number": "3", "idActionType": "1"}, {"number": "7", "idActionType": "9"}]})"},
        {"/cgi-bin/device-list-cgi",
         R"({"devices": [{"nameAction": "Filtration", "idActionType": "1", "number": "3", "nmAction": "3", )"
         R"("isOff": "1", "securite": "1", "selectedIndex": "0", "stateAct": ["1/2/3"], "codeMode": ["ON/OFF/AUTO"], )"
         R"("currentDate": "@NOW@"}, {"nameAction": "Projecteur", "idActionType": "9", "number": "7", )"
         R"("nmAction": "7", "isOff": "0", "securite": "1", "selectedIndex": "2", "stateAct": ["1/2/3"], )"
         R"("codeMode": ["ON/OFF/AUTO"], "currentDate": "@NOW@"}]})"},
        {"/cgi-bin/device-list-cgi?number=7",
         R"({"devices": [{"nameAction": "Projecteur", "idActionType": "9", "number": "7", "nmAction": "7", )"
         R"("isOff": "0", "securite": "1", "selectedIndex": "2", "stateAct": ["1/2/3"], "codeMode": ["ON/OFF/AUTO"], )"
         R"("currentDate": "@NOW@", "power": "0.600000", "unitPower": "kW/h", "consigne": "0.000000", )"
         R"("unitConsigne": "", "sequence": "PLAGE", "vitesse": "0", "interval": "", "typeVitesse": "", "niveau": "", )"
         R"("etalon": "1.0", "nmSensor": "", "relay_type": "0", "selectedSeq": "0", "statProg": ["1/2/3"], )"
         R"("codeProg": ["Plage/Eco/Max"]}], "plages": [{"action": "7", "nmAction": "7", "start": "20:00", )"
         R"("end": "23:00", "days": "12345"}]})"},
        {"/cgi-bin/probe-list-cgi",
         R"({"analyse": [{"number": "12", "nmSensor": "12", "sensorType": "15", "etatSensor": "1", )"
         R"("nameSensor": "Porte", "idTheme": "1", "liveSensor": "N/A", "unitConsigne": "", "rawSensor": "N/A", )"
         R"("variation": "0"}, {"number": "30", "nmSensor": "30", "sensorType": "4", "etatSensor": "1", )"
         R"("nameSensor": "pH", "idTheme": "1", "liveSensor": "7.23", "unitConsigne": "pt", "rawSensor": "N/A", )"
         R"("variation": "0"}]})"},
        {"/cgi-bin/probe-list-cgi?nmSensor=30",
         R"({"analyse": [{"number": "30", "nmSensor": "30", "sensorType": "4", "etatSensor": "1", )"
         R"("nameSensor": "pH", "idTheme": "1", "liveSensor": "7.23", "unitConsigne": "pt", "rawSensor": "N/A", )"
         R"("variation": "0", "currentDate": "2020-09-13 12:26:40", "minSensor": "6.5", "maxSensor": "7.7", )"
         R"("alarmMin": "2.0", "alarmMax": "10.0", "offsetSensor": "0.0", "typeCalibration": "2", )"
         R"("dateCalib": "2017-07-14 02:40:00", "statusCalibration": "1", "x3CalibrationFactor": "0.00000000", )"
         R"("x2CalibrationFactor": "0.00000000", "xCalibrationFactor": "-0.50000000", )"
         R"("constCalibrationFactor": "10.25000000", "live2": "N/A", "live3": "N/A", "yesterdayMin": "0.0", )"
         R"("yesterdayMax": "0.0", "todayMin": "0.0", "todayMax": "0.0"}], )"
         R"("historique": [{"releve": "7.25", "insertion": "2020-09-13 12:26:40"}]})"},
    };
    // The average is stored again before each request because it counts as available for less than
    // 30 s. The times before and after bracket every @NOW@ the program may print.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        fresh_average();
        time_t before = std::time(nullptr);
        Web_answer answer = get(c.target);
        time_t after = std::time(nullptr);
        ASSERT_EQ(answer.status, 200) << answer.error;
        // Each body begins with a newline, so the expected text gets one too.
        EXPECT_TRUE(matches_with_now(answer.body, "\n" + c.body, before, after)) << answer.body;
    }
    // None of the six documents may write an error line.
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "");
}

TEST_F(Web_read_test, WhichDeviceOrSensorIsAskedFor)
{
    small_installation();
    start_server();
    // Sent as a POST body. The empty string makes a POST whose query is then ignored: that case
    // shows the list despite number=7 in the query.
    const std::string post_number_3 = "number=3";
    const std::string post_in_query_only;
    struct Case {
        const char *target;
        const std::string *post_body;
        const char *shown; // "list", "{}", or the number shown in detail
    };
    // An empty number falls back to nmAction, but an unreadable one such as "abc" does not.
    // 4294967303 is 2^32 + 7 and must not wrap to 7. "%20%2B7" decodes to " +7" and is read as 7,
    // as is "7x". Absent records 5 and 1 give {}.
    const Case cases[] = {
        {"/cgi-bin/device-list-cgi?number=7", nullptr, "7"},
        {"/cgi-bin/device-list-cgi?number=&nmAction=3", nullptr, "3"},
        {"/cgi-bin/device-list-cgi?nmAction=3", nullptr, "3"},
        {"/cgi-bin/device-list-cgi?number=abc&nmAction=3", nullptr, "list"},
        {"/cgi-bin/device-list-cgi?number=25", nullptr, "list"},
        {"/cgi-bin/device-list-cgi?number=0", nullptr, "list"},
        {"/cgi-bin/device-list-cgi?number=-7", nullptr, "list"},
        {"/cgi-bin/device-list-cgi?number=4294967303", nullptr, "list"},
        {"/cgi-bin/device-list-cgi?number=%20%2B7", nullptr, "7"},
        {"/cgi-bin/device-list-cgi?number=7x", nullptr, "7"},
        {"/cgi-bin/device-list-cgi?NUMBER=7", nullptr, "list"},
        {"/cgi-bin/device-list-cgi?number=5", nullptr, "{}"},
        {"/cgi-bin/device-list-cgi", &post_number_3, "3"},
        {"/cgi-bin/device-list-cgi?number=7", &post_in_query_only, "list"},
        {"/cgi-bin/probe-list-cgi?nmSensor=30", nullptr, "30"},
        {"/cgi-bin/probe-list-cgi?number=12x", nullptr, "12"},
        {"/cgi-bin/probe-list-cgi?number=33&nmSensor=30", nullptr, "list"},
        {"/cgi-bin/probe-list-cgi?number=1", nullptr, "{}"},
        {"/cgi-bin/probe-list-cgi?number=", nullptr, "list"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.target) + (c.post_body != nullptr ? " POST " + *c.post_body : ""));
        // A null post_body makes a GET request.
        Web_answer answer = Web_request(*server, c.target, {{"appid", KEY}}, c.post_body);
        ASSERT_EQ(answer.status, 200) << answer.error;
        // The leading newline is checked, then skipped before parsing.
        ASSERT_EQ(answer.body.substr(0, 1), "\n");
        json_error_t error;
        json_t *doc = json_loads(answer.body.c_str() + 1, 0, &error);
        ASSERT_NE(doc, nullptr) << answer.body;
        bool devices = std::string(c.target).find("device-list") != std::string::npos;
        json_t *records = json_object_get(doc, devices ? "devices" : "analyse");
        std::string shown;
        // An empty object means no record was shown. A document without plages or historique is a
        // list, which must hold exactly the two records; any other list is printed so the failure
        // shows it. A document with detail shows the number of its one record.
        if (json_object_size(doc) == 0)
            shown = "{}";
        else if (json_object_get(doc, devices ? "plages" : "historique") == nullptr)
            shown = json_array_size(records) == 2 ? "list" : "a list of " + json_text(records);
        else
            shown = json_string_value(json_object_get(json_array_get(records, 0), "number"));
        EXPECT_EQ(shown, c.shown);
        // Releases the parsed document before the next case.
        json_decref(doc);
    }
}

// ---- run directly ---------------------------------------------------------------------

const char *const PROGRAMS[][2] = {
    {"device-list-cgi", "getDevices"},
    {"probe-list-cgi", "getAnalyse"},
    {"system-info-cgi", "getSyst"},
    {"whole-view-cgi", "wholeView"},
    {"step-view-cgi", "step-view-cgi"},
};

Qalvo_run_result run_program(const std::string &name, std::map<std::string, std::string> env)
{
    // emplace keeps any value the caller already set, so callers can override the GET method and
    // the empty query.
    env.emplace("REQUEST_METHOD", "GET");
    env.emplace("QUERY_STRING", "");
    return Qalvo_run({Qalvo_program("cgi-bin/" + name)}, env);
}

TEST_F(Web_read_test, StartFailuresAnswerFalseBeforeAnyHeader)
{
    struct Case {
        const char *what;
        std::function<void()> spoil;
        std::vector<std::string> errors;
    };
    // Builds a spoiler that unlinks one table by its prefixed name.
    auto drop_table = [this](const char *name) {
        return [this, name] { shm_unlink(("/" + shm_prefix + name).c_str()); };
    };
    // Dropping user.shm makes the actions attach fail, since it attaches the user table first.
    // Dropping either the sensor or the input-param table makes the sensors attach fail.
    const Case cases[] = {
        {"no key file", [this] { std::remove(root_path("/etc/api-key").c_str()); },
         {"Api_key_init(): unable to open file '/etc/api-key'.", "Error while initialising the API key."}},
        {"a wrong key", [this] { write_root_file("/etc/api-key", "another\n"); },
         {"Wrong API key."}},
        {"no tables", drop_table("user.shm"),
         {"User_access(): unable to open shared memory file '/user.shm'.",
          "Unable to access the actions shared memory."}},
        {"no sensors table", drop_table("sensor.shm"),
         {"Sensors_access(): unable to open shared memory file '/sensor.shm'.",
          "Unable to access the sensors shared memory."}},
        {"no input-parameters table", drop_table("input-param.shm"),
         {"Input_parameters_access(): unable to open shared memory file '/input-param.shm'.",
          "Unable to access the sensors shared memory."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from four fresh tables and a valid key file, then spoils exactly one
        // thing.
        Qalvo_reset_process_state();
        ASSERT_EQ(User_create(), 0);
        ASSERT_EQ(Actions_create(), 0);
        ASSERT_EQ(Input_parameters_create(), 0);
        ASSERT_EQ(Sensors_create(), 0);
        write_root_file("/etc/api-key", std::string(KEY) + "\n");
        std::remove(root_path("/tmp/qalvo.err").c_str());
        c.spoil();
        // HTTP_APPID is the variable through which the web server passes the appid header to a CGI
        // program.
        Qalvo_run_result run = run_program("whole-view-cgi", {{"HTTP_APPID", KEY}});
        EXPECT_EQ(run.status, 1);
        // "false\n" is the whole output, with no header before it.
        EXPECT_EQ(run.out, "false\n");
        std::vector<std::string> errors;
        for (const std::string &line : root_file_lines("/tmp/qalvo.err")) {
            EXPECT_EQ(line.substr(0, 18), "wholeView:[ERROR] ");
            // Skips the 18-character tag and the 20-character "YYYY/MM/DD hh:mm:ss " date.
            errors.push_back(line.substr(18 + 20));
        }
        EXPECT_EQ(errors, c.errors);
    }
}

TEST_F(Web_read_test, EachProgramNamesItselfAndWritesNoDebugLineAtItsLevel)
{
    // Each program and the name it must give itself in error lines.
    for (const auto &[program, log_name] : PROGRAMS) {
        SCOPED_TRACE(program);
        std::remove(root_path("/tmp/qalvo.err").c_str());
        Qalvo_run_result refused = run_program(program, {{"HTTP_APPID", "wrong"}});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "false\n");
        std::vector<std::string> errors = root_file_lines("/tmp/qalvo.err");
        ASSERT_EQ(errors.size(), 1u);
        // Everything before "[ERROR]" must be the program's log name followed by a colon.
        EXPECT_EQ(errors[0].substr(0, errors[0].find("[ERROR]")), std::string(log_name) + ":");

        Qalvo_run_result answered = run_program(program, {{"HTTP_APPID", KEY}});
        EXPECT_EQ(answered.status, 0);
        // 29 characters: the 24-character header, the two CRLFs and the newline that starts the
        // document.
        EXPECT_EQ(answered.out.substr(0, 29), "Content-type: text/plain\r\n\r\n\n");
    }
    // Neither run of any program may write a debug line.
    EXPECT_EQ(read_root_file("/tmp/qalvo.log"), "");
}

// A POST whose length cannot be read as it is announced is refused before the
// program runs, and before anything is allocated for its body: the process
// stays small whatever length it was told.
TEST_F(Web_read_test, UnreadableRequestIsAServerError)
{
    // 11 characters of fields plus 65536 of padding, 65547 bytes in all, sent under an announced
    // length of 65537, one more than 64 × 1024.
    const std::string over_cap_body = "number=3&z=" + std::string(64 * 1024, 'z');
    const struct {
        const char *length;
        std::string body;
    } cases[] = {
        {"100", "number=3"},
        {"abc", "number=3"},
        {"1e3", "number=3"},
        {" 5", "number=3"},
        {"-5", "number=3"},
        {"4294967296", "number=3"},
        {"65537", over_cap_body},
    };
    // Other cases announce more bytes than are sent ("100" for 8), a length that is not plain
    // digits, a negative length, or 4294967296, which is 2^32.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        std::remove(root_path("/tmp/qalvo.err").c_str());
        Qalvo_run_result run = Qalvo_run({Qalvo_program("cgi-bin/device-list-cgi")},
                                         {{"REQUEST_METHOD", "POST"},
                                          {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                          {"CONTENT_LENGTH", c.length},
                                          {"HTTP_APPID", KEY}},
                                         c.body);
        EXPECT_EQ(run.status, 1);
        // The whole output is a 500 status with no body, and the process exits 1.
        EXPECT_EQ(run.out, "Status: 500 Internal Server Error\r\n\r\n");
        // The refusal writes nothing to the error log.
        EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "");
        // Peak memory must stay below 256 MiB whatever length was announced.
        EXPECT_LT(run.max_rss_kb, 256 * 1024);
    }
}

// A request that sends nothing never loads the transfer library; one whose
// error line is uploaded does.
TEST_F(Web_read_test, TransferLibraryIsLoadedOnlyToSend)
{
    const struct {
        const char *appid;
        bool loaded;
    } cases[] = {{KEY, false}, {"wrong", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.appid);
        // LD_DEBUG=files makes the dynamic loader trace each library it loads on standard error.
        Qalvo_run_result run = run_program("whole-view-cgi", {{"HTTP_APPID", c.appid}, {"LD_DEBUG", "files"}});
        // The jansson line shows the trace is working, so a missing libcurl line really means the
        // library was not loaded.
        ASSERT_NE(run.err.find("file=libjansson.so.4"), std::string::npos) << "no loader trace: " << run.err;
        // Only the refused request, whose error line is uploaded, may load libcurl.
        EXPECT_EQ(run.err.find("file=libcurl.so.4") != std::string::npos, c.loaded);
    }
}

} // namespace
