// What a judge reads: one screen's run folder as the runner left it, typed,
// with the row of the screen it ran, and what every judge needs besides it.
// The check judges its own runs through it as they end, and --judge the
// runs of a folder kept from an earlier check or recorded elsewhere.
#pragma once

#include <string>
#include <vector>

#include "check/judge/run_outcome.h"
#include "check/plan.h"
#include "records/records.h"
#include "records/run_records.h"

namespace qvcheck {

struct ScreenRow;   // check/registry.h
struct DataFolder;  // check/inputs.h

// The drivers every screen runs through: SDL's names, "dummy" (headless, the
// default) or "device" (SDL's own choice on the machine).
struct OutputDrivers {
  std::string video = "dummy";
  std::string audio = "dummy";
  int xvfb = 0;         // the depth of each screen's own X server, 0: the environment's display
  std::string board{};  // the emulated board the runs were made on, which dumped its display at each shot
};

struct RunFolder {
  const ScreenRow *row = nullptr;  // the screen it ran
  ScreenPlan plan;                 // its script, runner options and bound, from the row
  std::string dir;                 // the runner's --out folder
  std::string not_run;             // why it never ran (stopped, could not start); empty for a run
  RunOutcome outcome;              // how it ended (records.outcome) and its last serial line
  qvrecords::RunFolder records;    // everything it left, typed; records.error: what did not read
  const std::vector<std::string> &lines() const { return records.serial; }
};

// What every judge needs besides the run.
struct JudgeContext {
  std::string data_dir;              // the quorvet/ folder the program read
  std::string out_root;              // the check's output folder
  OutputDrivers drivers;             // the drivers the runs went through
  const DataFolder *data = nullptr;  // the data folder's files not the build's, whose screens are not judged
};

// Reads a run's folder once its runner has ended: its records, its outcome
// and its last serial line; a folder without the runner's result is the
// run's unreadable records.
void ReadRun(RunFolder &run);

}  // namespace qvcheck
