// The stop signals (SIGINT, SIGTERM, SIGHUP): noted, not acted on in the
// handler, so that a tool ends its children and writes what it has before it
// ends; the wait for a child gives way to them.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace qvprocess {

// From now on the first stop signal is noted for StopSignal(). A second one
// ends the process at once (the signal's default).
void InstallStopHandlers();

// The stop signal received, 0 while none was.
int StopSignal();

// "SIGINT", "SIGTERM", "SIGHUP"; "signal N" for any other.
std::string SignalName(int signal);

// Holds the stop signals back (while children are being killed, say); the
// mask that was, for sigprocmask(SIG_SETMASK, ...) to restore.
sigset_t BlockStopSignals();

constexpr double kNoDeadline = -1;

// Waits for the child pid (-1: any child) to end. Its pid with its wait
// status; 0 once the deadline (on MonotonicMs) has passed; -1 when a stop
// signal came first or there is no such child.
pid_t WaitForChild(pid_t pid, int &status, double deadline_ms = kNoDeadline);

}  // namespace qvprocess
