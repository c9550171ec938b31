// The frames the audio screens' scripts save, judged for their text and white
// clear.
#pragma once

#include <vector>

#include "check/judge/run_folder.h"
#include "results/verdict.h"

namespace qvcheck {

// The text and the white clear of every frame a run saved, each read as the
// nearest frame its screen can show (for the audio screens, whose scripts
// are their own).
std::vector<Check> JudgeShownFrames(const RunFolder &run, const JudgeContext &context);

}  // namespace qvcheck
