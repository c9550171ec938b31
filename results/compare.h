// --compare: check folders read back from their checks.tsv and about.tsv and
// set side by side, the first as the baseline; two folders as changes, more
// as a matrix of verdicts. A baseline file of expected failures lets a stack
// with known faults pass the comparison.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "results/results.h"

namespace qvcheck {

// A stack's known faults, as deqp-runner keeps them: a check id a line, the
// verdict it is expected to have and the cause ("mp3.run crash SDL_mixer's
// decoder ..."); a flake has the word "flake" for its verdict, any verdict of
// it is expected. '#' starts a comment line.
struct Expected {
  std::string verdict;  // a verdict word, or "flake"
  std::string cause;
  int line = 0;
};
using Baseline = std::map<std::string, Expected>;  // by check id
// False with the file and line that is not one.
bool ReadBaseline(const std::string &path, Baseline &baseline, std::string &error);

// Compares check folders, the first as the reference: changes first
// (regressions, then fixes, by severity), then what does not gate (expected
// failures and flakes of the baseline, checks not judged, the consequences of
// a crash, verdicts on the wall clock), figures that moved, unchanged ones
// counted (listed with verbose). More than two folders give a matrix that
// counts regressions as the pair does. Returns 1 on a regression, 0
// otherwise, 2 when a folder does not read.
int Compare(const std::vector<std::string> &folders, bool verbose, const Baseline *baseline = nullptr);

// One side of a comparison already read: its checks, its stack's label and
// where it comes from. A figure changed beyond its noise the worse way counts
// as a regression.
struct CompareSide {
  std::string folder, label;
  std::vector<Check> checks;
};
int CompareSides(const std::vector<CompareSide> &sides, bool verbose, const Baseline *baseline = nullptr);

}  // namespace qvcheck
