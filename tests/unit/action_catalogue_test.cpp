/*
 * Checks the devices table's type catalogue: what Actions_set_type loads and keeps, each type's
 * unit and sequence texts, the capability queries, refusal of out-of-range types and device
 * numbers, and the mapping between programme codes and labels in both directions. Each test drives
 * one function across a table of cases, writing fields straight into the shared table through
 * device(). It then compares the results, or whole-table byte snapshots taken before and after.
 * The case tables hold expected values only.
 */
#include "action-fixture.h"
#include "catalogue-case.h"

#include <climits>
#include <cstring>

namespace {

// P3 lists three names and N3 three numbers; many rows below share the pair.
const char P3[] = "Plage/Eco/Max";
const char N3[] = "1/2/3";
// Nineteen names, paired in type 12's row with the numbers 1 to 19.
const char COLOURS[] =
    "Off/White/Blue/Lagon/Cyan/Violet/Magenta/Rose/Rouge/Orange/Vert/Eau/Fast/Slow/Parade/rythme/Style/Random/Colours";

// clang-format off
const Type_case TYPES[] = {
    {1, "Pompe filtration", "Filter pump", "m3/h", "", "Plage/Night/Day/Winter", "1/2/3/4", 1, 1, 8.0f, 0.0f, 1, 0, 0, 1.0f, 0, 0, 0, 0, 0.0f, 0, 0, 0, 0, 0},
    {2, "Pompe pH-", "PH- pump", "ml/min", "pt", P3, N3, 1, 1, 35.0f, 7.2f, 1, 1, 1, 0.3f, 1, 1, 1, 0, 10.0f, 1, 0, 1, 1, 1},
    {3, "Pompe pH+", "PH+ pump", "ml/min", "pt", P3, N3, 1, 1, 35.0f, 7.1f, 1, 1, 1, 0.3f, 1, 1, 1, 0, 10.0f, 1, 0, 1, 1, 1},
    {4, "Pompe Chlore", "Chlorine pump", "ml/min", "mg/l", P3, N3, 1, 1, 0.6f, 1.2f, 1, 1, 1, 0.1f, 1, 13, 1, 0, 10.0f, 1, 0, 1, 1, 1},
    {5, "Pompe flocculant", "Flocculate pump", "ml/min", "mg/l", P3, N3, 1, 3, 0.6f, 50.0f, 1, 1, 0, 1.0f, 0, 0, 1, 0, 10.0f, 0, 0, 0, 1, 1},
    {6, "Electrolyse", "Electrolyse", "kW/h", "mV", P3, N3, 1, 0, 0.6f, 700.0f, 1, 0, 1, 50.0f, 1, 2, 1, 0, 0.0f, 1, 0, 1, 1, 0},
    {7, "Chauffage", "Heating", "kW/h", "°C", P3, N3, 1, 0, 0.6f, 27.0f, 1, 0, 1, 3.0f, 1, 4, 1, 0, 0.0f, 1, 0, 1, 1, 0},
    {8, "Ouverture volet", "Roller open", "kW/h", "", "", "", 2, 3, 0.6f, 0.0f, 0, 0, 0, 1.0f, 0, 0, 0, 0, 0.0f, 0, 0, 0, 0, 0},
    {9, "Eclairage", "Lighting", "kW/h", "", P3, N3, 1, 1, 0.6f, 0.0f, 0, 0, 0, 1.0f, 0, 0, 0, 0, 0.0f, 0, 0, 0, 0, 0},
    {10, "Filtration variable", "Variable filter", "m3/h", "", "1/2/3/4/5/6/7/8", "1/2/3/4/5/6/7/8", 1, 1, 0.6f, 0.0f, 0, 0, 0, 1.0f, 0, 0, 0, 0, 0.0f, 0, 0, 0, 0, 0},
    {11, "Valve nettoyage", "Clean valve", "kW/h", "", "Eco/1/7/30", "1/2/3/4", 1, 0, 0.6f, 0.0f, 0, 0, 0, 0.3f, 0, 5, 0, 0, 0.0f, 1, 0, 1, 1, 0},
    {12, "Eclairage Modbus", "Modbus lighting", "kW/h", "", COLOURS, "1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17/18/19", 0, 0, 0.6f, 0.0f, 0, 0, 0, 1.0f, 0, 0, 0, 0, 0.0f, 0, 0, 0, 0, 0},
    {13, "Pompe Redox", "Redox pump", "ml/min", "mV", P3, N3, 1, 1, 35.0f, 500.0f, 1, 1, 1, 50.0f, 1, 2, 1, 0, 0.0f, 1, 0, 1, 1, 1},
    {14, "Auxiliaire", "Auxiliary", "kW/h", "", P3, N3, 1, 1, 0.6f, 0.0f, 0, 0, 0, 1.0f, 0, 0, 0, 0, 0.0f, 0, 0, 0, 0, 0},
    {15, "Fermeture volet", "Roller close", "kW/h", "", "", "", 3, 3, 0.6f, 0.0f, 0, 0, 0, 1.0f, 0, 0, 0, 0, 0.0f, 0, 0, 0, 0, 0},
    {16, "Eclairage led", "Led lighting", "kW/h", "", P3, N3, 1, 0, 0.6f, 0.0f, 2, 0, 0, 1.0f, 0, 0, 0, 2, 0.0f, 0, 1, 0, 0, 0},
    {17, "Robot nettoyage", "Robot Cleaner", "kW/h", "", P3, N3, 1, 1, 0.6f, 0.0f, 0, 0, 0, 1.0f, 0, 0, 0, 0, 0.0f, 0, 0, 0, 0, 0},
    {18, "Traitement UVC OXY", "UV oxy Treatment", "ml/min", "mV", "", "", 1, 1, 0.6f, 200.0f, 0, 1, 1, 50.0f, 1, 2, 1, 0, 0.0f, 1, 0, 1, 1, 1},
    {19, "Sauna", "Sauna", "kW/h", "°C", P3, N3, 1, 1, 0.6f, 45.0f, 1, 0, 1, 10.0f, 1, 6, 1, 0, 0.0f, 1, 0, 1, 1, 0},
    {20, "Hammam Carel", "Hammam Carel", "kW/h", "°C", P3, N3, 1, 1, 0.6f, 45.0f, 1, 0, 1, 10.0f, 1, 19, 1, 0, 0.0f, 1, 0, 1, 1, 0},
    {21, "Remplissage", "Electro valve", "kW/h", "m", P3, N3, 1, 2, 0.6f, 50.0f, 0, 0, 1, 0.3f, 1, 0, 1, 0, 0.0f, 0, 0, 1, 1, 0},
    {22, "Hammam light", "Hammam light", "", "", "", "", 1, 3, 0.6f, 0.0f, 0, 0, 0, 1.0f, 0, 0, 0, 0, 0.0f, 0, 0, 0, 0, 0},
    {23, "Hammam euca", "Hammam euca", "", "", "", "", 1, 3, 0.6f, 0.0f, 0, 0, 0, 1.0f, 0, 0, 0, 0, 0.0f, 0, 0, 0, 0, 0},
    {24, "Chauffage", "Heating", "kW/h", "°C", P3, N3, 1, 0, 0.6f, 27.0f, 1, 0, 1, 3.0f, 1, 4, 1, 0, 0.0f, 1, 0, 1, 1, 0},
};
// clang-format on

class Catalogue_test : public Actions_table_test {
protected:
    // A device with settings of its own, which a type change must partly keep.
    void give_history(int num)
    {
        // After the type change, EveryTypeLoadsItsDefaultsAndKeepsTheRest checks presence, status,
        // runtime, runtime_start, can_run_today, nb_intervals and the first interval's days
        // directly against these values.
        action_t &act = device(num);
        act.presence = 1;
        act.status = 1;
        act.runtime = 77;
        act.runtime_start = 1234;
        act.can_run_today = 1;
        act.mode = 2;
        act.relay_type = 1;
        act.today_runtime = 55;
        act.nb_intervals = 1;
        act.interval[0] = {600, 720, 0x1f};
        std::strcpy(act.name, "By hand");
    }
};

TEST_F(Catalogue_test, EveryTypeLoadsItsDefaultsAndKeepsTheRest)
{
    // Fixes the catalogue at 24 rows; each row's type is also the device number it runs on, 1 to
    // 24.
    static_assert(std::size(TYPES) == 24);
    // Every row runs once for each language 1, 0 and 2; give_history resets the device before each
    // run, so one language's run cannot carry into the next.
    for (int lang : {1, 0, 2}) {
        User_set_lang(lang);
        for (const Type_case &c : TYPES) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " lang " << lang);
            int num = c.type; // each type on its own device
            give_history(num);
            Actions_set_type(num, c.type);
            const action_t &act = device(num);
            expect_type_defaults(act, c, lang);
            // Kept: presence, status, the run count, the daily bar, the intervals.
            EXPECT_EQ(act.presence, 1);
            EXPECT_EQ(act.status, 1);
            EXPECT_EQ(act.runtime, 77);
            EXPECT_EQ(act.runtime_start, 1234);
            EXPECT_EQ(act.can_run_today, 1);
            EXPECT_EQ(act.nb_intervals, 1);
            EXPECT_EQ(act.interval[0].days, 0x1f);
        }
    }
}

