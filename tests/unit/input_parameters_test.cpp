#include "input-parameters.h"

#include "clock.h"
#include "logger.h"
#include "test-env.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace {

// 2026-12-12 19:27:21 UTC; the UTC day ends 16359 s later.
constexpr time_t T0 = 1797103641;
constexpr time_t NEXT_MIDNIGHT = (T0 / 86400 + 1) * 86400;

class Input_parameters_test : public Qalvo_test {
protected:
    void SetUp() override
    {
        Qalvo_test::SetUp();
        log_to_root();
        ASSERT_EQ(Input_parameters_create(), 0);
        ASSERT_EQ(Input_parameters_access(), 0);
    }

    static void at(time_t t) { Clock_set_realtime({t, 0}); }

    static int record(time_t t, int param, double value)
    {
        at(t);
        return Input_parameters_set_value(param, value);
    }

    static double average(int param)
    {
        double value = -1;
        EXPECT_EQ(Input_parameters_get_average_value(param, &value, nullptr), 0);
        return value;
    }
};

TEST_F(Input_parameters_test, SameSecondOverwritesTheNewestRow)
{
    ASSERT_EQ(record(T0, 2, 7.0), 0);
    ASSERT_EQ(record(T0, 2, 7.2), 0);
    const input_parameter_t &ip = *_Input_parameters;
    EXPECT_EQ(ip.instant_value[0][2], 7.2);
    EXPECT_EQ(ip.instant_value_timestamp[0][2], T0);
    EXPECT_EQ(ip.instant_value_timestamp[1][2], 0);
    EXPECT_EQ(ip.today_min_value[2], 7.0);
    EXPECT_EQ(ip.today_max_value[2], 7.2);
    EXPECT_DOUBLE_EQ(average(2), 7.2);
}

TEST_F(Input_parameters_test, RowsMoveAndTheMeanFollows)
{
    ASSERT_EQ(record(T0, 2, 7.0), 0);
    ASSERT_EQ(record(T0 + 1, 2, 7.4), 0);
    const input_parameter_t &ip = *_Input_parameters;
    EXPECT_EQ(ip.instant_value[0][2], 7.4);
    EXPECT_EQ(ip.instant_value[1][2], 7.0);
    EXPECT_DOUBLE_EQ(average(2), 7.2);
    // Other slots keep their rows.
    EXPECT_EQ(ip.instant_value_timestamp[0][3], 0);
}

TEST_F(Input_parameters_test, MeanWindowIs1799Seconds)
{
    ASSERT_EQ(record(T0, 0, 10.0), 0);
    ASSERT_EQ(record(T0 + 1799, 0, 20.0), 0);
    EXPECT_DOUBLE_EQ(average(0), 15.0); // 1799 s old: still counted
    ASSERT_EQ(record(T0 + 1800, 0, 30.0), 0);
    EXPECT_DOUBLE_EQ(average(0), 25.0); // 1800 s old: dropped
}

TEST_F(Input_parameters_test, ValuesGoStaleAfter29Seconds)
{
    ASSERT_EQ(record(T0, 5, 1.5), 0);
    struct Case {
        time_t later;
        int result;
        double value;
    };
    for (const Case &c : {Case{29, 0, 1.5}, Case{30, -1, 0.0}}) {
        SCOPED_TRACE(c.later);
        at(T0 + c.later);
        double value = 9.0;
        time_t stamp = 1;
        EXPECT_EQ(Input_parameters_get_average_value(5, &value, &stamp), c.result);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(stamp, c.result == 0 ? T0 : 1);
        value = 9.0;
        stamp = 1;
        EXPECT_EQ(Input_parameters_get_instant_value(5, &value, &stamp), c.result);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(stamp, c.result == 0 ? T0 : 1);
    }
}

