// Everything a check needs before it runs or judges anything: the defaults
// found from the check's own place, the program and the runner executable,
// the data folder and the references verified, and the output folder made,
// locked and cleared of an earlier check's results.
#pragma once

#include <string>

#include "check/inputs.h"
#include "check/options.h"

namespace qvcheck {

struct Setup {
  std::string out;  // the output folder, absolute
  std::string program, runner;
  std::string data;         // the data folder, absolute
  std::string data_parent;  // the folder the program runs in: it reads quorvet/ there
  std::string runs;         // out/runs, or the kept runs' folder of --judge
  DataFolder data_found;    // the data files that are not the build's
  std::string video;        // SDL's video driver the runs go through (--video)
  int jobs = 0;             // the runs at once (0: all); 1 on a display the screens share
};

// False with the cause (a usage or input error, status 2) when the check cannot start.
bool Prepare(const Options &options, Setup &setup, std::string &error);

// Writes into dir what a recorder needs to make every screen's run with the
// runner alone, as the check makes them: screens.txt (a line a screen, in the
// menu's order: its name, its bound in seconds and the runner's options, words
// without spaces), SCREEN.script.txt and runs.txt for the runs/ folder. False
// with the cause.
bool WriteScripts(const std::string &dir, const Options &options, std::string &error);

}  // namespace qvcheck
