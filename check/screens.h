// The screens the check runs on its own (font, image, input, timer, controls):
// the script each is played with, and the judging of what it showed, said and
// sent against references made without the library under test.
#pragma once

#include <string>
#include <vector>

#include "check/run.h"
#include "check/verdict.h"

namespace qvcheck {

struct JudgeContext {
  std::string data_dir;  // the quorvet/ folder the program read
  std::string out_root;  // the check's output folder
};

// The plan of one of the check's own screens; false for a name it does not own.
bool ScreenPlanFor(const std::string &name, ScreenPlan &plan);

std::vector<Check> JudgeScreen(const Run &run, const JudgeContext &context);

// The text and the white clear of every frame a run saved, each read as the
// nearest frame its screen can show (for the audio screens, whose scripts
// are their own).
std::vector<Check> JudgeShownFrames(const Run &run, const JudgeContext &context);

// Checks of the stack as a whole, from every run.
std::vector<Check> JudgeStack(const std::vector<Run> &runs, double total_ms);

}  // namespace qvcheck