TEST_F(Catalogue_test, EveryTypeHasItsUnitsListsAndCapabilities)
{
    for (const Type_case &c : TYPES) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        // expect_type_texts is called with language 1 for every row.
        expect_type_texts(c, 1);
    }
}

TEST_F(Catalogue_test, TemperatureSetPointsFollowTheUnitSystem)
{
    // These are the four types whose row has "°C": unit system 1 expects "°F", and both 0 and 2
    // expect "°C"; type 21's "m" stays under unit 1.
    for (int type : {7, 19, 20, 24}) {
        User_set_unit(1);
        EXPECT_STREQ(Actions_get_setpoint_unit(type), "°F") << type;
        User_set_unit(0);
        EXPECT_STREQ(Actions_get_setpoint_unit(type), "°C") << type;
        User_set_unit(2);
        EXPECT_STREQ(Actions_get_setpoint_unit(type), "°C") << type;
    }
    User_set_unit(1);
    EXPECT_STREQ(Actions_get_setpoint_unit(21), "m");
}

TEST_F(Catalogue_test, TypesOutsideTheCatalogueHaveNoTexts)
{
    // Zero, one past the last type, negative values and both int extremes must give empty strings;
    // EXPECT_STREQ counts a null pointer as different from "".
    for (int type : {0, 25, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(type);
        EXPECT_STREQ(Actions_get_power_unit(type), "");
        EXPECT_STREQ(Actions_get_setpoint_unit(type), "");
        EXPECT_STREQ(Actions_get_sequences_list(type), "");
        EXPECT_STREQ(Actions_get_sequences_number(type), "");
    }
}

TEST_F(Catalogue_test, CapabilitiesOfDevicesWithoutTypeOrOutsideTheTable)
{
    // Devices 2 and 3 are in the table with an unusable type, while 0 and 25 lie outside it; all
    // five capability queries must answer 0 for each.
    device(2).type = 0; // never typed
    device(3).type = 99; // not a catalogue type
    for (int num : {2, 3, 0, 25}) {
        SCOPED_TRACE(num);
        EXPECT_EQ(Actions_has_sensor(num), 0);
        EXPECT_EQ(Actions_has_speed(num), 0);
        EXPECT_EQ(Actions_has_etalon(num), 0);
        EXPECT_EQ(Actions_has_setpoint(num), 0);
        EXPECT_EQ(Actions_has_level(num), 0);
    }
}

TEST_F(Catalogue_test, RefusedTypeChanges)
{
    give_history(3);
    // The byte snapshot is taken after give_history, so any write by the refused calls shows in
    // the comparison.
    auto before = table_bytes();
    Actions_set_type(3, 25);
    Actions_set_type(3, 0);
    Actions_set_type(3, -1);
    EXPECT_TRUE(table_bytes() == before);
    auto errors = root_file_lines("/tmp/qalvo.err");
    // One error line per refused type; substr(28) drops each line's first 28 characters before
    // comparing, and the line for type 0 is counted but its text is not checked.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].substr(28), "Actions_set_type(3, 25): wrong actuator type.");
    EXPECT_EQ(errors[2].substr(28), "Actions_set_type(3, -1): wrong actuator type.");

    // Device numbers 25 and 0 are refused silently: the table and the error count stay as they
    // were.
    Actions_set_type(25, 3);
    Actions_set_type(0, 3);
    EXPECT_TRUE(table_bytes() == before);
    EXPECT_EQ(root_file_lines("/tmp/qalvo.err").size(), 3u) << "a wrong device number is not reported";
}

TEST_F(Catalogue_test, TypeChangeDebugLines)
{
    // With the set-up's lines removed, the first line left is the call's start line and the last
    // is its return line.
    fresh_debug_log();
    Actions_set_type(5, 2);
    auto lines = root_file_lines("/tmp/qalvo.log");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front().substr(28), "Actions_set_type(5, 2): start.");
    EXPECT_EQ(lines.back().substr(28), "Actions_set_type(): return.");
}

