// The board's own commands, run by name from the board's directories only.
#include "board-command.h"

#include "test-env.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>

namespace {

class Board_command_test : public Qalvo_test {
protected:
    // A command under the test's root that notes, in "/tmp/commands", its
    // directory, its PATH and whether it starts with SIGALRM blocked.
    void stub(const std::string &dir, const std::string &name, mode_t mode = 0755) const
    {
        write_root_file(dir + "/" + name, "#!/bin/sh\n"
                                          "mask=$(sed -n 's/^SigBlk:[[:space:]]*//p' /proc/$$/status)\n"
                                          "alarm=$(( (0x$mask >> (" + std::to_string(SIGALRM) + " - 1)) & 1 ))\n"
                                          "echo \"" + dir + " path=$PATH alarm blocked=$alarm\" >> \"$QALVO_ROOT/tmp/commands\"\n");
        chmod(root_path(dir + "/" + name).c_str(), mode);
    }
};

TEST_F(Board_command_test, FirstExecutableOfTheBoardDirectories)
{
    const std::string board_path = "path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    stub("/usr/local/bin", "rw", 0644); // not executable: passed over
    stub("/usr/sbin", "rw");
    stub("/bin", "rw");
    stub("/opt/bin", "ro");
    // The caller's PATH plays no part, in the look-up or in the command.
    setenv("PATH", (root_path("/opt/bin") + ":" + std::getenv("PATH")).c_str(), 1);

    // A thread that blocks a signal (as the daemons' workers block SIGALRM)
    // does not pass it on to the command.
    sigset_t alarm_only;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &alarm_only, &before), 0);
    int ran = Board_command_run("rw");
    int missing = Board_command_run("ro");
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    EXPECT_EQ(ran, 0);
    EXPECT_EQ(missing, -1);
    // The command has ended when the call returns: its line is there.
    EXPECT_EQ(root_file_lines("/tmp/commands"),
              std::vector<std::string>{"/usr/sbin " + board_path + " alarm blocked=0"});
}

} // namespace
