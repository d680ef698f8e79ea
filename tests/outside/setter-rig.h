#pragma once
// What the tests of the setter CGI programs share: the four tables, the
// installation's key, a remote-server stand-in that accepts every
// notification, a program run as the web server runs it (CGI environment),
// and tables of requests checked for their answer, their exit status, the
// record fields they changed, their error lines and the notification the
// stand-in received.

#include "action.h"
#include "input-parameters.h"
#include "logger.h"
#include "remote-stand-in.h"
#include "sensor.h"
#include "test-env.h"
#include "user.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace setter_rig {

// A key with no character that percent-encoding changes.
inline const char KEY[] = "k3y-0f-the-p00l";
inline const char HEADER[] = "Content-type: text/plain\r\n\r\n";

// The fields of one record, named, in a fixed order.
using Fields = std::vector<std::pair<std::string, std::string>>;

inline std::string number_text(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

inline Fields device_fields(int num)
{
    const action_t &a = _Actions->action[num - 1];
    return {{"presence", std::to_string(a.presence)}, {"type", std::to_string(a.type)},
            {"mode", std::to_string(a.mode)},         {"status", std::to_string(a.status)},
            {"power", number_text(a.power)},          {"setpoint", number_text(a.setpoint)},
            {"code", std::to_string(a.codesequence)}, {"speed", std::to_string(a.speed)},
            {"level", number_text(a.level)},          {"etalon", number_text(a.etalon)},
            {"sensor", std::to_string(a.sensor)},     {"relay", std::to_string(a.relay_type)},
            {"name", std::string(a.name, strnlen(a.name, ACTION_NAME_SIZE))}};
}

// "start-stop/days" of each used slot, in list order.
inline Fields interval_fields(int num)
{
    interval_t slots[ACTION_INTERVALS_NUMBER];
    std::string list;
    if (Actions_copy_intervals(num, slots) != 0)
        return {{"intervals", "none"}};
    for (const interval_t &slot : slots) {
        if (slot.days == 0)
            break;
        list += (list.empty() ? "" : " ") + std::to_string(slot.start) + "-" + std::to_string(slot.stop) + "/" +
                std::to_string(slot.days);
    }
    return {{"intervals", list}};
}

inline Fields user_fields()
{
    user_ip_addr_t ip = User_get_ip_addr();
    // "v4 a.b.c.d" or "v6 a:b:c:d:e:f:g:h", then " and more" when an
    // element past those is not 0.
    bool v6 = ip.ip_version == 6;
    int shown = v6 ? 8 : 4;
    std::string address = "v" + std::to_string(ip.ip_version) + " ";
    for (int i = 0; i < shown; ++i) {
        char group[16];
        std::snprintf(group, sizeof group, v6 ? "%x" : "%d", static_cast<unsigned>(ip.addr[i]));
        address += (i == 0 ? "" : v6 ? ":" : ".") + std::string(group);
    }
    for (int i = shown; i < 16; ++i)
        if (ip.addr[i] != 0) {
            address += " and more";
            break;
        }
    return {{"type", std::to_string(User_get_type())},
            {"volume", number_text(User_get_volume())},
            {"lang", std::to_string(User_get_lang())},
            {"unit", std::to_string(User_get_unit())},
            {"contract", std::to_string(User_get_contract())},
            {"nuser", std::to_string(User_get_user_notification())},
            {"npro", std::to_string(User_get_professional_notification())},
            {"ip", address},
            {"offset", std::to_string(User_get_time_offset())}};
}

// The fields of several records, each name after "<num>.".
inline Fields numbered_fields(const std::vector<int> &nums, Fields (*fields)(int))
{
    Fields all;
    for (int num : nums)
        for (auto &[name, value] : fields(num))
            all.emplace_back(std::to_string(num) + "." + name, value);
    return all;
}

inline Fields sensor_fields(int num)
{
    const sensor_t &s = _Sensors->sensor[num - 1];
    return {{"status", std::to_string(s.status)},
            {"type", std::to_string(s.type)},
            {"offset", number_text(s.offset)},
            {"normal", number_text(s.normal_min) + ".." + number_text(s.normal_max)},
            {"alarm", number_text(s.alarm_min) + ".." + number_text(s.alarm_max)},
            {"raw", number_text(s.raw_value)},
            {"converted", number_text(s.conv_value)},
            {"raw2", number_text(s.raw_value_2)},
            {"raw3", number_text(s.raw_value_3)},
            {"calibration", std::to_string(s.calibration_status) + "/" + std::to_string(s.calibration_type)},
            {"name", std::string(s.name, strnlen(s.name, SENSORS_NAME_SIZE))}};
}

// The fields whose value differs, "name=value" with the new value, joined by
// ", " in field order; "" when none does.
inline std::string changed_fields(const Fields &before, const Fields &after)
{
    std::string changes;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
        if (before[i].second == after[i].second)
            continue;
        if (!changes.empty())
            changes += ", ";
        changes += after[i].first + "=" + after[i].second;
    }
    return changes;
}

