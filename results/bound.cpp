// Bounds judging and saying themselves.
#include "results/bound.h"

#include <utility>

#include "results/numbers.h"

namespace qvcheck {
namespace {

// Whatever the arguments don't cover keeps its in-class default (no goal, no noise, off the wall
// clock), so callers chain the setters onto the result.
Bound Make(Bound::Kind kind, double low, double high, std::string unit, int decimals) {
  Bound b;
  b.kind = kind, b.low = low, b.high = high, b.unit = std::move(unit), b.decimals = decimals;
  return b;
}

}  // namespace

Bound Bound::Exact(double value, std::string unit, int decimals) {
  return Make(Kind::kExact, value, value, std::move(unit), decimals);
}
Bound Bound::AtMost(double high, std::string unit, int decimals) {
  // The 0 is a filler, not a lower limit: Judge reads only high for this kind, so -5 passes
  // AtMost(8).
  return Make(Kind::kAtMost, 0, high, std::move(unit), decimals);
}
Bound Bound::AtLeast(double low, std::string unit, int decimals) {
  return Make(Kind::kAtLeast, low, 0, std::move(unit), decimals);
}
Bound Bound::Range(double low, double high, std::string unit, int decimals) {
  return Make(Kind::kRange, low, high, std::move(unit), decimals);
}
Bound Bound::Figure(std::string unit, int decimals) { return Make(Kind::kFigure, 0, 0, std::move(unit), decimals); }

std::string Bound::Value(double value) const { return Fixed(value, decimals) + (unit.empty() ? "" : " " + unit); }

Verdict Bound::Judge(double value) const {
  bool within = true;
  switch (kind) {
    case Kind::kExact:
      // Compares the raw doubles with no tolerance; decimals affects only the text.
      within = value == low;
      break;
    case Kind::kAtMost:
      within = value <= high;
      break;
    case Kind::kAtLeast:
      within = value >= low;
      break;
    case Kind::kRange:
      within = value >= low && value <= high;
      break;
    case Kind::kFigure:
      break;
  }
  // The limit comes before the goal, so a goal can turn a pass into a warning but never soften a
  // failure.
  if (!within) return Verdict::kFail;
  // Strict comparisons let a value equal to its goal meet it: with GoalAtLeast(60), 60 passes and
  // 59.9 warns.
  const bool missed = (has_goal_low && value < goal_low) || (has_goal_high && value > goal_high);
  return missed ? Verdict::kWarning : Verdict::kPass;
}

std::string Bound::Describe() const {
  // The space travels with the unit, so a bare count ends without a trailing blank.
  const std::string u = unit.empty() ? "" : " " + unit;
  std::string limit = "figure";
  switch (kind) {
    case Kind::kExact:
      limit = Fixed(low, decimals) + u + " (exact)";
      break;
    case Kind::kAtMost:
      limit = "<= " + Fixed(high, decimals) + u;
      break;
    case Kind::kAtLeast:
      limit = ">= " + Fixed(low, decimals) + u;
      break;
    case Kind::kRange:
      limit = Fixed(low, decimals) + " to " + Fixed(high, decimals) + u;
      break;
    case Kind::kFigure:
      break;
  }
  std::string goal;
  if (has_goal_low) goal += ">= " + Fixed(goal_low, decimals) + u;
  // The inner parentheses build a std::string first; without them two string literals would be
  // added, which does not compile.
  if (has_goal_high) goal += (goal.empty() ? "" : " and ") + ("<= " + Fixed(goal_high, decimals) + u);
  return goal.empty() ? limit : limit + ", goal " + goal;
}

void JudgeBy(Check &check, const Bound &bound, double value, const std::string &detail,
             const std::string &measured_note) {
  check.verdict = bound.Judge(value);
  // The value stays in front of the note because comparing runs takes the first number in this
  // text.
  check.measured = bound.Value(value) + measured_note;
  check.bound = bound.Describe();
  check.wall_clock = bound.wall_clock;
  // Comparing runs sees only the Check, so the noise terms are copied onto it.
  check.noise = bound.noise, check.noise_floor = bound.noise_floor, check.worse = bound.worse;
  check.detail = check.verdict == Verdict::kPass ? "" : detail;
}

}  // namespace qvcheck
