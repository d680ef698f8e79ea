// device-prefs-cgi run as the web server runs it: each request's answer, the
// device fields it changed and the settings notification it sent.
#include "setter-rig.h"

namespace {

using namespace setter_rig;

// Each test hands its cases to check(), which runs device-prefs-cgi once per case with this
// fixture's reset and fields callbacks passed to check_cases.
class Device_prefs_test : public Setter_test {
protected:
    // Device 2 a pH- pump (automatic mode offered; set-point, level,
    // tolerance band and sensor), 4 LED lighting (speed only), 8 a roller
    // (opening/off), 5 absent.
    static void reset()
    {
        // Each pair is a device number and its type code. Device 5 gets a type but is marked
        // absent below, so a request naming it reaches the absent-device error.
        const int devices[][2] = {{2, 2}, {4, 16}, {8, 8}, {5, 9}};
        for (const auto &[num, type] : devices) {
            Actions_set_presence(num, num == 5 ? 0 : 1);
            Actions_set_type(num, type);
            // Status starts at 0 for every device, so an expected change such as "2.status=1" is
            // measured against this value.
            Actions_set_status(num, 0);
        }
    }
    // Only devices 2, 4 and 8 are watched, so expected changes name fields such as "2.mode" or
    // "4.speed" and never device 5.
    static Fields fields() { return numbered_fields({2, 4, 8}, device_fields); }

