// The command road as the owner travels it: a request to device-prefs-cgi
// through the web server, relay-daemon and regulation-daemon on the
// simulated board bringing the device's relay line to its new state, and the
// settings notification reaching the remote server.
#include "setter-rig.h"
#include "sim-board.h"
#include "web-server.h"

#include <signal.h>

#include <memory>

namespace {

using namespace setter_rig;

class Command_road_test : public Setter_test {
protected:
    std::string level(int line) const
    {
        return read_root_file("/sys/class/gpio/gpio" + std::to_string(line) + "/value");
    }

    // Switches device `number` through the web server; true when answered "true\n".
    bool switch_device(const Web_server &server, int number, int index)
    {
        Web_answer answer = Web_request(server,
                                        "/cgi-bin/device-prefs-cgi?number=" + std::to_string(number) +
                                            "&index=" + std::to_string(index),
                                        {{"appid", KEY}});
        EXPECT_EQ(answer.status, 200) << answer.error;
        return answer.body == "true\n";
    }
};

TEST_F(Command_road_test, ModesReachTheRelayLinesAndTheRemoteServer)
{
    Sim_gpio_board();
    // Device 1: lighting on relay line 114, off. Device 3: a filter pump on
    // line 113, off, whose interval covers the whole week.
    Actions_set_presence(1, 1);
    Actions_set_type(1, 9);
    Actions_set_presence(3, 1);
    Actions_set_type(3, 1);
    ASSERT_EQ(Actions_add_interval(3, {1, 0, 0x7f}), 0); // 00:01 to 00:00, over midnight
    Sensors_set_type(1, 1);
    Sensors_set_status(1, 1);
    // The water temperature, as probe-daemon keeps feeding it.
    auto feed = [] { return Input_parameters_set_value(0, 20.0) == 0; };
    ASSERT_TRUE(feed());

    Qalvo_process relay({Qalvo_program("relay-daemon")}, {}, root_path("/tmp/relay-daemon.out"));
    Qalvo_process regulation({Qalvo_program("regulation-daemon")}, {}, root_path("/tmp/regulation-daemon.out"));
    Web_server server(root + "/web");
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(Qalvo_wait_for([this] { return level(114) == "0\n" && level(113) == "0\n"; }, 30));

    // On by hand, then off.
    ASSERT_TRUE(switch_device(server, 1, 0));
    EXPECT_TRUE(Qalvo_wait_for([this] { return level(114) == "1\n"; }, 30));
    ASSERT_TRUE(switch_device(server, 1, 1));
    EXPECT_TRUE(Qalvo_wait_for([this] { return level(114) == "0\n"; }, 30));
    // Automatic: the filter pump's regulation decides to run it.
    EXPECT_EQ(Actions_get_status(3), 0);
    ASSERT_TRUE(switch_device(server, 3, 2));
    EXPECT_TRUE(Qalvo_wait_for([&] { return feed() && Actions_get_status(3) == 1 && level(113) == "1\n"; }, 30));
    EXPECT_EQ(Actions_get_mode(3), 2);

    EXPECT_EQ(notifications(), (std::vector<std::string>{with_key("updateDevice.php?number=1&index=0&api=@"),
                                                          with_key("updateDevice.php?number=1&index=1&api=@"),
                                                          with_key("updateDevice.php?number=3&index=2&api=@")}));
    EXPECT_EQ(regulation.stop(SIGTERM, 60), 0);
    EXPECT_EQ(relay.stop(SIGTERM, 60), 0);
}

} // namespace
