// The process-step edition's web documents: the process status, the
// installation objects with the step and optic volumes, its firmware, and
// the device keys shown only where the type has them.
#include "web-services.h"

#include "sensor-fixture.h"

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

std::string dumped(json_t *node)
{
    // json_dumps returns a string on the heap, or null; the string is copied into dump before it
    // is freed.
    char *text = json_dumps(node, JSON_ENCODE_ANY);
    std::string dump = text != nullptr ? text : "(nothing)";
    std::free(text);
    return dump;
}

class Step_views_test : public Sensors_table_test {
protected:
    void TearDown() override
    {
        // Releases the last document that fill built; root_ may still be null if no test called
        // fill.
        json_decref(root_);
        Sensors_table_test::TearDown();
    }

    // Fills the document with `fill`; the value at `path` (keys, or array
    // positions as numbers) as compact JSON, "<absent>" when there is none.
    json_t *fill(const std::function<void(json_t *)> &entry)
    {
        json_decref(root_);
        root_ = json_object();
        entry(root_);
        return root_;
    }
    std::string at(std::initializer_list<std::string> path) const
    {
        json_t *node = root_;
        // A step that lands on an array is read as an index with std::stoul. Any other node is
        // looked up by key, so a missing key yields null and the path ends as "<absent>".
        for (const std::string &step : path)
            node = json_is_array(node) ? json_array_get(node, std::stoul(step)) : json_object_get(node, step.c_str());
        return node != nullptr ? dumped(node) : "<absent>";
    }
    // The keys of the object at `path`, in their order.
    std::vector<std::string> keys(std::initializer_list<std::string> path) const
    {
        json_t *node = root_;
        for (const std::string &step : path)
            node = json_is_array(node) ? json_array_get(node, std::stoul(step)) : json_object_get(node, step.c_str());
        std::vector<std::string> names;
        const char *key;
        json_t *value;
        // The keys are collected in the order the object yields them, which is what the key-order
        // test compares.
        json_object_foreach(node, key, value) names.push_back(key);
        return names;
    }

    // Sets the presence, then the type, then the mode, in that order, on device num.
    static void present(int num, int type, int mode = 0)
    {
        Actions_set_presence(num, 1);
        Actions_set_type(num, type);
        Actions_set_mode(num, mode);
    }

private:
    // This document is owned by the fixture; fill and TearDown release it.
    json_t *root_ = nullptr;
};

TEST_F(Step_views_test, ProcessStatusDocument)
{
    for (int step : {0, 7, 11}) {
        SCOPED_TRACE(step);
        User_set_process_step(step);
        // The step is shown as a string under "etape", inside a one-element "process" array.
        EXPECT_EQ(dumped(fill(Web_service_get_process_status)),
                  "{\"process\": [{\"etape\": \"" + std::to_string(step) + "\"}]}");
    }
}

TEST_F(Step_views_test, GeneralStatusShowsTheStepAndTheEditionsFirmware)
{
    User_set_lang(2);
    User_set_volume(42.5f);
    User_set_type(3);
    User_set_unit(1);
    User_set_contract(0);
    User_set_process_step(9);
    fill(Web_service_get_general_status);
    EXPECT_EQ(at({"infos", "0"}), "{\"firmware-version\": \"v.0.21.6-dev-4\"}");
    // Every value is rendered as a string: language 2 shows as "ES", unit 1 as "imperial", and the
    // step as "9".
    EXPECT_EQ(at({"user"}), "[{\"lang\": \"ES\", \"volume\": \"42.5\", \"etape\": \"9\", \"typeBassin\": \"0\", "
                            "\"unit\": \"imperial\", \"contract\": \"0\"}]");
}

TEST_F(Step_views_test, WholeInstallationShowsTheStepAndTheOpticVolumes)
{
    User_set_lang(0);
    User_set_volume(42.5f);
    User_set_type(1);
    User_set_process_step(3);
    User_set_volume_optic_water(12.5f);
    fill(Web_service_get_all);
    // The air volume was never set, so it shows its default, 100.0; the water volume shows the
    // 12.5 that was set.
    EXPECT_EQ(at({"user"}), "[{\"qalvo\": \"v.0.21.6-dev-4\", \"version\": \"v.0.1.0\", \"lang\": \"EN\", "
                            "\"etape\": \"3\", \"volume\": \"42.5\", \"volume air optique\": \"100.0\", "
                            "\"volume eau optique\": \"12.5\", \"typeBassin\": \"piscine\", \"typeAbris\": \"_INT\", "
                            "\"unit\": \"metric\"}]");
}