TEST_F(Input_parameters_test, StoredTimeStampsOfAnyValueAreJudgedByTheirAge)
{
    constexpr time_t OLDEST = std::numeric_limits<time_t>::min();
    constexpr time_t NEWEST = std::numeric_limits<time_t>::max();
    struct Case {
        time_t stamp;
        double mean; // with 10.0 recorded at T0 after 30.0 stamped `stamp`
        int fresh;   // the getters' result for a value stamped `stamp`
    };
    // A stamp after the clock (the clock set back) counts as fresh, as a
    // stamp of this very second does.
    const Case cases[] = {
        {OLDEST, 10.0, -1}, {OLDEST + 1, 10.0, -1}, {-1, 10.0, -1},
        {T0 - 1800, 10.0, -1}, {T0 - 29, 20.0, 0}, {NEWEST, 20.0, 0},
    };
    int param = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stamp);
        input_parameter_t &ip = *_Input_parameters;
        ip.instant_value[0][param] = 30.0;
        ip.instant_value_timestamp[0][param] = c.stamp;
        ASSERT_EQ(record(T0, param, 10.0), 0);
        EXPECT_DOUBLE_EQ(average(param), c.mean);

        const int other = param + 1;
        ip.instant_value[0][other] = 5.0;
        ip.instant_value_timestamp[0][other] = c.stamp;
        ip.average_value[other] = 5.0;
        ip.average_value_timestamp[other] = c.stamp;
        double value = -1.0;
        EXPECT_EQ(Input_parameters_get_instant_value(other, &value, nullptr), c.fresh);
        EXPECT_EQ(Input_parameters_get_average_value(other, &value, nullptr), c.fresh);
        param += 2;
    }
}

TEST_F(Input_parameters_test, FirstDayMirrorsYesterdayThenMidnightShiftsEverySlot)
{
    ASSERT_EQ(record(T0, 2, 7.1), 0);
    ASSERT_EQ(record(T0 + 1, 2, 6.9), 0);
    ASSERT_EQ(record(T0 + 2, 3, 650.0), 0);
    const input_parameter_t &ip = *_Input_parameters;
    EXPECT_EQ(ip.today, T0 / 86400);
    EXPECT_EQ(ip.previous_day, 0);
    EXPECT_EQ(ip.yesterday_min_value[2], 6.9);
    EXPECT_EQ(ip.yesterday_max_value[2], 7.1);

    ASSERT_EQ(record(NEXT_MIDNIGHT, 2, 7.5), 0);
    EXPECT_EQ(ip.today, NEXT_MIDNIGHT / 86400);
    EXPECT_EQ(ip.previous_day, T0 / 86400);
    EXPECT_EQ(ip.yesterday_min_value[2], 6.9);
    EXPECT_EQ(ip.yesterday_max_value[2], 7.1);
    EXPECT_EQ(ip.today_min_value[2], 7.5);
    EXPECT_EQ(ip.today_max_value[2], 7.5);
    // The slot not fed since midnight moved too.
    EXPECT_EQ(ip.yesterday_max_value[3], 650.0);
    EXPECT_EQ(ip.today_max_value[3], 0.0);
    // From the second day on, yesterday no longer follows today.
    ASSERT_EQ(record(NEXT_MIDNIGHT + 1, 2, 9.0), 0);
    EXPECT_EQ(ip.yesterday_max_value[2], 7.1);
    double value = 0;
    EXPECT_EQ(Input_parameters_get_yesterday_max_value(2, &value), 0);
    EXPECT_EQ(value, 7.1);
}

TEST_F(Input_parameters_test, ExtremesNearZeroStartAgain)
{
    ASSERT_EQ(record(T0, 7, 0.0), 0);
    ASSERT_EQ(record(T0 + 1, 7, 12.0), 0);
    EXPECT_EQ(_Input_parameters->today_min_value[7], 12.0);
    EXPECT_EQ(_Input_parameters->today_max_value[7], 12.0);
}

// FNV-1a over numbers in one form on every platform: a double by its bits
// (every NaN as one word: the hardware chooses the bits of a NaN it makes),
// a time stamp widened to 64 bits.
class Digest {
public:
    void add_word(std::uint64_t word)
    {
        for (int byte = 0; byte < 8; ++byte) {
            hash_ ^= (word >> (8 * byte)) & 0xff;
            hash_ *= 1099511628211ULL;
        }
    }
    void add_double(double value)
    {
        add_word(std::isnan(value) ? 0x7ff8000000000000ULL : std::bit_cast<std::uint64_t>(value));
    }
    void add_time(time_t stamp) { add_word(static_cast<std::uint64_t>(static_cast<std::int64_t>(stamp))); }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 14695981039346656037ULL;
};

// What a reader of slot `param` sees right after a recorded value.
void add_slot(Digest &digest, const input_parameter_t &ip, int param)
{
    digest.add_time(ip.today);
    digest.add_time(ip.previous_day);
    digest.add_double(ip.average_value[param]);
    digest.add_time(ip.average_value_timestamp[param]);
    digest.add_double(ip.today_min_value[param]);
    digest.add_double(ip.today_max_value[param]);
    digest.add_double(ip.yesterday_min_value[param]);
    digest.add_double(ip.yesterday_max_value[param]);
}

