// The one judge over a run folder, on fixture folders and without running the
// program: how a run ended is its own verdict (a crash, a hang, records that
// do not read), and a screen keeps the same checks whatever its run did; the
// wall-clock figures of the stack fail a library only on a machine that was
// not short of CPU.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>

#include "check/judge/judge_run.h"
#include "check/judge/stack_checks.h"
#include "check/registry.h"
#include "records/run_records.h"

namespace {

using qvcheck::Check;
using qvcheck::Verdict;

struct Fixture {
  const char *what;
  const char *result;  // result.txt as the runner would leave it; null: none
  Verdict run;         // the verdict of "<screen>.run"
  const char *said;    // in its detail
};
// The fixture's name, not its bytes: CTest's names stay the same from build to build.
void PrintTo(const Fixture &f, std::ostream *os) { *os << f.what; }

const Fixture kFixtures[] = {
    {"crash", "end=signal\nsignal=11\n", Verdict::kCrash, "killed by signal 11"},
    {"exit_of_its_own", "end=exit\nexit=86\nmaxrss_kb=1000\n", Verdict::kCrash, "exited with status 86"},
    {"hang", "end=timeout\ntimeout=20\nreport=1 of 4 steps delivered\n", Verdict::kTimeout,
     "hung past its bound of 20 s"},
    {"unreadable", "end=signal\nsignal=eleven\n", Verdict::kError, "signal"},
    {"no_result", nullptr, Verdict::kError, "left no result.txt"},
};

class JudgeRunFixture : public testing::TestWithParam<Fixture> {};

// A folder as the runner leaves it for a run that got as far as the image
// screen's first serial line.
std::string MakeRunFolder(const Fixture &f) {
  char name[] = "/tmp/quorvet-judge.XXXXXX";
  if (mkdtemp(name) == nullptr) return "";
  const std::string dir = std::string(name) + "/runs/image";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/" + qvrecords::kStdoutFile) << "quorvet started\nTestSDLImage function started.\n";
  if (f.result != nullptr) std::ofstream(dir + "/" + qvrecords::kResultFile) << f.result;
  return name;
}

TEST_P(JudgeRunFixture, GivesTheRunItsVerdictAndSkipsTheRest) {
  const Fixture &f = GetParam();
  const std::string root = MakeRunFolder(f);
  ASSERT_FALSE(root.empty());
  qvcheck::RunFolder run;
  run.row = qvcheck::RowNamed("image");
  ASSERT_NE(run.row, nullptr);
  run.plan = qvcheck::PlanOf(*run.row, {});
  run.dir = root + "/runs/image";
  qvcheck::ReadRun(run);
  const qvcheck::JudgeContext context{std::string(QV_RUN_DIR) + "/quorvet", root, {}, nullptr};
  const qvcheck::ScreenResult result = qvcheck::JudgeRun(run, context);

  ASSERT_FALSE(result.checks.empty());
  const Check &first = result.checks.front();
  EXPECT_EQ(first.id, "image.run");
  EXPECT_EQ(first.verdict, f.run) << qvcheck::VerdictWord(first.verdict) << ": " << first.detail;
  EXPECT_NE(first.detail.find(f.said), std::string::npos) << first.detail;
  EXPECT_FALSE(result.ended);
  std::set<std::string> ids;
  for (std::size_t i = 1; i < result.checks.size(); ++i) {
    const Check &c = result.checks[i];
    ids.insert(c.id);
    EXPECT_EQ(c.verdict, Verdict::kSkip) << c.id << ": " << qvcheck::VerdictWord(c.verdict);
    EXPECT_EQ(c.detail.rfind("not judged: ", 0), 0u) << c.id << ": " << c.detail;
  }
  // The screen's checks hold those it plans for a run that never was.
  qvcheck::RunFolder never;
  never.row = run.row, never.plan = run.plan, never.dir = root + "/runs/none";
  never.not_run = "not run: a fixture";
  std::set<std::string> planned;
  for (const Check &c : qvcheck::JudgeRun(never, context).checks) planned.insert(c.id);
  planned.erase("image.run");
  ASSERT_FALSE(planned.empty());
  for (const std::string &id : planned) EXPECT_TRUE(ids.count(id)) << id;
  // and the libraries' calls it could not judge.
  EXPECT_TRUE(ids.count("image.calls.rotozoom.content"));
  std::filesystem::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Ends, JudgeRunFixture, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<Fixture> &info) { return std::string(info.param.what); });

