// What every setter program does alike: its start, and its answer to each
// outcome of the settings notification, the local change staying in all.
#include "setter-rig.h"
#include "web-server.h"

#include <jansson.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <tuple>

namespace {

using namespace setter_rig;

// One request of each program that changes something and notifies it.
struct Program {
    const char *name;
    std::string query;
    std::string accepted;         // the answer when the notification is accepted or not due
    std::string failed;           // when it failed
    std::function<bool()> applied; // whether the change was made
};

std::string plages(const std::string &intervals) { return "\n{\"plages\": [" + intervals + "]}"; }

const std::vector<Program> &programs()
{
    static const std::string new_interval = plages(R"({"action": "2", "start": "10:00", "end": "11:00", "days": "1"}, )"
                                                   R"({"action": "2", "start": "08:00", "end": "09:00", "days": "1"})");
    static const std::vector<Program> all = {
        {"owner-prefs-cgi", "vol=20", "true", "false", [] { return User_get_volume() == 20.0f; }},
        {"device-prefs-cgi", "number=2&index=0", "true\n", "false\n", [] { return Actions_get_mode(2) == 1; }},
        {"slot-new-cgi", "number=2&start=8:00&end=9:00&days=1", new_interval, new_interval,
         [] { return interval_fields(2)[0].second == "600-660/1 480-540/1"; }},
        {"slot-drop-cgi", "number=2&start=10:00", plages(""), plages(""),
         [] { return interval_fields(2)[0].second.empty(); }},
        {"probe-prefs-cgi", "number=30&setsens=1", "true", "false", [] { return Sensors_get_offset(30) == 1.0f; }},
        {"device-new-cgi", "number=6&action=9", "true", "false",
         [] { return Actions_get_presence(6) == 1 && Actions_get_type(6) == 9; }},
        {"device-drop-cgi", "number=2", "true", "false", [] { return Actions_get_presence(2) == 0; }},
        {"probe-new-cgi", "number=7&sensor=15", "true", "false",
         [] { return Sensors_get_status(7) == 1 && Sensors_get_type(7) == 15; }},
        {"probe-drop-cgi", "number=30", "true", "false", [] { return Sensors_get_status(30) == 0; }},
        // The process-step edition's program: the step lies in the installation
        // record's third reserved word.
        {"step-set-cgi", "process_step=5&start_stop=1", "true\n", "false\n", [] { return _User->reserved[2] == 5; }},
    };
    return all;
}

class Setters_test : public Setter_test {
protected:
    // Device 2 a pH- pump with one interval at 10:00, device 6 absent;
    // sensor 30 a pH probe, sensor 7 absent.
    static void reset()
    {
        User_set_volume(10.0f);
        Actions_set_presence(2, 1);
        Actions_set_type(2, 2);
        Actions_del_all_intervals_for(2);
        ASSERT_EQ(Actions_add_interval(2, {600, 660, 1}), 0);
        Actions_set_presence(6, 0);
        Actions_set_type(6, 1);
        Sensors_set_type(30, 4);
        Sensors_set_status(30, 1);
        Sensors_set_offset(30, 0.0f);
        Sensors_set_type(7, 1);
        Sensors_set_status(7, 0);
        _User->reserved[2] = 0;
    }
};

TEST_F(Setters_test, EachOutcomeOfTheNotification)
{
    Stand_in_answer yes;
    yes.body = "true";
    Stand_in_answer no;
    no.body = "false";
    Stand_in_answer silent;
    silent.hold = true;
    const struct {
        const char *what;
        int contract;
        const Stand_in_answer *answer;
        std::map<std::string, std::string> env;
        bool accepted;
        size_t sent;
    } outcomes[] = {
        {"accepted", 1, &yes, {}, true, 1},
        {"answered false", 1, &no, {}, false, 1},
        {"never answered", 1, &silent, {{"QALVO_REMOTE_TIMES", "1,1"}}, false, 1},
        {"not due, contract 0", 0, &yes, {}, true, 0},
    };
    for (const auto &outcome : outcomes) {
        for (const Program &program : programs()) {
            SCOPED_TRACE(std::string(program.name) + ", notification " + outcome.what);
            reset();
            User_set_contract(outcome.contract);
            remote->answer("*", *outcome.answer);
            Run answer = run(program.name, program.query, outcome.env);
            EXPECT_EQ(answer.out, HEADER + (outcome.accepted ? program.accepted : program.failed));
            EXPECT_EQ(answer.status, 0);
            EXPECT_EQ(answer.sent.size(), outcome.sent);
            EXPECT_TRUE(program.applied());
            EXPECT_EQ(answer.errors, std::vector<std::string>{});
        }
    }
    // No debug line at the programs' level but step-set-cgi's start and end lines.
    for (const std::string &line : root_file_lines("/tmp/qalvo.log")) {
        std::string text = line.substr(28);
        EXPECT_TRUE(text == "kzl-process.php: start." || text == "kzl-process.php: end.") << line;
    }
}

// A name longer than its field, typed in the web interface, is still shown by
// the views: the cut leaves no half character behind, which would make the
// views leave the name out.
TEST_F(Setters_test, NamesCutToTheirFieldStayShown)
{
    std::string sixteen_e, fifteen_e; // "é", percent-encoded in the request
    for (int i = 0; i < 16; ++i)
        sixteen_e += "%C3%A9";
    for (int i = 0; i < 15; ++i)
        fifteen_e += "\xC3\xA9";
    struct Case {
        const char *setter;
        std::string query;
        const char *view;
        const char *view_query;
        const char *list; // the view's list, whose first object holds the name
        const char *key;
    };
    const Case cases[] = {
        {"device-prefs-cgi", "number=2&name=" + sixteen_e, "device-list-cgi", "number=2", "devices", "nameAction"},
        {"probe-prefs-cgi", "number=30&nameSens=" + sixteen_e, "probe-list-cgi", "number=30", "analyse", "nameSensor"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setter);
        reset();
        ASSERT_EQ(run(c.setter, c.query).status, 0);
        Run view = run(c.view, c.view_query);
        ASSERT_EQ(view.status, 0);
        ASSERT_EQ(view.out.rfind(HEADER, 0), 0u) << view.out;
        json_error_t error;
        json_t *document = json_loads(view.out.c_str() + std::strlen(HEADER), 0, &error);
        ASSERT_NE(document, nullptr) << view.out;
        json_t *name = json_object_get(json_array_get(json_object_get(document, c.list), 0), c.key);
        EXPECT_EQ(std::string(json_is_string(name) ? json_string_value(name) : "<absent>"), fifteen_e) << view.out;
        json_decref(document);
    }
}

TEST_F(Setters_test, StartFailuresAnswerNothingButFalse)
{
    const std::vector<std::string> no_key_file = {"Api_key_init(): unable to open file '/etc/api-key'."};
    for (const Program &program : programs()) {
        const bool owner = std::string(program.name) == "owner-prefs-cgi";
        SCOPED_TRACE(program.name);
        reset();
        // Before any header: "false\n" from the frame, nothing at all from
        // owner-prefs-cgi, which makes its own key check.
        const std::string refused = owner ? "" : "false\n";
        Run wrong_key = run(program.name, program.query, {{"HTTP_APPID", "bad-appid"}});
        EXPECT_EQ(wrong_key.out, refused);
        EXPECT_EQ(wrong_key.status, 1);
        EXPECT_EQ(wrong_key.errors, std::vector<std::string>{"Wrong API key."});

        std::remove(root_path("/etc/api-key").c_str());
        Run no_key = run(program.name, program.query);
        write_root_file("/etc/api-key", std::string(KEY) + "\n");
        EXPECT_EQ(no_key.out, refused);
        EXPECT_EQ(no_key.status, 1);
        std::vector<std::string> errors = no_key_file;
        errors.push_back(owner ? "Error while initialising API key." : "Error while initialising the API key.");
        EXPECT_EQ(no_key.errors, errors);

        EXPECT_TRUE(wrong_key.sent.empty());
        EXPECT_TRUE(no_key.sent.empty());
        EXPECT_FALSE(program.applied());
    }
}

TEST_F(Setters_test, InstallationProgramWithoutItsTable)
{
    shm_unlink(("/" + shm_prefix + "user.shm").c_str());
    Run answer = run("owner-prefs-cgi", "vol=20");
    EXPECT_EQ(answer.out, std::string(HEADER) + "Internal error while accessing user database.\n");
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.errors, (std::vector<std::string>{"User_access(): unable to open shared memory file '/user.shm'.",
                                                      "User database access error."}));
    EXPECT_TRUE(answer.sent.empty());
}