// The whole record but its lock.
void add_record(Digest &digest, const input_parameter_t &ip)
{
    digest.add_time(ip.today);
    for (int row = 0; row < INPUT_PARAMETERS_ROWS; ++row)
        for (int p = 0; p < INPUT_PARAMETERS_COUNT; ++p) {
            digest.add_double(ip.instant_value[row][p]);
            digest.add_time(ip.instant_value_timestamp[row][p]);
        }
    for (int p = 0; p < INPUT_PARAMETERS_COUNT; ++p) {
        digest.add_double(ip.average_value[p]);
        digest.add_time(ip.average_value_timestamp[p]);
        digest.add_double(ip.today_min_value[p]);
        digest.add_double(ip.today_max_value[p]);
        digest.add_double(ip.yesterday_min_value[p]);
        digest.add_double(ip.yesterday_max_value[p]);
    }
    digest.add_time(ip.previous_day);
}

// A long, varied feed pins the record bit for bit, the means included (a sum
// taken in another order rounds differently): pH values from an empty table
// for an hour, so that its 1800 rows fill up and wrap, with pauses that take
// samples out of the 30-minute window before their row is dropped, and second
// values within a second; temperatures, water levels near zero, chlorine with
// infinities and NaN; two UTC midnights, a jump of a day and a clock set back.
// The digests, taken every 300 steps, are the record's on the host and on the
// board alike.
TEST_F(Input_parameters_test, LongVariedFeedKeepsItsExactRecord)
{
    constexpr time_t START = NEXT_MIDNIGHT - 3000;
    const std::uint64_t expected[] = {
        0xf4567c74ae60400dULL, 0x1a95050fefceb03cULL, 0x7fcd8440ea164c24ULL, 0x6867124d0b6dbfb4ULL,
        0xda8aa18d215e839cULL, 0xa4ae500c6fc929dfULL, 0xc04035238fd5ad75ULL, 0x3cb1ebce8bd0d759ULL,
        0x86dce1fb2f18261aULL, 0x878fa3f617fa98b6ULL, 0xb1a27bdac6545928ULL, 0xec0fba8da24b54fcULL,
        0xfbc70905c04927fbULL, 0x7ab791dbbb47c791ULL,
    };
    std::mt19937 random(20261212); // the same numbers on every platform
    auto below = [&](std::uint32_t bound) { return static_cast<int>(random() % bound); };
    const input_parameter_t &ip = *_Input_parameters;
    Digest running;
    time_t t = START;
    int steps = 0;
    std::vector<std::uint64_t> checkpoints;
    auto feed = [&](int param, double value) {
        running.add_word(static_cast<std::uint64_t>(record(t, param, value)));
        add_slot(running, ip, param);
    };
    auto checkpoint = [&] {
        Digest digest = running;
        add_record(digest, ip);
        checkpoints.push_back(digest.value());
    };

    // Three phases, each after a jump of the clock: an hour from 50 minutes
    // before the first midnight (the rows fill up and wrap); a day later, past
    // the second midnight (every sample out of the window); the clock set
    // back 7 s.
    const struct {
        time_t jump;
        time_t seconds;
    } phases[] = {{0, 3600}, {86400, 900}, {-7, 600}};
    // Chlorine values that are no number: an infinity, NaN, then both
    // infinities at once in the window.
    constexpr double INF = std::numeric_limits<double>::infinity();
    const struct Special {
        int phase;
        int step;
        double value;
    } specials[] = {{0, 110, INF}, {0, 2600, std::numeric_limits<double>::quiet_NaN()}, {1, 300, -INF}, {1, 500, INF}};
    for (int phase_index = 0; phase_index < static_cast<int>(std::size(phases)); ++phase_index) {
        const auto &phase = phases[phase_index];
        t += phase.jump;
        const time_t end = t + phase.seconds;
        for (int step = 0; t < end; ++step, ++t, ++steps) {
            if (below(50) == 0)
                t += 1 + below(20); // a pause in the feed
            feed(2, 7.0 + (below(20001) - 10000) * 0.0001);
            if (below(10) == 0)
                feed(2, 6.8 + below(4001) * 0.0001); // a second value in the same second
            if (step % 3 == 0)
                feed(0, 24.0 + below(3001) * 0.001);
            if (step % 7 == 0)
                feed(7, below(5) == 0 ? below(3) * 0.0004 : 100.0 + below(900) * 0.1);
            if (step % 11 == 0)
                feed(12, 1.5 + below(1001) * 0.00123);
            for (const Special &special : specials)
                if (special.phase == phase_index && special.step == step)
                    feed(12, special.value);
            if (steps % 300 == 299)
                checkpoint();
        }
    }
    checkpoint();
    ASSERT_EQ(checkpoints.size(), std::size(expected));
    for (std::size_t i = 0; i < checkpoints.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(checkpoints[i], expected[i]) << std::hex << "0x" << checkpoints[i];
    }
}