// The stack's wall-clock figures on a fixture run: a screen whose steps say
// how far the mixer got (and how often it flipped) over a second, judged
// against a machine that was or was not short of CPU.
struct Pace {
  const char *what;
  const char *screen;
  const char *check;  // its id
  double mixed;       // seconds of sound mixed over the run's second
  long flips;         // flips over it
  double pressure;    // the machine's: some task waited for a CPU this share of the minute; < 0: not known
  Verdict verdict;
  const char *said;  // in its detail ("" for none)
};

const Pace kPaces[] = {
    {"mixer_slow_on_a_short_machine", "wav", "wav.mixer-speed", 0.45, 0, 0.80, Verdict::kWarning,
     "the machine was short of CPU (some task waited for a CPU 80 % of the last minute)"},
    {"mixer_slow_on_a_free_machine", "wav", "wav.mixer-speed", 0.45, 0, 0.01, Verdict::kFail,
     "the mixer produced only 0.45 s of sound a second"},
    {"mixer_slow_machine_unknown", "wav", "wav.mixer-speed", 0.45, 0, -1, Verdict::kFail,
     "the mixer produced only 0.45 s of sound a second"},
    {"mixer_behind_its_goal_on_a_short_machine", "wav", "wav.mixer-speed", 0.70, 0, 0.80, Verdict::kWarning,
     "a busy machine's figure, not the library's"},
    {"mixer_keeping_up_on_a_short_machine", "wav", "wav.mixer-speed", 1.10, 0, 0.80, Verdict::kPass, ""},
    {"redraw_slow_on_a_short_machine", "ogg", "ogg.redraw-rate", 1.10, 30, 0.80, Verdict::kWarning,
     "slowly than the display's 60 Hz; the machine was short of CPU"},
    {"redraw_slow_on_a_free_machine", "ogg", "ogg.redraw-rate", 1.10, 30, 0.01, Verdict::kWarning,
     "the screen redraws more slowly than the display's 60 Hz"},
};

void PrintTo(const Pace &p, std::ostream *os) { *os << p.what; }

class JudgeStackPace : public testing::TestWithParam<Pace> {};

TEST_P(JudgeStackPace, BlamesTheMachineWhenItWasShort) {
  const Pace &p = GetParam();
  qvcheck::RunFolder run;
  run.row = qvcheck::RowNamed(p.screen);
  ASSERT_NE(run.row, nullptr);
  run.plan = qvcheck::PlanOf(*run.row, {});
  const long rate = 22050;
  run.records.audio = qvrecords::AudioSheet{};
  run.records.audio->obtained.rate = rate;
  qvrecords::Step first, last;
  first.ms = 100, first.flips = 1, first.frames = 128;
  last.index = 1, last.ms = 1100, last.flips = 1 + p.flips, last.frames = 128 + long(p.mixed * rate);
  run.records.steps = {first, last};
  qvcheck::MachineShare machine;
  machine.known = p.pressure >= 0, machine.pressure = p.pressure;
  const std::vector<Check> checks = qvcheck::JudgeStack({&run}, machine);
  bool found = false;
  for (const Check &c : checks) {
    if (c.id != p.check) continue;
    found = true;
    EXPECT_EQ(c.verdict, p.verdict) << qvcheck::VerdictWord(c.verdict) << ": " << c.measured << " -- " << c.detail;
    EXPECT_TRUE(c.wall_clock) << c.id;
    if (*p.said) {
      EXPECT_NE(c.detail.find(p.said), std::string::npos) << c.detail;
    }
    // The machine is named only when it was short.
    const bool named = c.detail.find("the machine was short") != std::string::npos;
    EXPECT_EQ(named, p.pressure >= 0.10 && p.verdict != Verdict::kPass) << c.detail;
  }
  EXPECT_TRUE(found) << "no " << p.check;
}

INSTANTIATE_TEST_SUITE_P(Figures, JudgeStackPace, testing::ValuesIn(kPaces),
                         [](const testing::TestParamInfo<Pace> &info) { return std::string(info.param.what); });

}  // namespace
