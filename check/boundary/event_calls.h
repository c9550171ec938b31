// SDL's event delivery judged at the boundary: the events the program took
// from SDL_PollEvent against the events the driver pushed, in order.
#pragma once

#include <vector>

#include "check/boundary/calls.h"
#include "check/judge/run_folder.h"
#include "results/verdict.h"

namespace qvcheck {

std::vector<Check> JudgeEvents(const RunFolder &run, const Calls &calls);

}  // namespace qvcheck
