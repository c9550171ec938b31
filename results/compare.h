// --compare: check folders read back from their checks.tsv and about.tsv and
// set side by side, the first as the baseline; two folders as changes, more
// as a matrix of verdicts.
#pragma once

#include <string>
#include <vector>

#include "results/results.h"

namespace qvcheck {

// Compares check folders, the first as the baseline: changes first (regressions,
// then fixes, by severity), figures that moved, unchanged ones counted (listed
// with verbose). More than two folders give a matrix. Returns 1 on a
// regression, 0 otherwise, 2 when a folder does not read.
int Compare(const std::vector<std::string> &folders, bool verbose);

// One side of a comparison already read: its checks, its stack's label and
// where it comes from. A figure changed beyond its noise the worse way counts
// as a regression.
struct CompareSide {
  std::string folder, label;
  std::vector<Check> checks;
};
int CompareSides(const std::vector<CompareSide> &sides, bool verbose);

}  // namespace qvcheck
