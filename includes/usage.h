#pragma once
// Programs that take no argument (the table tools and the deadlock watchdog)
// refuse any instead of acting on it: a mistyped "--help" must not wipe the
// tables.

// True when the command line holds an argument: "usage: <name>" (argv[0])
// and `what` (one line saying what the program does) have then gone to
// standard error, and the caller ends with status 2 before it touches
// anything, its log files included.
bool Usage_arguments_refused(int argc, char *const argv[], const char *what);
