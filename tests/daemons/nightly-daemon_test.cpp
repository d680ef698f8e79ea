// nightly-daemon's decision at exact instants, its report and its answer.
#include "nightly-daemon.h"

#include "clock.h"

#include "cloud-fixture.h"

#include <climits>

namespace {

constexpr long long HOUR = 3600;
constexpr long long DAY = 24 * HOUR;
// Local midnight starting 2026-12-12.
constexpr long long MIDNIGHT = 1797033600;

// The instant at local second `local` with the installation one hour ahead of UTC.
Nightly_instant_t at(long long local) { return {local - HOUR, local}; }

// Traced: before NIGHTLY_CLOCK_SET nothing is due. The first instant after it is due, and a
// failure there is retried 10 s later. After the success at local 15:00:20, the next report waits
// for hour 04 the next day. That hour is due once, and not again 10 min later or at 05. One second
// short of a day after that success, at 03:59:59, is not due.
TEST(Nightly_decision, ReportsOnceAfterStartThenInHourFourOrAfterADay)
{
    struct Step {
        const char *name;
        Nightly_instant_t now;
        bool due;
        bool success; // when due: the report succeeds
    };
    // The later steps: local time jumps from 03:00 to 05:00 with UTC exactly a day after the
    // success, which is due. Local time equal to UTC 10 s later is not due. A wall clock set back
    // before the last success's UTC instant is due again, and 10 s after that success nothing is
    // due.
    const Step steps[] = {
        {"clock not set", at(NIGHTLY_CLOCK_SET - 1), false, false},
        {"clock set, nothing reported yet", at(MIDNIGHT + 15 * HOUR + 10), true, false},
        {"the failure is retried", at(MIDNIGHT + 15 * HOUR + 20), true, true},
        {"ten seconds after a success", at(MIDNIGHT + 15 * HOUR + 30), false, false},
        {"hour 03 the next day", at(MIDNIGHT + DAY + 3 * HOUR + 59 * 60 + 59), false, false},
        {"hour 04 the next day", at(MIDNIGHT + DAY + 4 * HOUR), true, true},
        {"ten minutes later, still hour 04", at(MIDNIGHT + DAY + 4 * HOUR + 600), false, false},
        {"hour 05", at(MIDNIGHT + DAY + 5 * HOUR), false, false},
        {"just under a day later, hour 03", at(MIDNIGHT + 2 * DAY + 4 * HOUR - 1), false, false},
        {"hour 04 skipped (the offset moved): a day after the success",
         {MIDNIGHT + 2 * DAY + 3 * HOUR, MIDNIGHT + 2 * DAY + 5 * HOUR}, true, true},
        {"a smaller offset moves local time back: no step of the clock",
         {MIDNIGHT + 2 * DAY + 3 * HOUR + 10, MIDNIGHT + 2 * DAY + 3 * HOUR + 10}, false, false},
        {"the wall clock set back before the success", at(MIDNIGHT + 2 * DAY + 3 * HOUR), true, true},
        {"and then ten seconds later", at(MIDNIGHT + 2 * DAY + 3 * HOUR + 10), false, false},
    };
    // One state carries the last success and the failure count through every step.
    Nightly_state_t state;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(nightly_report_due(state, step.now), step.due);
        if (step.due) {
            // None of these results reaches the stop.
            EXPECT_FALSE(nightly_count_result(state, step.success, step.now));
        }
    }
}

TEST(Nightly_decision, HourFourNeedsFourHoursSinceTheLastSuccess)
{
    // The state has its last success at 01:00 and no failures. At 04:59 only 3 h 59 min have
    // passed, so the report is not due. From midnight, 04:00 is exactly four hours later, so it is
    // due.
    Nightly_state_t state{at(MIDNIGHT + 1 * HOUR), 0};
    EXPECT_FALSE(nightly_report_due(state, at(MIDNIGHT + 4 * HOUR + 59 * 60)));
    state.prev = at(MIDNIGHT); // exactly four hours before 04:00
    EXPECT_TRUE(nightly_report_due(state, at(MIDNIGHT + 4 * HOUR)));
}

TEST(Nightly_decision, FourFailuresInARowStop)
{
    // Three failures, then a success that clears the count, then three more. The fourth failure in
    // a row returns true and leaves nb_failures at NIGHTLY_FAILURES_TO_STOP.
    Nightly_state_t state;
    for (bool ok : {false, false, false, true, false, false, false})
        EXPECT_FALSE(nightly_count_result(state, ok, at(MIDNIGHT)));
    EXPECT_TRUE(nightly_count_result(state, false, at(MIDNIGHT)));
    EXPECT_EQ(state.nb_failures, NIGHTLY_FAILURES_TO_STOP);
}

