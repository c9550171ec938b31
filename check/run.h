// One screen's run of the program through the driver's runner: its folder,
// as the judges read it, and the runner's process while it runs.
#pragma once

#include <sys/types.h>

#include <string>

#include "check/judge/run_folder.h"
#include "process/clock.h"

namespace qvcheck {

struct Run : RunFolder {
  pid_t pid = -1;
  double started_ms = 0, ended_ms = 0;
  int runner_status = -1;
  bool judged = true;      // false: run only for the stack-wide checks
  bool rerunning = false;  // its rerun under memcheck is going (pid), looking for the writer of a spoiled heap
};

using qvprocess::MonotonicMs;

// Starts the runner for the plan; false when it cannot be started.
bool StartRun(Run &run, const std::string &runner, const std::string &program, const std::string &data_parent,
              std::string &error);

// Starts the run's screen once more, into its RerunDir, through the wrapper
// (memcheck), with a bound wide enough for it; false when it cannot be started.
bool StartRerun(Run &run, const std::string &runner, const std::string &program, const std::string &data_parent,
                const std::string &wrap, std::string &error);

}  // namespace qvcheck
