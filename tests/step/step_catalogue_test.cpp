// The process-step edition's device catalogue: seven further types, the
// clean and filling valves' own defaults, and the capability tests.
#include "action-fixture.h"
#include "catalogue-case.h"
#include "catalogue.h"

#include <algorithm>
#include <climits>
#include <initializer_list>

namespace {

const char P3[] = "Plage/Eco/Max";
const char N3[] = "1/2/3";

// The two valves that differ from the main catalogue, and the seven further types.
// clang-format off
const Type_case TYPES[] = {
    {11, "Valve nettoyage", "Clean valve", "kW/h", "", "Eco/1/7/30", "1/2/3/4", 1, 0, 0.6f, 0.0f, 0, 0, 1, 0.3f, 0, 5, 0, 0, 0.0f, 0, 0, 1, 0, 0},
    {21, "Remplissage", "Electro valve", "kW/h", "", P3, N3, 1, 2, 0.6f, 0.0f, 0, 0, 0, 1.0f, 0, 0, 0, 0, 0.0f, 0, 0, 0, 0, 0},
    {25, "vanne VA1", "vanne VA1", "L/min", "", P3, N3, 1, 1, 0.6f, 0.0f, 1, 0, 0, 1.0f, 0, 0, 1, 0, 0.0f, 0, 0, 0, 0, 0},
    {26, "vanne V01", "vanne V01", "L/min", "", P3, N3, 1, 1, 0.6f, 0.0f, 1, 0, 0, 1.0f, 0, 0, 1, 0, 0.0f, 0, 0, 0, 0, 0},
    {27, "vanne V03", "vanne V03", "L/min", "", P3, N3, 1, 1, 0.6f, 0.0f, 1, 0, 0, 1.0f, 0, 0, 1, 0, 0.0f, 0, 0, 0, 0, 0},
    {28, "vanne VS1", "vanne VS1", "L/min", "", P3, N3, 1, 1, 0.6f, 0.0f, 1, 0, 0, 1.0f, 0, 0, 1, 0, 0.0f, 0, 0, 0, 0, 0},
    {29, "vanne VAIR", "vanne VAIR", "L/min", "", P3, N3, 1, 1, 0.6f, 0.0f, 1, 0, 0, 1.0f, 0, 0, 1, 0, 0.0f, 0, 0, 0, 0, 0},
    {30, "pompe SPR", "pompe SPR", "L/min", "", P3, N3, 1, 1, 0.6f, 0.0f, 1, 0, 0, 1.0f, 0, 0, 1, 0, 0.0f, 0, 0, 0, 0, 0},
    {31, "pompe", "pompe", "m3/h", "mBar", P3, N3, 1, 1, 0.6f, 10.0f, 1, 0, 1, 0.1f, 0, 3, 1, 0, 0.0f, 1, 0, 1, 1, 0},
};
// clang-format on

class Step_catalogue_test : public Actions_table_test {};

// Each row is checked in language 1 and then language 0, because a row carries one name for each
// language and setting the type must pick the one for the current language.
TEST_F(Step_catalogue_test, TypesLoadTheEditionsDefaults)
{
    for (int lang : {1, 0}) {
        User_set_lang(lang);
        for (const Type_case &c : TYPES) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " lang " << lang);
            // Types 11 to 31 land on devices 1 to 21, so no row overwrites a device checked
            // earlier in the same pass; type 31, for example, goes to device 21.
            int num = c.type - 10; // each type on its own device
            Actions_set_type(num, c.type);
            expect_type_defaults(device(num), c, lang);
            expect_type_texts(c, 24);
        }
    }
}

// The five lists give the types that have each capability; any type not listed, including 0, 32
// and 33 outside the catalogue, must report 0 for it.
TEST_F(Step_catalogue_test, CapabilitiesOfEveryType)
{
    const std::initializer_list<int> SENSOR = {2, 3, 4, 6, 7, 13, 18, 19, 20, 24, 31};
    const std::initializer_list<int> SPEED = {16};
    const std::initializer_list<int> ETALON = {2, 3, 4, 6, 7, 11, 13, 18, 19, 20, 24, 31};
    const std::initializer_list<int> SETPOINT = {2, 3, 4, 5, 6, 7, 13, 18, 19, 20, 24, 31};
    const std::initializer_list<int> LEVEL = {2, 3, 4, 5, 13, 18};
    // Gives 1 or 0 rather than a bool, so it compares directly with the int results of the
    // capability queries.
    auto in = [](std::initializer_list<int> set, int type) {
        return std::find(set.begin(), set.end(), type) != set.end() ? 1 : 0;
    };
    for (int type = 0; type <= 33; ++type) {
        SCOPED_TRACE(type);
        // The type is written straight into the record rather than through Actions_set_type, which
        // rejects types outside the catalogue, so 0, 32 and 33 can be probed too.
        device(1).type = type;
        EXPECT_EQ(Actions_has_sensor(1), in(SENSOR, type));
        EXPECT_EQ(Actions_has_speed(1), in(SPEED, type));
        EXPECT_EQ(Actions_has_etalon(1), in(ETALON, type));
        EXPECT_EQ(Actions_has_setpoint(1), in(SETPOINT, type));
        EXPECT_EQ(Actions_has_level(1), in(LEVEL, type));
    }
}

