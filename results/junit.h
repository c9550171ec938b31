// results.xml: the check's results as JUnit XML, a test case a check, for the
// CI viewers that read it.
#pragma once

#include <string>
#include <vector>

#include "results/results.h"

namespace qvcheck {

// The suite is named after the tool and the stack ("quorvet-check.sdl-1.2.15"),
// a case's class after the tool and the library alone ("quorvet-check.SDL").
// A failure's evidence is attached by its path in folder (the output
// folder's, absolute) when one is given.
std::string RenderJUnit(const std::vector<ScreenResult> &screens, const StackInfo &stack, double seconds,
                        const std::string &tool = "quorvet-check", const std::string &folder = "");

}  // namespace qvcheck
