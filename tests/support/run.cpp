// Running the program through quorvet-run, reading its run folder back, and
// the test kit's helpers for scripts, data folders and programs.
#include "tests/support/run.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "process/spawn.h"
#include "records/records.h"

namespace qv {
namespace {

using qvrecords::In;

constexpr const char kRunnerLog[] = "runner.txt";  // what the runner itself said

// Run folders of a test that passed are removed when it ends; a failed test's
// folders stay for a look at its frames, audio and logs.
class RunFolderCleaner : public ::testing::EmptyTestEventListener {
 public:
  void Keep(const std::string &dir) { dirs_.push_back(dir); }
  void OnTestEnd(const ::testing::TestInfo &info) override {
    if (info.result() != nullptr && !info.result()->Failed())
      for (const std::string &dir : dirs_) {
        std::error_code ignored;  // a folder that will not go only costs space in /tmp
        std::filesystem::remove_all(dir, ignored);
      }
    // Forgotten after a failure too, or the next test that passes would remove the failed test's
    // folders.
    dirs_.clear();
  }

 private:
  std::vector<std::string> dirs_;
};

// The listener is made and registered once, at the first call. GoogleTest's listener list owns
// what is appended to it and deletes it, so it is made with new and not deleted here.
RunFolderCleaner &Cleaner() {
  static RunFolderCleaner *cleaner = [] {
    auto *c = new RunFolderCleaner;
    ::testing::UnitTest::GetInstance()->listeners().Append(c);
    return c;
  }();
  return *cleaner;
}

// When no folder can be made, /tmp itself is returned but not handed to Keep, as the cleaner would
// then remove the whole of /tmp.
std::string RunFolder() {
  char tmpl[] = "/tmp/quorvet-test.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return "/tmp";
  Cleaner().Keep(tmpl);
  return tmpl;
}

}  // namespace

// Returns the marker found, not the report's text; with several in the output, the first in this
// list wins. The last marker is how UndefinedBehaviorSanitizer words its reports.
std::string SanitizerReport(const RunResult &run) {
  for (const char *marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
    if (run.stderr_text.find(marker) != std::string::npos) return marker;
  return "";
}

// Moves the folder's records into run, and gathers reading errors on the way so that they are
// reported once at the end, when Describe has the outcome, serial lines and standard error to
// show.
void ReadRecords(RunResult &run) {
  qvrecords::RunFolder folder = qvrecords::ReadRunFolder(run.dir);
  std::string errors = folder.error.empty() ? "" : folder.error + "\n";
  run.outcome = folder.outcome;
  run.lines = std::move(folder.serial);
  run.stderr_text = std::move(folder.stderr_text);
  run.steps = std::move(folder.steps);
  // Goes through run.steps, since folder.steps has been moved from. When two steps name the same
  // shot, the later load takes its place in the map.
  for (const Step &s : run.steps)
    if (!s.shot.empty()) run.shots[s.shot] = LoadFrame(In(run.dir, qvrecords::kShotsDir) + "/" + s.shot + ".png");
  run.commands = std::move(folder.commands);
  for (const qvrecords::GpioOpen &g : folder.gpio_opens) run.gpio_open_flags.push_back(static_cast<int>(g.flags));
  run.joystick_stand_in = folder.joystick_stand_in;
  run.audio_opened = !folder.audio_opens.empty();
  // Assigns only the ExecSheet part of run.exec, then sets the flag that tells a recorded exec
  // from none.
  if (folder.exec) static_cast<qvrecords::ExecSheet &>(run.exec) = *folder.exec, run.exec.attempted = true;
  run.audio = LoadCapture(run.dir, folder.audio, errors);
  if (!errors.empty()) ADD_FAILURE() << "the run's records do not read:\n" << errors << Describe(run);
}

// The first step with the mark wins. A missing one fails the test without stopping it, so the
// caller still needs a valid reference: the static empty step outlives the call.
const Step &RunResult::StepAt(const std::string &mark) const {
  for (const Step &s : steps)
    if (s.mark == mark) return s;
  ADD_FAILURE() << "no delivered step marked " << mark << "\n" << Describe(*this);
  static Step none;
  return none;
}

const Frame &RunResult::Shot(const std::string &name) const {
  auto it = shots.find(name);
  if (it != shots.end()) return it->second;
  ADD_FAILURE() << "no shot named " << name << "\n" << Describe(*this);
  static Frame blank{320, 240, std::vector<std::uint16_t>(320 * 240, kWhite)};
  return blank;
}

int RunResult::LineIndex(const std::string &text) const {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == text) return static_cast<int>(i);
  return -1;
}

std::string Describe(const RunResult &run) {
  std::ostringstream d;
  d << "run folder " << run.dir << ": the run " << run.outcome.Describe();
  if (!run.outcome.report.empty()) d << " (" << run.outcome.report << ")";
  d << ", serial lines:";
  for (const std::string &l : run.lines) d << "\n  " << l;
  // Only the first 2000 bytes are shown, to keep a long report from burying the rest of the
  // message.
  if (!run.stderr_text.empty()) d << "\nstderr:\n" << run.stderr_text.substr(0, 2000);
  return d.str();
}

// Writes the script into a new run folder, has the runner play it against the program, then fills
// the result from the records left there. The runner's own exit status is not used; what happened
// is judged by the records.
RunResult Run(const std::string &script, const RunOptions &options) {
  RunResult run;
  run.dir = RunFolder();
  std::string script_path = In(run.dir, qvrecords::kScriptFile);
  WriteFile(script_path, script);

  std::vector<std::string> args = {QV_RUNNER, "--out", run.dir, "--timeout", std::to_string(options.timeout_s)};
  if (!options.cwd.empty())
    args.insert(args.end(), {"--cwd", options.cwd});
  else
    args.insert(args.end(), {"--cwd", QV_RUN_DIR});
  for (const std::string &e : options.env) args.insert(args.end(), {"--env", e});
  if (options.fake_joystick) args.push_back("--fake-joystick");
  if (options.gpio) args.push_back("--gpio");
  if (!options.video.empty()) args.insert(args.end(), {"--video", options.video});
  if (options.xvfb > 0) args.insert(args.end(), {"--xvfb", std::to_string(options.xvfb)});
  // Zero is a real start value here, so only a negative one leaves the option out, unlike xvfb,
  // where 0 does.
  if (options.ticks_start >= 0) args.insert(args.end(), {"--ticks-start", std::to_string(options.ticks_start)});
  args.push_back(script_path);
  args.push_back(QV_PROGRAM);

  RunProgram(args, run.dir + "/" + kRunnerLog);
  ReadRecords(run);
  // Must follow ReadRecords, which overwrites the whole outcome. With no end on record, the
  // runner's own log is the best account of what went wrong.
  if (run.outcome.end == qvrecords::End::kNone)
    run.outcome.report = "the runner failed: " + ReadFile(run.dir + "/" + kRunnerLog);
  // A sanitizer's report in the program fails the test that ran it.
  if (const std::string report = SanitizerReport(run); options.sanitizer_reports_fail && !report.empty())
    ADD_FAILURE() << "the program's run has a sanitizer report (" << report << ")\n" << Describe(run);
  return run;
}

// The copy keeps its quorvet subfolder, so the returned folder can serve as a working directory
// through InFolder. As it comes from RunFolder, it is removed with the run folders when the test
// passes.
std::string CopyOfDataFolder() {
  std::string dir = RunFolder();
  std::error_code error;
  std::filesystem::copy(std::string(QV_RUN_DIR) + "/quorvet", dir + "/quorvet",
                        std::filesystem::copy_options::recursive, error);
  if (error) ADD_FAILURE() << "could not copy the data folder into " << dir << ": " << error.message();
  return dir;
}

// A null bytes removes the file, and a file that was not there also counts as a failure. Otherwise
// bytes replaces the whole content; being a C string, it ends at its first zero byte.
void SpoilDataFile(const std::string &folder, const std::string &file, const char *bytes) {
  const std::string path = folder + "/quorvet/" + file;
  if (bytes == nullptr) {
    std::error_code error;
    if (!std::filesystem::remove(path, error)) ADD_FAILURE() << "could not remove " << path << ": " << error.message();
  } else {
    WriteFile(path, bytes);
  }
}

std::string SpoiledDataFolder(std::initializer_list<std::string> files, const char *bytes) {
  std::string folder = CopyOfDataFolder();
  for (const std::string &file : files) SpoilDataFile(folder, file, bytes);
  return folder;
}

RunOptions InFolder(const std::string &cwd) {
  RunOptions options;
  options.cwd = cwd;
  return options;
}

std::string AfterInput(std::size_t i) { return "after-" + std::to_string(i); }

// Each step's shot is named for the input of the step before it. Inputs A and B with ending E give
// the three lines "shot:fresh A", "shot:after-0 B" and "shot:after-1 E"; with no inputs the script
// is "shot:fresh E" alone.
std::string OneInputAStep(const std::vector<std::string> &inputs, const std::string &ending) {
  std::string script = "shot:fresh " + (inputs.empty() ? ending : inputs[0]) + "\n";
  for (std::size_t i = 0; i < inputs.size(); ++i)
    script += "shot:" + AfterInput(i) + " " + (i + 1 < inputs.size() ? inputs[i + 1] : ending) + "\n";
  return script;
}

::testing::AssertionResult SameFrame(const RunResult &run, const std::string &shot, const Frame &expected) {
  const Frame &got = run.Shot(shot);
  const long diff = CountDiff(got, expected);
  if (diff == 0) return ::testing::AssertionSuccess();
  const std::string shots = In(run.dir, qvrecords::kShotsDir) + "/";
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  // A negative count stands for frames of different sizes, for which no difference image is made
  // below.
  if (diff < 0) {
    failure << "shot " << shot << " is " << got.w << " x " << got.h << ", expected " << expected.w << " x "
            << expected.h;
  } else {
    failure << "shot " << shot << " differs from the expected frame in " << diff << " pixels";
  }
  const std::string wanted = shots + "expected-" + shot + ".png";
  const std::string difference = shots + "difference-" + shot + ".png";
  failure << "\n  shown:      " << shots << shot << ".png";
  // The images go beside the shot in the run folder, and a path is named only when its file was
  // really saved.
  if (SavePng(expected, wanted)) failure << "\n  expected:   " << wanted;
  if (diff > 0 && SavePng(DifferenceImage(got, expected), difference)) failure << "\n  difference: " << difference;
  return failure;
}

// Waits for the program and folds both ways of ending into one number: its exit status, or 128
// plus the signal, so signal 9 gives 137. A failed spawn or wait gives -1.
int RunProgram(const std::vector<std::string> &argv, const std::string &log) {
  qvprocess::SpawnOptions options;
  options.argv = argv;
  options.search_path = true;
  options.output = log;
  std::string error;
  const pid_t child = qvprocess::Spawn(options, error);
  if (child < 0) return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ProgramOutput(const std::vector<std::string> &argv) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "";
  qvprocess::SpawnOptions options;
  options.argv = argv;
  options.search_path = true;
  options.output = "/dev/null";  // standard error; standard output then onto the pipe
  options.output_fd = out[1];
  std::string error;
  const pid_t child = qvprocess::Spawn(options, error);
  // The parent's copy of the write end must go before reading, or read would never report the end
  // of the output.
  close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  // Reading 0 bytes is the end of the output. An interrupted read is tried again, and another
  // error ends the loop with what has been read so far.
  while (child > 0 && (n = read(out[0], buffer, sizeof buffer)) != 0) {
    if (n > 0)
      text.append(buffer, static_cast<std::size_t>(n));
    else if (errno != EINTR)
      break;
  }
  close(out[0]);
  // Waited for only after the pipe is drained: a child with more output than the pipe holds would
  // otherwise block on writing while the parent blocks here.
  if (child > 0) waitpid(child, nullptr, 0);
  return text;
}

// Empty entries in PATH are skipped, and with PATH unset there is no folder to try, so the answer
// is false.
bool OnPath(const std::string &tool) {
  const char *path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':'))
    if (!folder.empty() && access((folder + "/" + tool).c_str(), X_OK) == 0) return true;
  return false;
}

