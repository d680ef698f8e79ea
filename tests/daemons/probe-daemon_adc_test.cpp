// probe-daemon's converter threads: the conversion word, the moving average
// of each channel, and the converter's set-up on the simulated I2C bus.
#include "probe-daemon.h"

#include "../unit/sensor-fixture.h"
#include "daemon.h"
#include "sim-board.h"

#include <memory>
#include <thread>

namespace {

// The word an SMBus word read gives for a conversion word whose high byte
// comes first on the bus.
int as_read(int conversion) { return ((conversion >> 8) & 0xFF) | ((conversion & 0xFF) << 8); }

// Each channel index sits in bits 13 and 14 of the conversion word, so channel c is c << 13; feed
// ORs one of these with a sample that must fit in the low 12 bits, or it spills into the channel
// field.
constexpr int CHANNEL_BITS[4] = {0x0000, 0x2000, 0x4000, 0x6000};

// Converter tests without a bus: words are handed straight to adc_take_word, and the results are
// read back from the shared sensor records.
class Adc_test : public Sensors_table_test {
protected:
    void SetUp() override
    {
        Sensors_table_test::SetUp();
        // The tests read sensors 1 to 4 (converter 0, channels 0 to 3), 5 and 14 (converter 1), so
        // their raw values can be checked as they are.
        for (int num : {1, 2, 3, 4, 5, 6, 14})
            uncalibrated(num, 16); // "other" inputs: the converted value is the raw value
    }

    // A fresh converter state for row `row` of the wiring.
    static std::unique_ptr<Adc_state_t> converter(int row)
    {
        // The state is value-initialised, so every sample count starts at zero; only the wiring
        // row is set, and it points into the global table rather than a copy.
        auto state = std::make_unique<Adc_state_t>();
        *state = {};
        state->row = &adc_sensor_table[row];
        return state;
    }

    // Pushes each value in turn on one channel, in the same byte-swapped form a real SMBus read
    // would give.
    static void feed(Adc_state_t &state, int channel, std::initializer_list<int> values)
    {
        for (int value : values)
            adc_take_word(state, as_read(CHANNEL_BITS[channel] | value));
    }
};

TEST(Adc_words, SwapBytesExchangesTheTwoLowBytes)
{
    // 0x12345 gives 0x4523: bits above the low 16 are dropped, the low byte 0x45 moves up and 0x23
    // moves down.
    const std::pair<int, int> cases[] = {{0x03C0, 0xC003}, {0x0000, 0x0000}, {0x00FF, 0xFF00}, {0x12345, 0x4523}};
    for (auto [value, swapped] : cases)
        EXPECT_EQ(swap_bytes(value), swapped) << std::hex << value;
}

// Bits 13 and 14 give the channel and the low 12 bits give the value. For example, 0x412C has 0b10
// in bits 13 and 14, which is channel 2 (sensor 3 on row 0), and 0x12C = 300.
TEST_F(Adc_test, WordCarriesItsChannelInBits13And14AndItsValueInTheLow12Bits)
{
    struct Case {
        int row;
        int conversion; // as it travels, high byte first
        int sensor;
        float raw;
    };
    const Case cases[] = {
        {0, 0x412C, 3, 300.0f},  // channel 2: sensor 3
        {0, 0xD12C, 3, 300.0f},  // bits 15 and 12 play no part
        {0, 0x0FFF, 1, 4095.0f}, // channel 0, the largest value
        {0, 0x2001, 2, 1.0f},
        {0, 0x6ABC, 4, 2748.0f},
        {1, 0x0005, 5, 5.0f},
        {1, 0x7007, 14, 7.0f}, // converter 1, channel 3
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.conversion);
        // Each case gets a new converter, so the expected raw value is a single sample rather than
        // an average mixed with earlier cases.
        auto state = converter(c.row);
        adc_take_word(*state, as_read(c.conversion));
        EXPECT_FLOAT_EQ(record(c.sensor).raw_value, c.raw);
        EXPECT_EQ(record(c.sensor).last_timestamp, SENSOR_TEST_INSTANT);
    }
}

TEST_F(Adc_test, ChannelWithoutSensorIsIgnored)
{
    auto state = converter(1);
    // A snapshot of the whole table proves that not one sensor record was touched.
    auto before = table_bytes();
    feed(*state, 2, {123}); // converter 1, channel 2 feeds no sensor
    EXPECT_EQ(table_bytes(), before);
    EXPECT_EQ(state->nb_values[2], 0);
}

