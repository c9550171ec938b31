// The timer screen's run: its two frames, and the 5-second count against the
// driver's monotonic clock at the two flips.
#include "check/devices/devices_checks.h"
#include "check/references/text_frame.h"
#include "results/bound.h"
#include "results/numbers.h"

namespace qvcheck {
namespace {

double ShotMs(const RunFolder &run, const std::string &shot, bool &found) {
  for (const qvrecords::Step &s : run.records.steps)
    if (s.shot == shot) return found = run.records.ok(), s.ms;
  return found = false, 0;
}

// SDL's ticks come from gettimeofday, which may be slewed against the
// monotonic clock: a count 1 % short is still a right count. A busy machine
// shows the second screen late, never early.
constexpr double kTimerLowMs = 4950, kTimerHighMs = 5250;

void JudgeCount(const RunFolder &run, std::vector<Check> &checks) {
  const Bound bound = Bound::Range(kTimerLowMs, kTimerHighMs, "ms", 1).WallClock();
  Check c = MakeCheck(run.plan.name + ".count", "SDL", run.plan.name, "5-second count against the monotonic clock");
  c.wall_clock = bound.wall_clock;
  bool a = false, b = false;
  double counting = ShotMs(run, "timer-counting", a);
  double counted = ShotMs(run, "timer-counted", b);
  if (!a || !b) {
    Judge(c, false, "-", "-", "the two screens of the count were not both shown: " + run.outcome.Describe());
  } else {
    const double gap = counted - counting;
    JudgeBy(c, bound, gap,
            Format("'Counted 5 seconds' came %.1f ms after 'Counting 5 seconds' by CLOCK_MONOTONIC: "
                   "the tick counter runs %.2f x real time",
                   gap, 5000.0 / std::max(gap, 1.0)));
  }
  checks.push_back(c);
}
}  // namespace

std::string TimerScript() {
  return "key:up key:up key:up\nkey:s\nshot:timer-counting\nshot:timer-counted key:space\n"
         "shot:menu-after key:escape\n";
}

std::vector<Check> JudgeTimer(const RunFolder &run, const JudgeContext &context) {
  std::vector<Check> checks;
  JudgeTextFrame(run, context, "timer-counting", {LineOf(expected::kTimerCounting)}, {}, WhitePage(), checks);
  JudgeTextFrame(run, context, "timer-counted", {LineOf(expected::kTimerCounted), LineOf(expected::kPromptLine)}, {},
                 WhitePage(), checks);
  JudgeCount(run, checks);
  return checks;
}

}  // namespace qvcheck
