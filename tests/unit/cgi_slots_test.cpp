// What the interval programs share: their time and day fields.
#include "cgi-slots.h"

#include "cgi-adapter.h"
#include "test-env.h"

#include <climits>
#include <cstdlib>

namespace {

TEST(Cgi_slots, MinuteOfDayIsReducedAsTheTableReducesIt)
{
    const struct {
        int hours;
        int minutes;
        int minute;
    } cases[] = {
        {8, 30, 510},       {0, 0, 0},        {23, 59, 1439},         {24, 0, 0},
        {25, 0, 60},        {0, 1500, 60},    {-1, 30, -30},          {INT_MAX, 0, 420},
        {INT_MAX, INT_MAX, 547}, {INT_MIN, INT_MIN, -608}, {0, INT_MIN, -128},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.hours) + ":" + std::to_string(c.minutes));
        EXPECT_EQ(Cgi_slots_minute_of_day(c.hours, c.minutes), c.minute);
    }
}

TEST(Cgi_slots, DayMask)
{
    const struct {
        const char *days;
        int mask;
    } cases[] = {
        {"135", 0x15}, {"7531", 0x55}, {"1234567", 0x7f}, {"1,1,1", 0x01},
        {"", 0},       {"0899", 0},    {"abc", 0},        {"Monday 1, Sunday 7", 0x41},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(Cgi_slots_day_mask(c.days), c.mask);
    }
}

class Cgi_slots_test : public Qalvo_test {};

TEST_F(Cgi_slots_test, TimeField)
{
    const struct {
        const char *query;
        int result;
        int hours;
        int minutes;
    } cases[] = {
        {"start=8:30", 0, 8, 30},
        {"start=%208:%205", 0, 8, 5},
        {"start=-1:+30", 0, -1, 30},
        {"start=8:30pm", 0, 8, 30},
        {"start=99999999999:-99999999999", 0, INT_MAX, INT_MIN},
        {"start=8", -1, 0, 0},
        {"start=8%20:30", -1, 0, 0},
        {"start=8:", -1, 0, 0},
        {"start=:30", -1, 0, 0},
        {"start=8.30", -1, 0, 0},
        {"start=", -1, 0, 0},
        {"end=8:30", -1, 0, 0},
        {"start=8:30&start=9:00", 0, 8, 30},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        setenv("REQUEST_METHOD", "GET", 1);
        setenv("QUERY_STRING", c.query, 1);
        ASSERT_EQ(Cgi_read_request(nullptr), 0); // a GET reads no body
        int hours = 0;
        int minutes = 0;
        EXPECT_EQ(Cgi_slots_read_time("start", &hours, &minutes), c.result);
        EXPECT_EQ(hours, c.hours);
        EXPECT_EQ(minutes, c.minutes);
    }
}

} // namespace