class Nightly_test : public Cloud_daemon_test {};

TEST_F(Nightly_test, LocalTimeIsTheWallClockPlusTheOffset)
{
    // With the wall clock fixed, utc stays at it and local adds the offset, e.g. 7200 gives
    // 1797110841. local holds the wall clock plus INT_MAX without wrapping.
    Clock_set_realtime({1797103641, 0});
    struct Case {
        int offset;
        long long local;
    };
    for (const Case c : {Case{0, 1797103641}, Case{7200, 1797110841}, Case{-36000, 1797067641},
                         Case{INT_MAX, 1797103641LL + INT_MAX}}) {
        User_set_time_offset(c.offset);
        EXPECT_EQ(nightly_now().utc, 1797103641) << c.offset;
        EXPECT_EQ(nightly_now().local, c.local) << c.offset;
    }
    struct Pass_case {
        const char *setting; // null: unset
        int seconds;
        bool reported;
    };
    // For QALVO_NIGHTLY_PASS, unset or empty gives 10 s with no report, and "1" gives 1. "0" and
    // "1s" are reported and ignored, falling back to 10.
    for (const Pass_case p : {Pass_case{nullptr, 10, false}, Pass_case{"", 10, false}, Pass_case{"1", 1, false},
                              Pass_case{"0", 10, true}, Pass_case{"1s", 10, true}}) {
        SCOPED_TRACE(p.setting != nullptr ? p.setting : "unset");
        if (p.setting != nullptr)
            setenv("QALVO_NIGHTLY_PASS", p.setting, 1);
        else
            unsetenv("QALVO_NIGHTLY_PASS");
        // Clears the logs so each error check sees only this case's lines.
        fresh_logs();
        EXPECT_EQ(nightly_pass_s(), p.seconds);
        EXPECT_EQ(errors_has("nightly_pass_s(): QALVO_NIGHTLY_PASS \"" + std::string(p.setting ? p.setting : "") +
                             "\" is not a whole number of at least 1; ignored."),
                  p.reported);
    }
    unsetenv("QALVO_NIGHTLY_PASS");
}

TEST_F(Nightly_test, ReportRequestAndItsCount)
{
    Stand_in_answer answer;
    answer.json = R"({"timezone": [{"offset": -3600}], "user": []})";
    // The answer's offset -3600 is stored as 3600, with its sign turned. The success records the
    // call instant as state.prev.
    remote->answer("updateDaily.php", answer);
    Http_slist headers = Cloud_header_list();
    Nightly_state_t state;
    EXPECT_FALSE(nightly_report(state, headers.get(), at(MIDNIGHT + 10)));
    EXPECT_EQ(state.prev.local, MIDNIGHT + 10);
    EXPECT_EQ(User_get_time_offset(), 3600);
    auto requests = remote->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "version=v.0.30.0&api=key-1&ip=127.0.0.1");
    EXPECT_EQ(requests[0].header("appid"), "key-1");
    EXPECT_TRUE(debug_has("nightly_daemon_thread(): running."));
    EXPECT_TRUE(debug_has("nightly_daemon_thread(): Call Ok '" + remote->base_url() +
                          "updateDaily.php?version=v.0.30.0&api=***&ip=127.0.0.1'."));

    struct Failure {
        std::string base_url;
        std::string answer_body;
        int code;
    };
    // An HTML body is refused by the callback, which fails the transfer with CURLE_WRITE_ERROR.
    // Port 1 is refused with CURLE_COULDNT_CONNECT. An empty answer counts as a success.
    const Failure failures[] = {
        {remote->base_url(), "<html>", CURLE_WRITE_ERROR},
        {"https://127.0.0.1:1/cgi-bin/", "", CURLE_COULDNT_CONNECT},
        {remote->base_url(), "", CURLE_OK}, // an empty answer: success, nothing applied
    };
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.code);
        fresh_logs();
        Stand_in_answer body;
        body.body = f.answer_body;
        remote->answer("updateDaily.php", body);
        _Server_URL = f.base_url;
        // Each case starts at two failures. A failure makes three, still short of the stop, and a
        // success brings the count back to 0.
        state.nb_failures = 2;
        EXPECT_FALSE(nightly_report(state, headers.get(), at(MIDNIGHT + 20)));
        EXPECT_EQ(state.nb_failures, f.code == CURLE_OK ? 0 : 3);
        if (f.code != CURLE_OK) {
            EXPECT_TRUE(errors_has(" nightly_daemon_thread(): Error (" + std::to_string(f.code) + ") when calling '" +
                                   f.base_url + "updateDaily.php?version=v.0.30.0&api=***&ip=127.0.0.1'."))
                << errors();
        }
    }
}

