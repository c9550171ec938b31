// The check's device screens (input, timer, controls): the script each is
// played with, and the judging of the names shown, the count against the
// monotonic clock and the commands the device got.
#pragma once

#include <vector>

#include "check/run.h"
#include "results/verdict.h"

namespace qvcheck {

ScreenPlan InputPlan();
std::vector<Check> JudgeInput(const Run &run, const JudgeContext &context);

ScreenPlan TimerPlan();
std::vector<Check> JudgeTimer(const Run &run, const JudgeContext &context);

ScreenPlan ControlsPlan();
std::vector<Check> JudgeControls(const Run &run, const JudgeContext &context);

}  // namespace qvcheck