    void check(const std::vector<Case> &cases) { check_cases("device-prefs-cgi", cases, reset, fields); }
};

// Used both as the answer and as the error line when no usable number is found. Unlike the other
// answers it has no trailing newline.
const char MISSING[] = "Invalid or missing parameter number/nmAction.";

TEST_F(Device_prefs_test, DeviceNumber)
{
    // The number is read from "number", and from "nmAction" only when "number" is empty:
    // "number=abc&nmAction=2" fails. Digits are read up to the first other character ("2abc" gives
    // 2). 99999999999 saturates to 2147483647. A value of 1024 characters counts as missing. Every
    // failing case exits with 1, sends no request and changes no field.
    check({
        {"only a number", "number=2", "true\n", 0, "updateDevice.php?number=2&api=@", ""},
        {"only nmAction, named number", "nmAction=2", "true\n", 0, "updateDevice.php?number=2&api=@", ""},
        {"empty number, nmAction read", "number=&nmAction=2", "true\n", 0, "updateDevice.php?number=2&api=@", ""},
        {"text after the number", "number=2abc", "true\n", 0, "updateDevice.php?number=2&api=@", ""},
        {"no number", "index=0", MISSING, 1, "", "", {MISSING}},
        {"number not a number, nmAction not read", "number=abc&nmAction=2", MISSING, 1, "", "", {MISSING}},
        {"number too long", "number=" + std::string(1024, '2') + "&index=0", MISSING, 1, "", "", {MISSING}},
        {"number 0", "number=0&index=0", "Invalid action number.\n", 1, "", "", {"Invalid action number '0'."}},
        {"number 25", "number=25", "Invalid action number.\n", 1, "", "", {"Invalid action number '25'."}},
        {"number beyond int saturates", "number=99999999999", "Invalid action number.\n", 1, "", "",
         {"Invalid action number '2147483647'."}},
        {"absent device", "number=5&index=0", "No action device present with this number.\n", 1, "", "",
         {"No action present with number '5'."}},
    });
}

TEST_F(Device_prefs_test, ModeIndex)
{
    // Puts device 2 in mode 2 with status 1 before the "1: off" case, so that case shows index 1
    // clearing both fields.
    auto running_automatic = [] {
        Actions_set_mode(2, 2);
        Actions_set_status(2, 1);
    };
    // Index 0 sets mode 1 and status 1, and index 1 sets both to 0. Index 2 sets mode 2 and leaves
    // status as it was. Refusing 2 for device 8 stops the request, so neither the val nor the name
    // that follows is stored. 7, -1 and the saturated 2147483647 are echoed in the error. An index
    // that is empty or not a number is dropped from the forwarded request, and the request still
    // succeeds.
    check({
        {"0: on", "number=2&index=0", "true\n", 0, "updateDevice.php?number=2&index=0&api=@", "2.mode=1, 2.status=1"},
        {"1: off", "number=2&index=1", "true\n", 0, "updateDevice.php?number=2&index=1&api=@", "2.mode=0, 2.status=0",
         {}, running_automatic},
        {"2: automatic, status kept", "number=2&index=2", "true\n", 0, "updateDevice.php?number=2&index=2&api=@",
         "2.mode=2"},
        {"2 refused for an opening/off device", "number=8&index=2&val=5",
         "Automatic mode forbidden for this device.\n", 1, "", ""},
        {"2 refused for an on/off device, nothing after it applied", "number=8&index=2&name=X",
         "Automatic mode forbidden for this device.\n", 1, "", "", {}, [] { Actions_set_modes_list(8, 0); }},
        {"7", "number=2&index=7&val=5", "Invalid value for index '7'.\n", 1, "", "", {"Invalid mode '7'"}},
        {"-1", "number=2&index=-1", "Invalid value for index '-1'.\n", 1, "", "", {"Invalid mode '-1'"}},
        {"saturated", "number=2&index=4294967296", "Invalid value for index '2147483647'.\n", 1, "", "",
         {"Invalid mode '2147483647'"}},
        {"not a number: ignored", "number=2&index=on", "true\n", 0, "updateDevice.php?number=2&api=@", ""},
        {"empty: ignored", "number=2&index=", "true\n", 0, "updateDevice.php?number=2&api=@", ""},
    });
}

TEST_F(Device_prefs_test, SettingsOfAnyDevice)
{
    // The name keeps at most 31 bytes without splitting a character: 16 two-byte "é" make 32
    // bytes, so 15 (30 bytes) are kept, while all 16 are forwarded.
    std::string sixteen_e, fifteen_e; // "é", percent-encoded in the request
    for (int i = 0; i < 16; ++i)
        sixteen_e += "%C3%A9";
    for (int i = 0; i < 15; ++i)
        fifteen_e += "\xC3\xA9";
    // val is forwarded as sent even when it is not a number, but it is stored only when it parses,
    // and "nan" and "inf" do not. A seq label sets the code ("Max" gives 2, "Plage & co" gives 0).
    // codeSeq saturates to -2147483648 while its text is forwarded unchanged. Any nonzero "normal"
    // sets relay 1, and the parsed integer is forwarded: " 07x" gives 7. A decoded name is stored
    // with the CR dropped and is re-encoded when forwarded, so its "&", "=" and "#" stay inside
    // the name.
    check({
        {"power", "number=2&val=12.5", "true\n", 0, "updateDevice.php?number=2&val=12.5&api=@", "2.power=12.5"},
        {"power not a number still sent", "number=2&val=lots", "true\n", 0, "updateDevice.php?number=2&val=lots&api=@",
         ""},
        {"nan and inf are no numbers", "number=2&val=nan&codeSeq=inf", "true\n", 0,
         "updateDevice.php?number=2&val=nan&codeSeq=inf&api=@", ""},
        {"programme label", "number=2&seq=Max", "true\n", 0, "updateDevice.php?number=2&seq=Max&api=@", "2.code=2"},
        {"programme label with blanks and &", "number=2&seq=Plage%20%26%20co", "true\n", 0,
         "updateDevice.php?number=2&seq=Plage%20%26%20co&api=@", "2.code=0"},
        {"programme code", "number=2&codeSeq=2", "true\n", 0, "updateDevice.php?number=2&codeSeq=2&api=@", "2.code=2"},
        {"programme code saturates, text sent", "number=2&codeSeq=-99999999999", "true\n", 0,
         "updateDevice.php?number=2&codeSeq=-99999999999&api=@", "2.code=-2147483648"},
        {"relay polarity 5: inverted, 5 sent", "number=2&normal=5", "true\n", 0,
         "updateDevice.php?number=2&normal=5&api=@", "2.relay=1"},
        {"relay polarity as read", "number=2&normal=%2007x", "true\n", 0, "updateDevice.php?number=2&normal=7&api=@",
         "2.relay=1"},
        {"relay polarity 0", "number=2&normal=0", "true\n", 0, "updateDevice.php?number=2&normal=0&api=@", "2.relay=0",
         {}, [] { Actions_set_relay_type(2, 1); }},
        {"relay polarity not a number: ignored", "number=2&normal=yes", "true\n", 0, "updateDevice.php?number=2&api=@",
         ""},
        {"name of 40 characters: 31 kept, 40 sent", "number=2&name=" + std::string(40, 'n'), "true\n", 0,
         "updateDevice.php?number=2&name=" + std::string(40, 'n') + "&api=@", "2.name=" + std::string(31, 'n')},
        {"name that would add fields", "number=2&name=A%26api%3Dx%23y%3Dz%0D%0A%C3%A9", "true\n", 0,
         "updateDevice.php?number=2&name=A%26api%3Dx%23y%3Dz%0A%C3%A9&api=@", "2.name=A&api=x#y=z\n\xC3\xA9"},
        {"name of sixteen two-byte characters: fifteen kept, sixteen sent", "number=2&name=" + sixteen_e, "true\n",
         0, "updateDevice.php?number=2&name=" + sixteen_e + "&api=@", "2.name=" + fifteen_e},
        {"name not UTF-8: 31 bytes kept", "number=2&name=%E8" + std::string(40, 'n'), "true\n", 0,
         "updateDevice.php?number=2&name=%E8" + std::string(40, 'n') + "&api=@",
         "2.name=\xE8" + std::string(30, 'n')},
        {"name too long: absent", "number=2&name=" + std::string(1024, 'n'), "true\n", 0,
         "updateDevice.php?number=2&api=@", ""},
        {"name empty: absent", "number=2&name=", "true\n", 0, "updateDevice.php?number=2&api=@", ""},
    });
}

TEST_F(Device_prefs_test, SettingsOfSomeDeviceTypes)
{
    // A setting that the device's type lacks is still forwarded, but with an empty value ("con=")
    // and no stored change. A value that does not parse is left out entirely. In the last case the
    // parameters arrive in reverse order, yet the forwarded query follows a fixed order, and vit
    // is empty because device 2 has no speed.
    check({
        {"set-point", "number=2&con=7.4", "true\n", 0, "updateDevice.php?number=2&con=7.4&api=@", "2.setpoint=7.4"},
        {"set-point of a device without", "number=4&con=7.4", "true\n", 0, "updateDevice.php?number=4&con=&api=@", ""},
        {"set-point not a number", "number=2&con=high", "true\n", 0, "updateDevice.php?number=2&api=@", ""},
        {"speed", "number=4&vit=5", "true\n", 0, "updateDevice.php?number=4&vit=5&api=@", "4.speed=5"},
        {"speed of a device without", "number=2&vit=5", "true\n", 0, "updateDevice.php?number=2&vit=&api=@", ""},
        {"speed not a number", "number=4&vit=fast", "true\n", 0, "updateDevice.php?number=4&api=@", ""},
        {"can level", "number=2&bid=8.5", "true\n", 0, "updateDevice.php?number=2&bid=8.5&api=@", "2.level=8.5"},
        {"can level of a device without", "number=4&bid=8.5", "true\n", 0, "updateDevice.php?number=4&bid=&api=@", ""},
        {"tolerance band", "number=2&etalon=0.5", "true\n", 0, "updateDevice.php?number=2&etalon=0.5&api=@",
         "2.etalon=0.5"},
        {"tolerance band of a device without", "number=4&etalon=0.5", "true\n", 0,
         "updateDevice.php?number=4&etalon=&api=@", ""},
        {"sensor, any number stored", "number=2&sensor=-3", "true\n", 0, "updateDevice.php?number=2&sensor=-3&api=@",
         "2.sensor=-3"},
        {"sensor of a device without", "number=4&sensor=3", "true\n", 0, "updateDevice.php?number=4&sensor=&api=@",
         ""},
        {"everything, pieces in their fixed order",
         "name=Dose&normal=1&sensor=3&etalon=0.2&bid=2&vit=1&codeSeq=1&seq=Max&con=7&val=1&index=0&number=2", "true\n",
         0,
         "updateDevice.php?number=2&index=0&val=1&con=7&seq=Max&codeSeq=1&vit=&bid=2&etalon=0.2&sensor=3&normal=1"
         "&name=Dose&api=@",
         "2.mode=1, 2.status=1, 2.power=1, 2.setpoint=7, 2.level=2, 2.etalon=0.2, 2.sensor=3, 2.relay=1, 2.name=Dose"},
    });
}

// Texts of up to 1023 characters, each encoded up to three times as long,
// make a query too long to send: nothing is sent, the change stays.
TEST_F(Device_prefs_test, QueryTooLongIsNotSent)
{
    // Each "%26" decodes to "&", so name and seq are each 1023 "&". Re-encoded for the request,
    // each triples in length.
    std::string amps;
    for (int i = 0; i < 1023; ++i)
        amps += "%26";
    // With a contract the answer is "false" and the error line reports the length, yet the fields
    // are still changed (name cut to 31 bytes, code 0). With the contract set to 0 the answer is
    // "true" and no error is logged.
    check({
        {"two texts of 1023 \"&\"", "number=2&name=" + amps + "&seq=" + amps, "false\n", 0, "",
         "2.code=0, 2.name=" + std::string(31, '&'),
         {"Remote_server_simple_call(): address of " + std::to_string(remote->base_url().size() + 6194) +
          " characters not sent, longer than 4095."}},
        {"the same without contract", "number=2&name=" + amps + "&seq=" + amps, "true\n", 0, "",
         "2.code=0, 2.name=" + std::string(31, '&'), {}, [] { User_set_contract(0); }},
    });
}

} // namespace