// ---- programme labels ------------------------------------------------------

struct Label_case {
    // code is written to codesequence; all four are set on device 6 before both label functions
    // are read.
    int type, mode, code, speed;
    const char *label;
    const char *short_name;
};

// clang-format off
const Label_case LABELS[] = {
    {1, 2, 0, 0, "PLAGE", ""}, {1, 2, 1, 0, "NIGHT", ""}, {1, 2, 2, 0, "DAY", ""}, {1, 2, 3, 0, "WINTER", ""},
    {1, 1, 2, 0, "MANUAL", ""}, {1, 2, 7, 0, "MANUAL", ""}, {1, 2, -1, 0, "MANUAL", ""}, {1, 2, INT_MIN, 0, "MANUAL", ""},
    {13, 2, 1, 0, "ECO", ""}, {2, 2, 0, 0, "PLAGE", ""}, {24, 2, 2, 0, "MAX", ""}, {5, 2, 2, 0, "MAX", ""},
    {9, 2, 1, 0, "ECO", ""}, {17, 2, 0, 0, "PLAGE", ""}, {21, 2, 1, 0, "ECO", ""}, {18, 2, 2, 0, "MAX", ""},
    {2, 2, 3, 0, "MANUAL", ""}, {2, 0, 1, 0, "MANUAL", ""}, {2, 1, 1, 0, "MANUAL", ""},
    {8, 2, 0, 0, "MANUAL", ""}, {8, 1, 1, 0, "MANUAL", ""}, {10, 2, 1, 0, "MANUAL", ""}, {11, 2, 1, 0, "MANUAL", ""},
    {15, 2, 0, 0, "MANUAL", ""}, {22, 2, 0, 0, "MANUAL", ""}, {23, 2, 0, 0, "MANUAL", ""},
    {16, 0, 0, 3, "MANUAL", "Turquoise"}, {16, 1, 0, 16, "Dégradés de bleus", "Blues"}, {16, 2, 0, 19, "MANUAL", ""},
    {16, 2, 0, 0, "Aucune séquence", "Aucune"}, {12, 1, 0, 18, "Sequence Couleurs", "Couleurs"},
    {12, 2, 0, 6, "Eclairage Fushia", "Fushia"}, {12, 3, 0, 6, "MANUAL", ""}, {12, 1, 0, -1, "MANUAL", ""},
    {12, 1, 0, INT_MAX, "MANUAL", ""}, {12, -1, 0, 2, "MANUAL", ""},
    {25, 2, 0, 0, "MANUAL", ""}, {-3, 2, 0, 0, "MANUAL", ""},
};
// clang-format on

