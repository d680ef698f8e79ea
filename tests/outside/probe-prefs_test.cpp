// probe-prefs-cgi run as the web server runs it: each request's answer, the
// sensor fields it changed and the settings notification it sent.
#include "setter-rig.h"

namespace {

using namespace setter_rig;

// The fixture for probe-prefs-cgi. Before each case, reset puts sensors 30 and 12 back in a known
// state, and fields lists both records, so a change to either one shows up in that case's expected
// change text.
class Probe_prefs_test : public Setter_test {
protected:
    // Sensor 30 a pH probe, not calibrated, no value yet; sensor 12 absent.
    static void reset()
    {
        Sensors_set_type(30, 4);
        Sensors_set_status(30, 1);
        Sensors_set_calibration_status(30, 0);
        Sensors_set_offset(30, 0.0f);
        // These ranges set the before-values in the expected text. For example, alarmMin=6.8 moves
        // only the lower normal bound, which gives "30.normal=6.8..7.7", and min/max replace 2..10
        // with "30.alarm=6.5..8".
        Sensors_set_normal_min(30, 6.5f);
        Sensors_set_normal_max(30, 7.7f);
        Sensors_set_alarm_min(30, 2.0f);
        Sensors_set_alarm_max(30, 10.0f);
        Sensors_set_name(30, "pH");
        // The record is reached directly at index 29 because the table is zero-based while the
        // setters take the one-based number 30.
        sensor_t &ph = _Sensors->sensor[29];
        // All five values are cleared so that raw, converted, raw2 and raw3 appear in a change
        // only when the request sets them. With offset 0, rawValue=7.25 gives converted 7.25; with
        // offset 0.5, rawValue=7 gives converted 7.5.
        ph.raw_value = ph.calib_value = ph.conv_value = ph.raw_value_2 = ph.raw_value_3 = 0.0f;
        // Sensor 12 has a type but status 0, so the program answers "No sensor present" for it.
        // Its fields stay in the compared list, so a request naming it must change nothing.
        Sensors_set_type(12, 15);
        Sensors_set_status(12, 0);
    }
    // numbered_fields puts "30." or "12." before each field name, which gives names such as
    // "30.offset" as they appear in the cases' change strings.
    static Fields fields() { return numbered_fields({30, 12}, sensor_fields); }
};

TEST_F(Probe_prefs_test, Requests)
{
    // This is the answer both when number is absent and when it is not a number. Its error line is
    // expected with "updateSensor.php: " in front.
    const char MISSING[] = "Invalid or missing parameter number/nmSensor.";
    // Forty characters are more than the stored name holds. The record keeps 31 of them, while the
    // notification carries all 40 as they were sent.
    const std::string forty(40, 'p');
    // Each "%C3%A9" decodes to the two bytes of "é". Sixteen of them make 32 bytes, and the stored
    // name keeps fifteen whole characters (30 bytes) rather than half of the sixteenth.
    std::string sixteen_e, fifteen_e; // "é", percent-encoded in the request
    for (int i = 0; i < 16; ++i)
        sixteen_e += "%C3%A9";
    // These are the decoded bytes, the name the record is expected to hold after truncation.
    for (int i = 0; i < 15; ++i)
        fifteen_e += "\xC3\xA9";
    // The names in the expected notifications keep the request's percent-encoding as it was
    // received, for example "a%20b%26max%3D1%23". The stored name holds the decoded text, and the
    // embedded "&max=1" is not read as a separate field.
    check_cases(
        "probe-prefs-cgi",
        {
            {"only a number", "number=30", "true", 0, "updateSensor.php?number=30&api=@", ""},
            {"only nmSensor, named number", "nmSensor=30", "true", 0, "updateSensor.php?number=30&api=@", ""},
            {"offset", "number=30&setsens=0.25", "true", 0, "updateSensor.php?number=30&setsens=0.250000&api=@",
             "30.offset=0.25"},
            {"status, any number", "number=30&status=3", "true", 0, "updateSensor.php?number=30&status=3&api=@",
             "30.status=3"},
            {"status not a number", "number=30&status=on", "true", 0, "updateSensor.php?number=30&api=@", ""},
            {"status 0 does not stop later fields", "number=30&status=0&nameSens=Old", "true", 0,
             "updateSensor.php?number=30&status=0&nameSens=Old&api=@", "30.status=0, 30.name=Old"},
            {"alarmMin is the normal range's lower bound", "number=30&alarmMin=6.8", "true", 0,
             "updateSensor.php?number=30&alarmMin=6.800000&api=@", "30.normal=6.8..7.7"},
            {"alarmMax its upper bound", "number=30&alarmMax=7.6", "true", 0,
             "updateSensor.php?number=30&alarmMax=7.600000&api=@", "30.normal=6.5..7.6"},
            {"min and max the alarm thresholds", "number=30&min=6.5&max=8", "true", 0,
             "updateSensor.php?number=30&min=6.500000&max=8.000000&api=@", "30.alarm=6.5..8"},
            {"second and third raw values", "number=30&live2=1.5&live3=-2", "true", 0,
             "updateSensor.php?number=30&live2=1.500000&live3=-2.000000&api=@", "30.raw2=1.5, 30.raw3=-2"},
            {"a raw value runs through the pipeline, never sent", "number=30&rawValue=7.25", "true", 0,
             "updateSensor.php?number=30&api=@", "30.raw=7.25, 30.converted=7.25"},
            {"numbers that are no numbers", "number=30&setsens=x&alarmMin=inf&min=nan&live2=&rawValue=-", "true", 0,
             "updateSensor.php?number=30&api=@", ""},
            {"name of 40 characters: 31 kept, 40 sent", "number=30&nameSens=" + forty, "true", 0,
             "updateSensor.php?number=30&nameSens=" + forty + "&api=@", "30.name=" + std::string(31, 'p')},
            {"name that would add fields", "number=30&nameSens=a%20b%26max%3D1%23", "true", 0,
             "updateSensor.php?number=30&nameSens=a%20b%26max%3D1%23&api=@", "30.name=a b&max=1#"},
            {"name of sixteen two-byte characters: fifteen kept, sixteen sent", "number=30&nameSens=" + sixteen_e,
             "true", 0, "updateSensor.php?number=30&nameSens=" + sixteen_e + "&api=@", "30.name=" + fifteen_e},
            {"name not UTF-8: 31 bytes kept", "number=30&nameSens=%E8" + forty, "true", 0,
             "updateSensor.php?number=30&nameSens=%E8" + forty + "&api=@", "30.name=\xE8" + std::string(30, 'p')},
            {"name too long: absent", "number=30&nameSens=" + std::string(1024, 'p'), "true", 0,
             "updateSensor.php?number=30&api=@", ""},
            {"every field, pieces in their fixed order",
             "nameSens=Bac&rawValue=7&live3=3&live2=2&max=9&min=3&alarmMax=8&alarmMin=6&status=2&setsens=0.5"
             "&number=30",
             "true", 0,
             "updateSensor.php?number=30&setsens=0.500000&status=2&alarmMin=6.000000&alarmMax=8.000000"
             "&min=3.000000&max=9.000000&live2=2.000000&live3=3.000000&nameSens=Bac&api=@",
             "30.status=2, 30.offset=0.5, 30.normal=6..8, 30.alarm=3..9, 30.raw=7, 30.converted=7.5, 30.raw2=2, "
             "30.raw3=3, 30.name=Bac"},
            {"no number", "setsens=1", MISSING, 1, "", "", {std::string("updateSensor.php: ") + MISSING}},
            {"number not a number, nmSensor not read", "number=x&nmSensor=30", MISSING, 1, "", "",
             {std::string("updateSensor.php: ") + MISSING}},
            {"number 33", "number=33&setsens=1", "Invalid sensor number.\n", 1, "", "",
             {"Invalid sensor number '33'."}},
            {"number 0", "number=0", "Invalid sensor number.\n", 1, "", "", {"Invalid sensor number '0'."}},
            {"absent sensor, even when its status would be set", "number=12&status=1",
             "No sensor present for this number.\n", 1, "", ""},
        },
        reset, fields);
}

} // namespace