// Every key is present for every type; a key the type lacks is an empty string. The values come
// from the catalogue rows, so type 31 shows setpoint 10, calibration 0.1 and sensor 3.
TEST_F(Step_views_test, DetailedDeviceKeysFollowTheTypesCapabilities)
{
    struct Case {
        int type;
        const char *consigne, *unit_consigne, *vitesse, *interval, *type_vitesse, *etalon, *nm_sensor;
    };
    // clang-format off
    const Case cases[] = {
        {31, "10.000000", "mBar", "", "", "", "0.1", "3"},
        {25, "", "", "", "", "", "", ""},
        {21, "", "", "", "", "", "", ""},
        {11, "", "", "", "", "", "0.3", ""},
        {16, "", "", "2", "1", "ON", "", ""},
        {2, "7.200000", "pt", "", "", "", "0.3", "1"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        present(5, c.type);
        fill([](json_t *root) { Web_service_get_detailed_action_status(root, 5); });
        auto text = [](const char *value) { return std::string("\"") + value + "\""; };
        EXPECT_EQ(at({"devices", "0", "consigne"}), text(c.consigne));
        EXPECT_EQ(at({"devices", "0", "unitConsigne"}), text(c.unit_consigne));
        EXPECT_EQ(at({"devices", "0", "vitesse"}), text(c.vitesse));
        EXPECT_EQ(at({"devices", "0", "interval"}), text(c.interval));
        EXPECT_EQ(at({"devices", "0", "typeVitesse"}), text(c.type_vitesse));
        EXPECT_EQ(at({"devices", "0", "etalon"}), text(c.etalon));
        EXPECT_EQ(at({"devices", "0", "nmSensor"}), text(c.nm_sensor));
    }
    // The full key order of a detailed device entry, which the check below compares for the last
    // case, type 2.
    const std::vector<std::string> order = {
        "nameAction", "idActionType", "number",   "nmAction", "isOff",       "securite",   "selectedIndex",
        "stateAct",   "codeMode",     "currentDate", "power", "unitPower",   "consigne",   "unitConsigne",
        "sequence",   "vitesse",      "interval", "typeVitesse", "niveau",   "etalon",     "nmSensor",
        "relay_type", "selectedSeq",  "statProg", "codeProg"};
    EXPECT_EQ(keys({"devices", "0"}), order);
}

TEST_F(Step_views_test, DevicesOfTheEditionsTypesInTheLists)
{
    User_set_lang(1);
    present(3, 28, 2);
    Actions_set_codesequence(3, 2);
    present(4, 21);
    present(6, 31);
    fill(Web_service_get_all);
    // The home list holds devices 3, 4 and 6 at positions 0, 1 and 2. Device 3 is in mode 2 with
    // code 2, so its text is "MAX".
    EXPECT_EQ(at({"accueil_appareil", "0", "nameAction"}), "\"vanne VS1\"");
    EXPECT_EQ(at({"accueil_appareil", "0", "idActionType"}), "\"28\"");
    EXPECT_EQ(at({"accueil_appareil", "0", "textDevice"}), "\"MAX\"");
    EXPECT_EQ(at({"accueil_appareil", "1", "consigne"}), "\"\"");
    EXPECT_EQ(at({"accueil_appareil", "1", "unitConsigne"}), "\"\"");
    EXPECT_EQ(at({"accueil_appareil", "2", "consigne"}), "\"10.000000\"");
    EXPECT_EQ(at({"accueil_appareil", "2", "unitConsigne"}), "\"mBar\"");

    fill([](json_t *root) { Web_service_get_detailed_action_status(root, 6); });
    EXPECT_EQ(at({"devices", "0", "unitPower"}), "\"m3/h\"");
    // statProg holds the programme numbers and codeProg holds the programme names, each as a
    // one-element array.
    EXPECT_EQ(at({"devices", "0", "statProg"}), "[\"1/2/3\"]");
    EXPECT_EQ(at({"devices", "0", "codeProg"}), "[\"Plage/Eco/Max\"]");

    fill(Web_service_get_general_status);
    // The relay list holds every present device, in device number order, with its type.
    EXPECT_EQ(at({"relay"}), "[{\"number\": \"3\", \"idActionType\": \"28\"}, {\"number\": \"4\", \"idActionType\": "
                             "\"21\"}, {\"number\": \"6\", \"idActionType\": \"31\"}]");
}

} // namespace