TEST_F(Catalogue_test, ProgrammeLabels)
{
    // All rows reuse device 6 and overwrite the same four fields, so each row stands alone. For
    // example, type 1 in mode 2 expects "NIGHT" for code 1 but "MANUAL" for code 7, -1 or INT_MIN.
    // Type 16 in mode 0 with speed 3 expects the label "MANUAL" yet the short name "Turquoise", so
    // the two functions answer independently.
    for (const Label_case &c : LABELS) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " mode " << c.mode << " code " << c.code << " speed "
                                        << c.speed);
        device(6).type = c.type;
        device(6).mode = c.mode;
        device(6).codesequence = c.code;
        device(6).speed = c.speed;
        EXPECT_STREQ(Actions_get_sequence_label(6), c.label);
        EXPECT_STREQ(Actions_get_speed_label(6), c.short_name);
    }
}

TEST_F(Catalogue_test, NoLabelsWithoutType)
{
    // Device 6 gets mode 2 here but no type, and 0 and 25 are outside the table; each must give
    // empty labels.
    device(6).mode = 2;
    for (int num : {6, 0, 25}) {
        EXPECT_STREQ(Actions_get_sequence_label(num), "") << num;
        EXPECT_STREQ(Actions_get_speed_label(num), "") << num;
    }
}

