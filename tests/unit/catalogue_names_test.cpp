// The named catalogue numbers denote the catalogue rows and codes of their
// names: a name bound to a neighbouring number would switch, read or show
// the wrong kind of device or sensor everywhere it is used.
#include "catalogue.h"

#include "sensor-fixture.h"

#include <gtest/gtest.h>

namespace {

// Adds nothing to Sensors_table_test. Each test below uses the device and sensor records that
// fixture prepares, and expects records it never touches to have no type.
class Catalogue_names_test : public Sensors_table_test {};

TEST_F(Catalogue_names_test, DeviceTypesNameTheirCatalogueRows)
{
    // One row per device type. Only the English name is checked, because the language is set to 0
    // before the loop.
    struct Case {
        int type;
        const char *english;
        int modes_list;
    };
    // Rows are tied to type numbers only through the named constants, so each row is checked
    // against what its own type change loads, not by index. HEATING and SECOND_HEATING share both
    // the name "Heating" and the mode list, so only the type read back tells them apart.
    const Case CASES[] = {
        {FILTER_PUMP, "Filter pump", MODES_ON_OFF_AUTO},
        {PH_MINUS_PUMP, "PH- pump", MODES_ON_OFF_AUTO},
        {PH_PLUS_PUMP, "PH+ pump", MODES_ON_OFF_AUTO},
        {CHLORINE_PUMP, "Chlorine pump", MODES_ON_OFF_AUTO},
        {FLOCCULANT_PUMP, "Flocculate pump", MODES_ON_OFF_AUTO},
        {ELECTROLYSIS, "Electrolyse", MODES_ON_OFF_AUTO},
        {HEATING, "Heating", MODES_ON_OFF_AUTO},
        {COVER_OPENING, "Roller open", MODES_OPENING_OFF},
        {LIGHTING, "Lighting", MODES_ON_OFF_AUTO},
        {VARIABLE_FILTER_PUMP, "Variable filter", MODES_ON_OFF_AUTO},
        {CLEAN_VALVE, "Clean valve", MODES_ON_OFF_AUTO},
        {MODBUS_LIGHTING, "Modbus lighting", MODES_ON_OFF},
        {REDOX_PUMP, "Redox pump", MODES_ON_OFF_AUTO},
        {AUXILIARY, "Auxiliary", MODES_ON_OFF_AUTO},
        {COVER_CLOSING, "Roller close", MODES_CLOSING_OFF},
        {LED_LIGHTING, "Led lighting", MODES_ON_OFF_AUTO},
        {ROBOT, "Robot Cleaner", MODES_ON_OFF_AUTO},
        {UV_OXY, "UV oxy Treatment", MODES_ON_OFF_AUTO},
        {SAUNA, "Sauna", MODES_ON_OFF_AUTO},
        {HAMMAM, "Hammam Carel", MODES_ON_OFF_AUTO},
        {FILLING_VALVE, "Electro valve", MODES_ON_OFF_AUTO},
        {HAMMAM_LIGHT, "Hammam light", MODES_ON_OFF_AUTO},
        {HAMMAM_ESSENCE, "Hammam euca", MODES_ON_OFF_AUTO},
        {SECOND_HEATING, "Heating", MODES_ON_OFF_AUTO},
    };
    // Breaks the build when a type is added to or removed from the catalogue without its row here,
    // so every type counted by DEVICE_TYPES is checked.
    static_assert(std::size(CASES) == DEVICE_TYPES);
    // Language 0 gives the English names; expect_type_defaults shows that 1 gives the French ones.
    User_set_lang(0);
    for (const Case &c : CASES) {
        SCOPED_TRACE(c.english);
        // Record 1 is reused for every type. Each type change must reload the name and the mode
        // list, so a value kept from the previous row shows up as a mismatch.
        Actions_set_type(1, c.type);
        EXPECT_EQ(Actions_get_type(1), c.type);
        EXPECT_STREQ(Actions_get_name(1), c.english);
        EXPECT_EQ(Actions_get_modes_list(1), c.modes_list);
    }
    // The last type closes the catalogue.
    Actions_set_type(1, DEVICE_TYPES + 1);
    // DEVICE_TYPES + 1 is expected to be refused. The record keeps SECOND_HEATING, the type set by
    // the loop's last row.
    EXPECT_EQ(Actions_get_type(1), SECOND_HEATING);
    // A record never given a type has none.
    EXPECT_EQ(Actions_get_type(2), DEVICE_TYPE_NONE);
    // An untyped record's programme label is the empty string.
    EXPECT_STREQ(Actions_get_sequence_label(2), "");
}

TEST_F(Catalogue_names_test, ModesProgrammesAndStatusesAreTheRecordsCodes)
{
    // Device numbers start at 1 while the records start at 0, hence _Actions->action[num - 1]
    // below.
    const int num = 1;
    // Marks the device present before its mode and status are set, as the counters checked below
    // are expected to count it.
    Actions_set_presence(num, 1);
    Actions_set_type(num, FILTER_PUMP);
    Actions_set_mode(num, MODE_AUTO);
    // One device in MODE_AUTO gives an auto count of 1. After MODE_OFF below, it falls back to 0.
    EXPECT_EQ(Actions_get_mode_auto_number(), 1);
    // typed is the label passed in, in mixed case. code is the programme number it must select,
    // and shown is the label read back in upper case.
    struct Label {
        int type;
        const char *typed;
        int code;
        const char *shown;
    };
    // Filter pumps and heatings take different programme sets. "Plage" is accepted by both and
    // gives PROGRAMME_PLAGE for either type.
    const Label LABELS[] = {
        {FILTER_PUMP, "Plage", PROGRAMME_PLAGE, "PLAGE"}, {FILTER_PUMP, "Night", PROGRAMME_NIGHT, "NIGHT"},
        {FILTER_PUMP, "Day", PROGRAMME_DAY, "DAY"},       {FILTER_PUMP, "Winter", PROGRAMME_WINTER, "WINTER"},
        {HEATING, "Plage", PROGRAMME_PLAGE, "PLAGE"},     {HEATING, "Eco", PROGRAMME_ECO, "ECO"},
        {HEATING, "Max", PROGRAMME_MAX, "MAX"},
    };
    for (const Label &l : LABELS) {
        SCOPED_TRACE(l.typed);
        // The mode is set again after the type, because a type change resets it to 0 (see
        // expect_type_defaults), and the programme label is read in auto mode.
        Actions_set_type(num, l.type);
        Actions_set_mode(num, MODE_AUTO);
        Actions_set_sequence_label(num, l.typed);
        EXPECT_EQ(Actions_get_codesequence(num), l.code);
        EXPECT_STREQ(Actions_get_sequence_label(num), l.shown);
    }
    // By hand the programme is not shown.
    Actions_set_mode(num, MODE_ON);
    // In MODE_ON the label reads MANUAL, whatever programme code the record still holds.
    EXPECT_STREQ(Actions_get_sequence_label(num), "MANUAL");
    Actions_set_mode(num, MODE_OFF);
    EXPECT_EQ(Actions_get_mode_auto_number(), 0);

    // Only the on status counts a run.
    Actions_set_status(num, STATUS_ON);
    // STATUS_ON stamps a non-zero runtime_start and no device counts as off. STATUS_OFF clears
    // runtime_start to 0 and makes this device the one counted off.
    EXPECT_NE(_Actions->action[num - 1].runtime_start, 0);
    EXPECT_EQ(Actions_get_status_off_number(), 0);
    Actions_set_status(num, STATUS_OFF);
    EXPECT_EQ(_Actions->action[num - 1].runtime_start, 0);
    EXPECT_EQ(Actions_get_status_off_number(), 1);
}

TEST_F(Catalogue_names_test, SensorTypesNameTheirCatalogueRows)
{
    // The two names and the factory calibration's points tell every type
    // apart (the temperatures and the chlorine probes share names).
    struct Case {
        int type;
        const char *french;
        const char *english;
        int calibration_type;
    };
    // Worked example: SENSOR_MODBUS_CHLORINE and SENSOR_CHLORINE share both names and differ only
    // in calibration type, 0 against 2. SENSOR_TEMPERATURE and SENSOR_SECOND_TEMPERATURE differ as
    // 3 against 2.
    const Case CASES[] = {
        {SENSOR_TEMPERATURE, "Temperature", "Temperature", 3},
        {SENSOR_SALINITY, "Taux de sel", "Salinity", 3},
        {SENSOR_PRESSURE, "Sonde pression", "Pressure", 2},
        {SENSOR_PH, "Electrode pH", "PH probe", 2},
        {SENSOR_ORP, "Electrode ORP", "ORP probe", 2},
        {SENSOR_EC, "Electrode EC", "EC probe", 3},
        {SENSOR_MODBUS_CHLORINE, "Sonde Chlore", "Chlorine probe", 0},
        {SENSOR_CHLORINE, "Sonde Chlore", "Chlorine probe", 2},
        {SENSOR_FLOW, "Debitmetre", "Flow rate", 0},
        {SENSOR_PH_MINUS_CAN, "Niveau bidon pH-", "PH- can level", 0},
        {SENSOR_FLOCCULANT_CAN, "Niveau bidon flocculant", "Flocculant can leve", 0},
        {SENSOR_CHLORINE_CAN, "Niveau bidon Chlore", "Chlorine can level", 0},
        {SENSOR_COVER_CLOSED, "Fermeture volet", "Roller closed", 0},
        {SENSOR_WATER_LEVEL, "Niveau d'eau", "Niveau d'eau", 2},
        {SENSOR_CONTACT, "contacteur", "contacteur", 0},
        {SENSOR_OTHER, "Autre type", "Autre type", 0},
        {SENSOR_SECOND_TEMPERATURE, "Temperature", "Temperature", 2},
        {SENSOR_NORSUP_TEMPERATURE, "Temp Norsup", "temp Norsup", 0},
        {SENSOR_HAMMAM_TEMPERATURE, "Temperature hammam", "Temperature", 2},
        {SENSOR_HIGH_FLOAT, "Flotteur haut", "High float", 0},
        {SENSOR_MIDDLE_FLOAT, "Flotteur milieu", "Middle float", 0},
        {SENSOR_BOTTOM_FLOAT, "Flotteur bas", "Bottom float", 0},
        {SENSOR_UNNAMED, "", "", 0},
    };
    // Ties the table to SENSORS_TYPE_COUNT. A counted type without a row, SENSOR_UNNAMED with its
    // empty names included, breaks the build.
    static_assert(std::size(CASES) == SENSORS_TYPE_COUNT);
    for (const Case &c : CASES) {
        SCOPED_TRACE(c.type);
        // French (1) is checked before English (0), and the type is loaded again under each
        // language, so each name is the one chosen by the type change under the current language.
        for (int lang : {1, 0}) {
            User_set_lang(lang);
            // From another type: the same type again would change nothing.
            Sensors_set_type(1, c.type == SENSOR_TEMPERATURE ? SENSOR_SALINITY : SENSOR_TEMPERATURE);
            Sensors_set_type(1, c.type);
            EXPECT_EQ(record(1).type, c.type);
            EXPECT_STREQ(Sensors_get_name(1), lang == 1 ? c.french : c.english);
            EXPECT_EQ(Sensors_get_calibration_type(1), c.calibration_type);
        }
    }
    // Sensor 2 is never typed in this test and keeps SENSOR_TYPE_NONE.
    EXPECT_EQ(record(2).type, SENSOR_TYPE_NONE);
}

TEST_F(Catalogue_names_test, SensorStatusesAndCalibrationStatusesAreTheRecordsCodes)
{
    Sensors_set_type(1, SENSOR_PH);
    // SENSOR_PH has a factory calibration (type 2 in the table above) and starts applied.
    // SENSOR_FLOW has type 0 and starts with none.
    EXPECT_EQ(Sensors_get_calibration_status(1), CALIBRATION_APPLIED);
    Sensors_set_type(2, SENSOR_FLOW);
    EXPECT_EQ(Sensors_get_calibration_status(2), CALIBRATION_NONE);

    // Only a present sensor is found.
    EXPECT_EQ(Sensors_find_type(SENSOR_PH), 0);
    Sensors_set_status(1, SENSOR_PRESENT);
    // Sensors_find_type gives the number of the matching present sensor, or 0 when there is none.
    // Sensor 1 is therefore found only while it is SENSOR_PRESENT.
    EXPECT_EQ(Sensors_find_type(SENSOR_PH), 1);
    Sensors_set_status(1, SENSOR_ABSENT);
    EXPECT_EQ(Sensors_find_type(SENSOR_PH), 0);

    // Without calibration the raw value is the calibrated one; during one
    // the value is stored but not available.
    Sensors_set_status(2, SENSOR_PRESENT);
    // Sensor 2 is the SENSOR_FLOW one, whose calibration status is CALIBRATION_NONE. Both calls
    // return 0 on success.
    ASSERT_EQ(Sensors_set_raw_value(2, 3.5f), 0);
    float value = 0.0f;
    ASSERT_EQ(Sensors_get_converted_value(2, &value), 0);
    EXPECT_EQ(value, 3.5f);
    // With a calibration running, set_raw_value still accepts 4.5 and returns 0, but the converted
    // read returns -1. value is not checked after that.
    Sensors_set_calibration_status(2, CALIBRATION_RUNNING);
    ASSERT_EQ(Sensors_set_raw_value(2, 4.5f), 0);
    EXPECT_EQ(Sensors_get_converted_value(2, &value), -1);
}

} // namespace
