// --compare --html: the matrix of verdicts over several check folders as a
// page, a column an architecture (or runtime), the regressions first.
#pragma once

#include <string>

#include "results/compare.h"

namespace qvcheck {

std::string RenderCompareHtml(const Matrix &matrix);

}  // namespace qvcheck
