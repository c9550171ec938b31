// The frames at the judged flips (each shot's, and the program's first),
// judged from the recorded calls: their composition (each blit and fill
// changed only the rectangle it may draw, and the frame handed to SDL_Flip is
// what they drew) and the flip itself (it left that frame as it was given, on
// a screen that does not turn pages). With these held, a frame that differs
// from the screen's definition is what its judged calls drew.
#pragma once

#include <string>
#include <vector>

#include "check/boundary/calls.h"
#include "results/verdict.h"

namespace qvcheck {

void JudgeFrameCalls(const std::string &screen, const Calls &calls, std::vector<Check> &checks);

}  // namespace qvcheck
