/*
 * Tests the I2C device calls against a simulated bus that the fixture builds fresh for each test,
 * reached through the node /dev/i2c-0. The bus keeps a trace of every transfer, with its
 * direction, command, size, bytes and success, so each test can check what actually crossed the
 * bus. Converters at ADC0 and ADC1 hold registers, answer conversions once configured, and can
 * have faults injected. bus_descriptors looks through /proc/self/fd to prove that failed set-ups
 * leave no connection to the node open.
 */
#include "i2c-dev.h"

#include "sim-board.h"
#include "test-env.h"

#include <linux/i2c.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <filesystem>
#include <memory>
#include <set>

namespace {

constexpr int ADC0 = Sim_adc_bus::CONVERTER_0;
constexpr int ADC1 = Sim_adc_bus::CONVERTER_1;

class I2c_dev_test : public Qalvo_test {
protected:
    void SetUp() override
    {
        Qalvo_test::SetUp();
        // Made after the base set-up and destroyed before its tear-down, so the simulated bus
        // lives inside the base's lifetime.
        sim = std::make_unique<Sim_i2c>();
    }
    void TearDown() override
    {
        sim.reset();
        Qalvo_test::TearDown();
    }
    Sim_adc_bus &bus() { return sim->bus(); }
    std::unique_ptr<Sim_i2c> sim;
};

// The descriptors of this process that reach the bus node: sockets whose
// peer is its address (the stand-in's own ends have unnamed peers) and
// files opened at its path.
std::set<int> bus_descriptors(const std::string &node)
{
    std::set<int> fds;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // Each entry's name in /proc/self/fd is a descriptor number.
        int fd = std::stoi(entry.path().filename().string());
        struct sockaddr_un peer = {};
        socklen_t length = sizeof peer;
        std::error_code error;
        // getpeername fails for a descriptor that is not a socket, and the file path is then
        // compared instead; the error_code overload of read_symlink gives an empty path rather
        // than throwing.
        if ((getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) == 0 && node == peer.sun_path) ||
            std::filesystem::read_symlink(entry.path(), error).string() == node)
            fds.insert(fd);
    }
    return fds;
}

// The converter set-up as the probe daemon makes it: 0x03C0 high byte first
// (an SMBus word travels low byte first), then the byte 0x0F.
void configure(i2c_dev_t *dev)
{
    // ASSERT_EQ here returns only from configure; the calling test goes on after a failure.
    ASSERT_EQ(I2c_dev_write_word_reg(dev, 2, 0xC003), 0);
    ASSERT_EQ(I2c_dev_write_byte_reg(dev, 1, 0x0F), 0);
}

TEST_F(I2c_dev_test, InitSelectsTheSlaveWithoutATransfer)
{
    i2c_dev_t *adc = I2c_dev_init(ADC0);
    i2c_dev_t *nobody = I2c_dev_init(0x33); // no such slave: found out only at the first transfer
    ASSERT_NE(adc, nullptr);
    ASSERT_NE(nobody, nullptr);
    // Two inits and no transfer in the trace: an absent slave passes init.
    EXPECT_TRUE(bus().trace().empty());
    EXPECT_EQ(I2c_dev_read_byte_reg(nobody, 0), -1);
    EXPECT_EQ(I2c_dev_write_byte(nobody, 1), -1);
    auto trace = bus().trace();
    // Each call to the absent slave is one failed transfer returning -1.
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].address, 0x33);
    EXPECT_FALSE(trace[0].ok);
    I2c_dev_free(adc);
    I2c_dev_free(nobody);
}

