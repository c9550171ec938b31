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
// with verbose). More than two folders give a matrix, its columns named by
// the folders' architectures (and runtimes, where they differ). With an html
// file, the matrix is also written there as a page. Returns 1 on a
// regression, 0 otherwise, 2 when a folder does not read or the page cannot
// be written.
int Compare(const std::vector<std::string> &folders, bool verbose, const std::string &html = "");

// One side of a comparison already read: its checks, its stack's label and
// where it comes from, and, from a check folder's about.tsv, its runtime,
// architecture and byte order. A figure changed beyond its noise the worse
// way counts as a regression.
struct CompareSide {
  std::string folder, label;
  std::vector<Check> checks;
  std::string runtime, arch, byte_order;
};
int CompareSides(const std::vector<CompareSide> &sides, bool verbose);

// The matrix of verdicts over several sides: a column a side, a row a check
// that differs from the first side somewhere (every check when verbose), the
// rows where a side regressed against the first before the others.
struct MatrixRow {
  std::vector<const Check *> cells;  // a side's check, null where it has none
  std::vector<bool> regressed;       // a side's verdict is a failure worse than the first's
  bool regression = false;           // any side regressed
  const Check *check = nullptr;      // the first side that has it, for its library and title
};
struct Matrix {
  std::vector<std::string> heads;  // a column's short name ("s390x", "arm64 compat"), or "[n]" when all are alike
  std::vector<const CompareSide *> sides;
  std::vector<MatrixRow> rows;
  int regressions = 0, same = 0;
};
Matrix MatrixOf(const std::vector<CompareSide> &sides, bool verbose);

}  // namespace qvcheck
