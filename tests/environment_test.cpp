// The program in a broken environment: no display, no audio device, no
// joystick, no data folder, standard output closed, full or a pipe nobody
// reads, SIGTERM and SIGINT, and a handheld menu program that is missing, not
// executable or not a program. Each is survived or ends the way a command-line
// program ends, and the failure is named on stderr.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "records/records.h"
#include "tests/support/audio_screens.h"
#include "tests/support/menu.h"
#include "tests/support/run.h"
#include "tests/support/serial.h"

namespace {

// Started as the handheld's menu program (a copy of this test binary), it
// writes the descriptors it inherited to the file named in this variable, and
// ends before any test runs.
constexpr const char *kListDescriptors = "QV_LIST_DESCRIPTORS_TO";

const bool kListedDescriptors = [] {
  const char *out = std::getenv(kListDescriptors);
  if (out == nullptr) return false;
  std::string list;
  if (DIR *fds = opendir("/proc/self/fd")) {
    while (dirent *entry = readdir(fds))
      if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(fds)) list += std::string(entry->d_name) + "\n";
    closedir(fds);
  }
  std::ofstream(out) << list;
  _exit(0);
}();

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// A fresh folder for one test, removed when the test passed.
class Folder {
 public:
  Folder() {
    char tmpl[] = "/tmp/quorvet-env.XXXXXX";
    if (mkdtemp(tmpl) != nullptr) path_ = tmpl;
  }
  ~Folder() {
    if (!::testing::Test::HasFailure() && !path_.empty()) qv::RunProgram({"rm", "-rf", path_});
  }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// The program started by a bash script that first sets up its standard output
// (or whatever else `prelude` does) and then execs it, so the runner still
// plays the script and collects the records.
struct Wrapped {
  std::string prelude;       // bash lines before the exec
  std::string redirections;  // after the program on the exec line
  std::vector<std::string> env;
  std::string cwd = QV_RUN_DIR;
};

std::vector<std::string> RunnerArgs(const std::string &out, const std::string &script, const Wrapped &how) {
  const std::string wrapper = out + "/wrapper.sh";
  qv::WriteFile(wrapper, "#!/bin/bash\n" + how.prelude + "\nexec '" QV_PROGRAM "' " + how.redirections + "\n");
  chmod(wrapper.c_str(), 0755);
  qv::WriteFile(out + "/script.txt", script);
  std::vector<std::string> args = {QV_RUNNER, "--out", out + "/run", "--timeout", "60", "--cwd", how.cwd};
  for (const std::string &e : how.env) args.insert(args.end(), {"--env", e});
  args.insert(args.end(), {out + "/script.txt", wrapper});
  return args;
}

qv::RunResult Collect(const std::string &out) {
  qv::RunResult run;
  run.dir = out + "/run";
  qv::ReadRecords(run);
  return run;
}

qv::RunResult RunWrapped(const std::string &out, const std::string &script, const Wrapped &how) {
  qv::RunProgram(RunnerArgs(out, script, how), out + "/runner.txt");
  return Collect(out);
}

qv::RunResult RunPlain(const std::string &script, const std::vector<std::string> &env, const std::string &cwd = "") {
  qv::RunOptions options;
  options.env = env;
  options.cwd = cwd;
  return qv::Run(script, options);
}

void ExpectEndsWell(const qv::RunResult &run) {
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.outcome.exit_status, 0) << qv::Describe(run);
  EXPECT_TRUE(run.exec.attempted) << "the releases and the exec must still happen\n" << qv::Describe(run);
}

// A walk through the font and sound screens and back to the menu.
const std::string kFontAndSound = qv::OpenEntry(qv::kFontEntry) + "shot:font key:a\n" + qv::OpenEntry(qv::kWavEntry) +
                                  "shot:playing\nshot:finished key:a\nshot:menu key:escape\n";

// ---- devices ----

TEST(Environment, NoDisplayIsNamedWithSdlsReasonAndTheProgramLeaves) {
  qv::RunResult run = RunPlain("key:escape\n", {"SDL_VIDEODRIVER=no-such-driver"});
  ExpectEndsWell(run);
  ASSERT_TRUE(Has(run.stderr_text, "quorvet: display 320x240x16: SDL_SetVideoMode: ")) << run.stderr_text;
  // The screen line stays on the serial console, before the greeting.
  EXPECT_EQ(run.lines, std::vector<std::string>({qv::kNoScreenLine, qv::kSerialLine})) << qv::Describe(run);
}

