// slot-new-cgi and slot-drop-cgi run as the web server runs them: each
// request's answer (the device's interval list), the intervals it changed
// and the settings notification it sent.
#include "setter-rig.h"

namespace {

using namespace setter_rig;

class Slots_test : public Setter_test {
protected:
    // Device 3 lighting with two intervals starting at 08:00 and one at
    // 10:00; device 5 absent.
    static void reset()
    {
        Actions_set_presence(3, 1);
        Actions_set_type(3, 9);
        Actions_del_all_intervals_for(3);
        // Intervals are minutes since midnight with a day mask. 480-570 is 08:00 to 09:30, and
        // 0x15 = 21 sets bits 0, 2 and 4, which the document shows as days "135" and the fields as
        // "480-570/21".
        ASSERT_EQ(Actions_add_interval(3, {480, 570, 0x15}), 0);
        ASSERT_EQ(Actions_add_interval(3, {480, 600, 0x01}), 0);
        ASSERT_EQ(Actions_add_interval(3, {600, 720, 0x7f}), 0);
        // Device 5 stays absent for the "absent device" refusal.
        Actions_set_presence(5, 0);
    }
    // The last text column of each case names the expected change, written as
    // intervals=start-end/mask in minutes. An empty column means no interval of device 3 moved.
    static Fields fields() { return interval_fields(3); }

