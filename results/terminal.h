// The check's results on the terminal: a line per screen as its run ends,
// the failures again and a summary line at the end, folded to the terminal's
// width and coloured only on a terminal.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "results/results.h"

namespace qvcheck {

// How the terminal is written: colour only on a terminal without NO_COLOR,
// lines folded to its width (120 columns when it is not one).
struct Terminal {
  bool colour = false;
  int width = 120;
  int verbosity = 0;  // -1 the summary alone, 1 a line per check
};
Terminal TerminalFor(std::FILE *stream, int verbosity);

// The line of one screen as its run ends (and with -v a line per check).
std::string ScreenLines(const Terminal &t, const ScreenResult &screen);
// Every failure and error again, with what differed and where its evidence
// is, then every warning with the goal it missed.
std::string FailureRecap(const Terminal &t, const std::vector<ScreenResult> &screens);
// "N passed, N failed, N skipped, N errors in S s" and the folder.
std::string SummaryLine(const Terminal &t, const std::vector<ScreenResult> &screens, double seconds,
                        const std::string &out);
// Folds a text to the width, the following lines indented.
std::string Fold(const std::string &text, int width, int indent);

}  // namespace qvcheck
