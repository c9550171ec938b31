// The shell through the real binary: start-up, the menu frame, the cursor, the
// dispatch of queued input, and the exit to the handheld's menu program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quorvet/version.h"
#include "tests/support/menu.h"
#include "tests/support/run.h"
#include "tests/support/serial.h"

namespace {

using qv::kSerialLine;

const std::vector<std::string> kExecArgv = {"/usr/gp2x/gp2xmenu"};

std::size_t CountOf(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The entry the cursor is on in a menu frame, or 0 when it matches none.
int CursorIn(const qv::Frame &frame) {
  for (int entry = 1; entry <= 10; ++entry)
    if (qv::CountDiff(frame, qv::MenuReference(entry)) == 0) return entry;
  return 0;
}

TEST(ShellMenu, StartsWithTheSerialLineAndTheFullMenu) {
  qv::RunResult run = qv::Run("shot:menu\nkey:escape\n");
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines, std::vector<std::string>{kSerialLine});
  const qv::Frame &menu = run.Shot("menu");
  const qv::Frame reference = qv::MenuReference(1);
  // The reference itself must show text where the title and the entries stand.
  ASSERT_GT(qv::CountInk(reference, {0, 0, 320, 14}), 100);
  ASSERT_GT(qv::CountInk(reference, {20, 136, 40, 14}), 20);
  EXPECT_TRUE(qv::SameFrame(run, "menu", reference)) << qv::Describe(run);
  EXPECT_EQ(qv::CountInk(menu, {0, 152, 320, 88}), 0) << "nothing below Quit";
  // Quitting execs the handheld's menu; on a desktop it is missing and the process ends with 0.
  EXPECT_TRUE(run.exec.attempted);
  EXPECT_EQ(run.exec.path, "/usr/gp2x/gp2xmenu");
  EXPECT_EQ(run.exec.argv, kExecArgv);
  EXPECT_EQ(run.outcome.exit_status, 0);
}

struct CursorCase {
  const char *name;
  const char *steps;  // script lines before the shot
  int entry;          // where the cursor must stand in the next frame
};

void PrintTo(const CursorCase &c, std::ostream *os) { *os << c.name; }

class ShellMenuCursor : public ::testing::TestWithParam<CursorCase> {};

TEST_P(ShellMenuCursor, MovesAsTheInputSays) {
  const CursorCase &c = GetParam();
  qv::RunResult run = qv::Run(std::string(c.steps) + "\nshot:after\nkey:escape\n");
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(CursorIn(run.Shot("after")), c.entry) << qv::Describe(run);
  // None of these inputs chooses an entry.
  EXPECT_EQ(run.lines, std::vector<std::string>{kSerialLine});
  EXPECT_EQ(run.outcome.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    ShellMenu, ShellMenuCursor,
    ::testing::Values(
        CursorCase{"DownKey", "key:down", 2}, CursorCase{"DownButton", "btn:4", 2},
        CursorCase{"UpKeyWrapsToQuit", "key:up", 10}, CursorCase{"UpButtonWrapsToQuit", "btn:0", 10},
        CursorCase{"DownOnQuitWrapsToFirst", "key:up\nkey:down", 1},
        CursorCase{"TenDownsComeBack",
                   "key:down\nkey:down\nbtn:4\nkey:down\nkey:down\nbtn:4\nkey:down\nkey:down\n"
                   "key:down\nkey:down",
                   1},
        // One burst of two moves is drawn once, after both.
        CursorCase{"TwoDownsInOneBurst", "key:down key:down", 3}, CursorCase{"TwoUpsInOneBurst", "key:up btn:0", 9},
        CursorCase{"ReleasesDoNothing", "keyup:down btnup:4 keyup:up btnup:0 keyup:s btnup:15", 1},
        CursorCase{"OtherButtonsDoNothing",
                   "btn:1 btn:2 btn:3 btn:5 btn:6 btn:7 btn:8 btn:9 btn:10 btn:11 btn:12 btn:13 btn:14 btn:16 "
                   "btn:17 btn:18 btn:19 btn:255",
                   1},
        CursorCase{"OtherKeysDoNothing", "key:left key:right key:x key:z key:a key:d key:w key:return key:space", 1}),
    [](const ::testing::TestParamInfo<CursorCase> &info) { return std::string(info.param.name); });

TEST(ShellMenu, QuitKeyThenChooseInOneBurstRunsTheTestThenQuits) {
  // ESCAPE sets the quit flag; the s behind it still runs entry 1 before the exit.
  qv::RunResult run = qv::Run("key:escape key:s\nkey:a\n");
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines, qv::SerialLinesOf({qv::kFontLines})) << qv::Describe(run);
  EXPECT_TRUE(run.exec.attempted);
  EXPECT_EQ(run.outcome.exit_status, 0);
}

struct QuitCase {
  const char *name;
  const char *script;
  std::vector<std::string> lines;
};

void PrintTo(const QuitCase &c, std::ostream *os) { *os << c.name; }

class ShellMenuQuit : public ::testing::TestWithParam<QuitCase> {};

TEST_P(ShellMenuQuit, EndsThroughTheExit) {
  const QuitCase &c = GetParam();
  qv::RunResult run = qv::Run(c.script);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines, c.lines) << qv::Describe(run);
  EXPECT_TRUE(run.exec.attempted);
  EXPECT_EQ(run.exec.argv, kExecArgv);
  EXPECT_EQ(run.outcome.exit_status, 0);
  // On a desktop that end is the expected one, said once, plainly: no failure of chdir or execl.
  EXPECT_EQ(CountOf(run.stderr_text, qv::kNoMenuProgramLine), 1u) << run.stderr_text;
  EXPECT_EQ(run.stderr_text.find("chdir"), std::string::npos) << run.stderr_text;
  EXPECT_EQ(run.stderr_text.find("execl"), std::string::npos) << run.stderr_text;
}

