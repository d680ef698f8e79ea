// step-set-cgi and step-view-cgi (the process-step edition) on the tables of
// the main edition: the step lies in the installation record's third
// reserved word, and nothing else of the record changes. What every setter
// program does alike (its start, each outcome of the notification) is
// tested with the others in setters_test.cpp.
#include "setter-rig.h"
#include "web-server.h"

namespace {

using namespace setter_rig;

// Where the main edition's record keeps the process step.
constexpr int STEP_WORD = 2;

// The installation record as the main edition sees it.
Fields record_fields()
{
    // The record as the main edition reads it: the user fields, the upload period, the step word,
    // and the other 126 reserved words in one string. A stray write to any of them shows up as a
    // change of "reserved".
    Fields fields = user_fields();
    fields.emplace_back("upload", std::to_string(_User->upload_period));
    fields.emplace_back("step", std::to_string(_User->reserved[STEP_WORD]));
    std::string others;
    // Reserved words run from 0 to 126, and STEP_WORD is left out here because it has its own
    // field.
    for (int i = 0; i < 127; ++i)
        if (i != STEP_WORD)
            others += std::to_string(_User->reserved[i]) + " ";
    fields.emplace_back("reserved", others);
    return fields;
}

class Step_programs_test : public Setter_test {
protected:
    // Every reserved word holds a mark, so that a stray write shows; step 9.
    static void reset()
    {
        // Word i holds 1000 + i, so a write to the wrong word changes the "reserved" string.
        for (int i = 0; i < 127; ++i)
            _User->reserved[i] = 1000 + i;
        // Step 9 is what the web test's first view expects before any set request.
        _User->reserved[STEP_WORD] = 9;
    }
};

TEST_F(Step_programs_test, SetRequests)
{
    // The answer text and the logged error differ in their spacing, and both are matched exactly.
    const std::string invalid = "Invalid  or   missing parameter process_step/.";
    const std::string missing_error = "Invalid or missing parameter process_step/.";
    // The accepted steps are 1 to 11: zero, 12, negative values and saturated values are refused
    // with this answer.
    const std::string out_of_range = "Invalid process_step.\n";
    // `count` slashes as a query writes them.
    auto slashes = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "%2F";
        return text;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"no start_stop stores nothing", "process_step=5", "true\n", 0, "kzl-process.php?process_step=5&api=@", ""},
        {"start", "process_step=5&start_stop=1", "true\n", 0,
         "kzl-process.php?process_step=5&start_stop=1&api=@", "step=5"},
        {"stop", "process_step=5&start_stop=0", "true\n", 0,
         "kzl-process.php?process_step=5&start_stop=0&api=@", "step=0"},
        {"another number stops", "process_step=5&start_stop=2", "true\n", 0,
         "kzl-process.php?process_step=5&start_stop=2&api=@", "step=0"},
        {"a text is forwarded, nothing stored", "process_step=5&start_stop=abc", "true\n", 0,
         "kzl-process.php?process_step=5&start_stop=abc&api=@", ""},
        {"the last step", "process_step=11&start_stop=1", "true\n", 0,
         "kzl-process.php?process_step=11&start_stop=1&api=@", "step=11"},
        {"numbers as scanf reads them", "process_step=%20%2B3x&start_stop=%201z", "true\n", 0,
         "kzl-process.php?process_step=3&start_stop=%201z&api=@", "step=3"},
        {"an empty start_stop is absent", "process_step=4&start_stop=", "true\n", 0,
         "kzl-process.php?process_step=4&api=@", ""},
        {"a text that would add fields is encoded", "process_step=2&start_stop=1%26api%3Dx%23", "true\n", 0,
         "kzl-process.php?process_step=2&start_stop=1%26api%3Dx%23&api=@", "step=2"},
        {"the longest start_stop, every byte encoded", "process_step=2&start_stop=" + slashes(1023), "true\n", 0,
         "kzl-process.php?process_step=2&start_stop=" + slashes(1023) + "&api=@", ""},
        {"a start_stop too long is absent", "process_step=2&start_stop=1" + slashes(1023), "true\n", 0,
         "kzl-process.php?process_step=2&api=@", ""},
        {"missing", "start_stop=1", invalid, 1, "", "", {missing_error}},
        {"empty", "process_step=&start_stop=1", invalid, 1, "", "", {missing_error}},
        {"no number", "process_step=abc&start_stop=1", invalid, 1, "", "", {missing_error}},
        {"too long", "process_step=" + std::string(1024, '5') + "&start_stop=1", invalid, 1, "", "", {missing_error}},
        {"zero", "process_step=0&start_stop=1", out_of_range, 1, "", "", {"Invalid  process_step '0'."}},
        {"twelve", "process_step=12&start_stop=1", out_of_range, 1, "", "", {"Invalid  process_step '12'."}},
        {"negative", "process_step=-1&start_stop=1", out_of_range, 1, "", "", {"Invalid  process_step '-1'."}},
        {"beyond the int range", "process_step=99999999999&start_stop=1", out_of_range, 1, "", "",
         {"Invalid  process_step '2147483647'."}},
    };
    // clang-format on
    check_cases("step-set-cgi", cases, reset, record_fields);
}

