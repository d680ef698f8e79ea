/*
 * Exercises the interval calls of the actions table: adding, deleting, clearing, replacing and
 * reading the time slots of one device number. Most tests are table driven. Each case lays its
 * slots down directly with store, makes one call, and compares the call's result, the readers'
 * view from seen and nb_intervals. Snapshots from table_bytes taken before and after show that
 * refused calls and numbers outside the table write nothing. Lock_holder runs a write under a
 * device's lock, so the clearing and replacement tests can check that those calls wait for it.
 */
#include "action-fixture.h"

#include <climits>

// Found by argument lookup: interval_t lives in the global namespace.
static bool operator==(const interval_t &a, const interval_t &b)
{
    // Comparing all three fields lets EXPECT_EQ compare whole lists of slots.
    return a.start == b.start && a.stop == b.stop && a.days == b.days;
}

// Lets gtest print a failing slot. Days appear in hex so the bit masks read directly, and std::dec
// is restored so later numbers are not printed in hex.
static std::ostream &operator<<(std::ostream &out, const interval_t &itv)
{
    return out << "{" << itv.start << ", " << itv.stop << ", 0x" << std::hex << itv.days << std::dec << "}";
}

namespace {

// Day bits as the cases use them: Monday is bit 0 and Tuesday bit 1. The five weekdays are bits 0
// to 4 and the weekend bits 5 and 6, so the week is 0x7f and any bit from 0x80 up lies outside it.
constexpr int MONDAY = 0x01;
constexpr int TUESDAY = 0x02;
constexpr int WEEKDAYS = 0x1f;
constexpr int WEEKEND = 0x60;
constexpr int WEEK = 0x7f;

class Interval_test : public Actions_table_test {
protected:
    // What a reader sees: slots from the first up to the first without days.
    static std::vector<interval_t> seen(int num)
    {
        std::vector<interval_t> list;
        const interval_t *slots = Actions_get_intervals(num);
        // Stops at the first slot whose days are 0, or at ACTION_INTERVALS_NUMBER, whatever
        // nb_intervals says. A slot without days therefore hides every slot behind it.
        for (int i = 0; i < ACTION_INTERVALS_NUMBER && slots[i].days != 0; ++i)
            list.push_back(slots[i]);
        return list;
    }

