// Starting the runner without a shell (the paths go to it as arguments, never
// through a command line) and reading what it left.
#include "check/run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

extern char **environ;

namespace qvcheck {

double MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

bool StartRun(Run &run, const std::string &runner, const std::string &program, const std::string &data_parent,
              std::string &error) {
  mkdir(run.dir.c_str(), 0755);
  const std::string script_path = run.dir + ".script.txt";
  {
    std::ofstream script(script_path);
    script << run.plan.script;
    if (!script) {
      error = "cannot write " + script_path;
      return false;
    }
  }
  std::vector<std::string> args = {
      runner, "--out", run.dir, "--cwd", data_parent, "--timeout", std::to_string(run.plan.timeout_s)};
  for (const std::string &a : run.plan.runner_args) args.push_back(a);
  args.push_back(script_path);
  args.push_back(program);
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The runner's own words go beside the run, not onto the check's terminal.
  const std::string log = run.dir + ".runner.txt";
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // A process group of its own: a Ctrl-C at the terminal reaches the check,
  // which stops each run with its program, not the runners behind its back.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  run.started_ms = MonotonicMs();
  int rc = posix_spawn(&run.pid, runner.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error = "cannot start " + runner + ": " + std::strerror(rc);
    run.pid = -1;
    return false;
  }
  return true;
}

namespace {

std::string ReadAll(const std::string &path) {
  std::string text;
  qvrecords::ReadText(path, text);
  return text;
}

}  // namespace

void ReadRun(Run &run) {
  std::istringstream serial(ReadAll(run.dir + "/" + qvrecords::kStdoutFile));
  std::string line;
  while (std::getline(serial, line)) run.lines.push_back(line);
  run.outcome.last_line = run.lines.empty() ? "" : run.lines.back();

  std::istringstream log(ReadAll(run.dir + "/" + qvrecords::kStepsFile));
  while (std::getline(log, line))
    if (!line.empty()) run.steps.push_back(qvrecords::ParseLine(line));
  std::string audio_text;
  if (qvrecords::ReadText(run.dir + "/" + qvrecords::kAudioFile, audio_text))
    run.audio = qvrecords::ParseSheet(audio_text);

  std::string stack_text;
  if (qvrecords::ReadText(run.dir + "/" + qvrecords::kStackFile, stack_text))
    run.stack = qvrecords::ParseSheet(stack_text);

  std::string result_text;
  if (!qvrecords::ReadText(run.dir + "/" + qvrecords::kResultFile, result_text)) {
    run.read_error = "the runner left no " + std::string(qvrecords::kResultFile) + " (see " + run.dir + ".runner.txt)";
    return;
  }
  qvrecords::Record result = qvrecords::ParseSheet(result_text);
  namespace keys = qvrecords::keys;
  qvrecords::Reader reader(qvrecords::kResultFile);
  const std::string &end = reader.Text(result, keys::kEnd);
  if (end == keys::kEndTimeout) {
    run.outcome.timed_out = true;
    run.outcome.bound_s = static_cast<int>(reader.Int(result, keys::kTimeout));
  } else if (end == keys::kEndSignal) {
    run.outcome.signal = static_cast<int>(reader.Int(result, keys::kSignal));
  } else if (end == keys::kEndExit) {
    // The program ends by the exec at exit failing on a machine without the
    // handheld's menu program: status 0 is a clean end.
    run.outcome.exit_status = static_cast<int>(reader.Int(result, keys::kExit));
    run.outcome.ended = run.outcome.exit_status == 0;
  }
  if (!reader.ok()) run.read_error = reader.error();
}

std::vector<const qvrecords::Record *> StepsOf(const Run &run, const char *kind) {
  std::vector<const qvrecords::Record *> found;
  for (const qvrecords::Record &r : run.steps)
    if (r.kind == kind) found.push_back(&r);
  return found;
}

}  // namespace qvcheck
