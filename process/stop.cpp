// The stop handler, async-signal-safe: it only notes the signal.
#include "process/stop.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "process/clock.h"

namespace qvprocess {
namespace {

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_stop = 0;

void NoteStop(int signal) {
  if (g_stop == 0) g_stop = signal;
}

}  // namespace

void InstallStopHandlers() {
  struct sigaction action = {};
  action.sa_handler = NoteStop;
  sigemptyset(&action.sa_mask);
  // No restart: a wait gives way to the signal. A second one ends the
  // process at once.
  action.sa_flags = SA_RESETHAND;
  for (int s : kStopSignals) sigaction(s, &action, nullptr);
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

sigset_t BlockStopSignals() {
  sigset_t stops, old_mask;
  sigemptyset(&stops);
  for (int s : kStopSignals) sigaddset(&stops, s);
  sigprocmask(SIG_BLOCK, &stops, &old_mask);
  return old_mask;
}

pid_t WaitForChild(pid_t pid, int &status, double deadline_ms) {
  // Polled rather than blocked in waitpid(): a signal that lands just before
  // the wait would otherwise wait out the whole child.
  while (g_stop == 0) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done > 0) return done;
    if (done < 0 && errno != EINTR) return -1;
    if (deadline_ms != kNoDeadline && MonotonicMs() > deadline_ms) return 0;
    usleep(10 * 1000);
  }
  return -1;
}

}  // namespace qvprocess