// The limit holds for the whole address, base URL and query together: one
// over it, nothing is sent (never an address cut short, its key with it),
// one error line, and the program answers as for a failed notification.
TEST_F(Setters_test, AddressTooLongIsNeitherSentNorCut)
{
    Web_server server(root + "/web");
    ASSERT_TRUE(server.running());
    auto ask = [&](const Program &program) {
        std::remove(root_path("/tmp/qalvo.err").c_str());
        size_t sent_before = notifications().size();
        Web_answer answer =
            Web_request(server, "/cgi-bin/" + std::string(program.name) + "?" + program.query, {{"appid", KEY}});
        EXPECT_EQ(answer.status, 200) << answer.error;
        auto sent = notifications();
        sent.erase(sent.begin(), sent.begin() + static_cast<long>(std::min(sent_before, sent.size())));
        std::vector<std::string> errors;
        for (const std::string &line : root_file_lines("/tmp/qalvo.err"))
            errors.push_back(line.substr(std::min(line.size(), line.find("[ERROR] ") + 8 + 20)));
        return std::make_tuple(answer.body, sent, errors);
    };
    // A base URL that makes device-prefs-cgi's notification `length` long.
    const Program &device = programs()[1];
    const std::string notification = with_key("updateDevice.php?number=2&index=0&api=@");
    auto base_for = [&](size_t length) {
        return remote->base_url() + std::string(length - remote->base_url().size() - 1 - notification.size(), 'p') +
               "/";
    };

    reset();
    write_root_file("/etc/qalvo-server", base_for(4095) + "\n");
    auto [at_limit, sent_at_limit, errors_at_limit] = ask(device);
    EXPECT_EQ(at_limit, device.accepted);
    ASSERT_EQ(sent_at_limit.size(), 1u);
    EXPECT_TRUE(sent_at_limit[0].ends_with("/" + notification)) << sent_at_limit[0].substr(0, 200);
    auto requests = remote->requests();
    auto last = std::find_if(requests.rbegin(), requests.rend(),
                             [](const Stand_in_request &r) { return r.service == "updateDevice.php"; });
    ASSERT_NE(last, requests.rend());
    EXPECT_EQ(last->field("api"), KEY);
    EXPECT_EQ(errors_at_limit, std::vector<std::string>{});

    reset();
    write_root_file("/etc/qalvo-server", base_for(4096) + "\n");
    auto [one_over, sent_one_over, errors_one_over] = ask(device);
    EXPECT_EQ(one_over, device.failed);
    EXPECT_TRUE(sent_one_over.empty()) << sent_one_over.front().substr(0, 200);
    EXPECT_TRUE(device.applied());
    EXPECT_EQ(errors_one_over, std::vector<std::string>{"Remote_server_simple_call(): address of 4096 characters not "
                                                        "sent, longer than 4095."});

    // A base URL that leaves no room for any notification.
    const std::string base = remote->base_url() + std::string(4080 - remote->base_url().size(), 'p') + "/";
    write_root_file("/etc/qalvo-server", base + "\n");
    for (const Program &program : programs()) {
        SCOPED_TRACE(program.name);
        reset();
        auto [body, sent, errors] = ask(program);
        EXPECT_EQ(body, program.failed);
        EXPECT_TRUE(sent.empty()) << sent.front().substr(0, 200);
        EXPECT_TRUE(program.applied());
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].starts_with("Remote_server_simple_call(): address of ")) << errors[0];
        EXPECT_TRUE(errors[0].ends_with(" characters not sent, longer than 4095.")) << errors[0];
    }
}

