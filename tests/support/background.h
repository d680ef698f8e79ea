#pragma once
// A program started in the background with the test's environment, as a
// daemon runs on the board, and the waits that follow it: tests wait for a
// condition with a generous deadline, never for a fixed time.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class Qalvo_background {
public:
    // Starts `argv` (through the emulator in the board's build); its
    // standard output and error go to the file `output` (appended).
    Qalvo_background(const std::vector<std::string> &argv, const std::string &output);
    // A program still running is killed and reaped.
    ~Qalvo_background();
    Qalvo_background(const Qalvo_background &) = delete;
    Qalvo_background &operator=(const Qalvo_background &) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number) const;
    // Waits at most `timeout` for the end: the exit status (128 + signal
    // for a killed one), or -1 while it still runs.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    bool running();

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Polls `condition` until it holds or `timeout` has passed; its last answer.
bool Qalvo_eventually(const std::function<bool()> &condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));
