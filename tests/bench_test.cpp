// The bench: its figures judged against their goals and limits (a goal
// missed a warning, a limit passed a failure, no figure an error), its JSON
// store read as earlier benches wrote it and compared beyond each figure's
// noise, and the real quorvet-bench measuring its quickest figures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "bench/figures.h"
#include "bench/store.h"
#include "quorvet/version.h"
#include "results/results.h"
#include "results/table.h"
#include "tests/support/run.h"

namespace {

using qvcheck::Verdict;

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

struct FigureCase {
  const char *what;
  const char *key;
  double value;  // NaN: not measured
  Verdict verdict;
};

void PrintTo(const FigureCase &c, std::ostream *os) { *os << c.what; }

class BenchFigure : public testing::TestWithParam<FigureCase> {};

TEST_P(BenchFigure, IsJudgedByItsGoalAndLimit) {
  const FigureCase &c = GetParam();
  const qvbench::Figure *figure = qvbench::FindFigure(c.key);
  ASSERT_NE(figure, nullptr) << c.key;
  qvbench::Measured measured;
  if (std::isnan(c.value))
    measured.Missing(c.key, "the run crashed");
  else
    measured.Set(c.key, c.value);
  const std::vector<qvcheck::ScreenResult> results = qvbench::JudgeFigures(measured, {figure->group});
  ASSERT_EQ(results.size(), 1u);
  const qvcheck::Check *check = nullptr;
  for (const qvcheck::Check &k : results[0].checks)
    if (k.id == figure->id) check = &k;
  ASSERT_NE(check, nullptr) << figure->id;
  EXPECT_EQ(check->verdict, c.verdict) << check->measured << "; " << check->bound << "; " << check->detail;
  if (c.verdict != Verdict::kPass) {
    EXPECT_FALSE(check->detail.empty()) << "a figure that did not pass says why";
  }
  if (std::isnan(c.value)) {
    EXPECT_NE(check->detail.find("the run crashed"), std::string::npos) << check->detail;
  }
}

const double kPage = static_cast<double>(sysconf(_SC_PAGESIZE));

INSTANTIATE_TEST_SUITE_P(
    Goals, BenchFigure,
    testing::Values(FigureCase{"frame_within_goal", "frame.ratio", 1.01, Verdict::kPass},
                    FigureCase{"frame_at_goal", "frame.ratio", 1.02, Verdict::kPass},
                    FigureCase{"frame_past_goal", "frame.ratio", 1.05, Verdict::kWarning},
                    FigureCase{"frame_at_limit", "frame.ratio", 1.10, Verdict::kWarning},
                    FigureCase{"frame_far_off", "frame.ratio", 1.11, Verdict::kFail},
                    FigureCase{"frame_not_measured", "frame.ratio", kNone, Verdict::kError},
                    FigureCase{"startup_past_goal", "startup.ratio", 1.10, Verdict::kWarning},
                    FigureCase{"startup_far_off", "startup.ratio", 1.25, Verdict::kFail},
                    FigureCase{"latency_next_flip", "latency.program", 1, Verdict::kPass},
                    FigureCase{"latency_two_flips", "latency.program", 2, Verdict::kWarning},
                    FigureCase{"latency_far_off", "latency.program", 3, Verdict::kFail},
                    FigureCase{"latency_not_measured", "latency.program", kNone, Verdict::kError},
                    FigureCase{"heap_flat", "memory.font.heap_growth", 0, Verdict::kPass},
                    FigureCase{"heap_two_pages_a_run", "memory.ogg.heap_growth", 2 * kPage, Verdict::kWarning},
                    FigureCase{"heap_far_off", "memory.mod.heap_growth", 17 * kPage, Verdict::kFail},
                    // A memory run that a known crash of the stack ends leaves no figure, and no failure.
                    FigureCase{"heap_run_crashed", "memory.mp3.heap_growth", kNone, Verdict::kWarning},
                    FigureCase{"walk_is_a_figure", "walk.program", 1000, Verdict::kPass},
                    // Recording: a goal of 1.15 x the program's own frame, and no limit.
                    FigureCase{"recorded_within_goal", "frame.record_ratio", 1.10, Verdict::kPass},
                    FigureCase{"recorded_past_goal", "frame.record_ratio", 1.59, Verdict::kWarning},
                    FigureCase{"cached_floor_a_figure", "frame.cached_ratio", 2.43, Verdict::kPass},
                    // The speed figures: a limit far below what any machine gives, and lower is worse.
                    FigureCase{"redraw_fast", "redraw.menu", 21000, Verdict::kPass},
                    FigureCase{"redraw_below_the_display", "redraw.input", 30, Verdict::kFail},
                    FigureCase{"mixer_fast", "mixer.ogg", 70, Verdict::kPass},
                    FigureCase{"mixer_slower_than_its_sound", "mixer.mod", 0.8, Verdict::kFail},
                    FigureCase{"mixer_run_crashed", "mixer.mp3", kNone, Verdict::kWarning}),
    [](const testing::TestParamInfo<FigureCase> &info) { return std::string(info.param.what); });

// A store as the earlier bench wrote it, in part: its figures read back by
// key, null as no figure.
constexpr const char kOldStore[] = R"({
  "machine": "AMD EPYC, 15 cores",
  "form": "short",
  "date": "2026-01-02T03:04:05Z",
  "classic.frame.program": 883659,
  "classic.frame.floor": 883242,
  "classic.startup_ms.program": 16.20,
  "classic.latency.program": 1,
  "classic.memory.mp3.heap_n": null,
  "classic.frame.ratio": 1.0005
}
)";

