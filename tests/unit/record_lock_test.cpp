// Record locks whose words hold garbage (the tables are open to every user):
// the accessors give their defaults and leave the records alone, and work
// again once the lock is re-initialised.
#include "sensor-fixture.h"

#include "shm-table.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// fill and all_bytes are static because they reach the tables through the _Actions, _Sensors,
// _User and _Input_parameters pointers, not through the fixture object.
class Broken_lock_test : public Sensors_table_test {
protected:
    // Known contents, none of them an accessor's default.
    static void fill()
    {
        // Device 3 is action[2] and sensor 5 is sensor[4]: the accessors number from 1.
        action_t &act = _Actions->action[2];
        act.presence = 1;
        act.type = 2;
        act.mode = 2;
        act.status = 1;
        act.runtime = 40;
        act.can_run_today = 1;
        act.nb_intervals = 1;
        act.interval[0] = {480, 600, 0x7f};
        std::strcpy(act.name, "dosing");

        sensor_t &sensor = _Sensors->sensor[4];
        sensor.status = 1;
        sensor.type = 16;
        sensor.raw_value = 3.5f;
        sensor.conv_value = 3.5f;
        sensor.conv_value_available = 1;
        sensor.last_timestamp = SENSOR_TEST_INSTANT - 1;
        sensor.calibration_type = 2;
        sensor.history_seconds[0] = {3.5f, SENSOR_TEST_INSTANT - 1};
        std::strcpy(sensor.name, "well");

        // Volume 55 differs from the 10.0 that User_get_volume gives behind a broken lock.
        _User->volume = 55.0f;
        _User->lang = 3;

        _Input_parameters->average_value[2] = 7.1;
        _Input_parameters->average_value_timestamp[2] = SENSOR_TEST_INSTANT;
    }

    // Every byte of the four tables.
    static std::vector<unsigned char> all_bytes()
    {
        // Joins the four tables into one vector, so one comparison catches a write anywhere,
        // including in a record other than the one whose lock is broken.
        std::vector<unsigned char> bytes;
        auto add = [&](const void *table, size_t size) {
            const auto *first = static_cast<const unsigned char *>(table);
            bytes.insert(bytes.end(), first, first + size);
        };
        add(_Actions, sizeof(shm_action_s));
        add(_Sensors, sizeof(shm_sensor_s));
        add(_User, sizeof(user_t));
        add(_Input_parameters, sizeof(input_parameter_t));
        return bytes;
    }
};

// std::to_string prints six decimals, so ints, floats and doubles compare as the same text:
// text(-1) is "-1.000000", and a float 3.5f matches text(3.5).
std::string text(double value) { return std::to_string(value); }

