// How the check runs one screen: its name, its driver script and the
// runner's options and bound.
#pragma once

#include <string>
#include <vector>

namespace qvcheck {

struct ScreenPlan {
  std::string name;                      // the screen ("font", "ogg", ...): the run's folder name
  std::string script;                    // the whole driver script, from the menu to the quit
  std::vector<std::string> runner_args;  // extra quorvet-run options (e.g. "--env", "X=Y")
  int timeout_s = 60;                    // bound of the run
  int expect_end_ms = 0;                 // when the run ends on an idle machine: a hang is seen soon after, 0 unknown
};

}  // namespace qvcheck
