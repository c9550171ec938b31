// One judge over a run folder: every check of a screen's run, by its row's
// judge, its output drivers' checks and its libraries' calls, with the
// premises the checks rest on and the run's outcome applied, so that a screen
// has the same checks whatever its run did.
#pragma once

#include <string>
#include <vector>

#include "check/judge/run_folder.h"
#include "results/report.h"

namespace qvcheck {

// Judges one run (or a run that never was: run.not_run says why). The
// result's seconds are the caller's to set.
ScreenResult JudgeRun(const RunFolder &run, const JudgeContext &context);

// The run's own check ("<screen>.run") put first, and its outcome applied to
// the screen's checks, once: a run that crashed, hung or left records that do
// not read gives that check a crash, a timeout or an error and skips the
// others, saying why.
void ApplyOutcome(const RunFolder &run, std::vector<Check> &checks);

// Marks the checks of a run that was stopped or never started as not run.
void MarkNotRun(std::vector<Check> &checks, const std::string &why);

// The checks of the screens that read a data file that is not the build's
// are not judged; returns how many were marked so.
std::size_t MarkUnverified(std::vector<Check> &checks, const DataFolder &found);

}  // namespace qvcheck
