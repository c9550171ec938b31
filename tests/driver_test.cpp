// The test driver itself: quorvet-run's usage and its misuses, a results
// folder whose path a shell would split, and the script's button and key
// names.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/script.h"
#include "records/records.h"
#include "tests/support/menu.h"
#include "tests/support/run.h"

namespace {

TEST(DriverRunner, HelpPrintsTheWholeUsageToStandardOutput) {
  const std::string usage = qv::ProgramOutput({QV_RUNNER, "--help"});
  EXPECT_EQ(qv::RunProgram({QV_RUNNER, "--help"}, "/dev/null"), 0);
  for (const char *word :
       {"--out",     "--cwd",      "--timeout",    "--expect-end", "--env",     "--ticks-start", "--fake-joystick",
        "--gpio",    "--echo",     "--help",       "wait:MS",      "mark:NAME", "shot:NAME",     "key:KEY",
        "keyup:KEY", "btn:BUTTON", "btnup:BUTTON", "escape",       "x=15",      "start=8",       "volup=16",
        "stick=18"})
    EXPECT_NE(usage.find(word), std::string::npos) << "the usage does not mention " << word << ":\n" << usage;
}

TEST(DriverRunner, AWrongUsageSaysItOnStandardErrorAndFails) {
  EXPECT_EQ(qv::ProgramOutput({QV_RUNNER, "--no-such-option"}), "");
  EXPECT_EQ(qv::RunProgram({QV_RUNNER, "--no-such-option"}, "/dev/null"), 2);
  EXPECT_EQ(qv::RunProgram({QV_RUNNER}, "/dev/null"), 2);
}

// The folder is made and written whatever its name holds.
TEST(DriverRunner, ResultsGoToAFolderWithAnApostropheAndSpaces) {
  char tmpl[] = "/tmp/quorvet-driver.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  qv::RunResult run;
  run.dir = std::string(tmpl) + "/it's a \"folder\" $(true)/run";
  const std::string script = std::string(tmpl) + "/script.txt";
  qv::WriteFile(script, "key:escape\n");
  EXPECT_EQ(qv::RunProgram({QV_RUNNER, "--out", run.dir, "--cwd", QV_RUN_DIR, script, QV_PROGRAM},
                           std::string(tmpl) + "/runner.txt"),
            0);
  qv::ReadRecords(run);
  EXPECT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.outcome.exit_status, 0);
  EXPECT_EQ(run.lines, std::vector<std::string>{qv::kSerialLine});
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(tmpl);
}

struct NamedButton {
  const char *name;
  int number;
};

void PrintTo(const NamedButton &b, std::ostream *os) { *os << b.name; }

class DriverScriptButton : public ::testing::TestWithParam<NamedButton> {};

// The names the input screen shows, restated here on purpose: the script's
// vocabulary must say the same as the screens' tables.
INSTANTIATE_TEST_SUITE_P(, DriverScriptButton,
                         ::testing::Values(NamedButton{"up", 0}, NamedButton{"left", 2}, NamedButton{"down", 4},
                                           NamedButton{"right", 6}, NamedButton{"start", 8}, NamedButton{"select", 9},
                                           NamedButton{"r", 10}, NamedButton{"l", 11}, NamedButton{"a", 12},
                                           NamedButton{"b", 13}, NamedButton{"y", 14}, NamedButton{"x", 15},
                                           NamedButton{"volup", 16}, NamedButton{"voldown", 17},
                                           NamedButton{"stick", 18}, NamedButton{"3", 3}, NamedButton{"255", 255}),
                         [](const ::testing::TestParamInfo<NamedButton> &info) {
                           return std::string(info.param.name).find_first_not_of("0123456789") == std::string::npos
                                      ? "Number" + std::string(info.param.name)
                                      : std::string(info.param.name);
                         });

TEST_P(DriverScriptButton, PressAndReleaseByName) {
  std::vector<qvdriver::ScriptStep> steps;
  std::string error;
  const std::string name = GetParam().name;
  ASSERT_TRUE(qvdriver::ParseScript("btn:" + name + " btnup:" + name + "\n", steps, error)) << error;
  ASSERT_EQ(steps.size(), 1u);
  ASSERT_EQ(steps[0].events.size(), 2u);
  EXPECT_EQ(steps[0].events[0].type, SDL_JOYBUTTONDOWN);
  EXPECT_EQ(steps[0].events[0].code, GetParam().number);
  EXPECT_EQ(steps[0].events[1].type, SDL_JOYBUTTONUP);
  EXPECT_EQ(steps[0].events[1].code, GetParam().number);
}

