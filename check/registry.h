// The check's registry: one row for each screen of expected::kScreens, with
// what running it takes (its driver script, the runner's stand-ins, its
// bound, whether the driver records its library calls) and how it is judged.
// The command line's screens, the usage, the plans and the stack-wide checks
// all come from it; after the command line a screen is its row, never its name.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "check/judge/run_folder.h"
#include "expected/screens.h"
#include "results/verdict.h"

namespace qvcheck {

struct ScreenRow {
  const expected::Screen &screen;  // its name (--only's word, the run's folder) and menu entry
  const char *about;               // what --list says of it
  std::string (*script)();         // the driver script, from the menu to the quit
  std::vector<Check> (*judge)(const RunFolder &run, const JudgeContext &context);
  int timeout_s;       // the bound of its run: its own waits with room for an emulator
  bool stand_ins;      // runs with the device's stand-ins (/dev/GPIO, a joystick)
  bool records_calls;  // the driver records its library calls (QV_RECORD=1)
  bool redraws;        // redraws by itself while it waits (its redraw rate is a figure)
  bool plays_audio;    // mixes sound (whether the mixer keeps up is checked)
  int expected_ms;     // how long its run takes on an idle machine: the longest start first, and a hang is seen
                       // within seconds of it (the runner's --expect-end)
  const char *name() const { return screen.name; }
};

using Registry = std::array<ScreenRow, expected::kScreens.size()>;

// The rows, in the menu's order.
const Registry &Screens();
// The row of a name on the command line or of a kept run's folder; null for none.
const ScreenRow *RowNamed(const std::string &name);
// "font image ... controls", and --list's lines (the stack-wide checks' too).
std::string ScreenNames();
std::string ScreenList();

// The run of a row: its script, the runner's options (the stand-ins, the
// call records, then the output drivers' options given) and its bound.
ScreenPlan PlanOf(const ScreenRow &row, const std::vector<std::string> &output_args);

}  // namespace qvcheck
