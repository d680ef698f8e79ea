// A weekly interval's texts, as the web interface and the remote server give them.
#include "interval-text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(Interval_text, Time)
{
    const struct {
        const char *text;
        int result;
        int hours;
        int minutes;
    } cases[] = {
        {"8:30", 0, 8, 30},      {" 7:5", 0, 7, 5},  {"-1:+30", 0, -1, 30}, {"8:30pm", 0, 8, 30},
        {"25:75", 0, 25, 75},    {"99999999999:-99999999999", 0, INT_MAX, INT_MIN},
        {"8", -1, -7, -7},       {"8 :30", -1, -7, -7}, {"8:", -1, -7, -7}, {":30", -1, -7, -7},
        {"8h30", -1, -7, -7},    {"8.30", -1, -7, -7}, {"", -1, -7, -7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        int hours = -7;
        int minutes = -7;
        EXPECT_EQ(Interval_text_time(c.text, &hours, &minutes), c.result);
        EXPECT_EQ(hours, c.hours);
        EXPECT_EQ(minutes, c.minutes);
    }
}

// The web's programs and the server's answer reduce a time out of range
// each by its own rule; within the day both give the same minute.
TEST(Interval_text, MinuteOfDayByEachPeersRule)
{
    const struct {
        int hours;
        int minutes;
        int web;
        int answer;
    } cases[] = {
        {8, 30, 510, 510},
        {0, 0, 0, 0},
        {23, 59, 1439, 1439},
        {24, 0, 0, 0},
        {25, 0, 60, 60},
        {25, 75, 135, 75},
        {0, 1500, 60, 0},
        {-1, 30, -30, -30},
        {-1, -30, -90, -90},
        {INT_MAX, 0, 420, 420},
        {INT_MAX, INT_MAX, 547, 427},
        {INT_MIN, INT_MIN, -608, -488},
        {0, INT_MIN, -128, -8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.hours) + ":" + std::to_string(c.minutes));
        EXPECT_EQ(Interval_text_web_minute(c.hours, c.minutes), c.web);
        EXPECT_EQ(Interval_text_answer_minute(c.hours, c.minutes), c.answer);
    }
}

TEST(Interval_text, DayMask)
{
    const struct {
        std::string days;
        int mask;
    } cases[] = {
        {"135", 0x15}, {"7531", 0x55}, {"1234567", 0x7f}, {"1,1,1", 0x01},
        {"", 0},       {"0899", 0},    {"abc", 0},        {"Monday 1, Sunday 7", 0x41},
        {std::string("1\0" "7", 3), 0x41}, // every character of the text counts
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(Interval_text_days(c.days), c.mask);
    }
}

} // namespace