INSTANTIATE_TEST_SUITE_P(
    ShellMenu, ShellMenuQuit,
    ::testing::Values(QuitCase{"QuitEntryByS", "key:up\nkey:s\n", {kSerialLine}},
                      QuitCase{"QuitEntryByButton15", "btn:0\nbtn:15\n", {kSerialLine}},
                      QuitCase{"ClearKey", "key:clear\n", {kSerialLine}},
                      // From a test screen's wait, which ends the program there.
                      QuitCase{"EscapeInATestsWait", "key:s\nkey:escape\n", {kSerialLine, qv::kFontLines.started}},
                      // Input queued behind "Quit" is still handled: down wraps to entry 1, s runs it.
                      QuitCase{"QueuedBehindQuit", "key:up\nkey:s key:down key:s\nkey:a\n",
                               qv::SerialLinesOf({qv::kFontLines})}),
    [](const ::testing::TestParamInfo<QuitCase> &info) { return std::string(info.param.name); });

TEST(ShellMenu, AfterATestTheMenuComesBackWithTheCursorWhereItWas) {
  qv::RunResult run = qv::Run("key:down\nkey:s\nkey:a\nshot:back\nkey:escape\n");
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(CursorIn(run.Shot("back")), 2) << qv::Describe(run);
  EXPECT_EQ(run.lines, qv::SerialLinesOf({qv::kImageLines})) << qv::Describe(run);
}

TEST(ShellMenu, WithoutADisplayItSaysSoDrawsNothingAndLeaves) {
  qv::RunOptions options;
  options.env = {"SDL_VIDEODRIVER=no-such-driver"};
  options.timeout_s = 20;
  qv::RunResult run = qv::Run("key:escape\n", options);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines, (std::vector<std::string>{qv::kNoScreenLine, kSerialLine}));
  EXPECT_TRUE(run.steps.empty()) << "nothing was flipped";
  EXPECT_TRUE(run.exec.attempted);
  EXPECT_EQ(run.outcome.exit_status, 0);
}

// --- The real exec, inside a private mount namespace --------------------------

// The unshare command that gives this user a private mount namespace, or none.
std::vector<std::string> NamespaceCommand() {
  std::vector<std::string> as_root = {"unshare", "--mount", "--propagation", "private"};
  std::vector<std::string> as_user = {"unshare", "--user", "--map-root-user", "--mount", "--propagation", "private"};
  std::vector<std::string> candidate = geteuid() == 0 ? as_root : as_user;
  std::vector<std::string> probe = candidate;
  probe.push_back("true");
  return qv::RunProgram(probe, "/dev/null") == 0 ? candidate : std::vector<std::string>{};
}

