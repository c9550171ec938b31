// Starting the runner without a shell (the paths go to it as arguments, never
// through a command line) and reading what it left.
#include "check/run.h"

#include <sys/stat.h>

#include <fstream>

#include "process/spawn.h"

namespace qvcheck {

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
  qvprocess::SpawnOptions child;
  child.argv = {runner, "--out", run.dir, "--cwd", data_parent, "--timeout", std::to_string(run.plan.timeout_s)};
  // Its expected end, for the runner to see a hang within seconds of it rather than at the bound.
  if (run.plan.expect_end_ms > 0)
    child.argv.insert(child.argv.end(), {"--expect-end", std::to_string(run.plan.expect_end_ms)});
  for (const std::string &a : run.plan.runner_args) child.argv.push_back(a);
  child.argv.push_back(script_path);
  child.argv.push_back(program);
  // The runner's own words go beside the run, not onto the check's terminal.
  child.output = run.dir + ".runner.txt";
  // A process group of its own: a Ctrl-C at the terminal reaches the check,
  // which stops each run with its program, not the runners behind its back.
  child.own_group = true;
  run.started_ms = MonotonicMs();
  run.pid = qvprocess::Spawn(child, error);
  return run.pid > 0;
}

}  // namespace qvcheck