    // Writes the slots and the count straight into the record, with no normalising or merging, so
    // a case can start from any layout. Slots beyond the list keep what they held, and the list
    // must not be longer than ACTION_INTERVALS_NUMBER.
    static void store(int num, const std::vector<interval_t> &slots)
    {
        action_t &act = device(num);
        for (size_t i = 0; i < slots.size(); ++i)
            act.interval[i] = slots[i];
        act.nb_intervals = static_cast<int>(slots.size());
    }
};

using List = std::vector<interval_t>;

// Worked examples from the cases: start 1500 becomes 60 and stop 1440 becomes 0, while days 0xff
// lose bit 7. -1470 becomes -30 because the remainder keeps its sign. 1380 + 1440 normalises to
// 1380, so the over-midnight slot merges. 0x1c2 keeps only 0x42, which gives 0x43 together with
// Monday.
struct Add_case {
    const char *name;
    List before;
    interval_t added;
    int result;
    List after; // as a reader sees it
    int count;  // nb_intervals afterwards
};

// clang-format off
const Add_case ADDITIONS[] = {
    {"first interval", {}, {600, 720, WEEKDAYS}, 0, {{600, 720, WEEKDAYS}}, 1},
    {"days join the slot with the same start and stop",
        {{600, 720, WEEKDAYS}}, {600, 720, WEEKEND}, 0, {{600, 720, WEEK}}, 1},
    {"another stop is another slot",
        {{600, 720, MONDAY}}, {600, 900, MONDAY}, 0, {{600, 720, MONDAY}, {600, 900, MONDAY}}, 2},
    {"minutes and days are normalised", {}, {1500, 1440, 0xff}, 0, {{60, 0, WEEK}}, 1},
    {"a negative minute keeps its sign", {}, {-30, -1470, MONDAY}, 0, {{-30, -30, MONDAY}}, 1},
    {"over midnight", {{1380, 120, MONDAY}}, {1380 + 1440, 120, TUESDAY}, 0, {{1380, 120, MONDAY | TUESDAY}}, 1},
    {"days outside the week are dropped", {{600, 720, MONDAY}}, {600, 720, 0x1c2}, 0, {{600, 720, 0x43}}, 1},
    // A slot without days would hide everything after it from readers.
    {"no days and no such slot: nothing",
        {{600, 720, MONDAY}, {800, 900, MONDAY}}, {100, 200, 0}, 0, {{600, 720, MONDAY}, {800, 900, MONDAY}}, 2},
    {"days outside the week only: nothing", {{600, 720, MONDAY}}, {100, 200, 0x80}, 0, {{600, 720, MONDAY}}, 1},
    {"no days to an existing slot: unchanged", {{600, 720, MONDAY}}, {600, 720, 0}, 0, {{600, 720, MONDAY}}, 1},
};
// clang-format on

TEST_F(Interval_test, Addition)
{
    for (const Add_case &c : ADDITIONS) {
        SCOPED_TRACE(c.name);
        // Clearing first zeroes the days of every slot left by the previous case, so slots beyond
        // the new list stay hidden from seen.
        Actions_del_all_intervals_for(5);
        store(5, c.before);
        EXPECT_EQ(Actions_add_interval(5, c.added), c.result);
        EXPECT_EQ(seen(5), c.after);
        EXPECT_EQ(device(5).nb_intervals, c.count);
    }
}

// Fills all sixteen slots of device 2 with distinct Monday slots, then checks that a new start and
// stop is refused while a matching one still merges.
TEST_F(Interval_test, FullList)
{
    for (int i = 0; i < ACTION_INTERVALS_NUMBER; ++i)
        ASSERT_EQ(Actions_add_interval(2, {i * 60, i * 60 + 30, MONDAY}), 0);
    auto before = table_bytes();
    // A seventeenth distinct slot has no room: the call returns -1, and the bytes comparison below
    // shows nothing was written.
    EXPECT_EQ(Actions_add_interval(2, {1000, 1100, MONDAY}), -1);
    EXPECT_EQ(Actions_add_interval(2, {1000, 1100, 0}), 0) << "no days: nothing to refuse";
    EXPECT_TRUE(table_bytes() == before);
    // Slot 15 holds {900, 930, MONDAY}, so Tuesday joins it even with the list full, and the count
    // stays 16.
    EXPECT_EQ(Actions_add_interval(2, {15 * 60, 15 * 60 + 30, TUESDAY}), 0);
    EXPECT_EQ(device(2).interval[15].days, MONDAY | TUESDAY);
    EXPECT_EQ(device(2).nb_intervals, 16);
}

TEST_F(Interval_test, StoredCountIsNeverTrustedBeyondTheSlots)
{
    // A count far beyond the sixteen slots must not send the addition past the array: it is
    // refused and the table bytes are unchanged.
    device(3).nb_intervals = 40;
    auto before = table_bytes();
    EXPECT_EQ(Actions_add_interval(3, {10, 20, MONDAY}), -1);
    EXPECT_TRUE(table_bytes() == before);
    // All slots of a fresh record are empty, so compaction removes them and the count drops to 0.
    // Device 4's record stays at 0 too.
    EXPECT_EQ(Actions_del_interval(3, {10, 0, MONDAY}), 0);
    EXPECT_EQ(device(3).nb_intervals, 0) << "16 empty slots compacted away";
    EXPECT_EQ(device(4).nb_intervals, 0);

    // A negative count is treated as an empty list: the addition goes to slot 0 and the count
    // becomes 1.
    device(3).nb_intervals = -5;
    EXPECT_EQ(Actions_add_interval(3, {10, 20, MONDAY}), 0);
    EXPECT_EQ(seen(3), (List{{10, 20, MONDAY}}));
    EXPECT_EQ(device(3).nb_intervals, 1);
}

// Each requested day is taken from the first slot with the normalised start that holds it, and the
// stop is ignored. Slots left without days are removed, the rest move up, and the freed slot is
// zeroed. In "days spread over two slots", Monday leaves the first slot and Tuesday the second,
// while the third keeps its Monday.
struct Delete_case {
    const char *name;
    List before;
    interval_t deleted;
    List after; // every slot, used or not, of the first positions
    int count;
};

// clang-format off
const Delete_case DELETIONS[] = {
    {"a day leaves the first slot holding it",
        {{600, 720, 0x03}, {600, 900, MONDAY}}, {600, 0, MONDAY}, {{600, 720, TUESDAY}, {600, 900, MONDAY}}, 2},
    {"an emptied slot is removed",
        {{600, 720, TUESDAY}, {600, 900, MONDAY}}, {600, 1439, MONDAY}, {{600, 720, TUESDAY}, {0, 0, 0}}, 1},
    {"the rest moves up in order",
        {{100, 200, MONDAY}, {300, 400, MONDAY}, {500, 600, MONDAY}}, {100, 0, WEEK},
        {{300, 400, MONDAY}, {500, 600, MONDAY}, {0, 0, 0}}, 2},
    {"days spread over two slots",
        {{100, 200, MONDAY}, {100, 300, TUESDAY}, {100, 400, MONDAY}}, {100, 0, MONDAY | TUESDAY},
        {{100, 400, MONDAY}, {0, 0, 0}, {0, 0, 0}}, 1},
    {"the start is normalised, the stop ignored",
        {{600, 720, MONDAY}}, {600 + 2 * 1440, 5, 0x81}, {{0, 0, 0}}, 0},
    {"over midnight",
        {{1380, 120, WEEK}, {60, 120, WEEK}}, {1380, 120, WEEKEND}, {{1380, 120, WEEKDAYS}, {60, 120, WEEK}}, 2},
    {"no such start: only empty slots go",
        {{100, 200, MONDAY}, {300, 400, 0}, {500, 600, MONDAY}}, {700, 0, WEEK},
        {{100, 200, MONDAY}, {500, 600, MONDAY}, {0, 0, 0}}, 2},
    {"no days requested: empty slots still go",
        {{100, 200, 0}, {300, 400, 0}, {500, 600, MONDAY}}, {100, 0, 0}, {{500, 600, MONDAY}, {0, 0, 0}, {0, 0, 0}}, 1},
};
// clang-format on

TEST_F(Interval_test, Deletion)
{
    for (const Delete_case &c : DELETIONS) {
        SCOPED_TRACE(c.name);
        // Zeroing all sixteen slots keeps leftovers of the previous case out of the slot-by-slot
        // comparison, which also checks the vacated slots.
        for (interval_t &slot : device(7).interval)
            slot = {0, 0, 0};
        store(7, c.before);
        // Deletion returns 0 in every case, even with no matching start or no days requested.
        EXPECT_EQ(Actions_del_interval(7, c.deleted), 0);
        EXPECT_EQ(List(device(7).interval, device(7).interval + c.after.size()), c.after);
        EXPECT_EQ(device(7).nb_intervals, c.count);
    }
}

TEST_F(Interval_test, DeletionOfTheLastOfSixteen)
{
    // Slot i holds {i, i + 1, MONDAY}. Deleting start 0 removes slot 0 and moves the other fifteen
    // up by one, leaving slot 14 as {15, 16} and slot 15 zeroed.
    for (int i = 0; i < ACTION_INTERVALS_NUMBER; ++i)
        Actions_add_interval(8, {i, i + 1, MONDAY});
    EXPECT_EQ(Actions_del_interval(8, {0, 0, MONDAY}), 0);
    EXPECT_EQ(device(8).nb_intervals, 15);
    EXPECT_EQ(device(8).interval[14], (interval_t{15, 16, MONDAY}));
    EXPECT_EQ(device(8).interval[15], (interval_t{0, 0, 0}));
    // The freed last slot is usable again: the next addition lands in it.
    EXPECT_EQ(Actions_add_interval(8, {100, 200, TUESDAY}), 0);
    EXPECT_EQ(device(8).interval[15], (interval_t{100, 200, TUESDAY}));
}

TEST_F(Interval_test, Clearing)
{
    // Every device number gets two slots, so clearing one device can be told apart from clearing
    // all of them.
    for (int num = 1; num <= ACTIONS_NUMBER; ++num) {
        Actions_add_interval(num, {600, 720, WEEKDAYS});
        Actions_add_interval(num, {1380, 60, WEEKEND});
    }
    Actions_del_all_intervals_for(4);
    EXPECT_TRUE(seen(4).empty());
    EXPECT_EQ(device(4).nb_intervals, 0);
    // Clearing only zeroes the days and the count: the second slot keeps its start 1380.
    EXPECT_EQ(device(4).interval[1].start, 1380) << "start and stop stay";
    EXPECT_EQ(seen(5).size(), 2u);

    Actions_del_all_intervals_for_all_actions();
    for (int num = 1; num <= ACTIONS_NUMBER; ++num) {
        EXPECT_TRUE(seen(num).empty()) << num;
        EXPECT_EQ(device(num).nb_intervals, 0) << num;
    }
    // After clearing everything, additions work as on a fresh list.
    EXPECT_EQ(Actions_add_interval(9, {10, 20, MONDAY}), 0);
    EXPECT_EQ(seen(9), (List{{10, 20, MONDAY}}));
}

TEST_F(Interval_test, ClearingWaitsForAnAdditionUnderWay)
{
    // Another process is adding an interval under device 3's lock; the
    // clearing that follows it must not run in the middle of it.
    Lock_holder holder(3, [](action_t &act) {
        act.interval[0] = {10, 20, MONDAY};
        act.nb_intervals = 1;
    });
    // A count of 0 and no visible slot afterwards show that the clearing came after the locked
    // write and was not overwritten by it.
    ASSERT_TRUE(holder.holding());
    holder.release();
    Actions_del_all_intervals_for(3);
    EXPECT_EQ(holder.finish(), 0);
    EXPECT_EQ(device(3).nb_intervals, 0);
    EXPECT_TRUE(seen(3).empty());
}

// Replacement applies the addition rules to each given interval in turn, on an emptied list. In
// "built by the addition rules", 1500 and 1440 become 60 and 0, the two 600 to 720 slots merge
// into WEEK, and 0x80 | TUESDAY keeps only Tuesday.
struct Replace_case {
    const char *name;
    List before;
    List given;
    int result;
    List after;
};

// clang-format off
const Replace_case REPLACEMENTS[] = {
    {"a new list for the old one",
        {{600, 720, MONDAY}, {800, 900, MONDAY}}, {{100, 200, WEEKEND}}, 0, {{100, 200, WEEKEND}}},
    {"nothing given clears", {{600, 720, MONDAY}}, {}, 0, {}},
    {"built by the addition rules",
        {}, {{600, 720, WEEKDAYS}, {1500, 1440, MONDAY}, {600, 720, WEEKEND}, {-30, 30, 0x80 | TUESDAY}},
        0, {{600, 720, WEEK}, {60, 0, MONDAY}, {-30, 30, TUESDAY}}},
    {"an interval without days is left out",
        {}, {{100, 200, 0}, {300, 400, MONDAY}}, 0, {{300, 400, MONDAY}}},
};
// clang-format on

TEST_F(Interval_test, Replacement)
{
    for (const Replace_case &c : REPLACEMENTS) {
        SCOPED_TRACE(c.name);
        // store does not clear the slots beyond its list, so the loop below shows that the
        // replacement zeroes every slot past the new list, not just their days.
        store(6, c.before);
        EXPECT_EQ(Actions_replace_intervals(6, c.given.data(), static_cast<int>(c.given.size())), c.result);
        EXPECT_EQ(seen(6), c.after);
        EXPECT_EQ(device(6).nb_intervals, static_cast<int>(c.after.size()));
        for (int i = static_cast<int>(c.after.size()); i < ACTION_INTERVALS_NUMBER; ++i)
            EXPECT_EQ(device(6).interval[i], (interval_t{0, 0, 0})) << "slot " << i;
    }
}

TEST_F(Interval_test, ReplacementKeepsSixteen)
{
    List given;
    // Seventeen distinct slots, one more than fit. The eighteenth given interval matches the
    // first.
    for (int i = 0; i < ACTION_INTERVALS_NUMBER + 1; ++i)
        given.push_back({i * 60, i * 60 + 30, MONDAY});
    given.push_back({0, 30, TUESDAY}); // joins the first after the refusal
    // The call reports -1 for the refused seventeenth slot yet keeps going, so the last interval
    // still merges Tuesday into slot 0.
    EXPECT_EQ(Actions_replace_intervals(7, given.data(), static_cast<int>(given.size())), -1);
    List kept(given.begin(), given.begin() + ACTION_INTERVALS_NUMBER);
    kept[0].days = MONDAY | TUESDAY;
    EXPECT_EQ(seen(7), kept);
    // Numbers 0 and 25 lie outside the table and are refused.
    EXPECT_EQ(Actions_replace_intervals(0, given.data(), 1), -1);
    EXPECT_EQ(Actions_replace_intervals(25, given.data(), 1), -1);
}

TEST_F(Interval_test, ReplacementWaitsForAnAdditionUnderWay)
{
    // Another process is adding intervals under device 3's lock: the
    // replacement that follows must not mix its list with them.
    Lock_holder holder(3, [](action_t &act) {
        for (int i = 0; i < 6; ++i)
            act.interval[i] = {i, i + 1, MONDAY};
        // Six slots are written under the lock. After the replacement only the given slot is
        // visible and slot 5 has no days, so the old entries were cleared rather than kept beside
        // the new one.
        act.nb_intervals = 6;
    });
    ASSERT_TRUE(holder.holding());
    holder.release();
    const interval_t given = {100, 200, TUESDAY};
    EXPECT_EQ(Actions_replace_intervals(3, &given, 1), 0);
    EXPECT_EQ(holder.finish(), 0);
    EXPECT_EQ(seen(3), List{given});
    EXPECT_EQ(device(3).nb_intervals, 1);
    EXPECT_EQ(device(3).interval[5].days, 0);
}

TEST_F(Interval_test, DebugLines)
{
    fresh_debug_log();
    Actions_add_interval(3, {1, 2, MONDAY});
    Actions_del_interval(3, {1, 2, MONDAY});
    Actions_add_interval(25, {1, 2, MONDAY});
    Actions_get_intervals(3);
    // Calls with number 3 log a start line and a return line. The addition with 25 logs its start
    // and then return -1. Actions_get_intervals logs only its start.
    const char *expected[] = {
        "Actions_add_interval(3): start.",  "Actions_add_interval(3): return 0",
        "Actions_del_interval(3): start.",  "Actions_del_interval(3): return 0",
        "Actions_add_interval(25): start.", "Actions_add_interval(25): return -1",
        "Actions_get_intervals(3): start.",
    };
    auto lines = root_file_lines("/tmp/qalvo.log");
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(28), expected[i]);
}

TEST_F(Interval_test, NumbersOutsideTheTable)
{
    // Every device gets a slot, so a stray write or clear through an outside number would change
    // the snapshot.
    for (int num = 1; num <= ACTIONS_NUMBER; ++num)
        Actions_add_interval(num, {600, 720, MONDAY});
    auto before = table_bytes();
    // Zero, 25, -1 and the int extremes all lie outside the table: addition and deletion return
    // -1, clearing does nothing and the getter returns nullptr.
    for (int num : {0, 25, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(num);
        EXPECT_EQ(Actions_add_interval(num, {100, 200, MONDAY}), -1);
        EXPECT_EQ(Actions_del_interval(num, {600, 720, MONDAY}), -1);
        Actions_del_all_intervals_for(num);
        EXPECT_EQ(Actions_get_intervals(num), nullptr);
    }
    EXPECT_TRUE(table_bytes() == before);
}

} // namespace
