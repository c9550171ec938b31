#include "tests/support/run.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qv {
namespace {

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string Field(const std::string &line, const std::string &name) {
  std::string key = " " + name + "=";
  std::size_t at = (" " + line).find(key);
  if (at == std::string::npos) return "";
  std::size_t start = at + key.size() - 1;
  std::size_t end = line.find(' ', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Run folders of a test that passed are removed when it ends; a failed test's
// folders stay for a look at its frames, audio and logs.
class RunFolderCleaner : public ::testing::EmptyTestEventListener {
 public:
  void Keep(const std::string &dir) { dirs_.push_back(dir); }
  void OnTestEnd(const ::testing::TestInfo &info) override {
    if (info.result() != nullptr && !info.result()->Failed())
      for (const std::string &dir : dirs_) std::system(("rm -rf '" + dir + "'").c_str());
    dirs_.clear();
  }

 private:
  std::vector<std::string> dirs_;
};

RunFolderCleaner &Cleaner() {
  static RunFolderCleaner *cleaner = [] {
    auto *c = new RunFolderCleaner;
    ::testing::UnitTest::GetInstance()->listeners().Append(c);
    return c;
  }();
  return *cleaner;
}

std::string RunFolder() {
  char tmpl[] = "/tmp/quorvet-test.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return "/tmp";
  Cleaner().Keep(tmpl);
  return tmpl;
}

// A sanitizer's report in the program fails the test that ran it.
void CheckForSanitizerReports(const RunResult &run) {
  for (const char *marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
    if (run.stderr_text.find(marker) != std::string::npos)
      ADD_FAILURE() << "the program's run has a sanitizer report (" << marker << ")\n" << Describe(run);
}

}  // namespace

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
  d << "run folder " << run.dir;
  if (run.timed_out) d << " (timed out: " << run.report << ")";
  if (run.signal) d << " (killed by signal " << run.signal << ")";
  d << ", exit " << run.exit_status << ", serial lines:";
  for (const std::string &l : run.lines) d << "\n  " << l;
  if (!run.stderr_text.empty()) d << "\nstderr:\n" << run.stderr_text.substr(0, 2000);
  return d.str();
}

RunResult Run(const std::string &script, const RunOptions &options) {
  RunResult run;
  run.dir = RunFolder();
  std::string script_path = run.dir + "/script.txt";
  WriteFile(script_path, script);

  std::vector<std::string> args = {QV_RUNNER, "--out", run.dir, "--timeout", std::to_string(options.timeout_s)};
  if (!options.cwd.empty()) args.insert(args.end(), {"--cwd", options.cwd});
  else args.insert(args.end(), {"--cwd", QV_RUN_DIR});
  for (const std::string &e : options.env) args.insert(args.end(), {"--env", e});
  if (options.fake_joystick) args.push_back("--fake-joystick");
  if (options.gpio) args.push_back("--gpio");
  if (options.ticks_start >= 0) args.insert(args.end(), {"--ticks-start", std::to_string(options.ticks_start)});
  args.push_back(script_path);
  args.push_back(QV_PROGRAM);

  pid_t child = fork();
  if (child == 0) {
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int err = ::open((run.dir + "/runner.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, 2), dup2(err, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);

  std::string result = ReadAll(run.dir + "/result.txt");
  for (const std::string &line : SplitLines(result)) {
    if (line.rfind("exit=", 0) == 0) run.exit_status = std::atoi(line.c_str() + 5);
    if (line.rfind("signal=", 0) == 0) run.signal = std::atoi(line.c_str() + 7);
    if (line.rfind("timeout=", 0) == 0) run.timed_out = true;
    if (line.rfind("maxrss_kb=", 0) == 0) run.max_rss_kb = std::atol(line.c_str() + 10);
    if (line.rfind("report=", 0) == 0) run.report = line.substr(7);
  }
  if (result.empty()) run.report = "the runner failed: " + ReadAll(run.dir + "/runner.txt");
  run.lines = SplitLines(ReadAll(run.dir + "/stdout.txt"));
  run.stderr_text = ReadAll(run.dir + "/stderr.txt");

  for (const std::string &line : SplitLines(ReadAll(run.dir + "/steps.txt"))) {
    if (line.rfind("step ", 0) == 0) {
      Step s;
      s.index = std::atoi(line.c_str() + 5);
      s.line = std::atoi(Field(line, "line").c_str());
      s.mark = Field(line, "mark");
      if (s.mark == "-") s.mark.clear();
      s.point = Field(line, "point");
      s.ms = std::atof(Field(line, "ms").c_str());
      s.flips = std::atol(Field(line, "flips").c_str());
      s.frames = std::atol(Field(line, "frames").c_str());
      run.steps.push_back(s);
      std::string shot = Field(line, "shot");
      if (!shot.empty() && shot != "-") run.shots[shot] = LoadFrame(run.dir + "/shots/" + shot + ".png");
    } else if (line.rfind("command ", 0) == 0) {
      Command c;
      c.value = std::atoi(Field(line, "value").c_str());
      c.request = std::strtoul(Field(line, "request").c_str(), nullptr, 16);
      c.ms = std::atof(Field(line, "ms").c_str());
      run.commands.push_back(c);
    } else if (line.rfind("gpio-open ", 0) == 0) {
      run.gpio_open_flags.push_back(static_cast<int>(std::strtol(Field(line, "flags").c_str(), nullptr, 16)));
    } else if (line.rfind("joystick stand-in", 0) == 0) {
      run.joystick_stand_in = true;
    } else if (line.rfind("audio-open", 0) == 0) {
      run.audio_opened = true;
    }
  }

  std::string exec = ReadAll(run.dir + "/exec.txt");
  if (!exec.empty()) {
    run.exec.attempted = true;
    for (const std::string &line : SplitLines(exec)) {
      if (line.rfind("path=", 0) == 0) run.exec.path = line.substr(5);
      if (line.rfind("cwd=", 0) == 0) run.exec.cwd = line.substr(4);
      if (line.rfind("arg=", 0) == 0) run.exec.argv.push_back(line.substr(4));
      if (line.rfind("failed=", 0) == 0) run.exec.error = std::atoi(line.c_str() + 7);
    }
  }
  run.audio = LoadCapture(run.dir);
  CheckForSanitizerReports(run);
  return run;
}

std::string CopyOfDataFolder() {
  std::string dir = RunFolder();
  std::string command = "cp -r '" + std::string(QV_RUN_DIR) + "/quorvet' '" + dir + "/'";
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not copy the data folder: " << command;
  return dir;
}

void WriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace qv
