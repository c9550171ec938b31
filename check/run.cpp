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

}  // namespace qvcheck