TEST_F(Adc_test, RawValueIsTheAverageOfTheLast99Samples)
{
    auto state = converter(0);
    // (100 + 200 + 600) / 3 = 300: while fewer than 99 samples are stored, the divisor is the
    // count so far.
    feed(*state, 1, {100, 200, 600});
    EXPECT_FLOAT_EQ(record(2).raw_value, 300.0f);
    // The 120 zeros are more than the window holds, so every earlier non-zero sample is pushed
    // out.
    for (int k = 0; k < 120; ++k)
        feed(*state, 1, {0});
    feed(*state, 1, {990});
    EXPECT_EQ(state->nb_values[1], 99);
    EXPECT_FLOAT_EQ(record(2).raw_value, 10.0f); // 990 / 99, not 990 / 100
    // Channels keep their own samples.
    feed(*state, 0, {40});
    EXPECT_FLOAT_EQ(record(1).raw_value, 40.0f);
}

TEST_F(Adc_test, AbsentSensorForgetsItsSamplesAndStartsOverWhenBack)
{
    auto state = converter(0);
    feed(*state, 2, {100, 200});
    // While sensor 3 is absent, its samples are thrown away and its count is cleared, but its last
    // raw value is left in place.
    Sensors_set_status(3, 0);
    feed(*state, 2, {1000});
    EXPECT_FLOAT_EQ(record(3).raw_value, 150.0f) << "nothing stored while absent";
    EXPECT_EQ(state->nb_values[2], 0);
    Sensors_set_status(3, 1);
    // After the sensor returns, the count restarts from zero, so one sample of 50 is the whole
    // average.
    feed(*state, 2, {50});
    EXPECT_FLOAT_EQ(record(3).raw_value, 50.0f);
}

TEST_F(Adc_test, CalibrationAveragesTheLast10SamplesThenTheCountGrowsAgain)
{
    auto state = converter(0);
    for (int k = 0; k < 30; ++k)
        feed(*state, 0, {0});
    // Calibration status 2 narrows the window to the newest 10 samples, so ten samples of 100 hide
    // the 30 zeros.
    Sensors_set_calibration_status(1, 2);
    for (int k = 0; k < 10; ++k)
        feed(*state, 0, {100});
    EXPECT_EQ(state->nb_values[0], 10);
    EXPECT_FLOAT_EQ(record(1).raw_value, 100.0f);
    // When calibration ends, the count grows by one per sample from 10 instead of jumping back to
    // 99.
    Sensors_set_calibration_status(1, 0);
    feed(*state, 0, {100});
    EXPECT_EQ(state->nb_values[0], 11);
    EXPECT_FLOAT_EQ(record(1).raw_value, 1100.0f / 11); // the 11th newest sample is an old 0
}

// The converter thread on the simulated bus.
class Adc_thread_test : public Adc_test {
protected:
    void SetUp() override
    {
        Adc_test::SetUp();
        // Debug level "100" keeps the debug lines that the debug_has checks look for.
        Logger_set_debug_level("100");
        i2c = std::make_unique<Sim_i2c>();
    }
    void TearDown() override
    {
        // The stop request must come before the join, or the thread's loop would never end; the
        // bus is reset only after the join, so the thread never uses a freed simulator.
        Daemon_request_stop();
        if (thread.joinable())
            thread.join();
        i2c.reset();
        Adc_test::TearDown();
    }
    void start(int row)
    {
        // adc_thread takes a non-const pointer, hence the const_cast on the table row.
        thread = std::thread([row] { adc_thread(const_cast<adc_sensor_t *>(&adc_sensor_table[row])); });
    }
    std::unique_ptr<Sim_i2c> i2c;
    std::thread thread;
};