TEST_F(Input_parameters_test, NothingRecordedBeforeTheClockIsSet)
{
    EXPECT_EQ(record(1527803999, 0, 20.0), -1);
    EXPECT_EQ(_Input_parameters->today, 0);
    EXPECT_EQ(_Input_parameters->instant_value_timestamp[0][0], 0);
    EXPECT_EQ(record(1527804000, 0, 20.0), 0);
}

TEST_F(Input_parameters_test, SlotsOutsideTheRecordAreRefused)
{
    input_parameter_t before = *_Input_parameters;
    for (int param : {-1, 13, 1000000}) {
        SCOPED_TRACE(param);
        double value = 5.0;
        EXPECT_EQ(record(T0, param, 1.0), -1);
        EXPECT_EQ(Input_parameters_get_average_value(param, &value, nullptr), -1);
        EXPECT_EQ(Input_parameters_get_instant_value(param, &value, nullptr), -1);
        EXPECT_EQ(Input_parameters_get_yesterday_max_value(param, &value), -1);
        EXPECT_EQ(value, 0.0);
    }
    EXPECT_EQ(std::memcmp(&before.today, &_Input_parameters->today, sizeof before - offsetof(input_parameter_t, today)),
              0);
}

TEST_F(Input_parameters_test, MissingOutputAndDetachedTableAreReported)
{
    EXPECT_EQ(Input_parameters_get_average_value(0, nullptr, nullptr), -1);
    _Input_parameters = nullptr;
    double value = 3.0;
    EXPECT_EQ(Input_parameters_get_instant_value(0, &value, nullptr), -1);
    EXPECT_EQ(value, 3.0);
    EXPECT_EQ(Input_parameters_set_value(0, 1.0), -1);
    Input_parameters_unlock_all();
    EXPECT_EQ(Input_parameters_check_lock(1), -1);
    auto errors = root_file_lines("/tmp/qalvo.err");
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_NE(errors[0].find(" Input_parameters_get_average_value(): value is NULL."), std::string::npos);
    EXPECT_NE(errors[1].find(" Input_parameters_get_instant_value(): _Input_parameters is not initalized."),
              std::string::npos);
    EXPECT_NE(errors[2].find(" Input_parameters_set_value(): _Input_parameters is not initalized."),
              std::string::npos);
    EXPECT_NE(errors[3].find(" Input_parameters_unlock_all(): _Input_parameters is not initalized."),
              std::string::npos);
}

TEST_F(Input_parameters_test, AttachAndCreateTexts)
{
    Logger_set_debug_level("50");
    EXPECT_EQ(Input_parameters_access(), 0);
    EXPECT_EQ(Input_parameters_create(), 0); // attached: nothing created
    std::string log = read_root_file("/tmp/qalvo.log");
    EXPECT_NE(log.find("Input_parameters_access(): _Input_parameters is already initialized (ignored).\n"),
              std::string::npos);
    EXPECT_NE(read_root_file("/tmp/qalvo.err")
                  .find("Input_parameters_create(): _Input_parameters is already initialized (ignored).\n"),
              std::string::npos);
}

TEST_F(Input_parameters_test, RecreationClearsEverything)
{
    ASSERT_EQ(record(T0, 2, 7.0), 0);
    input_parameter_t *mapped = _Input_parameters;
    _Input_parameters = nullptr;
    ASSERT_EQ(Input_parameters_create(), 0);
    EXPECT_EQ(mapped->today, 0);
    EXPECT_EQ(mapped->instant_value[0][2], 0.0);
    EXPECT_EQ(mapped->today_max_value[2], 0.0);
}

} // namespace
