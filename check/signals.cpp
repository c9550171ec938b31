// The runs a stop ends: each runner with all it started, found, killed and reaped.
#include "check/signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace qvcheck {
namespace {

struct Process {
  pid_t parent = 0, group = 0;
};

// A process's /proc/PID/stat line; empty when it is gone. A process that
// ends between the open and the read makes the read fail (ESRCH), which a
// stream would throw from.
std::string StatOf(const std::string &pid) {
  const int fd = open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[1024];
  ssize_t got;
  do {
    got = read(fd, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  close(fd);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

// Every process of the machine with its parent and its process group.
std::map<pid_t, Process> Processes() {
  std::map<pid_t, Process> all;
  DIR *proc = opendir("/proc");
  if (proc == nullptr) return all;
  while (dirent *entry = readdir(proc)) {
    char *end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const std::string text = StatOf(entry->d_name);
    // pid (comm) state ppid pgrp ...: the name may hold spaces and brackets.
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    Process p;
    if (rest >> state >> p.parent >> p.group) all[static_cast<pid_t>(pid)] = p;
  }
  closedir(proc);
  return all;
}

// Everything below the runner (the program, an emulator, whatever the
// program started).
std::set<pid_t> Below(pid_t runner) {
  const std::map<pid_t, Process> all = Processes();
  std::set<pid_t> below = {runner};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto &[pid, p] : all)
      if (below.count(p.parent) && below.insert(pid).second) grew = true;
  }
  below.erase(runner);
  return below;
}

// Whether the process is still there and not yet reaped.
bool Alive(pid_t pid) {
  const std::string text = StatOf(std::to_string(pid));
  std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

}  // namespace

pid_t WaitForRun(int &status) { return qvprocess::WaitForChild(-1, status); }

std::vector<Run *> StopRuns(std::vector<Run> &runs) {
  std::vector<Run *> stopped;
  // A second signal waits until every runner is killed: one held still and
  // left so would never end its program.
  const sigset_t old_mask = qvprocess::BlockStopSignals();
  for (Run &run : runs) {
    if (run.pid <= 0) continue;
    // Held still while what it started is found, so that it starts nothing
    // more; then the programs' groups, then the runner's own.
    kill(-run.pid, SIGSTOP);
    const std::set<pid_t> below = Below(run.pid);
    for (pid_t pid : below) {
      pid_t group = getpgid(pid);
      if (group > 0 && group != getpgrp()) kill(-group, SIGKILL);
      kill(pid, SIGKILL);
    }
    kill(-run.pid, SIGKILL);
    kill(run.pid, SIGKILL);
    int status = 0;
    while (waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.runner_status = status;
    run.pid = -1;
    // What it started is gone once the system has taken it over and reaped it.
    for (int tries = 0; tries < 200; ++tries) {
      bool left = false;
      for (pid_t pid : below) left = left || Alive(pid);
      if (!left) break;
      usleep(10 * 1000);
    }
    stopped.push_back(&run);
  }
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  return stopped;
}

}  // namespace qvcheck
