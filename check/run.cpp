// Starting the runner without a shell (the paths go to it as arguments, never
// through a command line) and reading what it left.
#include "check/run.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "check/locate.h"
#include "process/spawn.h"

namespace qvcheck {

namespace {

// The runner for the plan into the folder out, its program through wrap when one is given.
bool Start(Run &run, const std::string &out, const std::string &runner, const std::string &program,
           const std::string &data_parent, int timeout_s, const std::string &wrap, std::string &error) {
  std::error_code made;
  std::filesystem::create_directories(out.substr(0, out.rfind('/')), made);
  mkdir(out.c_str(), 0755);
  const std::string script_path = out + ".script.txt";
  {
    std::ofstream script(script_path);
    script << run.plan.script;
    if (!script) {
      error = "cannot write " + script_path;
      return false;
    }
  }
  qvprocess::SpawnOptions child;
  child.argv = {runner, "--out", out, "--cwd", data_parent, "--timeout", std::to_string(timeout_s)};
  // Its expected end, for the runner to see a hang within seconds of it rather than at the bound; a rerun under
  // a wrapper is slowed past any expected end, and has only its bound.
  if (run.plan.expect_end_ms > 0 && wrap.empty())
    child.argv.insert(child.argv.end(), {"--expect-end", std::to_string(run.plan.expect_end_ms)});
  for (const std::string &a : run.plan.runner_args) child.argv.push_back(a);
  if (!wrap.empty()) child.argv.insert(child.argv.end(), {"--wrap", wrap});
  child.argv.push_back(script_path);
  child.argv.push_back(program);
  // The runner's own words go beside the run, not onto the check's terminal.
  child.output = out + ".runner.txt";
  // A process group of its own: a Ctrl-C at the terminal reaches the check,
  // which stops each run with its program, not the runners behind its back.
  child.own_group = true;
  run.pid = qvprocess::Spawn(child, error);
  return run.pid > 0;
}

}  // namespace

bool StartRun(Run &run, const std::string &runner, const std::string &program, const std::string &data_parent,
              std::string &error) {
  run.started_ms = MonotonicMs();
  return Start(run, run.dir, runner, program, data_parent, run.plan.timeout_s, "", error);
}

bool StartRerun(Run &run, const std::string &runner, const std::string &program, const std::string &data_parent,
                const std::string &wrap, std::string &error) {
  // memcheck runs a program some twenty times slower; the screen's script waits on the wall clock, most of it.
  run.rerunning = Start(run, RerunDir(run.dir), runner, program, data_parent, run.plan.timeout_s * 4, wrap, error);
  return run.rerunning;
}

}  // namespace qvcheck
