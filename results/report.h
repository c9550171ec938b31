// What the check gives: a line per screen on the terminal as its run ends, the
// failures again and a summary at the end, results.xml (JUnit), report.html,
// checks.tsv and about.tsv (read back by the comparison of folders).
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "records/records.h"
#include "records/run_records.h"
#include "results/verdict.h"

namespace qvcheck {

// The stack a check ran on, for every label and header.
struct StackInfo {
  std::string runtime;  // "sdl-1.2.15", "sdl12-compat-1.2.60" ("sdl-unknown" when no run said)
  std::string machine;  // uname's machine, e.g. "x86_64" or "armv7l"
  std::string hostname;
  std::string timestamp;  // UTC, ISO 8601 without a zone, as JUnit has it
  std::string data_dir;
  std::string freetype;  // the text reference's FreeType
  // library name, then "version file" (for instance "SDL_mixer", "1.2.12 /usr/lib/.../libSDL_mixer-1.2.so.0")
  std::vector<std::pair<std::string, std::string>> libraries;
  std::string Label() const { return runtime + " on " + machine; }
};

// The stack from a run's stack.txt (null when no run recorded one); SDL
// 1.2.50 and later is sdl12-compat.
StackInfo DescribeStack(const qvrecords::StackSheet *stack, const std::string &data_dir, const std::string &freetype);

// One screen's run and its checks, or the stack-wide checks ("stack").
struct ScreenResult {
  std::string name;
  double seconds = 0;   // its run and its judging
  std::string run_dir;  // its runner folder relative to the output folder ("runs/font"); empty for "stack"
  bool ended = true;    // the run ended by itself and cleanly
  std::string ending;   // how it ended otherwise ("killed by signal 11 (...) after '...'")
  std::vector<std::string> last_lines;   // its last serial lines
  std::vector<std::string> last_errors;  // the last lines of its standard error
  std::vector<Check> checks;
  std::size_t unverified = 0;  // checks not judged: the screen read a data file that is not the build's
};

std::string VerdictWord(Verdict v);
Verdict VerdictOfWord(const std::string &word);  // an unknown word is an error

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
// Every failure and error again, with what differed and where its evidence is.
std::string FailureRecap(const Terminal &t, const std::vector<ScreenResult> &screens);
// "N passed, N failed, N skipped, N errors in S s" and the folder.
std::string SummaryLine(const Terminal &t, const std::vector<ScreenResult> &screens, double seconds,
                        const std::string &out);
// Folds a text to the width, the following lines indented.
std::string Fold(const std::string &text, int width, int indent);

// The suite is named after the tool and the stack ("quorvet-check.sdl-1.2.15").
std::string RenderJUnit(const std::vector<ScreenResult> &screens, const StackInfo &stack, double seconds,
                        const std::string &tool = "quorvet-check");
std::string RenderTable(const std::vector<ScreenResult> &screens);
std::string RenderAbout(const StackInfo &stack);
std::string RenderHtml(const std::vector<ScreenResult> &screens, const StackInfo &stack,
                       const std::vector<std::string> &notes, double seconds,
                       const std::string &title = "quorvet stack check");
bool ReadTable(const std::string &path, std::vector<Check> &checks, std::string &error);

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
