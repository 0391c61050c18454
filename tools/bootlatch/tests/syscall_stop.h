// Stops a program under test at one of its system calls: it runs traced,
// one system call after the other, so that a test can end it at each step.
#pragma once

#include <sys/types.h>

#include <string>

// For spawn's in_child: the program stops at its exec until its parent,
// the test, traces it.
void trace_me();

// Lets the traced program run until it enters its n-th system call (counted
// from 0) after its first system call numbered after_nr has returned, and
// leaves it stopped on that entry, with the call's name in *name. false
// when the program ended first; *status is then its exit status, or 128 +
// the signal that ended it, and the program has been reaped.
bool run_to_syscall(pid_t pid, long after_nr, int n, std::string *name, int *status);

// Sends sig to the program stopped by run_to_syscall and lets it run on
// untraced, into the system call it was stopped at.
void end_at_stop(pid_t pid, int sig);
