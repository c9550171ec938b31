// The bench's figures and their goals, and the checks made of them.
#include "bench/figures.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "bench/screens.h"
#include "results/numbers.h"

namespace qvbench {
namespace {

using qvcheck::Bound;

// BoundOf takes a limit of zero or below as none, so a row cannot state a real limit of zero;
// walk.failed, for one, stays a plain figure however many scripts fail.
constexpr double kNoLimit = 0;

// One row of the table: the bound is at most limit with a goal of at most
// goal where they are set, else a figure.
struct Row {
  // The key finds the value in Measured, while the id gets "bench." put before it. The group must
  // be spelled as in kGroups, or JudgeFigures never reaches the figure.
  const char *key, *id, *group, *name, *unit;
  int decimals;
  // Zero leaves either one unset, and they are independent: frame.record_ratio has a goal of 1.15
  // and no limit, latency.program a goal of 1 and a limit of 2.
  double goal, limit;
  // With 0 no direction is set on the bound, as for the floors and waits that only serve as a
  // yardstick; a negative value would turn goal and limit into lower bounds.
  int worse;  // +1 a higher value is worse
  // The noise is a share of the value, the floor an amount in the row's own unit, such as 2 ms for
  // the start-up wall times.
  double noise, noise_floor;
  bool wall_clock;
  // Keys of two other rows, set together or not at all: MakeFigures tests only the numerator and
  // then copies both into strings, which a null denominator would break.
  const char *numerator = nullptr, *denominator = nullptr;
};

// A frame's instructions barely move from run to run (classic and
// sdl12-compat alike); those of sdl12-compat's start-up moved by up to 5 %
// (41.7 M to 43.1 M in three runs); wall times move with the load.
constexpr double kCounted = 0.005;
// Kept just above the 5 % seen; the start-up ratios take it too, since they move with the counts
// they are made from.
constexpr double kThreaded = 0.06;
constexpr double kWall = 0.3;
// Under the driver its audio tap works by the wall clock beside the frames.
constexpr double kDriven = 0.02;

// The row order is the order of Figures(). The key latency.floor also marks the place where
// MakeFigures puts the memory and speed figures, so renaming or removing that row drops them all
// without an error.
constexpr Row kRows[] = {
    {"frame.program", "menu.instructions_per_frame", "menu", "menu frame of the program", "instructions", 0, 0,
     kNoLimit, 1, kCounted, 0, false},
    {"frame.floor", "menu.floor_instructions_per_frame", "menu", "menu frame of its floor", "instructions", 0, 0,
     kNoLimit, 1, kCounted, 0, false},
    {"frame.ratio", "menu.frame_ratio", "menu", "menu frame against its floor", "x", 4, 1.02, 1.10, 1, kCounted, 0,
     false, "frame.program", "frame.floor"},
    {"frame.cached", "menu.cached_floor_instructions_per_frame", "menu",
     "menu frame of the cached-text floor (the same frame, its text rendered once)", "instructions", 0, 0, kNoLimit, 1,
     kCounted, 0, false},
    {"frame.cached_ratio", "menu.cached_frame_ratio", "menu",
     "menu frame against the cached-text floor: what rendering the text anew every frame costs", "x", 4, 0, kNoLimit, 1,
     kCounted, 0, false, "frame.program", "frame.cached"},
    {"frame.driven", "menu.driven_instructions_per_frame", "menu", "menu frame under the test driver, not recording",
     "instructions", 0, 0, kNoLimit, 1, kDriven, 0, false},
    {"frame.recorded", "menu.recorded_instructions_per_frame", "menu",
     "menu frame under the test driver, recording its calls (QV_RECORD)", "instructions", 0, 0, kNoLimit, 1, kDriven, 0,
     false},
    {"frame.driven_ratio", "menu.driven_frame_ratio", "menu", "menu frame under the driver against the program alone",
     "x", 4, 0, kNoLimit, 1, kDriven, 0, false, "frame.driven", "frame.program"},
    {"frame.record_ratio", "menu.recorded_frame_ratio", "menu", "recorded menu frame against the program alone", "x", 4,
     1.15, kNoLimit, 1, kDriven, 0, false, "frame.recorded", "frame.program"},
    {"startup.program", "startup.instructions", "startup", "exec to the first flip of the program (median)",
     "instructions", 0, 0, kNoLimit, 1, kThreaded, 0, false},
    {"startup.floor", "startup.floor_instructions", "startup", "exec to the first flip of the same-linked floor",
     "instructions", 0, 0, kNoLimit, 1, kThreaded, 0, false},
    {"startup.lean", "startup.lean_instructions", "startup",
     "exec to the first flip of the lean floor (SDL_image, SDL_gfx not linked)", "instructions", 0, 0, kNoLimit, 1,
     kThreaded, 0, false},
    {"startup.ratio", "startup.ratio", "startup", "start-up against the same-linked floor", "x", 4, 1.05, 1.20, 1,
     kThreaded, 0, false, "startup.program", "startup.floor"},
    {"startup.lean_ratio", "startup.lean_ratio", "startup", "start-up against the lean floor", "x", 4, 0, kNoLimit, 1,
     kThreaded, 0, false, "startup.program", "startup.lean"},
    {"startup_ms.program", "startup.ms", "startup", "exec to the first flip of the program, wall time (median)", "ms",
     2, 0, kNoLimit, 1, kWall, 2, true},
    {"startup_ms.floor", "startup.floor_ms", "startup", "exec to the first flip of the same-linked floor, wall time",
     "ms", 2, 0, kNoLimit, 1, kWall, 2, true},
    {"startup_ms.lean", "startup.lean_ms", "startup", "exec to the first flip of the lean floor, wall time", "ms", 2, 0,
     kNoLimit, 1, kWall, 2, true},
    {"startup_ms.ratio", "startup.ms_ratio", "startup", "start-up wall time against the same-linked floor", "x", 4, 0,
     kNoLimit, 1, kWall, 0, true, "startup_ms.program", "startup_ms.floor"},
    {"latency.program", "latency.flips", "latency", "input latency of the menu (worst of the probes)", "flips", 0, 1, 2,
     1, 0, 0, false},
    {"latency.floor", "latency.floor_flips", "latency", "input latency at best: the next flip", "flips", 0, 0, kNoLimit,
     0, 0, 0, false},
    {"walk.program", "walk.seconds", "walk", "the walk, one script after another", "s", 2, 0, kNoLimit, 1, 0.1, 0.5,
     true},
    {"walk.floor", "walk.waits", "walk", "the walk's own waits and its screens'", "s", 2, 0, kNoLimit, 0, 0, 0, false},
    {"walk.ratio", "walk.ratio", "walk", "the walk against its waits", "x", 4, 0, kNoLimit, 1, 0.1, 0, true,
     "walk.program", "walk.floor"},
    {"walk_parallel.program", "walk.parallel_seconds", "walk", "every walk script at once", "s", 2, 0, kNoLimit, 1,
     0.15, 0.5, true},
    {"walk_parallel.floor", "walk.parallel_waits", "walk", "the longest walk script's waits", "s", 2, 0, kNoLimit, 0, 0,
     0, false},
    {"walk_parallel.ratio", "walk.parallel_ratio", "walk", "every walk script at once against the longest's waits", "x",
     4, 0, kNoLimit, 1, 0.15, 0, true, "walk_parallel.program", "walk_parallel.floor"},
    {"walk.failed", "walk.failed", "walk", "walk scripts that did not end cleanly", "scripts", 0, 0, kNoLimit, 1, 0, 0,
     false},
    {"check.program", "check.seconds", "check", "the whole stack check", "s", 2, 0, kNoLimit, 1, 0.15, 0.5, true},
    {"check.sum", "check.waits", "check", "its screens' own waits summed", "s", 2, 0, kNoLimit, 0, 0, 0, false},
    {"check.longest", "check.longest_waits", "check", "its longest screen's own waits", "s", 2, 0, kNoLimit, 0, 0, 0,
     false},
    {"check.longest_run", "check.longest_run", "check", "its longest screen's run", "s", 1, 0, kNoLimit, 1, 0.15, 0.5,
     true},
    {"check.sum_ratio", "check.ratio", "check", "the stack check against its screens' waits summed", "x", 4, 0,
     kNoLimit, 1, 0.15, 0, true, "check.program", "check.sum"},
    {"check.longest_ratio", "check.longest_ratio", "check", "the stack check against its longest screen's waits", "x",
     4, 0, kNoLimit, 1, 0.15, 0, true, "check.program", "check.longest"},
};

// The memory figures of each screen. Their goal and limit are in pages of
// memory; a run that ended badly leaves no figure, a warning (the stack's
// known crashes end memory runs too). The runs and the heap after the first
// and the last are stored and shown beside the growth.
struct MemoryRow {
  const char *key, *id, *name, *unit;
  // Counted in pages so that the bounds follow the machine's page size: with pages of 4096 bytes,
  // heap_growth has a goal of 4096 B and a limit of 65536 B a run.
  double goal_pages, limit_pages;
  int worse;
  double noise, noise_floor_pages;
  // Such a figure still gets a bound and a key, so it can be found and stored, but JudgeFigures
  // passes over it.
  bool stored_only;
};
// Only heap_growth has a goal and a limit here; rss_growth is judged as a figure without either,
// and the other rows are stored only.
constexpr MemoryRow kMemoryRows[] = {
    {"runs", "runs", "runs measured", "runs", 0, 0, 0, 0, 0, true},
    {"heap_1", "heap_first", "heap after one run", "B", 0, 0, 0, 0.05, 4, true},
    {"heap_warm", "heap_warm", "heap after the warm-up runs", "B", 0, 0, 0, 0.05, 4, true},
    {"heap_n", "heap_last", "heap after the last run", "B", 0, 0, 0, 0.05, 4, true},
    {"heap_growth", "heap_growth", "heap growth a run after the warm-up", "B/run", 1, 16, 1, 0.5, 1, false},
    {"rss_growth", "rss_growth", "resident size growth a run after the warm-up", "B/run", 0, 0, 1, 0.5, 4, false},
};

// The speed of each screen that redraws or mixes (bench/screens.h), alone
// and not recorded, on the wall clock: its limit is far below what a machine
// gives, a screen slower than the display or a mixer slower than the sound.
// A run that ended badly leaves no figure, a warning, as for the memory.
struct SpeedRow {
  const char *group, *id, *name, *unit;
  int decimals;
  double limit;  // at least
  // A pointer to the flag of BenchScreen that says whether this row applies to a screen; a screen
  // with both flags set gets a figure from each row.
  bool BenchScreen::*measures;
};
constexpr SpeedRow kSpeedRows[] = {
    {"redraw", "rate", "redraw rate, alone and not recorded", "frames/s", 0, 60, &BenchScreen::redraws},
    {"mixer", "capacity", "the mixer's capacity unpaced (SDL's disk driver, no delay)", "x real time", 1, 1,
     &BenchScreen::mixes},
};

// A goal and limit of at most, where a higher value is worse; else at least.
Bound BoundOf(const char *unit, int decimals, double goal, double limit, int worse, double noise, double noise_floor,
              bool wall_clock) {
  // Zero counts as at most, so a row without a direction would still have its goal read as an
  // upper one.
  const bool at_least = worse < 0;
  // The limit alone picks the kind of bound. A goal without a limit therefore hangs on a plain
  // figure, which can miss its goal but never pass a limit.
  Bound b = limit <= 0 ? Bound::Figure(unit, decimals)
            : at_least ? Bound::AtLeast(limit, unit, decimals)
                       : Bound::AtMost(limit, unit, decimals);
  if (goal > 0) at_least ? b.GoalAtLeast(goal) : b.GoalAtMost(goal);
  if (wall_clock) b.WallClock();
  b.Noise(noise, noise_floor);
  if (worse > 0) b.WorseWhenHigher();
  if (worse < 0) b.WorseWhenLower();
  return b;
}

// Builds the whole list in one pass over kRows. Each row is appended first, and after
// latency.floor come the memory figures, screen by screen, then the speed figures, row by row.
// Keys must stay unique, because FindFigure stops at the first match and Measured holds one value
// a key.
std::vector<Figure> MakeFigures() {
  // Asked of the system at run time; it turns the page counts of kMemoryRows into bytes, the unit
  // their values are measured in.
  const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
  std::vector<Figure> figures;
  for (const Row &r : kRows) {
    Figure f;
    f.key = r.key, f.id = std::string("bench.") + r.id, f.group = r.group, f.name = r.name;
    f.bound = BoundOf(r.unit, r.decimals, r.goal, r.limit, r.worse, r.noise, r.noise_floor, r.wall_clock);
    // For other rows both strings stay empty, which is how AddRatios tells a measured figure from
    // a computed one.
    if (r.numerator != nullptr) f.numerator = r.numerator, f.denominator = r.denominator;
    figures.push_back(f);
    // The memory figures go after the latency's, as they are measured.
    if (std::string(r.key) == "latency.floor")
      for (const BenchScreen &s : kBenchScreens)
        for (const MemoryRow &m : kMemoryRows) {
          Figure mf;
          // Key and id differ in their last part: the row heap_1 gives a key ending in ".heap_1"
          // and an id ending in ".heap_first".
          mf.key = std::string("memory.") + s.name + "." + m.key;
          mf.id = std::string("bench.memory.") + s.name + "." + m.id;
          mf.group = "memory";
          mf.name = std::string(s.name) + ": " + m.name;
          // Goal, limit and noise floor are all scaled to bytes, while the noise stays a share.
          // Rows with zero pages stay at zero, and so without a goal or limit.
          mf.bound = BoundOf(m.unit, 0, m.goal_pages * page, m.limit_pages * page, m.worse, m.noise,
                             m.noise_floor_pages * page, false);
          // Makes JudgeFigures give a warning instead of an error when the run left no value.
          mf.missing_warns = true;
          mf.stored_only = m.stored_only;
          figures.push_back(mf);
        }
    // The speed figures after the memory's, as they are measured.
    if (std::string(r.key) == "latency.floor")
      for (const SpeedRow &row : kSpeedRows)
        for (const BenchScreen &s : kSpeedScreens) {
          // Reads the flag the row points to; screens that do not redraw, or do not mix, get no
          // figure, so they are not reported as missing one.
          if (!(s.*row.measures)) continue;
          Figure sf;
          sf.key = std::string(row.group) + "." + s.name;
          // The row's id follows the screen's name after an underscore, as in "_rate" or
          // "_capacity"; the key ends with the screen's name.
          sf.id = std::string("bench.") + row.group + "." + s.name + "_" + row.id;
          sf.group = row.group;
          sf.name = std::string(s.name) + ": " + row.name;
          // The zero goal means none, and -1 makes the limit a lower bound: a redraw rate of 60
          // frames/s passes and 59 is below the limit.
          sf.bound = BoundOf(row.unit, row.decimals, 0, row.limit, -1, kWall, 0, true);
          sf.missing_warns = true;
          figures.push_back(sf);
        }
  }
  return figures;
}

}  // namespace

// Built on the first call and unchanged afterwards, so references and pointers into it stay valid
// while the program runs.
const std::vector<Figure> &Figures() {
  static const std::vector<Figure> figures = MakeFigures();
  return figures;
}

// The pointer leads into the list of Figures(); the caller must not free it, and has to check for
// nullptr when the key may be unknown.
const Figure *FindFigure(const std::string &key) {
  for (const Figure &f : Figures())
    if (f.key == key) return &f;
  return nullptr;
}

namespace {

// The order here is the order of Groups() and so of the results of JudgeFigures. A new group needs
// an entry here as well as figures that carry its name.
constexpr const char *kGroups[][2] = {
    {"menu", "instructions per menu frame against the floor (callgrind)"},
    {"startup", "instructions and wall time from exec to the first flip against the floors"},
    {"latency", "flips until a key shows in the menu"},
    {"memory", "the heap and resident size after N runs of each screen against after its warm-up runs"},
    {"redraw", "frames a second of each screen that redraws, alone and not recorded"},
    {"mixer", "the mixer's capacity unpaced on each screen that plays a sound, alone and not recorded"},
    {"walk", "the headless walk, one script after another and all at once, against its waits"},
    {"check", "the whole stack check against its screens' waits"},
};

}  // namespace

const std::vector<std::string> &Groups() {
  static const std::vector<std::string> groups = [] {
    std::vector<std::string> names;
    for (const auto &g : kGroups) names.push_back(g[0]);
    return names;
  }();
  return groups;
}

// An unknown group gives an empty text, not an error.
std::string GroupAbout(const std::string &group) {
  for (const auto &g : kGroups)
    if (group == g[0]) return g[1];
  return "";
}

// An absent key and a stored NaN look the same to the caller, who must test with std::isnan, as
// NaN compares unequal even to itself. The lookup adds no entry to the map.
double Measured::Get(const std::string &key) const {
  auto it = values.find(key);
  return it == values.end() ? std::numeric_limits<double>::quiet_NaN() : it->second;
}

// Has to run after the measured values and reasons are in and before JudgeFigures, which computes
// no ratio itself and would report each one as not measured.
void AddRatios(Measured &measured) {
  for (const Figure &f : Figures()) {
    if (f.numerator.empty()) continue;
    // A key with only a reason counts as known: its measurement was tried and failed, which is
    // different from a group that was not run.
    const auto known = [&](const std::string &key) { return measured.values.count(key) || measured.why.count(key); };
    // One known side is enough to go on, so a ratio that lacks its other half gets a reason
    // instead of being left out silently.
    if (!known(f.numerator) && !known(f.denominator)) continue;  // not measured in this run
    const double a = measured.Get(f.numerator), b = measured.Get(f.denominator);
    // The reason names the numerator when that is NaN, even if both are; otherwise the
    // denominator, which is then NaN or zero. The zero test keeps an infinite ratio out of the
    // results.
    if (std::isnan(a) || std::isnan(b) || b == 0) {
      measured.Missing(f.key, "no figure for " + std::string(std::isnan(a) ? f.numerator : f.denominator));
      continue;
    }
    // For example, 103 instructions against a floor of 100 give 1.03 for frame.ratio, past its
    // goal of 1.02 but within its limit of 1.10.
    measured.Set(f.key, a / b);
  }
}

// Walks Groups() and not the set passed in, so the set's alphabetical order has no effect and
// names it does not know are ignored. A group that was asked for gets a result even when none of
// its figures has a value; each then becomes a warning or an error.
std::vector<qvcheck::ScreenResult> JudgeFigures(const Measured &measured, const std::set<std::string> &groups) {
  std::vector<qvcheck::ScreenResult> results;
  for (const std::string &group : Groups()) {
    if (!groups.count(group)) continue;
    qvcheck::ScreenResult result;
    result.name = group;
    auto seconds = measured.seconds.find(group);
    // A group without a recorded time shows 0 seconds.
    result.seconds = seconds == measured.seconds.end() ? 0 : seconds->second;
    for (const Figure &f : Figures()) {
      if (f.group != group || f.stored_only) continue;
      qvcheck::Check c = qvcheck::MakeCheck(f.id, "quorvet", f.group, f.name);
      const double value = measured.Get(f.key);
      auto note = measured.notes.find(f.key);
      const std::string after = note == measured.notes.end() ? "" : " (" + note->second + ")";
      // This branch must come before the comparisons: NaN is neither above nor below anything, so
      // a missing value would otherwise seem to be within its limit.
      if (std::isnan(value)) {
        auto why = measured.why.find(f.key);
        c.verdict = f.missing_warns ? qvcheck::Verdict::kWarning : qvcheck::Verdict::kError;
        c.measured = "-";
        // JudgeBy is not called without a value, so the bound, noise and direction are copied into
        // the check by hand.
        c.bound = f.bound.Describe();
        c.detail = "no figure: " + (why == measured.why.end() ? std::string("not measured") : why->second);
        c.wall_clock = f.bound.wall_clock;
        c.noise = f.bound.noise, c.noise_floor = f.bound.noise_floor, c.worse = f.bound.worse;
      } else {
        const Bound &b = f.bound;
        // Both tests are strict, so a value exactly on its limit passes: 2 flips of latency are
        // not above the limit of 2. A plain figure has neither kind, and both stay false.
        const bool above = b.kind == Bound::Kind::kAtMost && value > b.high,
                   below = b.kind == Bound::Kind::kAtLeast && value < b.low;
        const std::string goal = b.has_goal_high  ? " (its goal " + b.Value(b.goal_high) + ")"
                                 : b.has_goal_low ? " (its goal " + b.Value(b.goal_low) + ")"
                                                  : "";
        // The limit is looked at first, so a value past it is described by the limit with the goal
        // in brackets. The goal wording is chosen because a goal exists, without comparing the
        // value with it here; the value goes to JudgeBy along with the text.
        const std::string detail = above             ? "far off: above its limit of " + b.Value(b.high) + goal
                                   : below           ? "far off: below its limit of " + b.Value(b.low) + goal
                                   : b.has_goal_high ? "misses its goal of at most " + b.Value(b.goal_high)
                                   : b.has_goal_low  ? "misses its goal of at least " + b.Value(b.goal_low)
                                                     : "";
        qvcheck::JudgeBy(c, b, value, detail, after);
      }
      // Repeated runs that spread wider than the noise stated: theirs is the figure's.
      if (auto spread = measured.spread.find(f.key); spread != measured.spread.end())
        c.noise = std::max(c.noise, spread->second);
      result.checks.push_back(c);
    }
    results.push_back(result);
  }
  return results;
}

// Uses the decimals of the figure's bound: four for the ratios in kRows, none for instruction
// counts.
std::string StoredValue(const Figure &f, double value) { return qvcheck::Fixed(value, f.bound.decimals); }

}  // namespace qvbench
