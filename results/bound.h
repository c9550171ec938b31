// What a check holds a measured value to: exactly a value, at most, at least,
// a range, or a figure that is only reported, with a goal that a figure
// should meet (a goal missed is a warning, not a failure). A bound knows its
// unit, whether it runs on the wall clock (a busy machine moves such
// values), how to judge a value and how to say itself.
#pragma once

#include <string>

#include "results/verdict.h"

namespace qvcheck {

struct Bound {
  enum class Kind { kExact, kAtMost, kAtLeast, kRange, kFigure };
  Kind kind = Kind::kExact;
  double low = 0, high = 0;  // kExact: low; kAtMost: high; kAtLeast: low; kRange: both
  std::string unit;          // "px", "ms", "frames/s", "x real time", "" for a count
  bool wall_clock = false;
  // A goal the value should meet within the bound: at least goal_low, at most goal_high, when set.
  bool has_goal_low = false, has_goal_high = false;
  double goal_low = 0, goal_high = 0;
  int decimals = 0;  // how values and limits are written
  // How far the value moves from run to run, and which way is worse, for
  // comparing runs (see Check).
  double noise = 0, noise_floor = 0;
  int worse = 0;

  static Bound Exact(double value, std::string unit, int decimals = 0);
  static Bound AtMost(double high, std::string unit, int decimals = 0);
  static Bound AtLeast(double low, std::string unit, int decimals = 0);
  static Bound Range(double low, double high, std::string unit, int decimals = 0);
  static Bound Figure(std::string unit, int decimals = 0);
  Bound &WallClock() { return wall_clock = true, *this; }
  Bound &GoalAtLeast(double low) { return has_goal_low = true, goal_low = low, *this; }
  Bound &GoalAtMost(double high) { return has_goal_high = true, goal_high = high, *this; }
  Bound &Noise(double share, double floor = 0) { return noise = share, noise_floor = floor, *this; }
  Bound &WorseWhenHigher() { return worse = 1, *this; }
  Bound &WorseWhenLower() { return worse = -1, *this; }

  // kFail outside the bound (a figure has none); within it kPass, or kWarning when it misses its goal.
  Verdict Judge(double value) const;
  // "<= 8 px", "4950 to 5250 ms", "figure, goal >= 60 frames/s"
  std::string Describe() const;
  // The value with its unit, as the bound writes it: "5000.0 ms".
  std::string Value(double value) const;
};

// Judges the check against the bound: its verdict, measured value and bound;
// the detail is kept only when the value did not pass.
void JudgeBy(Check &check, const Bound &bound, double value, const std::string &detail = "",
             const std::string &measured_note = "");

}  // namespace qvcheck