TEST(BenchStore, ReadsEarlierFilesAndWritesTheSameKeys) {
  qvbench::Store old;
  std::string error;
  ASSERT_TRUE(qvbench::ParseStore(kOldStore, old, error)) << error;
  EXPECT_EQ(old.machine, "AMD EPYC, 15 cores");
  EXPECT_EQ(old.form, "short");
  ASSERT_EQ(qvbench::RuntimesOf(old), std::vector<std::string>{"classic"});
  const qvbench::Measured m = qvbench::MeasuredOf(old, "classic");
  EXPECT_EQ(m.Get("frame.program"), 883659);
  EXPECT_DOUBLE_EQ(m.Get("startup_ms.program"), 16.2);
  EXPECT_TRUE(std::isnan(m.Get("memory.mp3.heap_n")));

  // Written again, every key and value stays as it was.
  qvbench::Store again;
  again.machine = old.machine, again.form = old.form, again.date = old.date;
  qvbench::AddToStore(again, "classic", m);
  qvbench::Store reread;
  ASSERT_TRUE(qvbench::ParseStore(qvbench::RenderStore(again), reread, error)) << error;
  std::map<std::string, std::string> before(old.figures.begin(), old.figures.end()),
      after(reread.figures.begin(), reread.figures.end());
  EXPECT_EQ(after, before);
}

TEST(BenchStore, ASpoiledFileNamesItsLine) {
  qvbench::Store store;
  std::string error;
  EXPECT_FALSE(qvbench::ParseStore("{\n  \"form\": \"short\",\n  \"classic.frame.ratio\": fast\n}\n", store, error));
  EXPECT_EQ(error, "line 3: the value of \"classic.frame.ratio\" is not a number or null");
}

// A figure worse beyond its noise is a regression of the comparison; one
// that moved within it is none.
TEST(BenchStore, ComparisonReportsAFigureWorseBeyondItsNoise) {
  qvbench::Store before;
  std::string error;
  ASSERT_TRUE(qvbench::ParseStore(kOldStore, before, error)) << error;
  struct Change {
    const char *key, *value;
    int status;
  } changes[] = {
      {"classic.frame.program", "884000", 0},     // 0.04 %: instructions move less than that by noise
      {"classic.frame.program", "930000", 1},     // 5 % more instructions a frame
      {"classic.frame.program", "840000", 0},     // better
      {"classic.startup_ms.program", "19.0", 0},  // wall time, within its noise
      {"classic.latency.program", "2", 1},        // a flip more: a warning now, and worse
  };
  for (const Change &c : changes) {
    qvbench::Store after = before;
    for (auto &[key, value] : after.figures)
      if (key == c.key) value = c.value;
    testing::internal::CaptureStdout();
    const int status = qvbench::CompareStores(before, "old.json", after, "new.json", false);
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.status) << c.key << " " << c.value << "\n" << shown;
    if (c.status == 1) {
      EXPECT_NE(shown.find("regressions, worse in B (1):"), std::string::npos) << shown;
    }
  }
}