TEST(DriverScript, AnUnknownButtonOrKeyIsAnErrorNamingTheLine) {
  for (const char *script :
       {"key:down\nbtn:start\nbtn:volume\n", "key:down\nbtn:start\nbtn:256\n", "key:down\nbtn:start\nkey:volup\n"}) {
    std::vector<qvdriver::ScriptStep> steps;
    std::string error;
    EXPECT_FALSE(qvdriver::ParseScript(script, steps, error)) << script;
    EXPECT_EQ(error.rfind("line 3: ", 0), 0u) << error;
  }
}

// Saving a frame is the driver's work, not the program's: while a frame is
// saved the audio is held and the program's tick counter stands still. The
// menu redraws at each down key, so every step saves one more frame; the
// music the menu's mixer plays (silence) would run on through the saves.
TEST(DriverShots, ASavedFrameCostsTheProgramNoAudioAndNoTime) {
  constexpr int kShots = 12;
  std::string script;
  for (int i = 0; i < kShots; ++i) script += "shot:s" + std::to_string(i) + " key:down\n";
  script += "key:escape\n";
  qv::RunResult run = qv::Run(script);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  ASSERT_TRUE(run.audio_opened) << qv::Describe(run);

  const qvrecords::RunFolder folder = qvrecords::ReadRunFolder(run.dir);
  ASSERT_TRUE(folder.ok()) << folder.error;
  long long spent = 0, passed = 0;
  for (const qvrecords::ShotSaved &s : folder.shots_saved) {
    spent += s.spent;
    passed += s.passed;
    EXPECT_EQ(s.mixed, 0) << "audio mixed while " << s.shot << " was saved";
  }
  EXPECT_EQ(folder.shots_saved.size(), static_cast<std::size_t>(kShots));
  // The saves took time (a PNG each); the program's ticks, read on either side
  // of each save, saw no more than the odd millisecond of it (the counter's
  // step, the reads themselves).
  EXPECT_GT(spent, 0);
  EXPECT_LT(passed * 2, spent) << "the program's ticks ran on while frames were saved";
}

}  // namespace

struct RunnerMisuse {
  const char *name;
  std::vector<std::string> args;  // before SCRIPT PROGRAM; "@" in the script's or the program's place
  const char *script;             // "" for the folder's script
  const char *program;            // "" for the program
  const char *says;               // words of the one line on standard error
};

void PrintTo(const RunnerMisuse &m, std::ostream *os) { *os << m.name; }

class DriverRunnerMisuse : public ::testing::TestWithParam<RunnerMisuse> {};

// Each refused at once with status 2 and one line saying why, not played
// until the timeout, not read as a number it is not, not ended as 127.
INSTANTIATE_TEST_SUITE_P(
    , DriverRunnerMisuse,
    ::testing::Values(
        RunnerMisuse{"ScriptMissing", {}, "no-such-script.txt", "", "no-such-script.txt is not there"},
        RunnerMisuse{"ScriptAFolder", {}, ".", "", "is not a file"},
        RunnerMisuse{"TimeoutWithLetters", {"--timeout", "10abc"}, "", "", "not '10abc'"},
        RunnerMisuse{"TimeoutNegative", {"--timeout", "-5"}, "", "", "not '-5'"},
        RunnerMisuse{"ExpectEndWithLetters", {"--expect-end", "800ms"}, "", "", "not '800ms'"},
        RunnerMisuse{"ExpectEndZero", {"--expect-end", "0"}, "", "", "not '0'"},
        RunnerMisuse{"XvfbDepthWithLetters", {"--xvfb", "16abc"}, "", "", "not '16abc'"},
        RunnerMisuse{"ProgramMissing", {}, "", "no-such-program.gpe", "no-such-program.gpe is not there"},
        RunnerMisuse{"ProgramNotExecutable", {}, "", "script.txt", "is not an executable file"},
        RunnerMisuse{"WrapperMissing", {"--wrap", "no-such-wrapper"}, "", "", "cannot run no-such-wrapper"},
        RunnerMisuse{"CwdMissing", {"--cwd", "no-such-folder"}, "", "", "no-such-folder: No such file or directory"}),
    [](const ::testing::TestParamInfo<RunnerMisuse> &info) { return std::string(info.param.name); });