// One request of a table and what it must give.
struct Case {
    const char *what;
    std::string query;
    std::string body;   // the answer after the header
    int status;         // exit status
    std::string sent;   // the notification's target after "/cgi-bin/", "@" standing
                        // for the key; empty: nothing sent
    std::string change; // as changed_fields gives it
    std::vector<std::string> errors = {}; // error lines, text after the date
    std::function<void()> prepare = {};   // run before the request
};

class Setter_test : public Qalvo_remote_test {
protected:
    void SetUp() override
    {
        Qalvo_remote_test::SetUp();
        Logger_set_debug_level("0");
        ASSERT_EQ(User_create(), 0);
        ASSERT_EQ(Actions_create(), 0);
        ASSERT_EQ(Input_parameters_create(), 0);
        ASSERT_EQ(Sensors_create(), 0);
        ASSERT_EQ(Sensors_access(), 0); // with the other three
        write_root_file("/etc/api-key", std::string(KEY) + "\n");
        User_set_contract(1);
        Stand_in_answer yes;
        yes.body = "true";
        remote->answer("*", yes);
    }

    struct Run {
        int status = -1;
        std::string out; // everything written, header included
        std::vector<std::string> sent;   // notification targets, "/cgi-bin/" removed
        std::vector<std::string> errors; // error lines, text after the date
    };

    // Runs `program` of cgi-bin/ as the web server would for a GET of
    // `query`, with the installation's key in the "appid" header.
    Run run(const std::string &program, const std::string &query, std::map<std::string, std::string> env = {})
    {
        size_t sent_before = notifications().size();
        std::remove(root_path("/tmp/qalvo.err").c_str());
        env.emplace("REQUEST_METHOD", "GET");
        env.emplace("QUERY_STRING", query);
        env.emplace("HTTP_APPID", KEY);
        Qalvo_run_result result = Qalvo_run({Qalvo_program("cgi-bin/" + program)}, env);
        Run run;
        run.status = result.status;
        run.out = result.out;
        std::vector<std::string> all = notifications();
        run.sent.assign(all.begin() + static_cast<long>(std::min(sent_before, all.size())), all.end());
        for (const std::string &line : root_file_lines("/tmp/qalvo.err")) {
            size_t at = line.find("[ERROR] ");
            run.errors.push_back(at == std::string::npos ? line : line.substr(at + 8 + 20));
        }
        return run;
    }

    // Every settings notification received so far (error-line uploads to the
    // log service left out), "/cgi-bin/" removed.
    std::vector<std::string> notifications() const
    {
        std::vector<std::string> targets;
        for (const Stand_in_request &request : remote->requests())
            if (request.service != "log")
                targets.push_back(request.target.substr(request.target.find("/cgi-bin/") + 9));
        return targets;
    }

    // Runs every case against `program`: `reset` puts the tables in the
    // table's starting state before each (with contract 1), `fields` names the record's fields
    // whose changes are compared.
    void check_cases(const std::string &program, const std::vector<Case> &cases, const std::function<void()> &reset,
                     const std::function<Fields()> &fields)
    {
        for (const Case &c : cases) {
            SCOPED_TRACE(program + ": " + c.what + " (" + c.query.substr(0, 200) + ")");
            User_set_contract(1);
            reset();
            if (c.prepare)
                c.prepare();
            Fields before = fields();
            Run answer = run(program, c.query);
            EXPECT_EQ(answer.out, HEADER + c.body);
            EXPECT_EQ(answer.status, c.status);
            EXPECT_EQ(changed_fields(before, fields()), c.change);
            std::vector<std::string> expected_sent;
            if (!c.sent.empty())
                expected_sent.push_back(with_key(c.sent));
            EXPECT_EQ(answer.sent, expected_sent);
            EXPECT_EQ(answer.errors, c.errors);
        }
    }

    static std::string with_key(std::string text)
    {
        size_t at = text.find('@');
        if (at != std::string::npos)
            text.replace(at, 1, KEY);
        return text;
    }
};

} // namespace setter_rig
