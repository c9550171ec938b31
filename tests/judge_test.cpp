// The one judge over a run folder, on fixture folders and without running the
// program: how a run ended is its own verdict (a crash, a hang, records that
// do not read), and a screen keeps the same checks whatever its run did.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "check/judge/judge_run.h"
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

}  // namespace
