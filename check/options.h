// The check's command line: every option read and validated here, so that a
// misspelt option, a number that is not one or a missing value stops the
// check with one line naming it, before anything runs.
#pragma once

#include <string>
#include <vector>

namespace qvcheck {

struct ScreenRow;  // check/registry.h

struct Options {
  bool help = false;
  bool version = false;  // --version: quorvet's version
  bool list = false;     // --list: the screens and what each checks
  std::string out, program, runner, data;
  bool only_given = false;
  std::vector<std::string> only;        // the --only list, split at commas, empties dropped
  std::vector<const ScreenRow *> rows;  // the screens to judge, in the menu's order (all without --only)
  bool stack = true;                    // the stack-wide checks too (--only without "stack": not)
  std::string judge;                    // --judge DIR: the runs kept in DIR judged again, nothing run
  std::string write_scripts;            // --write-scripts DIR: each screen's script and runner options written
  int jobs = 0;                         // 0: every screen at once
  bool foreign_data = false;            // judge a data folder this build did not make
  std::vector<std::string> compare;     // the folders of --compare
  std::string baseline;                 // --baseline FILE: the expected failures of --compare's later folders
  std::string html;                     // --html FILE: with --compare, the matrix written there as a page too
  std::string video = "dummy";          // SDL's video driver for every screen (--video)
  std::string audio = "dummy";          // SDL's audio driver (--audio)
  int xvfb = 0;                         // each screen on an X server of its own at this depth (--xvfb), 0: none
  int verbosity = 0;                    // -q: -1, the summary alone; -v: 1, a line per check
};

// The usage text (for --help on standard output, and after a usage error).
std::string UsageText();

// Reads the command line; false with a one-line reason (naming the option)
// when it is not a valid one.
bool ParseOptions(int argc, char **argv, Options &options, std::string &error);

}  // namespace qvcheck
