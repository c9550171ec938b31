// The stack check's SDL_mixer judging, on real runs of the unmodified binary:
// on this stack every audio check of every audio screen passes, and each
// planted mixer fault (a preloaded library breaking one feature) fails the
// checks that should see it, saying what differed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "check/audio/audio_checks.h"
#include "check/audio/sound.h"
#include "check/registry.h"
#include "records/records.h"
#include "tests/support/run.h"

namespace {

// A fault run of a sanitizer build without its leak check: a fault such as a
// module never freed leaves SDL_mixer's allocations behind on purpose, and the
// sound, not the leak, is what these runs judge.
std::string NoLeakCheck() {
  const char *options = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (options != nullptr ? options : "") + ":detect_leaks=0";
}

using qvcheck::AudioScreen;
using qvcheck::Check;
using qvcheck::Verdict;

struct Judged {
  std::string dir;  // run folder, then the check's output below it
  qvcheck::RunOutcome outcome;
  std::vector<Check> checks;
};

// Plays the screen's plan through the runner, with a fault preloaded when one
// is named, and judges it.
Judged RunAndJudge(AudioScreen screen, const std::string &fault = "") {
  const qvcheck::ScreenPlan plan = qvcheck::PlanOf(*qvcheck::RowNamed(qvcheck::Info(screen).name), {});
  char tmpl[] = "/tmp/quorvet-checkaudio.XXXXXX";
  Judged j;
  j.dir = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
  const std::string run = j.dir + "/" + plan.name, out = j.dir + "/check";
  mkdir(run.c_str(), 0755);
  const std::string script = j.dir + "/" + plan.name + ".script";
  qv::WriteFile(script, plan.script);
  std::vector<std::string> args = {"env"};
  if (!fault.empty())
    args.insert(args.end(), {std::string("LD_PRELOAD=") + QV_FAULTS, "QV_FAULT=" + fault, NoLeakCheck()});
  args.insert(args.end(), {QV_RUNNER, "--out", run, "--cwd", QV_RUN_DIR, "--timeout", std::to_string(plan.timeout_s)});
  args.insert(args.end(), plan.runner_args.begin(), plan.runner_args.end());
  args.insert(args.end(), {script, QV_PROGRAM});
  qv::RunProgram(args, j.dir + "/runner.log");

  const qvrecords::RunFolder folder = qvrecords::ReadRunFolder(run);
  static_cast<qvrecords::Outcome &>(j.outcome) = folder.outcome;
  for (const std::string &line : folder.serial)
    if (!line.empty()) j.outcome.last_line = line;
  j.checks = qvcheck::JudgeAudio(screen, folder, std::string(QV_RUN_DIR) + "/quorvet", out, j.outcome);
  return j;
}

std::string Table(const Judged &j) {
  std::string t = "run folder " + j.dir + "\n";
  for (const Check &c : j.checks)
    t += std::string(c.verdict == Verdict::kPass   ? "pass "
                     : c.verdict == Verdict::kFail ? "FAIL "
                                                   : "skip ") +
         c.screen + " / " + c.name + ": " + c.measured + " (bound " + c.bound + ")" +
         (c.detail.empty() ? "" : " -- " + c.detail) + "\n";
  return t;
}

struct ScreenCase {
  const char *name;
  AudioScreen screen;
};

void PrintTo(const ScreenCase &c, std::ostream *os) { *os << c.name; }

class CheckAudioScreens : public ::testing::TestWithParam<ScreenCase> {};

// Every check passes on this stack; each is a SDL_mixer check of its screen
// with a figure and a bound, and the plots it names exist.
TEST_P(CheckAudioScreens, EveryCheckPassesOnThisStack) {
  const Judged j = RunAndJudge(GetParam().screen);
  std::cout << Table(j);
  ASSERT_TRUE(j.outcome.Clean()) << j.outcome.Describe() << "\n" << Table(j);
  ASSERT_FALSE(j.checks.empty());
  std::set<std::string> names;
  for (const Check &c : j.checks) {
    EXPECT_EQ(c.verdict, Verdict::kPass) << c.name << ": " << c.detail << "\n" << Table(j);
    EXPECT_EQ(c.library, "SDL_mixer");
    EXPECT_EQ(c.screen, qvcheck::Info(GetParam().screen).name);
    EXPECT_FALSE(c.measured.empty()) << c.name;
    EXPECT_FALSE(c.bound.empty()) << c.name;
    EXPECT_TRUE(names.insert(c.name).second) << "two checks named " << c.name;
    EXPECT_FALSE(c.images.empty()) << c.name;
    for (const std::string &image : c.images) {
      EXPECT_TRUE(std::filesystem::exists(j.dir + "/check/" + image)) << image;
      // Each side and the residual are drawn for a failure only.
      EXPECT_EQ(image.find("residual"), std::string::npos) << image;
    }
  }
  for (const char *name : {"audio format", "audible", "length", "lag", "pitch", "envelope", "left level", "right level",
                           "resolution", "residual", "silent outside its span"})
    EXPECT_EQ(names.count(name), 1u) << name;
}

INSTANTIATE_TEST_SUITE_P(CheckAudio, CheckAudioScreens,
                         ::testing::Values(ScreenCase{"wav", AudioScreen::kWav}, ScreenCase{"ogg", AudioScreen::kOgg},
                                           ScreenCase{"mp3", AudioScreen::kMp3}, ScreenCase{"mod", AudioScreen::kMod}),
                         [](const ::testing::TestParamInfo<ScreenCase> &i) { return std::string(i.param.name); });

// A run that crashed fails every check of its screen with the signal, the
// last serial line and the library's last word; for the MP3 also what the
// mixer had to do with the file.
TEST(CheckAudioCrash, FailsEveryCheckWithTheCause) {
  char tmpl[] = "/tmp/quorvet-checkaudio.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  qv::WriteFile(dir + "/" + qvrecords::kStderrFile, "Fatal glibc error: malloc assertion failure\n");
  qvcheck::RunOutcome crashed;
  crashed.end = qvrecords::End::kSignal;
  crashed.signal = 6;
  crashed.last_line = "TestSDLMixerMP3 function started.";
  const std::vector<Check> checks = qvcheck::JudgeAudio(AudioScreen::kMp3, qvrecords::ReadRunFolder(dir),
                                                        std::string(QV_RUN_DIR) + "/quorvet", dir + "/check", crashed);
  ASSERT_FALSE(checks.empty());
  for (const Check &c : checks) {
    EXPECT_EQ(c.verdict, Verdict::kFail) << c.name;
    EXPECT_FALSE(c.bound.empty()) << c.name;
    EXPECT_NE(c.detail.find("killed by signal 6"), std::string::npos) << c.detail;
    EXPECT_NE(c.detail.find("after 'TestSDLMixerMP3 function started.'"), std::string::npos) << c.detail;
    EXPECT_NE(c.detail.find("malloc assertion failure"), std::string::npos) << c.detail;
    EXPECT_NE(c.detail.find("music.mp3 is 44100 Hz, resampled by the mixer to 22050 Hz"), std::string::npos)
        << c.detail;
  }
  std::filesystem::remove_all(dir);
}

struct FaultCase {
  const char *fault;
  AudioScreen screen;
  std::vector<std::string> must_fail;  // the checks that see it
  const char *says = "";               // what one of them must say of it
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.fault; }

class CheckAudioFaults : public ::testing::TestWithParam<FaultCase> {};

// The planted fault fails the checks that should see it, each saying what
// differed, and the audio format check still passes unless the fault is aimed at it.
TEST_P(CheckAudioFaults, FailTheChecksThatSeeThem) {
  const FaultCase &c = GetParam();
  const Judged j = RunAndJudge(c.screen, c.fault);
  std::cout << Table(j);
  ASSERT_TRUE(j.outcome.Clean()) << j.outcome.Describe() << "\n" << Table(j);
  for (const std::string &name : c.must_fail) {
    bool found = false;
    for (const Check &check : j.checks)
      if (check.name == name) {
        found = true;
        EXPECT_EQ(check.verdict, Verdict::kFail) << name << " misses " << c.fault << "\n" << Table(j);
        EXPECT_FALSE(check.detail.empty()) << name;
        EXPECT_FALSE(check.measured.empty()) << name;
      }
    EXPECT_TRUE(found) << "no check " << name;
  }
  bool said = false;
  for (const Check &check : j.checks) said = said || check.detail.find(c.says) != std::string::npos;
  EXPECT_TRUE(said) << "no failure says \"" << c.says << "\"\n" << Table(j);
  for (const Check &check : j.checks) {
    if (check.name == "audio format" && c.must_fail != std::vector<std::string>{"audio format"}) {
      EXPECT_EQ(check.verdict, Verdict::kPass) << Table(j);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    CheckAudio, CheckAudioFaults,
    ::testing::Values(
        FaultCase{"mixer-wav-fast", AudioScreen::kWav, {"pitch", "length", "residual"}},
        FaultCase{"mixer-right-muted", AudioScreen::kWav, {"right level", "residual"}},
        FaultCase{"mixer-rewind-noop", AudioScreen::kOgg, {"rewind to start"}},
        FaultCase{"mixer-volume-square", AudioScreen::kOgg, {"volume steps"}},
        FaultCase{"mixer-mod-plays-on", AudioScreen::kMod, {"stops at the key"}},
        FaultCase{"mixer-rate-24000", AudioScreen::kWav, {"audio format"}},
        FaultCase{"mixer-swapped", AudioScreen::kWav, {"residual"}, "channels are exchanged"},
        FaultCase{"mixer-right-late", AudioScreen::kWav, {"residual"}, "right channel is 3.0 ms late against the left"},
        FaultCase{"mixer-dc-offset", AudioScreen::kWav, {"residual"}, "DC offset of +1200"},
        FaultCase{"mixer-8-bit", AudioScreen::kWav, {"residual", "resolution"}, "only 8 bits"},
        FaultCase{"mixer-seek-late", AudioScreen::kOgg, {"rewind to start"}, "the rewind landed late"},
        FaultCase{"mixer-mod-8-bit", AudioScreen::kMod, {"resolution"}, "only 8 bits"},
        FaultCase{"mixer-mod-fast", AudioScreen::kMod, {"tempo", "pitch"}, "% of its own tempo"},
        FaultCase{"mixer-playing-early", AudioScreen::kWav, {"channel ends with the sound"}, "before its sound ended"},
        FaultCase{"mixer-wav-lead-noise",
                  AudioScreen::kWav,
                  {"silent outside its span"},
                  "40.0 ms of sound before its aligned start, peak 2000"},
        FaultCase{"mixer-wav-repeat",
                  AudioScreen::kWav,
                  {"silent outside its span"},
                  "the sound repeated: 150.0 ms of it played again after its end"}),
    [](const ::testing::TestParamInfo<FaultCase> &i) {
      std::string n = i.param.fault;
      for (char &ch : n)
        if (ch == '-') ch = '_';
      return n;
    });

// Through the whole check: a mixer fault fails SDL_mixer checks only. The
// checks bounded by the wall clock are left out, since a busy machine alone
// can fail them.
TEST_P(CheckAudioFaults, FailOnlySdlMixerInTheWholeCheck) {
  const FaultCase &c = GetParam();
  char tmpl[] = "/tmp/quorvet-checkaudio.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string out = tmpl;
  const std::string screen = qvcheck::Info(c.screen).name;
  // A cross build runs the check under its emulator, as check_test does.
  std::vector<std::string> argv = {"env", std::string("LD_PRELOAD=") + QV_FAULTS, std::string("QV_FAULT=") + c.fault,
                                   NoLeakCheck()};
  for (const std::string &word : qv::EmulatorPrefix()) argv.push_back(word);
  argv.insert(argv.end(), {QV_CHECK, "--runner", QV_RUNNER, "--out", out, "--only", screen + ",font", "--jobs", "2"});
  const int status = qv::RunProgram(argv, out + "/check.log");
  EXPECT_NE(status, 0) << "the check passed a stack with " << c.fault;
  std::string table;
  ASSERT_TRUE(qvrecords::ReadText(out + "/checks.tsv", table)) << qv::ReadFile(out + "/check.log");
  std::istringstream rows(table);
  int mixer_failures = 0;
  for (std::string row; std::getline(rows, row);) {
    std::vector<std::string> cell;
    std::istringstream cells(row);
    for (std::string field; std::getline(cells, field, '\t');) cell.push_back(field);
    if (cell.size() < 4 || cell[3] != "fail") continue;
    if (cell[0] == "SDL_mixer") {
      ++mixer_failures;
      continue;
    }
    // A busy machine moves a check on the wall clock (the table's clock column).
    const bool wall_clock = cell.size() > 8 && cell[8] == "wall";
    EXPECT_TRUE(wall_clock) << c.fault << " failed another library's check: " << row;
  }
  EXPECT_GT(mixer_failures, 0) << qv::ReadFile(out + "/check.log");
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(out);
}

// The width an SVG file or an <img> tag gives itself, -1 when it gives none.
int WidthOf(const std::string &text) {
  static const std::regex width(R"re(\swidth="([0-9.]+)")re");
  std::smatch m;
  return std::regex_search(text, m, width) ? static_cast<int>(std::stod(m[1].str())) : -1;
}

struct ReportCase {
  const char *fault;
  const char *says;  // what the residual check must say of it
};

void PrintTo(const ReportCase &c, std::ostream *os) { *os << c.fault; }

class CheckAudioReport : public ::testing::TestWithParam<ReportCase> {};

// The whole check's report of a failing audio screen: the failure shows each
// side's envelope and the residual beside the mix's envelope and pitch, and
// every picture on the page (frames and plots) is at most 1280 px wide, so
// that nothing of a failure is off a 1280 px window.
TEST_P(CheckAudioReport, ShowsEachSideAndTheResidualWithin1280Px) {
  const ReportCase &c = GetParam();
  char tmpl[] = "/tmp/quorvet-checkaudio.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string out = tmpl;
  std::vector<std::string> argv = {"env", std::string("LD_PRELOAD=") + QV_FAULTS, std::string("QV_FAULT=") + c.fault,
                                   NoLeakCheck()};
  for (const std::string &word : qv::EmulatorPrefix()) argv.push_back(word);
  argv.insert(argv.end(), {QV_CHECK, "--runner", QV_RUNNER, "--out", out, "--only", "wav", "--jobs", "1"});
  EXPECT_NE(qv::RunProgram(argv, out + "/check.log"), 0) << "the check passed a stack with " << c.fault;
  const std::string page = qv::ReadFile(out + "/report.html");
  ASSERT_FALSE(page.empty()) << qv::ReadFile(out + "/check.log");
  EXPECT_NE(page.find(c.says), std::string::npos) << "the report does not say \"" << c.says << "\"";

  // The failures' sections, before the screens' own.
  const std::size_t failures = page.find("<h2 id=\"failures\">"), screens = page.find("<details");
  ASSERT_NE(failures, std::string::npos);
  const std::string failed = page.substr(failures, screens - failures);
  for (const char *plot : {"envelope", "pitch", "left", "right", "residual"}) {
    const std::string file = std::string("wav/") + plot + ".svg";
    EXPECT_NE(failed.find("src=\"" + file + "\""), std::string::npos) << "no " << file << " with the failures";
    const std::string svg = qv::ReadFile(out + "/" + file);
    ASSERT_FALSE(svg.empty()) << file;
    EXPECT_NE(svg.find("viewBox=\""), std::string::npos) << file << " cannot be scaled";
    EXPECT_GT(WidthOf(svg), 0) << file;
    EXPECT_LE(WidthOf(svg), 1280) << file;
  }
  const std::string residual = qv::ReadFile(out + "/wav/residual.svg");
  for (const char *series : {"left residual", "right residual"})
    EXPECT_NE(residual.find(series), std::string::npos) << "the residual plot has no " << series;
  EXPECT_NE(residual.find("<polyline"), std::string::npos) << "the residual plot draws nothing";

  // Every picture given a width, and none wider than 1280 px.
  static const std::regex tag(R"(<(img|svg)\s[^>]*>)");
  int pictures = 0;
  for (auto i = std::sregex_iterator(page.begin(), page.end(), tag); i != std::sregex_iterator(); ++i, ++pictures) {
    const int width = WidthOf(i->str());
    EXPECT_GT(width, 0) << "no width: " << i->str();
    EXPECT_LE(width, 1280) << i->str();
  }
  EXPECT_GE(pictures, 5);
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(out);
}

INSTANTIATE_TEST_SUITE_P(CheckAudio, CheckAudioReport,
                         ::testing::Values(ReportCase{"mixer-swapped", "channels are exchanged"},
                                           ReportCase{"mixer-dc-offset", "DC offset of +1200"}),
                         [](const ::testing::TestParamInfo<ReportCase> &i) {
                           std::string n = i.param.fault;
                           for (char &ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

}  // namespace

namespace {

using qvcheck::Sound;

// The plain search FindStretch stands for: every offset's correlation summed
// directly, the first best kept.
long DirectStretch(const Sound &hay, long from, long to, const Sound &needle, long at, long len, double *correlation) {
  *correlation = 0;
  auto mono = [](const Sound &s, long i) {
    return 0.5f * (s.l[static_cast<std::size_t>(i)] + s.r[static_cast<std::size_t>(i)]);
  };
  double nn = 0;
  for (long i = 0; i < len; ++i) nn += double(mono(needle, at + i)) * mono(needle, at + i);
  const long first = std::max(0L, from), last = std::min(to, hay.Frames() - len + 1);
  if (nn <= 0 || first >= last) return -1;
  double hh = 0;
  for (long i = 0; i < len; ++i) hh += double(mono(hay, first + i)) * mono(hay, first + i);
  long best = -1;
  double best_c = -2;
  for (long f = first; f < last; ++f) {
    if (hh > 0) {
      double dot = 0;
      for (long i = 0; i < len; ++i) dot += double(mono(hay, f + i)) * mono(needle, at + i);
      const double c = dot / std::sqrt(hh * nn);
      if (c > best_c) best_c = c, best = f;
    }
    const double out = mono(hay, f), in = mono(hay, f + len);
    if (f + 1 < last) hh = std::max(0.0, hh - out * out + in * in);
  }
  *correlation = std::max(0.0, best_c);
  return best;
}

Sound Made(long frames, double (*sample)(long i, int side)) {
  Sound s;
  s.rate = 22050;
  s.Resize(frames);
  for (long i = 0; i < frames; ++i)
    s.l[static_cast<std::size_t>(i)] = static_cast<float>(sample(i, 0)),
    s.r[static_cast<std::size_t>(i)] = static_cast<float>(sample(i, 1));
  return s;
}

double Noise(long i, int side) {
  const unsigned x = static_cast<unsigned>(i) * 2654435761u + static_cast<unsigned>(side) * 40503u;
  return double((x >> 8) % 2001) - 1000.0;
}

struct StretchCase {
  const char *name;
  double (*hay)(long i, int side);
  double (*needle)(long i, int side);
  long from, to, at, len;
};

void PrintTo(const StretchCase &c, std::ostream *os) { *os << c.name; }

// A long search goes by FFT (the figures rechecked by the direct sum), a short
// one directly: either way the offset and the figure are the direct search's,
// to the last bit, on music, on a quiet stretch and where nothing matches.
class FindStretchSearch : public ::testing::TestWithParam<StretchCase> {};

TEST_P(FindStretchSearch, FindsWhatTheDirectSearchFinds) {
  const StretchCase &c = GetParam();
  const Sound hay = Made(14000, c.hay), needle = Made(8000, c.needle);
  double fast = -1, direct = -1;
  const long got = qvcheck::FindStretch(hay, c.from, c.to, needle, c.at, c.len, &fast);
  const long want = DirectStretch(hay, c.from, c.to, needle, c.at, c.len, &direct);
  EXPECT_EQ(got, want);
  EXPECT_EQ(fast, direct);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindStretchSearch,
    ::testing::Values(
        StretchCase{"tone_and_noise_in_itself",
                    [](long i, int s) { return 8000 * std::sin(i * 0.031 + s) + 0.3 * Noise(i, s); },
                    [](long i, int s) { return 8000 * std::sin((i + 7321) * 0.031 + s) + 0.3 * Noise(i + 7321, s); }, 0,
                    10000, 1000, 2048},
        StretchCase{"the same at half the level, searched in part",
                    [](long i, int s) { return Noise(i, s) * (1 + std::sin(i * 0.001)); },
                    [](long i, int s) { return 0.5 * Noise(i + 9000, s) * (1 + std::sin((i + 9000) * 0.001)); }, 2000,
                    11000, 0, 2048},
        StretchCase{"quiet stretches and tiny samples",
                    [](long i, int s) { return i < 5000   ? 0.0
                                               : i < 6000 ? 1e-20 * (i % 7)
                                                          : Noise(i, s); },
                    [](long i, int s) { return Noise(i + 7000, s); }, 0, 11000, 100, 2048},
        StretchCase{"nothing matches", [](long i, int s) { return Noise(i, s); },
                    [](long i, int s) { return Noise(i * 3 + 5, 1 - s); }, 0, 10000, 0, 2048},
        StretchCase{"a pure tone: many near ties", [](long i, int) { return 10000 * std::sin(i * 0.05); },
                    [](long i, int) { return 10000 * std::sin(i * 0.05 + 1); }, 0, 10000, 0, 2048},
        StretchCase{"short search, summed directly", [](long i, int s) { return Noise(i, s); },
                    [](long i, int s) { return Noise(i + 9000, s); }, 8900, 9100, 0, 512}),
    [](const ::testing::TestParamInfo<StretchCase> &info) {
      std::string name = info.param.name;
      for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

}  // namespace
