#pragma once
// The board's own commands ("rw" and "ro", which make the root file system
// writable and read-only again), run by name.
//
// A command is looked up in "/usr/local/sbin", "/usr/local/bin", "/usr/sbin",
// "/usr/bin", "/sbin" and "/bin" only, in this order (under QALVO_ROOT in
// tests), never through the caller's PATH, and runs without a shell with
// PATH set to those directories and with no signal blocked, whatever the
// calling thread blocks.

// Runs board command `name` and waits for its end; its exit status is not
// looked at. 0 when it ran; -1 when it was found in none of the directories
// or could not be started.
int Board_command_run(const char *name);