TEST_F(Broken_lock_test, AccessorGivesItsDefaultAndLeavesTheRecordAlone)
{
    struct Case {
        const char *what;
        std::function<pthread_mutex_t *()> lock;
        // The call, and what it gives or leaves in the record as text.
        std::function<std::string()> call;
        std::string broken;
        std::string healed;
    };
    auto device_3 = [] { return &_Actions->action[2].mutex; };
    auto sensor_5 = [] { return &_Sensors->sensor[4].mutex; };
    auto user = [] { return &_User->mutex; };
    auto input_parameters = [] { return &_Input_parameters->mutex; };
    // Each case names the lock to break, a call made behind it, the text that call yields with the
    // lock broken, and the text once the lock is re-initialised. Setters return the field they
    // touched, so "broken" is the value fill left and "healed" the new one.
    const Case cases[] = {
        {"device field", device_3, [] { return text(Actions_get_mode(3)); }, text(-1), text(2)},
        {"device status", device_3, [] { return text(Actions_get_status(3)); }, text(0), text(1)},
        {"device name", device_3, [] { return std::string(Actions_get_name(3)); }, "", "dosing"},
        {"device can run today", device_3, [] { return text(Actions_can_run_today(3)); }, text(0), text(1)},
        {"device run time taken", device_3, [] { return text(Actions_extract_runtime_stat(3)); }, text(0),
         text(40)},
        {"device setter",
         device_3,
         [] {
             Actions_set_mode(3, 0);
             return text(_Actions->action[2].mode);
         },
         text(2), text(0)},
        {"device status setter",
         device_3,
         [] {
             Actions_set_status(3, 0);
             return text(_Actions->action[2].status);
         },
         text(1), text(0)},
        {"device type change",
         device_3,
         [] {
             Actions_set_type(3, 7);
             return text(_Actions->action[2].type);
         },
         text(2), text(7)},
        {"interval added", device_3, [] { return text(Actions_add_interval(3, {60, 120, 1})); }, text(-1), text(0)},
        {"interval removed", device_3, [] { return text(Actions_del_interval(3, {480, 600, 1})); }, text(-1),
         text(0)},
        {"sensor field", sensor_5, [] { return text(Sensors_get_status(5)); }, text(-1), text(1)},
        {"sensor name", sensor_5, [] { return std::string(Sensors_get_name(5)); }, "", "well"},
        {"sensor time stamp", sensor_5, [] { return text(Sensors_get_last_timestamp(5)); }, text(0),
         text(SENSOR_TEST_INSTANT - 1)},
        {"sensor raw value",
         sensor_5,
         [] {
             float value = -1.0f;
             int result = Sensors_get_raw_value(5, &value);
             return text(result) + " " + text(value);
         },
         text(-1) + " " + text(-1.0), text(0) + " " + text(3.5)},
        {"sensor converted value",
         sensor_5,
         [] {
             float value = -1.0f;
             int result = Sensors_get_converted_value(5, &value);
             return text(result) + " " + text(value);
         },
         text(-1) + " " + text(-1.0), text(0) + " " + text(3.5)},
        {"sensor history",
         sensor_5,
         [] {
             Sensors_history_item_t item{-1.0f, -1};
             int count = Sensors_get_history(5, &item, 1);
             return text(count) + " " + text(item.value);
         },
         text(0) + " " + text(-1.0), text(1) + " " + text(3.5)},
        {"sensor raw value stored", sensor_5, [] { return text(Sensors_set_raw_value(5, 9.0f)); }, text(-1),
         text(0)},
        {"sensor calibration point",
         sensor_5,
         [] {
             Sensors_set_calibration_reference(5, 1, 4.0f);
             return text(_Sensors->sensor[4].calibration_reference[0]);
         },
         text(0.0), text(4.0)},
        {"sensors start pass",
         sensor_5,
         [] {
             // With the lock healed, Sensors_init clears sensor 5's conv_value_available; with it
             // broken, the 1 from fill stays.
             Sensors_init();
             return text(_Sensors->sensor[4].conv_value_available);
         },
         text(1), text(0)},
        {"installation field", user, [] { return text(User_get_volume()); }, text(10.0), text(55.0)},
        {"installation setter",
         user,
         [] {
             User_set_lang(0);
             return text(_User->lang);
         },
         text(3), text(0)},
        {"input-parameter mean",
         input_parameters,
         [] {
             // Unlike the sensor getters, this one writes 0.0 to its output when the lock is
             // broken, as the broken text shows.
             double value = -1.0;
             int result = Input_parameters_get_average_value(2, &value, nullptr);
             return text(result) + " " + text(value);
         },
         text(-1) + " " + text(0.0), text(0) + " " + text(7.1)},
        {"input-parameter value stored", input_parameters, [] { return text(Input_parameters_set_value(2, 7.3)); },
         text(-1), text(0)},
    };
    // fill runs again for every case because the previous case's healed call may have changed the
    // record; for example, the mode setter leaves mode 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fill();
        pthread_mutex_t *lock = c.lock();
        // 0xff in every byte of the mutex stands for garbage written into the shared table.
        std::memset(static_cast<void *>(lock), 0xff, sizeof *lock);
        // The snapshot is taken after the lock is broken, so only the call's own writes count.
        std::vector<unsigned char> before = all_bytes();
        EXPECT_EQ(c.call(), c.broken);
        EXPECT_TRUE(all_bytes() == before) << "a table changed behind a broken lock";

        // Re-initialising the same lock in place is enough for the accessor to work again, with
        // the record still as fill left it.
        Shm_mutex_init(lock);
        EXPECT_EQ(c.call(), c.healed);
    }
}

TEST_F(Broken_lock_test, GarbageLockIsTakenForADeadlockByTheProbe)
{
    // The probe reports a garbage lock as a deadlock, -1; after Sensors_unlock_all, sensor 5's
    // lock passes the probe again.
    std::memset(static_cast<void *>(&_Sensors->sensor[4].mutex), 0xff, sizeof(pthread_mutex_t));
    EXPECT_EQ(Sensors_check_lock(5, 0), -1);
    Sensors_unlock_all();
    EXPECT_EQ(Sensors_check_lock(5, 0), 0);
}

} // namespace
