// The checks of SDL's own output drivers: what the display showed at each
// flip against the frame the program drew, and the video mode the driver
// gave against the one asked. They exist for runs through a real video
// driver (--video fbcon, x11, ...), whose output can be read back.
#pragma once

#include <string>
#include <vector>

#include "check/run.h"
#include "results/verdict.h"

namespace qvcheck {

// The drivers every screen runs through: SDL's names, "dummy" (headless, the
// default) or "device" (SDL's own choice on the machine).
struct OutputDrivers {
  std::string video = "dummy";
  std::string audio = "dummy";
  int xvfb = 0;  // the depth of each screen's own X server, 0: the environment's display
};

// The runner's options for them.
std::vector<std::string> OutputRunnerArgs(const OutputDrivers &drivers);

// The output checks of one screen's run; none through the dummy drivers.
std::vector<Check> JudgeOutput(const Run &run, const OutputDrivers &drivers);

}  // namespace qvcheck
