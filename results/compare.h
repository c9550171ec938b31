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
// counts regressions as the pair does, its columns named by the folders'
// architectures (and runtimes, where they differ). With an html file, the
// matrix is also written there as a page. Returns 1 on a regression, 0
// otherwise, 2 when a folder does not read or the page cannot be written.
int Compare(const std::vector<std::string> &folders, bool verbose, const Baseline *baseline = nullptr,
            const std::string &html = "");

// One side of a comparison already read: its checks, its stack's label and
// where it comes from, and, from a check folder's about.tsv, its runtime,
// architecture and byte order. A figure changed beyond its noise the worse
// way counts as a regression.
struct CompareSide {
  std::string folder, label;
  std::vector<Check> checks;
  std::string runtime, arch, byte_order;
};
int CompareSides(const std::vector<CompareSide> &sides, bool verbose, const Baseline *baseline = nullptr);

// The matrix of verdicts over several sides: a column a side, a row a check
// that differs from the first side somewhere (every check when verbose), the
// rows where a side regressed against the first before the others.
struct MatrixRow {
  std::vector<const Check *> cells;  // a side's check, null where it has none
  std::vector<bool> regressed;       // a side's change from the first is a regression, as the pair judges it
  std::vector<bool> expected;        // a side's failure is one the baseline expects
  bool regression = false;           // any side regressed
  const Check *check = nullptr;      // the first side that has it, for its library and title
};
struct Matrix {
  std::vector<std::string> heads;  // a column's short name ("s390x", "arm64 compat"), or "[n]" when all are alike
  std::vector<const CompareSide *> sides;
  std::vector<MatrixRow> rows;
  int regressions = 0, same = 0, expected = 0, after_crash = 0;
};
Matrix MatrixOf(const std::vector<CompareSide> &sides, bool verbose, const Baseline *baseline = nullptr);

}  // namespace qvcheck
