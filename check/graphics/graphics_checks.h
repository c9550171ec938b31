// The check's graphics screens (font, image): the script each is played
// with, and the judging of what it showed against FreeType's rendering and the
// data generator's definition of the picture.
#pragma once

#include <vector>

#include "check/judge/run_folder.h"
#include "results/verdict.h"

namespace qvcheck {

std::string FontScript();
std::vector<Check> JudgeFont(const RunFolder &run, const JudgeContext &context);

std::string ImageScript();
std::vector<Check> JudgeImage(const RunFolder &run, const JudgeContext &context);

}  // namespace qvcheck