TEST(Environment, NoAudioDeviceIsNamedAndTheSoundScreenSaysWhyItIsSilent) {
  qv::RunResult run = RunPlain(kFontAndSound, {"SDL_AUDIODRIVER=no-such-driver"});
  ExpectEndsWell(run);
  EXPECT_EQ(run.lines, qv::SerialLinesOf({qv::kFontLines, qv::kWavLines})) << qv::Describe(run);
  EXPECT_FALSE(run.audio_opened);
  EXPECT_TRUE(Has(run.stderr_text, "quorvet: audio device: Mix_OpenAudio: ")) << run.stderr_text;
  // The sound's failure follows from that one, and says so rather than blaming the file.
  EXPECT_TRUE(Has(run.stderr_text, "quorvet: quorvet/sound.wav: Mix_LoadWAV_RW: there is no audio device"))
      << run.stderr_text;
  EXPECT_TRUE(qv::SameFrame(run, "finished", qv::ReferenceScreen(qv::kWavFinished)));
  EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(qv::kWavEntry)));
}

// Backlight off and on from the controls screen (X, button 15, chooses there),
// then leave it and quit.
const std::string kBacklight = qv::OpenEntry(qv::kControlsEntry) + "btn:15\nkey:escape\nkey:escape\n";

TEST(Environment, NoJoystickIsNamedAndTheCommandsNotSentAreToo) {
  qv::RunResult run = RunPlain(kBacklight, {});
  ExpectEndsWell(run);
  EXPECT_EQ(run.lines, qv::SerialLinesOf({qv::kControlsLines})) << qv::Describe(run);
  EXPECT_TRUE(Has(run.stderr_text, "quorvet: joystick 0: SDL_JoystickOpen: no joystick found")) << run.stderr_text;
  EXPECT_TRUE(Has(run.stderr_text, "quorvet: joystick 0: JoystickCommand(0): not sent")) << run.stderr_text;
  EXPECT_TRUE(Has(run.stderr_text, "quorvet: joystick 0: JoystickCommand(1): not sent")) << run.stderr_text;
}

TEST(Environment, ARefusedDeviceCommandIsNamedWithTheReason) {
  qv::RunOptions options;
  options.fake_joystick = true;  // a joystick, but no button device behind it
  qv::RunResult run = qv::Run(kBacklight, options);
  ExpectEndsWell(run);
  EXPECT_TRUE(run.joystick_stand_in);
  EXPECT_FALSE(Has(run.stderr_text, "SDL_JoystickOpen")) << run.stderr_text;
  EXPECT_TRUE(Has(run.stderr_text, std::string("quorvet: joystick 0: JoystickCommand(0): ") + std::strerror(ENOENT)))
      << run.stderr_text;
}

TEST(Environment, NoDataFolderSaysWhichFolderFromWhere) {
  Folder empty;
  qv::RunResult run = RunPlain(kFontAndSound, {}, empty.path());
  ExpectEndsWell(run);
  EXPECT_EQ(run.lines, qv::SerialLinesOf({qv::kFontLines, qv::kWavLines})) << qv::Describe(run);
  EXPECT_TRUE(Has(run.stderr_text, "quorvet: no data folder quorvet/ in the working directory " + empty.path() + ": "))
      << run.stderr_text;
  EXPECT_TRUE(Has(run.stderr_text, "quorvet: quorvet/arial.ttf: TTF_OpenFont: ")) << run.stderr_text;
  // No font: nothing to draw, and the screens still come and go.
  EXPECT_EQ(qv::CountInk(run.Shot("menu"), {0, 0, 320, 240}), 0);
}

// ---- standard output ----

struct OutputCase {
  const char *name;
  const char *prelude;
  const char *redirections;
};

void PrintTo(const OutputCase &c, std::ostream *out) { *out << c.name; }

class EnvironmentOutput : public ::testing::TestWithParam<OutputCase> {};

// Whatever standard output is, the serial lines go nowhere else (not into a
// file that took its number), the screens run and the exit still happens.
TEST_P(EnvironmentOutput, LinesThatCannotBeWrittenAreDroppedAndTheExitStillHappens) {
  Folder out;
  Wrapped how;
  how.prelude = GetParam().prelude;
  how.redirections = GetParam().redirections;
  qv::RunResult run = RunWrapped(out.path(), kFontAndSound, how);
  ExpectEndsWell(run);
  EXPECT_TRUE(run.lines.empty()) << qv::Describe(run);
  EXPECT_TRUE(qv::SameFrame(run, "finished", qv::ReferenceScreen(qv::kWavFinished)));
  EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(qv::kWavEntry)));
}