// The installation record as the cases find it.
void prepare_user()
{
    // The known record every case starts from; expect_unchanged checks these same values.
    User_set_time_offset(600);
    User_set_volume(50.0f);
    User_set_type(1);
    User_set_lang(2);
    User_set_unit(0);
    User_set_upload_period(600);
    User_set_contract(1);
}

void expect_user(int offset, float volume, int type, int lang, int unit, int period, int contract)
{
    EXPECT_EQ(User_get_time_offset(), offset);
    EXPECT_EQ(User_get_volume(), volume);
    EXPECT_EQ(User_get_type(), type);
    EXPECT_EQ(User_get_lang(), lang);
    EXPECT_EQ(User_get_unit(), unit);
    EXPECT_EQ(User_get_upload_period(), period);
    EXPECT_EQ(User_get_contract(), contract);
}

void expect_unchanged() { expect_user(600, 50.0f, 1, 2, 0, 600, 1); }

// A daily answer with one timezone node and one user node (JSON texts).
std::string daily(const std::string &timezone, const std::string &user)
{
    // For example, daily("{}", "{}") gives {"timezone": [{}], "user": [{}]}.
    return R"({"timezone": [)" + timezone + R"(], "user": [)" + user + "]}";
}

TEST_F(Nightly_test, DailyAnswer)
{
    // Traced first case: offset -7200 is stored as 7200 and volume "42.5" as 42.5. "piscine" gives
    // type 0, "FR" lang 1, "imperial" unit 1 and "none" contract 0. Contract timer "15" is stored
    // as 900 (15 × 60), and the unknown key is passed over. In a list of nodes, later values
    // override earlier ones.
    const std::vector<Answer_case> cases = {
        {"every setting", daily(R"({"offset": -7200})", R"({"volume": "42.5", "typeBassin": "piscine", "lang": "FR",
             "unit": "imperial", "contratTimer": "15", "contrat": "none", "other": 1})"),
         true, [] { expect_user(7200, 42.5f, 0, 1, 1, 900, 0); }},
        {"nothing in the nodes", daily("{}", "{}"), true, expect_unchanged,
         "parse_timezone_node(): node doesn't have an offset."},
        {"an offset as text", daily(R"({"offset": " 3600"})", "{}"), true, [] { EXPECT_EQ(User_get_time_offset(), -3600); }},
        {"an unreadable offset", daily(R"({"offset": "east"})", "{}"), true, expect_unchanged,
         "parse_timezone_node(): unable to parse offset parameter string."},
        {"an offset of another type", daily(R"({"offset": 1.5})", "{}"), true, expect_unchanged,
         "parse_timezone_node(): offset parameter is nor an integer, nor a string."},
        {"an offset whose negation overflows", daily(R"({"offset": -2147483648})", "{}"), true, expect_unchanged,
         "parse_timezone_node(): offset -2147483648 is out of range."},
        {"an offset beyond the int range", daily(R"({"offset": 99999999999}, {"offset": "4294967296"})", "{}"), true,
         expect_unchanged, "parse_timezone_node(): offset 2147483647 is out of range."},
        {"an offset beyond the int range below", daily(R"({"offset": "-99999999999"})", "{}"), true, expect_unchanged,
         "parse_timezone_node(): offset -2147483648 is out of range."},
        {"a real volume counts in whole units", daily("{}", R"({"volume": 42.9})"), true,
         [] { EXPECT_EQ(User_get_volume(), 42.0f); }},
        {"an integer volume is not read", daily("{}", R"({"volume": 42})"), true, expect_unchanged,
         "parse_user_node(): volume parameter is nor a float, nor a string."},
        {"a volume not above 0", daily("{}", R"({"volume": "0"}, {"volume": -3.0}, {"volume": 0.9})"), true,
         expect_unchanged},
        {"a spa, by name or 0", daily("{}", R"({"typeBassin": "SPA jacuzzi"})"), true,
         [] { EXPECT_EQ(User_get_type(), 3); }},
        {"0.5 reads as a spa", daily("{}", R"({"typeBassin": "0.5"})"), true, [] { EXPECT_EQ(User_get_type(), 3); }},
        {"1 reads as a pool", daily("{}", R"({"typeBassin": "1"}, {"lang": "jp"})"), true,
         [] {
             // "1" reads as a pool, type 0, and "jp" from the second node gives lang 5.
             EXPECT_EQ(User_get_type(), 0);
             EXPECT_EQ(User_get_lang(), 5);
         }},
        {"unknown words change nothing",
         daily("{}", R"({"typeBassin": "lake", "lang": "x", "unit": "cubits", "contrat": "premium"})"), true,
         expect_unchanged},
        {"texts expected", daily("{}", R"({"typeBassin": 0, "lang": 1, "unit": 0, "contrat": 1})"), true,
         expect_unchanged, "parse_user_node(): unit parameter is not a string."},
        {"prefixes in any case",
         daily("{}", R"({"lang": "english", "unit": "imperial", "contrat": "none"}, {"unit": "METRICAL", "contrat": "Web+"})"),
         true,
         [] {
             // "METRICAL" and "Web+" in the second node override "imperial" and "none" from the
             // first, giving unit 0 and contract 1.
             EXPECT_EQ(User_get_lang(), 0);
             EXPECT_EQ(User_get_unit(), 0);
             EXPECT_EQ(User_get_contract(), 1);
         }},
        {"contract by number", daily("{}", R"({"contrat": "0"})"), true, [] { EXPECT_EQ(User_get_contract(), 0); }},
        {"an upload period not above 0", daily("{}", R"({"contratTimer": 0}, {"contratTimer": "-5"})"), true,
         expect_unchanged},
        {"the longest upload period", daily("{}", R"({"contratTimer": 35791394})"), true,
         [] { EXPECT_EQ(User_get_upload_period(), 2147483640); }},
        {"an upload period beyond the int range", daily("{}", R"({"contratTimer": 35791395}, {"contratTimer": "99999999999"})"),
         true, expect_unchanged, "parse_user_node(): contract timer 35791395 is out of range."},
        {"an upload period of another type", daily("{}", R"({"contratTimer": 15.0})"), true, expect_unchanged,
         "parse_user_node(): contract timer parameter is nor an integer, nor a string."},
        {"no user list: the offset stays, refused", R"({"timezone": [{"offset": 60}]})", false,
         [] { EXPECT_EQ(User_get_time_offset(), -60); }, "nightly_daemon_write_callback(): no user key on root node."},
        {"no timezone list: refused", R"({"user": [{"contrat": "none"}]})", false, expect_unchanged,
         "nightly_daemon_write_callback(): no timezone key on root node."},
        {"timezone not a list", R"({"timezone": {"offset": 60}, "user": []})", false, expect_unchanged,
         "nightly_daemon_write_callback(): timezone array is not an array."},
        {"a timezone element not an object", R"({"timezone": [{"offset": 60}, 3], "user": []})", false,
         [] { EXPECT_EQ(User_get_time_offset(), -60); }, "nightly_daemon_write_callback(): timezone node is not an object."},
        {"user not a list", R"({"timezone": [], "user": {"contrat": "none"}})", false, expect_unchanged,
         "nightly_daemon_write_callback(): user node is not an array."},
        {"a user element not an object", R"({"timezone": [], "user": [{"lang": "de"}, "x", {"unit": "imperial"}]})",
         false,
         [] {
             // "de" from the first node is applied before the string element stops the list, so
             // the third node's "imperial" never is: unit stays 0.
             EXPECT_EQ(User_get_lang(), 4);
             EXPECT_EQ(User_get_unit(), 0);
         },
         "nightly_daemon_write_callback(): user node is not an object."},
        {"not JSON", "offset=3600", false, expect_unchanged,
         "nightly_daemon_write_callback(): Unable to parse server answer: 'offset=3600'"},
    };
    // Ranges traced in the cases: contratTimer is multiplied by 60, so 35791394 gives 2147483640
    // while 35791395 would give 2147483700, above INT_MAX, and is refused. An offset above the int
    // range is reported as 2147483647, and -2147483648 is refused because its negation does not
    // fit.
    run_answer_cases(cases, nightly_daemon_write_callback, prepare_user);
    // Every answer body is logged at debug level as received.
    EXPECT_TRUE(debug_has("nightly_daemon_write_callback(): Received: '"));
}

} // namespace