// Only these two lines are logged; substr(28) skips the first 28 characters of each line before
// the message.
TEST_F(Step_programs_test, SetWritesItsStartAndEndLines)
{
    reset();
    Run answer = run("step-set-cgi", "process_step=6&start_stop=1");
    ASSERT_EQ(answer.status, 0);
    auto lines = root_file_lines("/tmp/qalvo.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(28), "kzl-process.php: start.");
    EXPECT_EQ(lines[1].substr(28), "kzl-process.php: end.");
}

// Each set request is followed by a view through the same server, so a stored step must be visible
// to step-view-cgi.
TEST_F(Step_programs_test, TheStepSetIsTheStepViewedThroughTheWebServer)
{
    reset();
    // The server is given both programs explicitly.
    Web_server server(root + "/web", {Qalvo_program("cgi-bin/step-set-cgi"), Qalvo_program("cgi-bin/step-view-cgi")});
    ASSERT_TRUE(server.running());
    const std::map<std::string, std::string> appid = {{"appid", KEY}};
    struct Step {
        const char *target;
        const char *post; // a POST of this body, else a GET
        const char *viewed;
    };
    const Step steps[] = {
        {nullptr, nullptr, "9"},
        {"/cgi-bin/step-set-cgi?process_step=7&start_stop=1", nullptr, "7"},
        {"/cgi-bin/step-set-cgi?process_step=8", nullptr, "7"},
        {"/cgi-bin/step-set-cgi", "process_step=3&start_stop=0", "0"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.viewed);
        if (step.target != nullptr) {
            std::string body = step.post != nullptr ? step.post : "";
            // A null body makes this a GET, and the POST case carries the parameters in its body
            // instead of the target.
            Web_answer set = Web_request(server, step.target, appid, step.post != nullptr ? &body : nullptr);
            EXPECT_EQ(set.status, 200);
            EXPECT_EQ(set.body, "true\n");
        }
        Web_answer view = Web_request(server, "/cgi-bin/step-view-cgi", appid);
        EXPECT_EQ(view.status, 200);
        EXPECT_EQ(view.body, std::string("\n{\"process\": [{\"etape\": \"") + step.viewed + "\"}]}");
    }
    // All three set requests notify, including the one that stored nothing, in the order they were
    // made.
    EXPECT_EQ(notifications(), (std::vector<std::string>{with_key("kzl-process.php?process_step=7&start_stop=1&api=@"),
                                                          with_key("kzl-process.php?process_step=8&api=@"),
                                                          with_key("kzl-process.php?process_step=3&start_stop=0&api=@")}));
}

} // namespace