// Cases for Actions_set_sequence_label; codesequence is set to -99 before each call, so an
// expected -99 means the call left it alone.
struct Label_to_code_case {
    int type;
    const char *label;
    int code; // expected; -99: unchanged
};

// clang-format off
const Label_to_code_case LABEL_CODES[] = {
    {1, "night", 1}, {1, "Eco", 1}, {1, "Smart", 2}, {1, "MAX", 2}, {1, "day", 2}, {1, "Win", 3}, {1, "Winter", 3},
    {1, "Plage", 0}, {1, "Ec", 0}, {1, "", 0},
    {2, "eco", 1}, {2, "Maximum", 2}, {2, "Night", 0}, {13, "Eco", 1}, {21, "max", 2}, {24, "ECO", 1}, {18, "Max", 2},
    {5, "Eco", 0}, {9, "Max", 0}, {14, "Eco", 0}, {17, "Max", 0},
    {10, "5", 4}, {10, " 2", 1}, {10, "+8", 7}, {10, "1", 0}, {10, "-3", 0}, {10, "0", 0}, {10, "9", -99}, {10, "abc", -99},
    {10, "99999999999999999999", -99}, {10, "-99999999999999999999", 0},
    {16, "Eco", 0}, {12, "3", 0}, {8, "Max", 0}, {30, "Eco", 0}, {-2, "Eco", 0},
};
// clang-format on

TEST_F(Catalogue_test, LabelToProgrammeCode)
{
    // Examples from the table: for type 10 the number minus one ("5" gives 4, " 2" gives 1, "+8"
    // gives 7), while "9", "abc" and a number too large for int leave the code untouched, and "1",
    // "0", "-3" and a hugely negative number give 0. For type 1, "night" expects 1 and "MAX" 2,
    // while "Ec" and "" expect 0.
    for (const Label_to_code_case &c : LABEL_CODES) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " label '" << c.label << "'");
        device(8).type = c.type;
        device(8).codesequence = -99;
        Actions_set_sequence_label(8, c.label);
        EXPECT_EQ(device(8).codesequence, c.code);
    }
}

TEST_F(Catalogue_test, LabelToCodeChangesNothingWithoutType)
{
    // Device 8 gets a code but no type in this test, and device 9 gets type 2 but a null label;
    // both calls come before the snapshot, and each device's code must still be 5 at the end.
    device(8).codesequence = 5;
    Actions_set_sequence_label(8, "Eco");
    device(9).type = 2;
    device(9).codesequence = 5;
    Actions_set_sequence_label(9, nullptr);
    // Taking the snapshot after the first two calls isolates device numbers 0 and 25, which must
    // change no byte.
    auto before = table_bytes();
    Actions_set_sequence_label(0, "Eco");
    Actions_set_sequence_label(25, "Eco");
    EXPECT_TRUE(table_bytes() == before);
    EXPECT_EQ(device(8).codesequence, 5);
    EXPECT_EQ(device(9).codesequence, 5);
}

} // namespace
