// The checks of SDL's own output drivers: what the display showed at each
// flip against the frame the program drew, and the video mode the driver
// gave against the one asked. They exist for runs through a real video
// driver (--video fbcon, x11, ...), whose output can be read back.
#pragma once

#include <string>
#include <vector>

#include "check/judge/run_folder.h"
#include "results/verdict.h"

namespace qvcheck {

// The runner's options for them.
std::vector<std::string> OutputRunnerArgs(const OutputDrivers &drivers);

// The output checks of one screen's run; none through the dummy drivers.
std::vector<Check> JudgeOutput(const RunFolder &run, const OutputDrivers &drivers);

}  // namespace qvcheck
