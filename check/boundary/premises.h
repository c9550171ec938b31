// Premises of a screen's checks, verified before they count: that the screen
// asked for is the one that opened (its serial "started" line), and, where
// the run recorded its library calls, that each call a frame was drawn with
// held its own check. A check whose premise failed is skipped, naming the
// check it rests on. A frame that differs while every call held, its
// composition and flip among them (frame_calls.h), is what the judged calls
// drew: it keeps its own library and says so.
#pragma once

#include <string>
#include <vector>

#include "check/judge/run_folder.h"
#include "results/verdict.h"

namespace qvcheck {

// Adds the screen's navigation check in front and applies the premises to
// the screen's other checks (the recorded calls' checks among them); false
// when another screen opened than the one asked for, or none because the
// program opened no video mode (all else is skipped). video: the driver the
// runs went through; lacking: why the runtime has no such driver, or "".
bool ApplyPremises(const RunFolder &run, std::vector<Check> &checks, const std::string &video = "dummy",
                   const std::string &lacking = "");

// The run ended well without opening a video mode, and so without a screen:
// the program's display never started (a video driver that is not there).
bool OpenedNoVideoMode(const RunFolder &run);

// The program's own line on its standard error naming why its display did
// not start ("quorvet: SDL parts not started: ...: SDL_Init: No available
// video device"), or "" when it said none.
std::string VideoFailureLine(const RunFolder &run);

// Why a runtime ("sdl12-compat-1.2.60") has no such video driver
// ("fbcon"), or "" when it may have it.
std::string LackingRoute(const std::string &runtime, const std::string &video);

}  // namespace qvcheck