// Type 2 and the other types of the main catalogue must still load the main catalogue's name and
// defaults.
TEST_F(Step_catalogue_test, OtherTypesKeepTheMainCatalogue)
{
    User_set_lang(1);
    Actions_set_type(4, 2);
    EXPECT_STREQ(device(4).name, "Pompe pH-");
    EXPECT_EQ(device(4).setpoint, 7.2f);
    EXPECT_EQ(device(4).level, 10.0f);
    // With unit 1 the setpoint unit of type 7 becomes °F, so the edition leaves the main
    // catalogue's unit switch in place.
    User_set_unit(1);
    EXPECT_STREQ(Actions_get_setpoint_unit(7), "°F");
    EXPECT_STREQ(Actions_get_sequences_list(1), "Plage/Night/Day/Winter");
    EXPECT_STREQ(Actions_get_power_unit(24), "kW/h");
}

TEST_F(Step_catalogue_test, TypesOutsideTheEditionsCatalogue)
{
    // Type 31 is set first so that the snapshot holds a valid device; the two rejected calls that
    // follow must not change a single byte of the table.
    device(3).presence = 1;
    Actions_set_type(3, 31);
    auto before = table_bytes();
    Actions_set_type(3, 32);
    Actions_set_type(3, 0);
    EXPECT_TRUE(table_bytes() == before);
    auto errors = root_file_lines("/tmp/qalvo.err");
    ASSERT_EQ(errors.size(), 2u);
    // The first 28 characters of each error line come before the message and are skipped; there is
    // one line for each rejected call, in call order.
    EXPECT_EQ(errors[0].substr(28), "Actions_set_type(3, 32): wrong actuator type.");
    EXPECT_EQ(errors[1].substr(28), "Actions_set_type(3, 0): wrong actuator type.");
    // INT_MAX must also give empty strings rather than a row, like 32 and 0.
    for (int type : {32, 0, INT_MAX}) {
        SCOPED_TRACE(type);
        EXPECT_STREQ(Actions_get_power_unit(type), "");
        EXPECT_STREQ(Actions_get_setpoint_unit(type), "");
        EXPECT_STREQ(Actions_get_sequences_list(type), "");
        EXPECT_STREQ(Actions_get_sequences_number(type), "");
    }
}

// With mode 2, the label is the codesequence-th entry of "Plage/Eco/Max", upper-cased (code 2
// gives "MAX"). Mode 0 or 1, code 3 (past the three entries) and type 32 (outside the catalogue)
// all give "MANUAL".
TEST_F(Step_catalogue_test, ProgrammesOfTheValvesAndPumps)
{
    struct Label_case {
        int type, mode, code;
        const char *label;
    };
    const Label_case labels[] = {
        {28, 2, 2, "MAX"}, {25, 2, 0, "PLAGE"}, {31, 2, 1, "ECO"}, {30, 2, 3, "MANUAL"},
        {29, 1, 1, "MANUAL"}, {26, 0, 0, "MANUAL"}, {32, 2, 1, "MANUAL"},
    };
    for (const Label_case &c : labels) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " mode " << c.mode << " code " << c.code);
        device(6).type = c.type;
        device(6).mode = c.mode;
        device(6).codesequence = c.code;
        // The speed is set to 3 so that the empty speed label shows these types have none, even
        // when a speed is stored.
        device(6).speed = 3;
        EXPECT_STREQ(Actions_get_sequence_label(6), c.label);
        EXPECT_STREQ(Actions_get_speed_label(6), "");
    }

    struct Code_case {
        int type;
        const char *label;
        int code;
    };
    // A label matches regardless of case ("max" gives 2). "Night", which is not in the list, and
    // type 32, which is outside the catalogue, both end with 0.
    const Code_case codes[] = {
        {28, "max", 2}, {25, "Eco", 1}, {31, "MAXI", 2}, {27, "Plage", 0}, {30, "Night", 0}, {32, "Eco", 0},
    };
    for (const Code_case &c : codes) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " label " << c.label);
        device(8).type = c.type;
        // The value -99 proves that each case's code is written by the call and not left over from
        // the previous case.
        device(8).codesequence = -99;
        Actions_set_sequence_label(8, c.label);
        EXPECT_EQ(device(8).codesequence, c.code);
    }
}

TEST_F(Step_catalogue_test, FurtherTypesNameTheirCatalogueRows)
{
    struct Name_case {
        int type;
        const char *name;
    };
    const Name_case names[] = {
        {STEP_VALVE_VA1, "vanne VA1"}, {STEP_VALVE_V01, "vanne V01"}, {STEP_VALVE_V03, "vanne V03"},
        {STEP_VALVE_VS1, "vanne VS1"}, {STEP_VALVE_VAIR, "vanne VAIR"}, {STEP_SPR_PUMP, "pompe SPR"},
        {STEP_PRESSURE_PUMP, "pompe"},
    };
    // The list must name exactly the edition's added types, so a new type breaks the build until a
    // row for it is added here.
    static_assert(std::size(names) == STEP_DEVICE_TYPES - DEVICE_TYPES);
    for (const Name_case &c : names) {
        SCOPED_TRACE(c.name);
        Actions_set_type(2, c.type);
        EXPECT_EQ(device(2).type, c.type);
        EXPECT_STREQ(device(2).name, c.name);
    }
    EXPECT_STREQ(Actions_get_setpoint_unit(STEP_PRESSURE_PUMP), "mBar");
    // The last type closes the edition's catalogue.
    Actions_set_type(2, STEP_DEVICE_TYPES + 1);
    // The rejected call leaves the type of the last loop iteration in place, which is the pressure
    // pump.
    EXPECT_EQ(device(2).type, STEP_PRESSURE_PUMP);
}

} // namespace
