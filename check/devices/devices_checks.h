// The check's device screens (input, timer, controls): the script each is
// played with, and the judging of the names shown, the count against the
// monotonic clock and the commands the device got.
#pragma once

#include <vector>

#include "check/judge/run_folder.h"
#include "results/verdict.h"

namespace qvcheck {

std::string InputScript();
std::vector<Check> JudgeInput(const RunFolder &run, const JudgeContext &context);

std::string TimerScript();
std::vector<Check> JudgeTimer(const RunFolder &run, const JudgeContext &context);

std::string ControlsScript();
std::vector<Check> JudgeControls(const RunFolder &run, const JudgeContext &context);

}  // namespace qvcheck
