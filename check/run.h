// One screen's run of the program through the driver's runner, and what the
// check reads back from its folder.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "check/plan.h"
#include "check/run_outcome.h"
#include "process/clock.h"
#include "records/records.h"
#include "records/run_records.h"
#include "results/verdict.h"

namespace qvcheck {

// What every judge needs besides the run.
struct JudgeContext {
  std::string data_dir;  // the quorvet/ folder the program read
  std::string out_root;  // the check's output folder
};

struct Run {
  ScreenPlan plan;  // the screen, its script, runner options and bound
  std::string dir;  // the runner's --out folder
  pid_t pid = -1;
  double started_ms = 0, ended_ms = 0;
  int runner_status = -1;
  RunOutcome outcome;            // how it ended (records.outcome) and its last serial line
  qvrecords::RunFolder records;  // everything it left, typed; records.error: what did not read
  const std::vector<std::string> &lines() const { return records.serial; }
};

using qvprocess::MonotonicMs;

// Starts the runner for the plan; false when it cannot be started.
bool StartRun(Run &run, const std::string &runner, const std::string &program, const std::string &data_parent,
              std::string &error);

// Reads the run's folder once the runner has ended.
void ReadRun(Run &run);

}  // namespace qvcheck