    // The answer after a change: the interval list document of device 3.
    static std::string document(const std::vector<std::string> &intervals)
    {
        // The programs print the list after a leading newline, with the objects joined by ", ".
        // The empty list is "\n{\"plages\": []}".
        std::string text = "\n{\"plages\": [";
        for (size_t i = 0; i < intervals.size(); ++i)
            text += (i == 0 ? "" : ", ") + intervals[i];
        return text + "]}";
    }
    static std::vector<std::string> before_list()
    {
        // These are reset()'s three intervals in their stored order: masks 0x15, 0x01 and 0x7f
        // read as "135", "1" and "1234567".
        return {interval("08:00", "09:30", "135"), interval("08:00", "10:00", "1"),
                interval("10:00", "12:00", "1234567")};
    }
    static std::string interval(const char *start, const char *end, const char *days)
    {
        // Each object repeats the device number as the string "3".
        return std::string("{\"action\": \"3\", \"start\": \"") + start + "\", \"end\": \"" + end +
               "\", \"days\": \"" + days + "\"}";
    }
};

// Unlike missing(), this answer has no trailing newline. The logged error carries the program's
// log name in front of it.
const char MISSING_NUMBER[] = "Invalid or missing parameter number/nmAction.";

std::string missing(const char *field) { return std::string("Invalid or missing parameter '") + field + "'."; }

// The refusals of both programs: nothing changed, nothing sent.
std::vector<Case> refusals(const std::string &program, const std::string &log_name)
{
    // This is a valid rest of the query, so only the field under test fails. slot-drop-cgi needs
    // only a start. For "no number", substr(1) drops the leading '&'.
    std::string times = program == "slot-new-cgi" ? "&start=6:00&end=7:00&days=1" : "&start=6:00";
    return {
        {"no start", "number=3&end=7:00&days=1", missing("start") + "\n", 1, "", "", {missing("start")}},
        {"start without minutes", "number=3&start=6&end=7:00&days=1", missing("start") + "\n", 1, "", "",
         {missing("start")}},
        {"a blank before the colon", "number=3&start=6%20:00&end=7:00&days=1", missing("start") + "\n", 1, "", "",
         {missing("start")}},
        {"no number", times.substr(1), MISSING_NUMBER, 1, "", "", {log_name + ": " + MISSING_NUMBER}},
        {"number 25", "number=25" + times, "Invalid action number.\n", 1, "", "", {"Invalid action number '25'."}},
        {"absent device", "number=5" + times, "No action device present with this number.\n", 1, "", "",
         {"No action present with number '5'."}},
    };
}

TEST_F(Slots_test, NewInterval)
{
    const std::vector<std::string> before = before_list();
    // A new start and end is appended after the existing intervals, so it comes last in the
    // document.
    auto with = [&before](const std::string &added) {
        std::vector<std::string> list = before;
        list.push_back(added);
        return document(list);
    };
    // With reset()'s three intervals, these 13 make 16, so the request adds a seventeenth and is
    // answered "false".
    auto full_list = [] {
        for (int i = 0; i < 13; ++i)
            ASSERT_EQ(Actions_add_interval(3, {i, 1000, 1}), 0);
    };
    // 20:00 to 23:30 is 1200-1410, and days "67" sets bits 5 and 6, giving 96. When start and end
    // match the first interval, the digits 7 and 2 join its 135 to give 12357, or 21 + 2 + 64 =
    // 87. The notification forwards days exactly as typed. 25:00 is stored as 60, while the end
    // saturates to 2147483647 hours in the notification. Days with no digit 1 to 7 still send the
    // notification but change nothing.
    std::vector<Case> cases = {
        {"new interval", "number=3&start=20:00&end=23:30&days=67", with(interval("20:00", "23:30", "67")), 0,
         "plageAdd.php?number=3&start=20%3A00&end=23%3A30&days=67&api=@",
         "intervals=480-570/21 480-600/1 600-720/127 1200-1410/96"},
        {"days merged into the same start and stop, in any order", "nmAction=3&start=8:0&end=9:30&days=7x2",
         document({interval("08:00", "09:30", "12357"), before[1], before[2]}), 0,
         "plageAdd.php?number=3&start=08%3A00&end=09%3A30&days=7x2&api=@",
         "intervals=480-570/87 480-600/1 600-720/127"},
        {"7:5 sent as 07:05", "number=3&start=7:5&end=%207:%206&days=1", with(interval("07:05", "07:06", "1")), 0,
         "plageAdd.php?number=3&start=07%3A05&end=07%3A06&days=1&api=@",
         "intervals=480-570/21 480-600/1 600-720/127 425-426/1"},
        {"hours beyond a day, and saturated", "number=3&start=25:00&end=99999999999:00&days=1",
         with(interval("01:00", "07:00", "1")), 0,
         "plageAdd.php?number=3&start=25%3A00&end=2147483647%3A00&days=1&api=@",
         "intervals=480-570/21 480-600/1 600-720/127 60-420/1"},
        {"days without a digit 1..7: nothing added", "number=3&start=6:00&end=7:00&days=089%26x", document(before), 0,
         "plageAdd.php?number=3&start=06%3A00&end=07%3A00&days=089%26x&api=@", ""},
        {"a seventeenth interval refused", "number=3&start=6:00&end=7:00&days=1", "false", 1, "", "", {}, full_list},
        {"no end", "number=3&start=6:00&days=1", missing("end") + "\n", 1, "", "", {missing("end")}},
        {"end not a time", "number=3&start=6:00&end=x&days=1", missing("end") + "\n", 1, "", "", {missing("end")}},
        {"empty days", "number=3&start=6:00&end=7:00&days=", missing("days") + "\n", 1, "", "", {missing("days")}},
        {"days too long", "number=3&start=6:00&end=7:00&days=" + std::string(1024, '1'), missing("days") + "\n", 1,
         "", "", {missing("days")}},
        {"days holding only a NUL byte are empty", "number=3&start=6:00&end=7:00&days=%00", missing("days") + "\n", 1,
         "", "", {missing("days")}},
    };
    // The refusals shared with slot-drop-cgi are appended, logged under plageAdd.php.
    for (Case &c : refusals("slot-new-cgi", "plageAdd.php"))
        cases.push_back(c);
    check_cases("slot-new-cgi", cases, reset, fields);
}

// Without days, only the first interval starting at 08:00 goes and 480-600 stays. Day 1 removed
// from 135 leaves 35, mask 20. The end is ignored and not forwarded. "1, 3 & 1" removes digits 1
// and 3, so 21 - 1 - 4 = 16. Start 34:00 falls on 10:00, and dropping day 7 from 127 leaves 63.
// Empty days act as absent, so days is left out of the notification and the whole interval goes.
TEST_F(Slots_test, DroppedDays)
{
    std::vector<Case> cases = {
        {"every day of the first slot at 08:00", "number=3&start=8:00",
         document({interval("08:00", "10:00", "1"), interval("10:00", "12:00", "1234567")}), 0,
         "plageDel.php?number=3&start=08%3A00&api=@", "intervals=480-600/1 600-720/127"},
        {"Monday from the first slot holding it", "nmAction=3&start=08:00&days=1&end=9:30",
         document({interval("08:00", "09:30", "35"), interval("08:00", "10:00", "1"),
                   interval("10:00", "12:00", "1234567")}),
         0, "plageDel.php?number=3&start=08%3A00&days=1&api=@", "intervals=480-570/20 480-600/1 600-720/127"},
        {"days of two slots", "number=3&start=8:00&days=1%2C%203%20%26%201",
         document({interval("08:00", "09:30", "5"), interval("08:00", "10:00", "1"),
                   interval("10:00", "12:00", "1234567")}),
         0, "plageDel.php?number=3&start=08%3A00&days=1%2C%203%20%26%201&api=@",
         "intervals=480-570/16 480-600/1 600-720/127"},
        {"a day past midnight", "number=3&start=34:00&days=7",
         document({before_list()[0], before_list()[1], interval("10:00", "12:00", "123456")}), 0,
         "plageDel.php?number=3&start=34%3A00&days=7&api=@", "intervals=480-570/21 480-600/1 600-720/63"},
        {"days without a digit: nothing removed", "number=3&start=8:00&days=0", document(before_list()), 0,
         "plageDel.php?number=3&start=08%3A00&days=0&api=@", ""},
        {"a start no slot has", "number=3&start=9:00", document(before_list()), 0,
         "plageDel.php?number=3&start=09%3A00&api=@", ""},
        {"the last interval gone", "number=3&start=8:00", "\n{\"plages\": []}", 0,
         "plageDel.php?number=3&start=08%3A00&api=@", "intervals=", {},
         [] { Actions_del_all_intervals_for(3); ASSERT_EQ(Actions_add_interval(3, {480, 570, 1}), 0); }},
        {"empty days: as if absent", "number=3&start=10:00&days=",
         document({before_list()[0], before_list()[1]}), 0, "plageDel.php?number=3&start=10%3A00&api=@",
         "intervals=480-570/21 480-600/1"},
    };
    // The shared refusals are logged under plageDel.php.
    for (Case &c : refusals("slot-drop-cgi", "plageDel.php"))
        cases.push_back(c);
    check_cases("slot-drop-cgi", cases, reset, fields);
}

} // namespace
