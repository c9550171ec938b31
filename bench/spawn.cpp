// Children of the bench, started with posix_spawn.
#include "bench/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

// Runs each child in a process group of its own, so that one signal reaches it and the descendants
// that stay in that group. Start builds the environment and arguments, spawns, and enters the pid
// in g_live; Wait polls until the child exits or its bound passes, then frees the slot. Stop, the
// signal handler, reads the same table. Start must come before Wait, since it sets the pid and the
// start time that Wait counts from.
extern char **environ;

namespace qvbench {
namespace {

// The children still running, by process group, for a stop to end them.
constexpr int kSlots = 64;
// Zero marks a free slot. The type is volatile sig_atomic_t because Stop reads the table from
// inside a signal handler.
volatile sig_atomic_t g_live[kSlots];

// Swaps the first slot holding `was` for `pid`: Track(pid, 0) claims a free slot, Track(0, pid)
// gives it back.
void Track(pid_t pid, pid_t was) {
  for (int i = 0; i < kSlots; ++i)
    if (g_live[i] == was) {
      g_live[i] = pid;
      return;
    }
}

void Stop(int sig) {
  for (int i = 0; i < kSlots; ++i)
    if (g_live[i] > 0) kill(-g_live[i], SIGKILL);
  // _exit runs no exit handlers and flushes no stdio, which a signal handler must not do. SIGINT
  // (2) gives status 130.
  _exit(128 + sig);
}

}  // namespace

void EndChildrenOnStop() {
  struct sigaction action {};
  action.sa_handler = Stop;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

bool Start(Child &child, std::string &error) {
  std::map<std::string, std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    const char *eq = std::strchr(*e, '=');
    if (eq != nullptr) env[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
  }
  for (const auto &[name, value] : child.env) env[name] = value;
  std::vector<std::string> env_text;
  for (const auto &[name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char *> envp, argv;
  // The pointers lead into env_text, so it must be complete before they are taken: a later
  // push_back could move the strings.
  for (std::string &e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (std::string &a : child.argv) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string output = child.output.empty() ? "/dev/null" : child.output;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must follow the open of descriptor 1: both streams then share one file offset and do not
  // overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!child.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, child.cwd.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Zero makes the child's pid its group id, which is why kill(-pid) reaches the group.
  posix_spawnattr_setpgroup(&attributes, 0);
  child.started_ms = NowMs();
  const int rc = posix_spawn(&child.pid, child.argv[0].c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error = "cannot start " + child.argv[0] + ": " + std::strerror(rc);
    child.pid = -1;
    return false;
  }
  Track(child.pid, 0);
  return true;
}

int Wait(Child &child) {
  if (child.pid <= 0) return -1;
  const double deadline = child.started_ms + child.timeout_s * 1000;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(child.pid, &status, WNOHANG);
    if (done == child.pid) {
      Track(0, child.pid);
      child.pid = -1;
      return status;
    }
    if (done < 0 && errno != EINTR) {
      Track(0, child.pid);
      child.pid = -1;
      return -1;
    }
    if (NowMs() > deadline) {
      kill(-child.pid, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait reaps the child and leaves no zombie.
      waitpid(child.pid, &status, 0);
      Track(0, child.pid);
      child.pid = -1;
      return -1;
    }
    usleep(10000);
  }
}

int RunChild(Child &child, std::string &error) {
  if (!Start(child, error)) return -1;
  return Wait(child);
}

}  // namespace qvbench