TEST_F(I2c_dev_test, InitFailuresAreReportedAndLeaveNothingOpen)
{
    struct Case {
        const char *what;
        std::function<void()> arrange;
        int addr;
        const char *message;
    };
    const Case cases[] = {
        {"address beyond 7 bits", [] {}, 0x80, "Unable to access i2c slave 128."},
        {"negative address", [] {}, -1, "Unable to access i2c slave -1."},
        {"no bus node", [&] { sim.reset(); }, ADC0, "Unable to access i2c bus via /dev/i2c-0."},
        // A node that is neither the character device nor a socket: the
        // slave-address request is refused.
        {"plain file", [&] { sim.reset(); write_root_file("/dev/i2c-0", ""); }, ADC0,
         "Unable to access i2c slave 47."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(I2c_dev_init(c.addr), nullptr);
        // Compared exactly, so the message carries no newline.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
        // After every failed init, no descriptor to the node may stay open.
        EXPECT_TRUE(bus_descriptors(root_path("/dev/i2c-0")).empty());
    }
}

TEST_F(I2c_dev_test, TransfersCarryTheirBytesInBusOrder)
{
    i2c_dev_t *dev = I2c_dev_init(ADC1);
    ASSERT_NE(dev, nullptr);
    bus().set_register(ADC1, 7, {0x12, 0x34});
    struct Case {
        const char *what;
        std::function<int()> call;
        int result;
        bool read;
        int command;
        int size;
        std::vector<unsigned char> bytes; // on the bus
    };
    // The size field follows linux/i2c.h: 1 for a byte, 2 for byte data, 3 for word data. Order
    // matters: the last case reads register 2, which the third case wrote. Cut values keep their
    // low bits: 0x12345 sends 0x45 0x23, 0x10F sends 0x0F, and 0x107 becomes command 7.
    const Case cases[] = {
        {"word read: first byte is the low half", [&] { return I2c_dev_read_word_reg(dev, 7); }, 0x3412, true, 7, 3,
         {0x12, 0x34}},
        {"byte read", [&] { return I2c_dev_read_byte_reg(dev, 7); }, 0x12, true, 7, 2, {0x12}},
        {"word write: low byte first", [&] { return I2c_dev_write_word_reg(dev, 2, 0xC003); }, 0, false, 2, 3,
         {0x03, 0xC0}},
        {"word cut to 16 bits", [&] { return I2c_dev_write_word_reg(dev, 9, 0x12345); }, 0, false, 9, 3,
         {0x45, 0x23}},
        {"byte cut to 8 bits", [&] { return I2c_dev_write_byte_reg(dev, 1, 0x10F); }, 0, false, 1, 2, {0x0F}},
        {"send byte: the value is the command", [&] { return I2c_dev_write_byte(dev, 0x107); }, 0, false, 7, 1, {}},
        {"receive byte: command 0", [&] { return I2c_dev_read_byte(dev); }, 0x12, true, 0, 1, {0x12}},
        {"read of a byte above 127 stays unsigned", [&] { return I2c_dev_read_byte_reg(dev, 2); }, 0x03, true, 2, 2,
         {0x03}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that each case sees only its own transfer.
        bus().clear_trace();
        EXPECT_EQ(c.call(), c.result);
        auto trace = bus().trace();
        ASSERT_EQ(trace.size(), 1u);
        EXPECT_EQ(trace[0].read, c.read);
        EXPECT_EQ(trace[0].command, c.command);
        EXPECT_EQ(trace[0].size, c.size);
        EXPECT_EQ(Sim_hex(trace[0].bytes), Sim_hex(c.bytes));
        EXPECT_TRUE(trace[0].ok);
    }
    // Register 9 keeps the cut word 0x2345 low byte first.
    EXPECT_EQ(Sim_hex(bus().register_bytes(ADC1, 9)), "45 23");
    bus().set_register(ADC1, 8, {0xFE, 0xFF});
    // 0xFE then 0xFF read as 0xFFFE and the byte as 0xFE, both positive, so they are never taken
    // for the -1 of a failure.
    EXPECT_EQ(I2c_dev_read_word_reg(dev, 8), 0xFFFE);
    EXPECT_EQ(I2c_dev_read_byte_reg(dev, 8), 0xFE);
    I2c_dev_free(dev);
}

TEST_F(I2c_dev_test, ConverterAnswersItsChannelsInRotationOnceConfigured)
{
    i2c_dev_t *dev = I2c_dev_init(ADC0);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(I2c_dev_read_word_reg(dev, 0), -1) << "no conversion before the configuration";
    configure(dev);
    EXPECT_TRUE(bus().configured(ADC0));
    const int values[4] = {300, 0xFFF, 0, 1234};
    for (int channel = 0; channel < 4; ++channel)
        bus().set_channel(ADC0, channel, values[channel]);
    bus().set_extra_bits(ADC0, 0x9000); // bits 15 and 12 carry nothing
    // Eight reads go round the four channels twice.
    for (int read = 0; read < 8; ++read) {
        SCOPED_TRACE(read);
        int word = I2c_dev_read_word_reg(dev, 0);
        ASSERT_GE(word, 0);
        // Bits 13 and 14 carry the channel and bits 0 to 11 the value. For read 1 (0xFFF on
        // channel 1, extra 0x9000) the conversion is 0xBFFF, its high byte 0xBF arrives first, so
        // the word is 0xFFBF and the swap restores 0xBFFF.
        int conversion = ((word & 0xFF) << 8) | (word >> 8); // high byte came first
        EXPECT_EQ((conversion >> 13) & 3, read % 4);
        EXPECT_EQ(conversion & 0x0FFF, values[read % 4]);
        EXPECT_EQ(conversion & 0x9000, 0x9000);
    }
    EXPECT_EQ(I2c_dev_write_word_reg(dev, 0, 1), -1) << "the conversion register is read only";
    I2c_dev_free(dev);
}

TEST_F(I2c_dev_test, InjectedFaultsFailTheirTransfers)
{
    i2c_dev_t *dev = I2c_dev_init(ADC1);
    ASSERT_NE(dev, nullptr);
    bus().refuse_configuration(ADC1, 2);
    EXPECT_EQ(I2c_dev_write_word_reg(dev, 2, 0xC003), -1);
    EXPECT_EQ(I2c_dev_write_byte_reg(dev, 1, 0x0F), -1);
    configure(dev);
    bus().fail_conversions(ADC1, 1);
    EXPECT_EQ(I2c_dev_read_word_reg(dev, 0), -1);
    EXPECT_GE(I2c_dev_read_word_reg(dev, 0), 0);
    // A count of -1 fails every conversion from here on.
    bus().fail_conversions(ADC1, -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(I2c_dev_read_word_reg(dev, 0), -1);
    auto trace = bus().trace();
    // Two refused configuration writes, two accepted ones, one failed and one good conversion,
    // then three failures: 9 transfers, the third of them the first accepted write.
    ASSERT_EQ(trace.size(), 9u);
    EXPECT_FALSE(trace[0].ok);
    EXPECT_TRUE(trace[2].ok);
    I2c_dev_free(dev);
}

TEST_F(I2c_dev_test, RawTransferRefusesWhatTheBusCannotCarry)
{
    i2c_dev_t *dev = I2c_dev_init(ADC0);
    ASSERT_NE(dev, nullptr);
    // The handle's own connection to the bus.
    auto connections = bus_descriptors(root_path("/dev/i2c-0"));
    // Exactly one descriptor reaches the node: the one the handle opened.
    ASSERT_EQ(connections.size(), 1u);
    int fd = *connections.begin();
    ASSERT_GE(fd, 0);
    union i2c_smbus_data data;
    EXPECT_EQ(i2c_smbus_ioctl(fd, I2C_SMBUS_READ, 0, I2C_SMBUS_BLOCK_DATA, &data), -1);
    EXPECT_EQ(i2c_smbus_ioctl(fd, I2C_SMBUS_READ, 5, I2C_SMBUS_WORD_DATA, nullptr), -1);
    // A byte write sends its value as the command and needs no data buffer, so a null pointer is
    // accepted; the word read above is refused for lacking one.
    EXPECT_EQ(i2c_smbus_ioctl(fd, I2C_SMBUS_WRITE, 5, I2C_SMBUS_BYTE, nullptr), 0);
    I2c_dev_free(dev);
}

TEST_F(I2c_dev_test, FreeingNullSaysSo)
{
    ::testing::internal::CaptureStderr();
    I2c_dev_free(nullptr);
    // The message carries no newline.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Dev is already NULL");
}

} // namespace
