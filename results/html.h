// report.html: the check's results as a page, its stack in the header, a
// table of each library's verdicts, what did not pass with its evidence
// beside it, and every screen's checks and frames.
#pragma once

#include <string>
#include <vector>

#include "results/results.h"

namespace qvcheck {

std::string RenderHtml(const std::vector<ScreenResult> &screens, const StackInfo &stack,
                       const std::vector<std::string> &notes, double seconds,
                       const std::string &title = "quorvet stack check");

}  // namespace qvcheck
