// The check's table of its screens (name, plan, judge, whether it redraws or
// plays audio), the outcome of a screen's run applied to its checks, and the
// checks of the stack as a whole.
#pragma once

#include <string>
#include <vector>

#include "check/run.h"
#include "results/verdict.h"

namespace qvcheck {

// One row of the check's table of screens.
struct ScreenEntry {
  const char *name;   // "font": --only's word and the run's folder
  const char *about;  // what --list says of it
  ScreenPlan (*plan)();
  std::vector<Check> (*judge)(const Run &run, const JudgeContext &context);
  bool redraws;      // redraws by itself while it waits (its redraw rate is a figure)
  bool plays_audio;  // mixes sound (whether the mixer keeps up is checked)
};

// The table, in the menu's order.
const ScreenEntry *Screens(std::size_t &count);
const ScreenEntry *FindScreen(const std::string &name);
// "font image ... controls", and --list's lines (the stack-wide checks' too).
std::string ScreenNames();
std::string ScreenList();

// The plan of a screen; false for a name the table does not hold.
bool ScreenPlanFor(const std::string &name, ScreenPlan &plan);

// Every check of the screen's run, by its judge.
std::vector<Check> JudgeScreen(const Run &run, const JudgeContext &context);

// The run's own check ("<screen>.run") put first, and its outcome applied to
// the screen's checks, once: a run that crashed, hung or left records that do
// not read gives that check an error and skips the others, saying why, so that
// a screen has the same checks in every run.
void ApplyOutcome(const Run &run, std::vector<Check> &checks);

// Checks of the stack as a whole, from every run.
std::vector<Check> JudgeStack(const std::vector<Run> &runs, double total_ms);

}  // namespace qvcheck
