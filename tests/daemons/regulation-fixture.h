#pragma once
// The four tables created and attached in the test's private world, the log
// streams (message lines included) in the test's root, and helpers that put
// devices and measures in place and the clocks at exact instants.

#include "regulation-daemon.h"

#include "action.h"
#include "clock.h"
#include "input-parameters.h"
#include "logger.h"
#include "sensor.h"
#include "test-env.h"
#include "user.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

class Regulation_test : public Qalvo_test {
protected:
    void SetUp() override
    {
        Qalvo_test::SetUp();
        Logger_set_application_name("regulation-daemon");
        log_to_root();
        Logger_set_message_output(root_path("/tmp/qalvo.msg").c_str());
        at_local(2026, 12, 14, 10, 0); // a Monday morning
        Clock_set_monotonic({100000, 0});
        ASSERT_EQ(User_create(), 0);
        ASSERT_EQ(Actions_create(), 0);
        ASSERT_EQ(Input_parameters_create(), 0);
        ASSERT_EQ(Sensors_create(), 0);
        ASSERT_EQ(Sensors_access(), 0);
        ASSERT_EQ(Actions_access(), 0);
        User_set_time_offset(0);
    }

    // The wall clock at a local date and time (installation offset 0 unless
    // the test changes it after SetUp).
    static void at_local(int year, int month, int day, int hour, int minute, int second = 0)
    {
        struct tm t {};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        Clock_set_realtime({timegm(&t) - (_User != nullptr ? User_get_time_offset() : 0), 0});
    }

    // The monotonic clock at `second`.
    static void at_monotonic(time_t second) { Clock_set_monotonic({second, 0}); }

    // Device `num` present, of `type` (with the type's defaults), in `mode`
    // with `status`.
    static void device(int num, int type, int mode = 2, int status = 0)
    {
        Actions_set_type(num, type);
        Actions_set_presence(num, 1);
        Actions_set_mode(num, mode);
        Actions_set_status(num, status);
    }

    // The 30-minute mean of input-parameter `slot` is `value`, computed now
    // (fresh for the next 30 s of the wall clock).
    static void measure(int slot, double value)
    {
        pthread_mutex_lock(&_Input_parameters->mutex);
        _Input_parameters->average_value[slot] = value;
        _Input_parameters->average_value_timestamp[slot] = Clock_now();
        pthread_mutex_unlock(&_Input_parameters->mutex);
    }

    // The message lines written so far, without their name and date.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> texts;
        for (const std::string &line : root_file_lines("/tmp/qalvo.msg")) {
            // "<name>:YYYY/MM/DD hh:mm:ss <text>"
            size_t colon = line.find(':');
            size_t text = colon == std::string::npos ? std::string::npos : line.find(' ', colon + 1);
            text = text == std::string::npos ? std::string::npos : line.find(' ', text + 1);
            texts.push_back(text == std::string::npos ? line : line.substr(text + 1));
        }
        return texts;
    }

    // Forgets the message lines written so far.
    void fresh_messages() const
    {
        std::remove(root_path("/tmp/qalvo.msg").c_str());
        Logger_set_message_output(root_path("/tmp/qalvo.msg").c_str());
    }
};
