// Stopping the check cleanly: SIGINT, SIGTERM and SIGHUP are noted, the wait
// for the runs gives way to them, and every run still going is stopped with
// the program it started (each in a process group of its own) and reaped.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "check/run.h"
#include "process/stop.h"

namespace qvcheck {

// The stop signals are noted (process/stop.h): the check ends its runs and
// writes what it judged before it ends. A second one ends the check at once;
// the runners, in groups of their own, still end their programs at their
// bounds.
using qvprocess::InstallStopHandlers;
using qvprocess::SignalName;
using qvprocess::StopSignal;

// Waits for a run to end: its runner's pid and wait status, or -1 when a
// stop signal came first or no run is left.
pid_t WaitForRun(int &status);

// Stops each run whose runner is still going: the runner's process group and
// the process group of every program under it are killed, and the runner is
// reaped. Returns the runs stopped so.
std::vector<Run *> StopRuns(std::vector<Run> &runs);

}  // namespace qvcheck