// Inside the namespace: a tmpfs with an overlay of /usr on it, so that
// /usr/gp2x/gp2xmenu exists only in here, then the run. The paths come in as
// arguments: $1 the test's folder, $2 the stand-in menu, $3 the runner, $4
// the run folder, $5 the program, $6 the setting that makes the exec real.
constexpr const char kInNamespace[] = R"(set -e
mkdir -p "$1/ovl"
mount -t tmpfs tmpfs "$1/ovl"
mkdir "$1/ovl/upper" "$1/ovl/work"
mount -t overlay overlay -o "lowerdir=/usr,upperdir=$1/ovl/upper,workdir=$1/ovl/work" /usr
mkdir -p /usr/gp2x
cp "$2" /usr/gp2x/gp2xmenu
exec "$3" --out "$1/run" --cwd "$4" --env "QV_STANDIN_OUT=$1/standin.txt" --env QV_STANDIN_MARKER=passed-through \
  --env "$6" "$1/script.txt" "$5"
)";

TEST(ShellExit, ExecsTheHandheldMenuWithItsPathTheFolderAndTheEnvironment) {
  std::vector<std::string> command = NamespaceCommand();
  if (command.empty()) GTEST_SKIP() << "this machine allows no private mount namespace, so /usr/gp2x cannot be faked";

  char tmpl[] = "/tmp/quorvet-exec.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  qv::WriteFile(dir + "/script.txt", "key:escape\n");
  command.insert(command.end(), {"sh", "-c", kInNamespace, "sh", dir, QV_STANDIN_MENU, QV_RUNNER, QV_RUN_DIR,
                                 QV_PROGRAM, std::string(qvrecords::kEnvRealExec) + "=1"});
  int status = qv::RunProgram(command, dir + "/unshare.txt");
  if (status != 0 && qv::ReadFile(dir + "/standin.txt").empty()) {
    std::string why = qv::ReadFile(dir + "/unshare.txt");
    if (why.find("mount") != std::string::npos && why.find("ermission") != std::string::npos)
      GTEST_SKIP() << "mounts are refused inside the namespace: " << why;
  }
  ASSERT_EQ(status, 0) << qv::ReadFile(dir + "/unshare.txt") << qv::ReadFile(dir + "/run/stderr.txt");

  EXPECT_EQ(qv::ReadFile(dir + "/standin.txt"),
            "argc=1\narg=/usr/gp2x/gp2xmenu\ncwd=/usr/gp2x\nmarker=passed-through\n");
  // The serial line written before the exec is not lost with the process image.
  EXPECT_EQ(qv::ReadFile(dir + "/run/stdout.txt"), std::string(kSerialLine) + "\n");
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// --version and --help, the program's one use of its command line, answer on
// standard output alone and end before SDL starts: nothing else is written
// (no serial line, no word on a missing data folder, SDL's text-art video
// driver asked for draws nothing), and the status is 0. The runner answers
// --version too.
TEST(ShellCommandLine, VersionAndHelpAnswerWithoutStartingSdl) {
  const std::string log = std::filesystem::temp_directory_path() / "quorvet-shell-version.log";
  const struct {
    std::vector<std::string> command;
    const char *shown;  // the whole of what is written, or its start for the help
    bool whole;
  } cases[] = {
      {{QV_PROGRAM, "--version"}, "quorvet " QUORVET_VERSION "\n", true},
      {{QV_PROGRAM, "--version", "ignored"}, "quorvet " QUORVET_VERSION "\n", true},
      {{QV_PROGRAM, "--help"}, "usage: quorvet.gpe [--version | --help]\n", false},
      {{QV_RUNNER, "--version"}, "quorvet-run " QUORVET_VERSION "\n", true},
  };
  for (const auto &c : cases) {
    std::vector<std::string> argv = {"env", "SDL_VIDEODRIVER=aalib", "AAOPTS=-stdout"};
    if (c.command.front() == QV_PROGRAM)
      for (const std::string &word : qv::EmulatorPrefix()) argv.push_back(word);
    argv.insert(argv.end(), c.command.begin(), c.command.end());
    EXPECT_EQ(qv::RunProgram(argv, log), 0) << c.command.back();
    const std::string shown = qv::ReadFile(log);
    if (c.whole)
      EXPECT_EQ(shown, c.shown);
    else
      EXPECT_EQ(shown.rfind(c.shown, 0), 0u) << shown;
    EXPECT_EQ(shown.find("Serial Cable"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("no data folder"), std::string::npos) << shown;
  }
  std::filesystem::remove(log);
}

}  // namespace