// A figure of repeated runs takes the noise they showed where it is wider than
// the stated one: a start-up 8 % slower is a regression of runs that agreed,
// and none of runs that spread by 10 %. The spread is kept in the store, and a
// wall-clock figure gates on nothing.
TEST(BenchStore, RepeatedRunsGiveTheirSpreadAsNoise) {
  const std::string base = R"({ "machine": "m", "form": "short", "date": "d", "classic.startup.program": 1000000,
    "classic.startup_ms.program": 16.2)";
  for (const auto &[spread, status] :
       {std::pair<const char *, int>{"", 1}, {", \"classic.startup.program.spread\": 0.10", 0}}) {
    qvbench::Store before, after;
    std::string error;
    ASSERT_TRUE(qvbench::ParseStore(base + std::string(spread) + "}", before, error)) << error;
    ASSERT_TRUE(qvbench::ParseStore(R"({ "machine": "m", "form": "short", "date": "d",
      "classic.startup.program": 1080000, "classic.startup_ms.program": 40.0 })",
                                    after, error))
        << error;
    testing::internal::CaptureStdout();
    EXPECT_EQ(qvbench::CompareStores(before, "old.json", after, "new.json", false), status) << spread;
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(
        shown.find("regressions, worse in B (1):\n- quorvet startup: exec to the first flip of the program, wall"),
        std::string::npos)
        << shown;
    qvbench::Store again;
    qvbench::AddToStore(again, "classic", qvbench::MeasuredOf(before, "classic"));
    EXPECT_EQ(qvbench::RenderStore(again).find("\"classic.startup.program.spread\": 0.1000") != std::string::npos,
              *spread != '\0')
        << qvbench::RenderStore(again);
  }
}

// Two runs of the same binaries: a figure that one of them could not measure
// (its run crashed, a known fault of the stack) is left out of the
// comparison, neither a regression nor a fix, whichever run had it.
TEST(BenchStore, AFigureOneRunCouldNotMeasureIsNeitherRegressionNorFix) {
  const std::string head = R"({ "machine": "m", "form": "full", "date": "d", "classic.frame.program": 885000, )";
  const std::string measured = head + R"("classic.memory.mp3.heap_growth": 37, "classic.mixer.mp3": 64.5 })";
  const std::string crashed = head + R"("classic.memory.mp3.heap_growth": null, "classic.mixer.mp3": null })";
  for (const auto &[a, b] : {std::pair{measured, crashed}, std::pair{crashed, measured}}) {
    qvbench::Store before, after;
    std::string error;
    ASSERT_TRUE(qvbench::ParseStore(a, before, error)) << error;
    ASSERT_TRUE(qvbench::ParseStore(b, after, error)) << error;
    testing::internal::CaptureStdout();
    EXPECT_EQ(qvbench::CompareStores(before, "old.json", after, "new.json", false), 0);
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_NE(shown.find("0 regressions, 0 fixes,"), std::string::npos) << shown;
    EXPECT_NE(shown.find("not compared: bench.memory.mp3.heap_growth bench.mixer.mp3_capacity)"), std::string::npos)
        << shown;
  }
}

