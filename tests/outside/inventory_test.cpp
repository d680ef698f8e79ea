// device-new-cgi, device-drop-cgi, probe-new-cgi and probe-drop-cgi run as
// the web server runs them: each request's answer, the record fields it
// changed and the settings notification it sent.
#include "setter-rig.h"

namespace {

using namespace setter_rig;

// Fixture for the four inventory programs: each test gives check_cases a reset that puts one
// record in a known state before every case, and a function listing the fields compared
// afterwards, so a case lists only the fields that moved.
class Inventory_test : public Setter_test {
protected:
    // Device 3: lighting named by hand, absent, on, speed 5, one interval.
    static void reset_device()
    {
        Actions_set_type(3, 9);
        Actions_set_presence(3, 0);
        Actions_set_mode(3, 1);
        Actions_set_speed(3, 5);
        Actions_set_name(3, "Lampe");
        // Intervals are dropped before the one below is added, so each case starts from that
        // single interval whatever an earlier case left.
        Actions_del_all_intervals_for(3);
        ASSERT_EQ(Actions_add_interval(3, {480, 570, 1}), 0);
    }
    static Fields device()
    {
        // Every device field of record 3, plus the first interval field of device 3, so a program
        // that touched that interval would show a change.
        Fields all = numbered_fields({3}, device_fields);
        all.push_back(interval_fields(3)[0]);
        return all;
    }

