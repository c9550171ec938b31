// The screens the check runs on its own (font, image, input, timer, controls):
// the plan each is run with and its judge; and the checks of the stack as a
// whole.
#pragma once

#include <string>
#include <vector>

#include "check/run.h"
#include "check/verdict.h"

namespace qvcheck {

// The plan of one of the check's own screens; false for a name it does not own.
bool ScreenPlanFor(const std::string &name, ScreenPlan &plan);

std::vector<Check> JudgeScreen(const Run &run, const JudgeContext &context);

// The run's own check ("<screen>.run") put first, and its outcome applied to
// the screen's checks, once: a run that crashed, hung or left records that do
// not read gives that check an error and skips the others, saying why, so that
// a screen has the same checks in every run.
void ApplyOutcome(const Run &run, std::vector<Check> &checks);

// Checks of the stack as a whole, from every run.
std::vector<Check> JudgeStack(const std::vector<Run> &runs, double total_ms);

}  // namespace qvcheck
