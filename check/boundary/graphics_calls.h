// Each library of the picture and text path judged at its own boundary, from
// the calls the run recorded: SDL_image's decoded surfaces against the
// picture's definition, SDL's conversions, SDL_MapRGB, fills and blits
// against the check's own model of each call's inputs (blend.h), SDL_ttf's
// rendered surfaces against FreeType, SDL_gfx's rotozoom against the check's
// own turn and zoom of its input, and SDL_Delay against CLOCK_MONOTONIC.
#pragma once

#include <string>
#include <vector>

#include "check/boundary/calls.h"
#include "expected/screens.h"
#include "results/verdict.h"

namespace qvcheck {

std::vector<Check> JudgeGraphicsCalls(const expected::Screen &screen, const Calls &calls);

}  // namespace qvcheck