// A command line the bench cannot follow is refused before anything runs,
// naming what is wrong; --help goes to standard output.
TEST(BenchRun, RefusesAWrongCommandLineNamingIt) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char *says;
  } cases[] = {
      {{"--help"}, 0, "usage: quorvet-bench"},
      {{"--list"}, 0, "memory   the heap and resident size"},
      {{"--version"}, 0, "quorvet-bench " QUORVET_VERSION "\n"},
      {{"--fast"}, 2, "unknown option --fast"},
      {{"--runtime", "sdl2"}, 2, "--runtime takes classic or compat, not 'sdl2'"},
      {{"--only", "menu,disk"}, 2, "--only: no group 'disk'"},
      {{"--out"}, 2, "--out needs a value"},
      {{"--compare", "/nonexistent/old.json", "/nonexistent/new.json"}, 2, "cannot read /nonexistent/old.json"},
      {{"--join", "/tmp/quorvet-bench-test-joined.json"}, 2, "--join needs the folders to join"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> argv = {QV_BENCH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const std::string log = "/tmp/quorvet-bench-test-usage.log";
    EXPECT_EQ(qv::RunProgram(argv, log), c.status) << c.args.front();
    const std::string shown = qv::ReadFile(log);
    EXPECT_NE(shown.find(c.says), std::string::npos) << shown;
    std::filesystem::remove(log);
  }
}

// The real bench's quickest figure, measured on the real program: the input
// latency of the menu, read back from the checks.tsv it writes.
TEST(BenchRun, MeasuresTheMenusInputLatencyAndWritesItAsACheck) {
  char name[] = "/tmp/quorvet-bench-test.XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string out = name;
  const int status = qv::RunProgram({QV_BENCH, "--short", "--only", "latency", "--out", out}, out + ".log");
  const std::string log = qv::ReadFile(out + ".log");
  EXPECT_EQ(status, 0) << log;
  std::vector<qvcheck::Check> checks;
  std::string error;
  ASSERT_TRUE(qvcheck::ReadTable(out + "/checks.tsv", checks, error)) << error << "\n" << log;
  const qvcheck::Check *latency = nullptr;
  for (const qvcheck::Check &c : checks) latency = c.id == "bench.latency.flips" ? &c : latency;
  ASSERT_NE(latency, nullptr) << log;
  EXPECT_EQ(latency->verdict, Verdict::kPass) << latency->detail;
  EXPECT_EQ(latency->measured, "1 flips (worst of 6)");
  EXPECT_EQ(latency->worse, 1);
  // The store holds the runtime's figure under its old key, and the results name the stack they ran on.
  qvbench::Store store;
  ASSERT_TRUE(qvbench::ReadStore(out + "/bench.json", store, error)) << error;
  const qvbench::Measured m = qvbench::MeasuredOf(store, "classic");
  EXPECT_EQ(m.Get("latency.program"), 1);
  const std::string junit = qv::ReadFile(out + "/results.xml");
  EXPECT_NE(junit.find("<testsuite name=\"quorvet-bench.sdl"), std::string::npos) << junit;
  const std::string about = qv::ReadFile(out + "/about.tsv");
  EXPECT_NE(about.find("\nform\tshort\n"), std::string::npos) << about;
  std::filesystem::remove_all(out);
  std::filesystem::remove(out + ".log");
}

// The mixer's capacity of each screen that plays a sound, measured on the
// real program alone: a figure for each, the median of its runs, with their
// spread kept in the store as its noise.
TEST(BenchRun, MeasuresTheMixersCapacityOfEachSoundScreenAlone) {
  char name[] = "/tmp/quorvet-bench-test.XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string out = name;
  // The classic runtime as installed, whatever runtime the suite puts first on the library path.
  const int status = qv::RunProgram(
      {"env", "-u", "LD_LIBRARY_PATH", QV_BENCH, "--short", "--only", "mixer", "--out", out}, out + ".log");
  const std::string log = qv::ReadFile(out + ".log");
  EXPECT_EQ(status, 0) << log;
  std::vector<qvcheck::Check> checks;
  std::string error;
  ASSERT_TRUE(qvcheck::ReadTable(out + "/checks.tsv", checks, error)) << error << "\n" << log;
  qvbench::Store store;
  ASSERT_TRUE(qvbench::ReadStore(out + "/bench.json", store, error)) << error;
  const qvbench::Measured m = qvbench::MeasuredOf(store, "classic");
  for (const char *screen : {"ogg", "mp3", "mod"}) {
    const qvcheck::Check *c = nullptr;
    for (const qvcheck::Check &k : checks) c = k.id == std::string("bench.mixer.") + screen + "_capacity" ? &k : c;
    ASSERT_NE(c, nullptr) << screen << "\n" << log;
    EXPECT_NE(c->measured.find(" x real time (median of 3"), std::string::npos) << c->measured;
    EXPECT_TRUE(c->wall_clock);
    EXPECT_EQ(c->worse, -1);
    EXPECT_GT(m.Get(std::string("mixer.") + screen), 0) << screen;
    EXPECT_TRUE(m.spread.count(std::string("mixer.") + screen)) << screen;
  }
  std::filesystem::remove_all(out);
  std::filesystem::remove(out + ".log");
}

}  // namespace
