// Never a pass on nothing: each screen's judging must give a verdict on every
// check it plans (the checks it gives for a run that never happened), and a
// check that got none fails, saying so.
#pragma once

#include <string>
#include <vector>

#include "results/verdict.h"

namespace qvcheck {

// Adds to `judged` a failing check for each one of `planned` (same screen
// and name) it lacks; returns how many were missing.
std::size_t AddMissing(const std::vector<Check> &planned, std::vector<Check> &judged);

}  // namespace qvcheck