// Raises no failure of its own; the caller gets whatever ReadText put into text. LeftRunning
// relies on this for processes that end while it looks at them.
std::string ReadFile(const std::string &path) {
  std::string text;
  qvrecords::ReadText(path, text);
  return text;
}

// GoogleTest takes only letters, digits and underscores in the names of parameterized tests: "a-b
// 2" becomes "a_b_2". The cast matters because isalnum is undefined for negative char values.
std::string TestName(std::string text) {
  for (char &ch : text)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return text;
}

void WriteFile(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::vector<std::string> EmulatorPrefix() {
  std::vector<std::string> words;
  std::istringstream list(QV_EMULATOR);  // the build's emulator command, its words joined by '|'
  std::string word;
  // Splitting at '|' lets a word contain spaces. Empty words are dropped, so "a||b" gives two, and
  // an empty command gives no prefix at all.
  while (std::getline(list, word, '|'))
    if (!word.empty()) words.push_back(word);
  return words;
}

// Whether SDL_mixer survives playing the build's MP3 for a moment, tried in a
// child process (forked, not spawned: the child runs this code, no program):
// empty when it does, else how the child ended. On
// sdl12-compat its decoder writes past its buffer when the piece is resampled
// to the mixer's rate, and the process aborts.
std::string Mp3PlaybackCrash() {
  pid_t child = fork();
  if (child == 0) {
    freopen("/dev/null", "w", stderr);
    // Set after the fork, so the parent's environment keeps its own driver setting.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_AUDIO);
    Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 128);
    Mix_Music *music = Mix_LoadMUS((std::string(QV_RUN_DIR) + "/quorvet/music.mp3").c_str());
    Mix_PlayMusic(music, 0);
    SDL_Delay(300);
    Mix_HaltMusic();
    Mix_FreeMusic(music);
    Mix_CloseAudio();
    // Leaves without running the exit handlers and stream flushes inherited from the test process,
    // which are the parent's to do.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "ended with status " + std::to_string(WEXITSTATUS(status));
}

std::vector<std::string> LeftRunning(const std::string &marker) {
  std::vector<std::string> left;
  for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    // Only folders with all-digit names are processes. This process is passed over, since its own
    // command line or environment may hold the marker.
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(getpid())) continue;
    const std::string stat = ReadFile(entry.path() / "stat");
    // The command name stands in parentheses and may contain some itself, so the last one is
    // sought. The state letter is two characters on: in "12 (a) b) S 1" that is S. Zombies, state
    // Z, have already ended and do not count.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') continue;
    const std::string words = ReadFile(entry.path() / "cmdline") + ReadFile(entry.path() / "environ");
    if (words.find(marker) != std::string::npos) left.push_back(pid + " " + stat.substr(0, close + 1));
  }
  return left;
}

}  // namespace qv