TEST_P(DriverRunnerMisuse, IsRefusedAtOnceOnOneLine) {
  const RunnerMisuse &m = GetParam();
  char tmpl[] = "/tmp/quorvet-driver.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  qv::WriteFile(dir + "/script.txt", "key:escape\n");
  std::vector<std::string> argv = {QV_RUNNER, "--out", dir + "/run", "--timeout", "20"};
  if (std::find(m.args.begin(), m.args.end(), "--cwd") == m.args.end()) argv.insert(argv.end(), {"--cwd", QV_RUN_DIR});
  for (const std::string &a : m.args) argv.push_back(a == "no-such-folder" ? dir + "/" + a : a);
  argv.push_back(dir + "/" + (*m.script != '\0' ? m.script : "script.txt"));
  argv.push_back(*m.program != '\0' ? dir + "/" + m.program : std::string(QV_PROGRAM));
  const auto start = std::chrono::steady_clock::now();
  const int status = qv::RunProgram(argv, dir + "/runner.txt");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string said = qv::ReadFile(dir + "/runner.txt");
  EXPECT_EQ(status, 2) << said;
  EXPECT_LT(seconds, 15) << "played until the timeout";
  ASSERT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_EQ(said.rfind("quorvet-run: ", 0), 0u) << said;
  EXPECT_NE(said.find(m.says), std::string::npos) << said;
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

// How a run is seen hung, on the real program: a program that will not go on
// is killed within seconds of the script's end (or of the run's expected end)
// rather than at its bound, result.txt says what showed it and how long the run
// went; a scripted wait is no hang however long nothing else happens; and what
// shows nothing ends at the bound as before.
struct HangCase {
  const char *name;
  std::vector<std::string> args;  // the runner's options besides --out, --cwd and --timeout
  std::string script;
  int timeout_s;
  bool hung;
  const char *sign;  // how result.txt's word on what showed the hang ends (its slack before); ""
                     // for the bound itself
};

void PrintTo(const HangCase &c, std::ostream *os) { *os << c.name; }

class DriverRunnerHang : public ::testing::TestWithParam<HangCase> {};

// The image screen draws its pictures once and waits for a key without a flip:
// after its script, nothing of the program's progresses.
INSTANTIATE_TEST_SUITE_P(
    , DriverRunnerHang,
    ::testing::Values(
        HangCase{"NoQuitAfterTheScript", {}, qv::OpenEntry(qv::kImageEntry), 60, true, "after the script's end"},
        HangCase{"AShotNoFlipComesFor",
                 {"--expect-end", "500"},
                 qv::OpenEntry(qv::kImageEntry) + "shot:image\nshot:never\n",
                 60,
                 true,
                 "after the run's expected end"},
        HangCase{"AScriptedWaitPastTheExpectedEnd",
                 {"--expect-end", "500"},
                 qv::OpenEntry(qv::kImageEntry) + "wait:7000 key:escape\n",
                 60,
                 false,
                 ""},
        HangCase{"TheBoundWhenNothingShowsIt", {}, "wait:100000 key:escape\n", 3, true, ""}),
    [](const ::testing::TestParamInfo<HangCase> &info) { return std::string(info.param.name); });

TEST_P(DriverRunnerHang, IsSeenByWhatTheProgramDoes) {
  const HangCase &c = GetParam();
  char tmpl[] = "/tmp/quorvet-driver.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  qv::WriteFile(dir + "/script.txt", c.script);
  std::vector<std::string> argv = {
      QV_RUNNER, "--out", dir + "/run", "--cwd", QV_RUN_DIR, "--timeout", std::to_string(c.timeout_s)};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  argv.insert(argv.end(), {dir + "/script.txt", QV_PROGRAM});
  const int status = qv::RunProgram(argv, dir + "/runner.txt");
  const std::string said = qv::ReadFile(dir + "/runner.txt");
  const qvrecords::RunFolder run = qvrecords::ReadRunFolder(dir + "/run");
  ASSERT_TRUE(run.ok()) << run.error;
  if (!c.hung) {
    EXPECT_EQ(status, 0) << said;
    EXPECT_TRUE(run.outcome.Clean()) << run.outcome.Describe() << "\n" << said;
  } else {
    EXPECT_EQ(status, 124) << said;
    ASSERT_TRUE(run.outcome.TimedOut()) << run.outcome.Describe();
    EXPECT_TRUE(run.outcome.timed);
    const std::string &sign = run.outcome.sign;
    if (*c.sign != '\0') {
      // Seen long before the bound, and said so.
      EXPECT_EQ(sign.rfind("nothing progressed for ", 0), 0u) << sign;
      EXPECT_TRUE(sign.size() >= std::strlen(c.sign) &&
                  sign.compare(sign.size() - std::strlen(c.sign), std::string::npos, c.sign) == 0)
          << sign;
      EXPECT_LT(run.outcome.run_ms, c.timeout_s * 1000L / 2) << said;
      EXPECT_EQ(run.outcome.Describe(), "hung: " + sign);
      EXPECT_NE(said.find("the program hung (" + sign + ")"), std::string::npos) << said;
    } else {
      EXPECT_EQ(sign, "") << said;
      EXPECT_GE(run.outcome.run_ms, c.timeout_s * 1000L) << said;
      EXPECT_EQ(run.outcome.Describe(), "hung past its bound of " + std::to_string(c.timeout_s) + " s");
    }
    // Each thread was asked where it stood before the kill, as at the bound.
    EXPECT_FALSE(run.crash_threads.empty()) << said;
  }
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}