// A request that sends nothing never loads the transfer library.
TEST_F(Setters_test, TransferLibraryIsLoadedOnlyToSend)
{
    for (int contract : {0, 1}) {
        SCOPED_TRACE(contract);
        reset();
        User_set_contract(contract);
        size_t sent_before = notifications().size();
        Qalvo_run_result traced = Qalvo_run({Qalvo_program("cgi-bin/device-prefs-cgi")},
                                            {{"REQUEST_METHOD", "GET"},
                                             {"QUERY_STRING", "number=2&index=1"},
                                             {"HTTP_APPID", KEY},
                                             {"LD_DEBUG", "files"}});
        EXPECT_EQ(traced.status, 0);
        EXPECT_EQ(notifications().size() - sent_before, static_cast<size_t>(contract));
        ASSERT_NE(traced.err.find("file=libc.so.6"), std::string::npos) << "no loader trace";
        EXPECT_EQ(traced.err.find("file=libcurl.so.4") != std::string::npos, contract == 1);
    }
}

// The shipped limit: a server that takes the request and never answers is
// given up after 30 s, and the program still answers.
TEST_F(Setters_test, NeverAnsweredNotificationEndsAtTheShippedLimit)
{
    reset();
    Stand_in_answer silent;
    silent.hold = true;
    remote->answer("*", silent);
    auto start = std::chrono::steady_clock::now();
    Run answer = run("device-prefs-cgi", "number=2&index=0");
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(answer.out, std::string(HEADER) + "false\n");
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(Actions_get_mode(2), 1);
    EXPECT_GE(waited, std::chrono::seconds(29));
}

} // namespace
