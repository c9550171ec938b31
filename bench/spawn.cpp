// Children of the bench, started with posix_spawn, waited for on the shared
// monotonic clock, and ended with the bench on a stop signal.
#include "bench/spawn.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>

#include "process/clock.h"
#include "process/spawn.h"
#include "process/stop.h"

// Runs each child in a process group of its own, so that one signal reaches it and the descendants
// that stay in that group. Start builds the environment and arguments, spawns, and enters the pid
// in g_live; Wait polls until the child exits or its bound passes, then frees the slot. Stop, the
// signal handler, reads the same table. Start must come before Wait, since it sets the pid and the
// start time that Wait counts from.
extern char **environ;

namespace qvbench {
namespace {

// The children still running, each the leader of its process group, for a
// stop to end them with everything they started.
std::set<pid_t> g_live;

// The bench's environment with the child's names set over it.
std::vector<std::string> EnvironmentOf(const Child &child) {
  std::map<std::string, std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    const char *eq = std::strchr(*e, '=');
    if (eq != nullptr) env[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
  }
  for (const auto &[name, value] : child.env) env[name] = value;
  std::vector<std::string> text;
  for (const auto &[name, value] : env) text.push_back(name + "=" + value);
  return text;
}

void Forget(Child &child) {
  g_live.erase(child.pid);
  child.pid = -1;
}

}  // namespace

void EndChildrenOnStop() { qvprocess::InstallStopHandlers(); }

void EndIfStopped() {
  const int signal = qvprocess::StopSignal();
  if (signal == 0) return;
  // A second signal waits until every child is killed: one left so would
  // run on to its bound.
  qvprocess::BlockStopSignals();
  for (pid_t group : g_live) kill(-group, SIGKILL);
  _exit(128 + signal);
}

bool Start(Child &child, std::string &error) {
  EndIfStopped();
  qvprocess::SpawnOptions options;
  options.argv = child.argv;
  options.env = EnvironmentOf(child);
  options.cwd = child.cwd;
  options.null_input = true;
  options.output = child.output.empty() ? "/dev/null" : child.output;
  options.own_group = true;
  child.started_ms = qvprocess::MonotonicMs();
  child.pid = qvprocess::Spawn(options, error);
  if (child.pid <= 0) return false;
  g_live.insert(child.pid);
  return true;
}

int Wait(Child &child) {
  if (child.pid <= 0) return -1;
  const double deadline = child.started_ms + child.timeout_s * 1000;
  int status = 0;
  const pid_t done = qvprocess::WaitForChild(child.pid, status, deadline);
  EndIfStopped();
  if (done == child.pid) {
    Forget(child);
    return status;
  }
  if (done == 0) {
    kill(-child.pid, SIGKILL);
    waitpid(child.pid, &status, 0);
  }
  Forget(child);
  return -1;
}

int RunChild(Child &child, std::string &error) {
  if (!Start(child, error)) return -1;
  return Wait(child);
}

}  // namespace qvbench
