// Checks of the stack as a whole, from every run: the video mode and the
// audio format obtained, the versions and decoders linked, and each screen's
// speed as figures (its redraw rate, whether the mixer kept up).
#pragma once

#include <vector>

#include "check/judge/run_folder.h"
#include "results/verdict.h"

namespace qvcheck {

std::vector<Check> JudgeStack(const std::vector<const RunFolder *> &runs);

}  // namespace qvcheck
