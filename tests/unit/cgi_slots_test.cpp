// What the interval programs share: their time fields.
#include "cgi-slots.h"

#include "cgi-adapter.h"
#include "test-env.h"

#include <climits>
#include <cstdlib>

namespace {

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
    // Each case sets a fresh GET query, so the fields read are those of this case alone.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        setenv("REQUEST_METHOD", "GET", 1);
        setenv("QUERY_STRING", c.query, 1);
        ASSERT_EQ(Cgi_read_request(nullptr), 0); // a GET reads no body
        int hours = 0;
        int minutes = 0;
        // On success, hours and minutes are the numbers on each side of ':'. Leading blanks and
        // signs are allowed, trailing text is ignored, and values out of range clamp to INT_MAX or
        // INT_MIN. On -1 both stay 0. With two start fields, the first one, 8:30, is used.
        EXPECT_EQ(Cgi_slots_read_time("start", &hours, &minutes), c.result);
        EXPECT_EQ(hours, c.hours);
        EXPECT_EQ(minutes, c.minutes);
    }
}

} // namespace
