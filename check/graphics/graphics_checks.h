// The check's graphics screens (font, image): the script each is played
// with, and the judging of what it showed against FreeType's rendering and the
// data generator's definition of the picture.
#pragma once

#include <vector>

#include "check/run.h"
#include "results/verdict.h"

namespace qvcheck {

ScreenPlan FontPlan();
std::vector<Check> JudgeFont(const Run &run, const JudgeContext &context);

ScreenPlan ImagePlan();
std::vector<Check> JudgeImage(const Run &run, const JudgeContext &context);

}  // namespace qvcheck
