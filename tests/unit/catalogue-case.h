#pragma once
// One device type as the catalogue must give it, and the checks of a device
// that took it; the tables attached (action-fixture.h).

#include "action.h"

#include <gtest/gtest.h>

struct Type_case {
    int type;
    const char *french;
    const char *english;
    const char *power_unit;
    const char *setpoint_unit; // with the metric unit system
    const char *list;
    const char *numbers;
    int modes_list, security;
    float power, setpoint;
    int sequence, haslevel, hasetalon;
    float etalon;
    int hassensor, sensor, codesequence, speed;
    float level;
    // Capability tests: sensor, speed, etalon, set-point, level.
    int has_sensor, has_speed, has_etalon, has_setpoint, has_level;
};

// What a type change to `c.type` loaded into `act`, the installation
// language being `lang`.
inline void expect_type_defaults(const action_t &act, const Type_case &c, int lang)
{
    EXPECT_EQ(act.type, c.type);
    EXPECT_EQ(act.modes_list, c.modes_list);
    EXPECT_EQ(act.mode, 0);
    EXPECT_EQ(act.security, c.security);
    EXPECT_EQ(act.power, c.power);
    EXPECT_EQ(act.setpoint, c.setpoint);
    EXPECT_EQ(act.sequence, c.sequence);
    EXPECT_EQ(act.haslevel, c.haslevel);
    EXPECT_EQ(act.hasetalon, c.hasetalon);
    EXPECT_EQ(act.etalon, c.etalon);
    EXPECT_EQ(act.hassensor, c.hassensor);
    EXPECT_EQ(act.sensor, c.sensor);
    EXPECT_EQ(act.codesequence, c.codesequence);
    EXPECT_EQ(act.speed, c.speed);
    EXPECT_EQ(act.level, c.level);
    EXPECT_STREQ(act.name, lang == 1 ? c.french : c.english);
    EXPECT_EQ(act.relay_type, 0);
    EXPECT_EQ(act.today_runtime, 0);
}

// The type's units and lists, and the capability tests of device `num` once
// its record holds the type.
inline void expect_type_texts(const Type_case &c, int num)
{
    EXPECT_STREQ(Actions_get_power_unit(c.type), c.power_unit);
    EXPECT_STREQ(Actions_get_setpoint_unit(c.type), c.setpoint_unit);
    EXPECT_STREQ(Actions_get_sequences_list(c.type), c.list);
    EXPECT_STREQ(Actions_get_sequences_number(c.type), c.numbers);
    _Actions->action[num - 1].type = c.type;
    EXPECT_EQ(Actions_has_sensor(num), c.has_sensor);
    EXPECT_EQ(Actions_has_speed(num), c.has_speed);
    EXPECT_EQ(Actions_has_etalon(num), c.has_etalon);
    EXPECT_EQ(Actions_has_setpoint(num), c.has_setpoint);
    EXPECT_EQ(Actions_has_level(num), c.has_level);
}
