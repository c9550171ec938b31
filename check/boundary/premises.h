// Premises of a screen's checks, verified before they count: that the screen
// asked for is the one that opened (its serial "started" line), and, where
// the run recorded its library calls, that each call a frame was drawn with
// held its own check. A check whose premise failed is skipped, naming the
// check it rests on. A frame that differs while every call held, its
// composition and flip among them (frame_calls.h), is what the judged calls
// drew: it keeps its own library and says so.
#pragma once

#include <vector>

#include "check/judge/run_folder.h"
#include "results/verdict.h"

namespace qvcheck {

// Adds the screen's navigation check in front and applies the premises to
// the screen's other checks (the recorded calls' checks among them); false
// when another screen opened than the one asked for (all else is skipped).
bool ApplyPremises(const RunFolder &run, std::vector<Check> &checks);

}  // namespace qvcheck
