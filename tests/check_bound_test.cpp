// The stack check's bounds: each kind judges a value at and beside its edges,
// and says itself; a figure is never a failure, only a warning when it misses
// its goal.
#include <gtest/gtest.h>

#include "results/bound.h"

namespace {

using qvcheck::Bound;
using qvcheck::Verdict;

// Runs a table of bounds and values through one parameterised test, then checks the list of
// verdicts on its own. Each row carries a bound, a value, and the verdict and texts expected of
// them. The test first asks the bound directly, then has JudgeBy fill a fresh Check from the same
// inputs, so both routes must give the same answer.
struct Case {
  const char *what;
  Bound bound;
  double value;
  Verdict verdict;
  // Expected from Describe() and again in the Check's bound field. The factory's last number sets
  // the decimals: 0.5 with 2 reads "0.50".
  const char *describes;
  const char *measured;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Case's namespace; without
// it a failing row would be printed as raw bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.what; }

class CheckBound : public testing::TestWithParam<Case> {};

TEST_P(CheckBound, JudgesAndSaysItself) {
  const Case &c = GetParam();
  EXPECT_EQ(c.bound.Judge(c.value), c.verdict);
  EXPECT_EQ(c.bound.Describe(), c.describes);
  qvcheck::Check check;
  qvcheck::JudgeBy(check, c.bound, c.value, "what differed");
  EXPECT_EQ(check.verdict, c.verdict);
  EXPECT_EQ(check.measured, c.measured);
  EXPECT_EQ(check.bound, c.describes);
  // Compared with the bound's own flag, so a row needs no column for it.
  EXPECT_EQ(check.wall_clock, c.bound.wall_clock);
  // The detail is handed to JudgeBy for every row but must be dropped on a pass; a warning keeps
  // it, as for 59 frames/s against a goal of 60.
  EXPECT_EQ(check.detail, c.verdict == Verdict::kPass ? "" : "what differed");
}

// A limit outranks a goal: with limit 0.5 and goal 0.9, 0.6 only warns while 0.4 fails. Row names
// become test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CheckBound,
    testing::Values(Case{"exact_met", Bound::Exact(0, "px"), 0, Verdict::kPass, "0 px (exact)", "0 px"},
                    Case{"exact_missed_by_one", Bound::Exact(0, "px"), 1, Verdict::kFail, "0 px (exact)", "1 px"},
                    Case{"at_most_at_its_edge", Bound::AtMost(8, "px"), 8, Verdict::kPass, "<= 8 px", "8 px"},
                    Case{"at_most_past_it", Bound::AtMost(8, "px"), 9, Verdict::kFail, "<= 8 px", "9 px"},
                    Case{"at_least_at_its_edge", Bound::AtLeast(0.5, "x real time", 2), 0.5, Verdict::kPass,
                         ">= 0.50 x real time", "0.50 x real time"},
                    Case{"at_least_under_it", Bound::AtLeast(0.5, "x real time", 2), 0.49, Verdict::kFail,
                         ">= 0.50 x real time", "0.49 x real time"},
                    Case{"range_low_edge", Bound::Range(4950, 5250, "ms", 1).WallClock(), 4950, Verdict::kPass,
                         "4950.0 to 5250.0 ms", "4950.0 ms"},
                    Case{"range_high_edge", Bound::Range(4950, 5250, "ms", 1).WallClock(), 5250, Verdict::kPass,
                         "4950.0 to 5250.0 ms", "5250.0 ms"},
                    Case{"range_under", Bound::Range(4950, 5250, "ms", 1).WallClock(), 4949.9, Verdict::kFail,
                         "4950.0 to 5250.0 ms", "4949.9 ms"},
                    Case{"range_over", Bound::Range(4950, 5250, "ms", 1).WallClock(), 5250.1, Verdict::kFail,
                         "4950.0 to 5250.0 ms", "5250.1 ms"},
                    Case{"figure_without_goal", Bound::Figure("frames/s"), 12, Verdict::kPass, "figure", "12 frames/s"},
                    Case{"figure_meets_its_goal", Bound::Figure("frames/s").GoalAtLeast(60).WallClock(), 60,
                         Verdict::kPass, "figure, goal >= 60 frames/s", "60 frames/s"},
                    Case{"figure_misses_its_goal", Bound::Figure("frames/s").GoalAtLeast(60).WallClock(), 59,
                         Verdict::kWarning, "figure, goal >= 60 frames/s", "59 frames/s"},
                    Case{"limit_met_goal_missed", Bound::AtLeast(0.5, "x", 2).GoalAtLeast(0.9), 0.6, Verdict::kWarning,
                         ">= 0.50 x, goal >= 0.90 x", "0.60 x"},
                    Case{"limit_missed_goal_too", Bound::AtLeast(0.5, "x", 2).GoalAtLeast(0.9), 0.4, Verdict::kFail,
                         ">= 0.50 x, goal >= 0.90 x", "0.40 x"},
                    Case{"figure_over_its_ceiling", Bound::Figure("ms").GoalAtMost(20), 21, Verdict::kWarning,
                         "figure, goal <= 20 ms", "21 ms"}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.what); });

// Comparing neighbours strictly also rules out duplicates in the list.
TEST(CheckVerdict, IsOrderedBySeverity) {
  // pass < not-supported < skip < warning < fail < crash < timeout < error
  for (std::size_t i = 1; i < std::size(qvcheck::kAllVerdicts); ++i)
    EXPECT_LT(qvcheck::kAllVerdicts[i - 1], qvcheck::kAllVerdicts[i]);
  // Fixed positions catch a reordering made in both the enum and the list, which would still
  // ascend.
  EXPECT_EQ(qvcheck::kAllVerdicts[1], Verdict::kNotSupported);
  EXPECT_EQ(qvcheck::kAllVerdicts[5], Verdict::kCrash);
  // Ranking above a pass does not make a verdict a failure; that starts at kFail.
  EXPECT_FALSE(qvcheck::Failed(Verdict::kWarning));
  EXPECT_FALSE(qvcheck::Failed(Verdict::kNotSupported));
  for (Verdict v : {Verdict::kFail, Verdict::kCrash, Verdict::kTimeout, Verdict::kError})
    EXPECT_TRUE(qvcheck::Failed(v));
}

}  // namespace
