// Stop signals and the runs they stop.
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

volatile sig_atomic_t g_stop = 0;

void NoteStop(int signal) {
  if (g_stop == 0) g_stop = signal;
}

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

void InstallStopHandlers() {
  struct sigaction action = {};
  action.sa_handler = NoteStop;
  sigemptyset(&action.sa_mask);
  // No restart: a wait gives way to the signal. A second one ends the check
  // at once; the runners, in groups of their own, still end their programs
  // at their bounds.
  action.sa_flags = SA_RESETHAND;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

int StopSignal() { return g_stop; }

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

pid_t WaitForRun(int &status) {
  // Polled rather than blocked in wait(): a signal that lands just before
  // the wait would otherwise wait out a whole run.
  while (g_stop == 0) {
    pid_t done = waitpid(-1, &status, WNOHANG);
    if (done > 0) return done;
    if (done < 0 && errno != EINTR) return -1;
    usleep(20 * 1000);
  }
  return -1;
}

std::vector<Run *> StopRuns(std::vector<Run> &runs) {
  std::vector<Run *> stopped;
  // A second signal waits until every runner is killed: one held still and
  // left so would never end its program.
  sigset_t stops, old_mask;
  sigemptyset(&stops);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, s);
  sigprocmask(SIG_BLOCK, &stops, &old_mask);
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
