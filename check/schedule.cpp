// The runs side by side, each judged as it ends.
#include "check/schedule.h"

#include <cstdio>

#include "check/signals.h"
#include "process/stop.h"
#include "results/outputs.h"

namespace qvcheck {

std::size_t RunScreens(std::vector<Run> &runs, int jobs, const Setup &setup, const std::function<void(Run &)> &ended,
                       const std::function<void()> &meanwhile) {
  std::size_t next = 0, running = 0;
  std::string error;
  while ((next < runs.size() || running > 0) && StopSignal() == 0) {
    while (next < runs.size() && static_cast<int>(running) < jobs && StopSignal() == 0) {
      Run &run = runs[next++];
      if (StartRun(run, setup.runner, setup.program, setup.data_parent, error)) {
        ++running;
      } else {
        std::fprintf(stderr, "quorvet-check: %s\n", Printable(error).c_str());
        run.not_run = "not run: " + error;
        ended(run);
      }
    }
    if (running == 0) continue;
    int status = 0;
    // Woken often enough to hand on what was judged meanwhile.
    const pid_t done = qvprocess::WaitForChild(-1, status, MonotonicMs() + 20);
    meanwhile();
    if (done == 0) continue;
    if (done < 0) break;
    for (Run &run : runs)
      if (run.pid == done) {
        run.ended_ms = MonotonicMs();
        run.runner_status = status;
        run.pid = -1;
        --running;
        ReadRun(run);
        ended(run);
      }
  }
  const int stop = StopSignal();
  if (stop == 0) return 0;
  std::vector<Run *> not_run = StopRuns(runs);
  for (std::size_t i = next; i < runs.size(); ++i) not_run.push_back(&runs[i]);
  for (Run *run : not_run) {
    run->not_run = "not run: the check was stopped by " + SignalName(stop);
    ended(*run);
  }
  return not_run.size();
}

}  // namespace qvcheck