TEST_F(Adc_thread_test, ConverterIsConfiguredThenReadEvery250ms)
{
    // 0x2F is row 0's converter: channel 0 feeds sensor 1 and channel 3 feeds sensor 4.
    i2c->bus().set_channel(0x2F, 0, 3000);
    i2c->bus().set_channel(0x2F, 3, 17);
    start(0);
    ASSERT_TRUE(Qalvo_wait_for([] { return record(1).raw_value == 3000.0f && record(4).raw_value == 17.0f; }, 30));
    // The thread is stopped and joined before the trace is copied, so no transfer can be appended
    // while it is checked.
    Daemon_request_stop();
    thread.join();
    auto trace = i2c->bus().trace();
    ASSERT_GE(trace.size(), 3u);
    // Configuration word 0x03C0 most significant byte first, then the byte 0x0F.
    EXPECT_EQ(trace[0].command, 2);
    EXPECT_EQ(trace[0].bytes, (std::vector<unsigned char>{0x03, 0xC0}));
    EXPECT_EQ(trace[1].command, 1);
    EXPECT_EQ(trace[1].bytes, (std::vector<unsigned char>{0x0F}));
    EXPECT_TRUE(trace[2].read && trace[2].command == 0);
    EXPECT_TRUE(debug_has("adc_thread: ADC thread 2f : "));
    // 3000 is 0x0bb8, logged in both bases.
    EXPECT_TRUE(debug_has("address 2f channel 0, raw value = 0x0bb8 (3000)"));
    EXPECT_TRUE(debug_has("adc_thread: freeing i2c_dev"));
    EXPECT_TRUE(debug_has("adc_thread: end"));
    EXPECT_EQ(errors(), "");
}

TEST_F(Adc_thread_test, FailedReadIsLoggedAndTheNextCycleReadsAgain)
{
    i2c->bus().set_channel(0x20, 0, 77);
    // Only the first conversion fails; seeing 77 later proves that a read error ends one cycle
    // without stopping the thread or the daemon.
    i2c->bus().fail_conversions(0x20, 1);
    start(1);
    ASSERT_TRUE(Qalvo_wait_for([] { return record(5).raw_value == 77.0f; }, 30));
    EXPECT_TRUE(errors_has("adc_thread: i2c read error (20): -1"));
    EXPECT_EQ(_Must_quit, 0);
}

TEST_F(Adc_thread_test, ConverterThatCannotBeSetUpStopsTheDaemon)
{
    struct Case {
        int refused; // configuration writes refused before the bus takes them
        bool stops;
        size_t word_attempts;
    };
    // 29 refusals: the 30th attempt of the word takes. 59: the word takes at
    // its 30th attempt and the byte never does.
    const Case cases[] = {{29, false, 30}, {59, true, 30}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refused);
        // One bus is shared by all cases, so the stop flag, logs, trace and refusal count are
        // reset before each run.
        Daemon_clear_stop();
        fresh_logs();
        i2c->bus().clear_trace();
        i2c->bus().refuse_configuration(0x2F, c.refused);
        start(0);
        if (c.stops) {
            thread.join();
            EXPECT_EQ(_Must_quit, 1);
            EXPECT_TRUE(errors_has("adc_thread: unable to write to the ADC sensor 2f."));
        } else {
            ASSERT_TRUE(Qalvo_wait_for([this] { return i2c->bus().configured(0x2F); }, 30));
            EXPECT_EQ(_Must_quit, 0);
            Daemon_request_stop();
            thread.join();
            EXPECT_EQ(errors(), "");
        }
        size_t word_attempts = 0;
        // Word writes are the non-read transfers with command 2; each is one attempt.
        for (const Sim_i2c_transfer &t : i2c->bus().trace())
            word_attempts += !t.read && t.command == 2;
        EXPECT_EQ(word_attempts, c.word_attempts);
    }
}

TEST_F(Adc_thread_test, AStopRequestEndsTheConfigurationTriesWithoutAnErrorLine)
{
    i2c->bus().refuse_configuration(0x2F, -1);
    // The stop is requested before the thread starts, so the first refused word write ends the
    // attempts without an error being logged.
    Daemon_request_stop();
    start(0);
    thread.join();
    size_t word_attempts = 0;
    for (const Sim_i2c_transfer &t : i2c->bus().trace())
        word_attempts += !t.read && t.command == 2;
    EXPECT_EQ(word_attempts, 1u) << "no try after the stop";
    EXPECT_EQ(errors(), "");
    EXPECT_TRUE(debug_has("adc_thread: starting"));
}

TEST_F(Adc_thread_test, ConverterThatCannotBeOpenedStopsTheDaemon)
{
    // With no simulated bus the open fails; row 1's converter at 0x20 is named in the error.
    i2c.reset(); // no bus
    start(1);
    thread.join();
    EXPECT_EQ(_Must_quit, 1);
    EXPECT_TRUE(errors_has("adc_thread: unable to initialize i2c connection with ADC sensor 20."));
}

} // namespace
