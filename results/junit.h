// results.xml: the check's results as JUnit XML, a test case a check, for the
// CI viewers that read it.
#pragma once

#include <string>
#include <vector>

#include "results/results.h"

namespace qvcheck {

// The suite is named after the tool and the stack ("quorvet-check.sdl-1.2.15").
std::string RenderJUnit(const std::vector<ScreenResult> &screens, const StackInfo &stack, double seconds,
                        const std::string &tool = "quorvet-check");

}  // namespace qvcheck