INSTANTIATE_TEST_SUITE_P(
    , EnvironmentOutput,
    ::testing::Values(OutputCase{"Closed", "", ">&-"}, OutputCase{"DevFull", "", ">/dev/full"},
                      // A pipe whose only reader is gone before the program starts: every write is EPIPE.
                      OutputCase{"BrokenPipe",
                                 "fifo=$(mktemp -u); mkfifo \"$fifo\"; exec 4<>\"$fifo\"; exec 5>\"$fifo\"; "
                                 "exec 4<&-; rm -f \"$fifo\"",
                                 ">&5 5>&-"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- signals ----

struct SignalCase {
  const char *name;
  int signal;
  bool in_screen;        // inside the input screen, else in the menu
  const char *env = "";  // NAME=VALUE for the program, "" for none
};

void PrintTo(const SignalCase &c, std::ostream *out) { *out << c.name; }

class EnvironmentSignal : public ::testing::TestWithParam<SignalCase> {};

// SIGTERM and SIGINT end the program as they end any command-line program,
// in the menu, inside a screen that loops on its own events, and while SDL
// itself hangs.
TEST_P(EnvironmentSignal, EndsTheProgram) {
  const SignalCase &c = GetParam();
  Folder out;
  Wrapped how;
  how.prelude = "echo $$ > '" + out.path() + "/pid'";
  if (c.env[0] != '\0') how.env.push_back(c.env);
  // The script never quits: only the signal can end the run before its timeout.
  const std::string script = c.in_screen ? qv::OpenEntry(qv::kInputEntry) : "wait:10 key:down\n";
  const std::string awaited = c.in_screen ? qv::kInputLines.started : qv::kSerialLine;
  std::vector<std::string> args = RunnerArgs(out.path(), script, how);

  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t runner = fork();
  if (runner == 0) {
    int log = ::open((out.path() + "/runner.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(log, 1), dup2(log, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Standard output is line-buffered, so the line is there as soon as it is written.
  bool ready = false;
  for (int i = 0; i < 3000 && !ready; ++i) {
    ready = Has(ReadAll(out.path() + "/run/stdout.txt"), awaited + "\n") && !ReadAll(out.path() + "/pid").empty();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into the loop
  const pid_t program = std::atoi(ReadAll(out.path() + "/pid").c_str());
  EXPECT_TRUE(ready) << "the program never reached the " << (c.in_screen ? "screen" : "menu");
  if (ready && program > 0) kill(program, c.signal);
  int status = 0;
  waitpid(runner, &status, 0);

  qv::RunResult run = Collect(out.path());
  ASSERT_FALSE(run.outcome.TimedOut()) << "the signal did not end the program\n" << qv::Describe(run);
  EXPECT_EQ(run.outcome.signal, c.signal) << qv::Describe(run);
  EXPECT_FALSE(run.exec.attempted);
}

INSTANTIATE_TEST_SUITE_P(
    , EnvironmentSignal,
    ::testing::Values(SignalCase{"TermInTheMenu", SIGTERM, false}, SignalCase{"TermInAScreen", SIGTERM, true},
                      SignalCase{"IntInTheMenu", SIGINT, false}, SignalCase{"IntInAScreen", SIGINT, true},
                      // SDL reads the joystick device for ever in SDL_JoystickUpdate.
                      SignalCase{"TermWhileSdlHangsOnTheJoystick", SIGTERM, false, "SDL_JOYSTICK_DEVICE=/dev/zero"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the handheld's menu program ----

// The unshare command that gives this user a private mount namespace, or "".
std::string NamespaceCommand() {
  const char *as_root = "unshare --mount --propagation private";
  const char *as_user = "unshare --user --map-root-user --mount --propagation private";
  const char *candidate = geteuid() == 0 ? as_root : as_user;
  return std::system((std::string(candidate) + " true >/dev/null 2>&1").c_str()) == 0 ? candidate : "";
}

// Runs the program with /usr/gp2x/gp2xmenu made by `make_menu` (shell lines
// run inside a private mount namespace, over an overlay of /usr), so the host
// is never touched, and the exec at exit really made. False (with the reason) when no namespace can be had.
bool RunWithMenu(const std::string &out, const std::string &script, const std::string &make_menu,
                 const std::vector<std::string> &env, const std::string &cwd, std::string &why) {
  const std::string unshare = NamespaceCommand();
  if (unshare.empty()) {
    why = "this machine allows no private mount namespace, so /usr/gp2x cannot be faked";
    return false;
  }
  qv::WriteFile(out + "/script.txt", script);
  // The exec really made: what is at the path is what these runs are about.
  std::string runner = QV_RUNNER " --out " + out + "/run --cwd " + cwd + " --env " + qvrecords::kEnvRealExec + "=1";
  for (const std::string &e : env) runner += " --env " + e;
  const std::string inner =
      "set -e; mkdir -p " + out + "/ovl; mount -t tmpfs tmpfs " + out + "/ovl; mkdir " + out + "/ovl/upper " + out +
      "/ovl/work; mount -t overlay overlay -o lowerdir=/usr,upperdir=" + out + "/ovl/upper,workdir=" + out +
      "/ovl/work /usr; mkdir -p /usr/gp2x; " + make_menu + "; exec " + runner + " " + out + "/script.txt " QV_PROGRAM;
  qv::WriteFile(out + "/inner.sh", inner);
  const int status = std::system((unshare + " sh " + out + "/inner.sh >" + out + "/unshare.txt 2>&1").c_str());
  if (!std::ifstream(out + "/run/" + qvrecords::kResultFile)) {
    why = "the namespace did not run the program (status " + std::to_string(status) +
          "): " + ReadAll(out + "/unshare.txt");
    return false;
  }
  return true;
}

struct MenuCase {
  const char *name;
  const char *make_menu;
  int error;
  const char *said;  // on standard error; "" for the exec's failure with its reason
};

void PrintTo(const MenuCase &c, std::ostream *out) { *out << c.name; }

class EnvironmentMenuProgram : public ::testing::TestWithParam<MenuCase> {};

TEST_P(EnvironmentMenuProgram, ThatCannotRunIsNamedAndTheProgramEndsWithStatus0) {
  const MenuCase &c = GetParam();
  Folder out;
  std::string why;
  if (!RunWithMenu(out.path(), kFontAndSound, c.make_menu, {}, QV_RUN_DIR, why)) {
    if (Has(why, "namespace") || Has(why, "ermission")) GTEST_SKIP() << why;
    FAIL() << why;
  }
  qv::RunResult run = Collect(out.path());
  ExpectEndsWell(run);
  EXPECT_EQ(run.exec.error, c.error) << qv::Describe(run);
  EXPECT_EQ(run.lines, qv::SerialLinesOf({qv::kFontLines, qv::kWavLines})) << qv::Describe(run);
  const std::string said =
      *c.said != '\0' ? c.said : std::string("quorvet: /usr/gp2x/gp2xmenu: execl: ") + std::strerror(c.error);
  EXPECT_TRUE(Has(run.stderr_text, said)) << run.stderr_text;
  // The folder is there: no word on changing into it.
  EXPECT_FALSE(Has(run.stderr_text, "chdir")) << run.stderr_text;
}

INSTANTIATE_TEST_SUITE_P(
    , EnvironmentMenuProgram,
    ::testing::Values(
        // No menu program is the expected end off the handheld, said plainly.
        MenuCase{"Missing", "true", ENOENT, qv::kNoMenuProgramLine},
        MenuCase{"NotExecutable", "printf '\\177ELF' > /usr/gp2x/gp2xmenu; chmod 644 /usr/gp2x/gp2xmenu", EACCES, ""},
        MenuCase{"NotAProgram", "printf 'no program here' > /usr/gp2x/gp2xmenu; chmod 755 /usr/gp2x/gp2xmenu", ENOEXEC,
                 ""},
        // There, but its interpreter is not: the same error as a missing program, and a failure.
        MenuCase{"InterpreterMissing",
                 "printf '#!/no/such/interpreter\\n' > /usr/gp2x/gp2xmenu; chmod 755 /usr/gp2x/gp2xmenu", ENOENT, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// SDL_mixer keeps a descriptor open for each module it failed to read (an
// empty file here); five visits of the module screen, then the menu program
// must find only standard input, output and error open.
TEST(EnvironmentMenuProgramStarted, InheritsNoDescriptorButTheStandardThree) {
  Folder out;
  const std::string data = qv::CopyOfDataFolder();
  qv::WriteFile(data + "/quorvet/music.mod", "");
  std::string script;
  for (int i = 0; i < 5; ++i) script += (i == 0 ? qv::OpenEntry(qv::kModEntry) : "key:s\n") + std::string("key:a\n");
  script += "key:escape\n";
  // A copy of this binary lists what it inherited and ends.
  const std::string make_menu = "cp /proc/" + std::to_string(getpid()) + "/exe /usr/gp2x/gp2xmenu";
  std::string why;
  if (!RunWithMenu(out.path(), script, make_menu,
                   {std::string(kListDescriptors) + "=" + out.path() + "/descriptors.txt"}, data, why)) {
    if (Has(why, "namespace") || Has(why, "ermission")) GTEST_SKIP() << why;
    FAIL() << why;
  }
  qv::RunResult run = Collect(out.path());
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.outcome.exit_status, 0) << qv::Describe(run);
  EXPECT_EQ(run.exec.error, 0) << qv::Describe(run);
  std::vector<std::string> visits = {qv::kSerialLine};
  for (int i = 0; i < 5; ++i) visits.insert(visits.end(), {qv::kModLines.started, qv::kModLines.ended});
  EXPECT_EQ(run.lines, visits) << qv::Describe(run);
  EXPECT_EQ(ReadAll(out.path() + "/descriptors.txt"), "0\n1\n2\n") << qv::Describe(run);
}

}  // namespace
