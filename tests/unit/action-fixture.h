#pragma once
// A created and attached devices table (and installation table) in the
// test's private world, with the log streams in the test's root.

#include "action.h"
#include "logger.h"
#include "test-env.h"
#include "user.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

class Actions_table_test : public Qalvo_test {
protected:
    void SetUp() override
    {
        Qalvo_test::SetUp();
        Logger_set_error_output(root_path("/tmp/qalvo.err").c_str());
        Logger_set_debug_output(root_path("/tmp/qalvo.log").c_str());
        ASSERT_EQ(User_create(), 0);
        ASSERT_EQ(Actions_create(), 0);
        ASSERT_EQ(Actions_access(), 0);
    }

    static action_t &device(int num) { return _Actions->action[num - 1]; }

    // The whole table's bytes, to show that a call changed nothing.
    static std::vector<unsigned char> table_bytes()
    {
        std::vector<unsigned char> bytes(sizeof(shm_action_s));
        std::memcpy(bytes.data(), static_cast<const void *>(_Actions), bytes.size());
        return bytes;
    }

    // Forgets the lines written so far (the set-up's).
    void fresh_debug_log() const
    {
        std::remove(root_path("/tmp/qalvo.log").c_str());
        Logger_set_debug_output(root_path("/tmp/qalvo.log").c_str());
    }

    bool log_has(const std::string &system_path, const std::string &text) const
    {
        return read_root_file(system_path).find(text) != std::string::npos;
    }
};