    // Sensor 5: a water temperature probe, absent, with bounds set by hand.
    static void reset_sensor()
    {
        // Type 1 is set so the first ProbeNew case, asking for type 1 again, shows that the same
        // type keeps these hand-set bounds, offset and name.
        Sensors_set_type(5, 1);
        Sensors_set_status(5, 0);
        Sensors_set_normal_min(5, 20.0f);
        Sensors_set_normal_max(5, 30.0f);
        Sensors_set_offset(5, 0.5f);
        Sensors_set_name(5, "Eau");
    }
    static Fields sensor() { return numbered_fields({5}, sensor_fields); }
};

// Builds the error-log text for a missing number, headed by the program's log name;
// missing_number("relayDel.php", "nmAction") gives "relayDel.php: Invalid or missing parameter
// number/nmAction.".
std::string missing_number(const char *log_name, const char *fallback)
{
    return std::string(log_name) + ": Invalid or missing parameter number/" + fallback + ".";
}

TEST_F(Inventory_test, DeviceNew)
{
    // Unlike the other refusals, this answer ends without a newline, and its error-log line
    // carries the log name before the text.
    const std::string missing = "Invalid or missing parameter number/nmAction.";
    // From these cases: nmAction is taken for number, yet the notification always says number;
    // only the leading digits of action count (24%20heater sends 24); an action out of range
    // saturates to -2147483648 before being refused; the number is checked before the type, so 25
    // with 99 reports the number.
    check_cases(
        "device-new-cgi",
        {
            {"a heater with its defaults, speed 0", "number=3&action=7", "true", 0,
             "relayAdd.php?number=3&action=7&api=@",
             "3.presence=1, 3.type=7, 3.mode=0, 3.setpoint=27, 3.code=1, 3.speed=0, 3.etalon=3, 3.sensor=4, "
             "3.name=Chauffage"},
            {"the same type again reloads its defaults", "nmAction=3&action=9", "true", 0,
             "relayAdd.php?number=3&action=9&api=@", "3.presence=1, 3.mode=0, 3.speed=0, 3.name=Eclairage"},
            {"type 24", "number=3&action=24%20heater", "true", 0, "relayAdd.php?number=3&action=24&api=@",
             "3.presence=1, 3.type=24, 3.mode=0, 3.setpoint=27, 3.code=1, 3.speed=0, 3.etalon=3, 3.sensor=4, "
             "3.name=Chauffage"},
            {"type 25", "number=3&action=25", "Invalid action type '25'.\n", 1, "", "", {"Invalid action type '25'."}},
            {"type 0", "number=3&action=0", "Invalid action type '0'.\n", 1, "", "", {"Invalid action type '0'."}},
            {"type saturated", "number=3&action=-99999999999", "Invalid action type '-2147483648'.\n", 1, "", "",
             {"Invalid action type '-2147483648'."}},
            {"no type", "number=3", "Invalid or missing parameter 'action'.\n", 1, "", "",
             {"Invalid or missing parameter 'action'."}},
            {"type not a number", "number=3&action=pump", "Invalid or missing parameter 'action'.\n", 1, "", "",
             {"Invalid or missing parameter 'action'."}},
            {"number checked before the type", "number=25&action=99", "Invalid action number '25'.\n", 1, "", "",
             {"Invalid action number '25'."}},
            {"no number", "action=7", missing, 1, "", "", {missing_number("relayAdd.php", "nmAction")}},
        },
        reset_device, device);
}

TEST_F(Inventory_test, DeviceDrop)
{
    // The before-hook marks device 3 present, so the drop is seen to clear presence alone;
    // dropping an absent device still answers true and notifies with nothing changed, and an empty
    // number counts as missing.
    check_cases("device-drop-cgi",
                {
                    {"only the presence cleared", "number=3", "true", 0, "relayDel.php?number=3&api=@",
                     "3.presence=0", {}, [] { Actions_set_presence(3, 1); }},
                    {"an absent device again", "nmAction=3", "true", 0, "relayDel.php?number=3&api=@", ""},
                    {"number 0", "number=0", "Invalid action number '0'.\n", 1, "", "",
                     {"Invalid action number '0'."}},
                    {"no number", "number=", "Invalid or missing parameter number/nmAction.", 1, "", "",
                     {missing_number("relayDel.php", "nmAction")}},
                },
                reset_device, device);
}

TEST_F(Inventory_test, ProbeNew)
{
    // Asking again for reset_sensor's type 1 only marks the probe present; another type loads that
    // type's settings, and type 23 is taken but leaves name and calibration empty. nmAction is not
    // taken as a sensor number.
    check_cases(
        "probe-new-cgi",
        {
            {"the same type: only present", "number=5&sensor=1", "true", 0, "sensorAdd.php?number=5&sensor=1&api=@",
             "5.status=1"},
            {"a pH probe: its factory settings", "nmSensor=5&sensor=4", "true", 0,
             "sensorAdd.php?number=5&sensor=4&api=@",
             "5.status=1, 5.type=4, 5.offset=0, 5.normal=6.5..7.7, 5.alarm=2..10, 5.calibration=1/2, "
             "5.name=Electrode pH"},
            {"type 23: no name, no calibration", "number=5&sensor=23", "true", 0,
             "sensorAdd.php?number=5&sensor=23&api=@",
             "5.status=1, 5.type=23, 5.offset=0, 5.normal=0..0, 5.alarm=0..0, 5.calibration=0/0, 5.name="},
            {"type 24", "number=5&sensor=24", "Invalid sensor type '24'.\n", 1, "", "", {"Invalid sensor type '24'."}},
            {"type 0", "number=5&sensor=0", "Invalid sensor type '0'.\n", 1, "", "", {"Invalid sensor type '0'."}},
            {"no type", "number=5&sensor=", "Invalid or missing parameter 'sensor'.\n", 1, "", "",
             {"Invalid or missing parameter 'sensor'."}},
            {"number 33", "number=33&sensor=1", "Invalid sensor number '33'.\n", 1, "", "",
             {"Invalid sensor number '33'."}},
            {"no number", "nmAction=5&sensor=1", "Invalid or missing parameter number/nmSensor.", 1, "", "",
             {missing_number("sensorAdd.php", "nmSensor")}},
        },
        reset_sensor, sensor);
}

TEST_F(Inventory_test, ProbeDrop)
{
    // The before-hook stores status 3, so the drop is seen to set status 0 from a value other than
    // 1; an empty query counts as a missing number.
    check_cases("probe-drop-cgi",
                {
                    {"only the status cleared", "number=5", "true", 0, "sensorDel.php?number=5&api=@", "5.status=0",
                     {}, [] { Sensors_set_status(5, 3); }},
                    {"an absent sensor again", "nmSensor=5", "true", 0, "sensorDel.php?number=5&api=@", ""},
                    {"number 33", "number=33", "Invalid sensor number '33'.\n", 1, "", "",
                     {"Invalid sensor number '33'."}},
                    {"no number", "", "Invalid or missing parameter number/nmSensor.", 1, "", "",
                     {missing_number("sensorDel.php", "nmSensor")}},
                },
                reset_sensor, sensor);
}

} // namespace
