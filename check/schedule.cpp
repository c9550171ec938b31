// The runs side by side, each judged as it ends.
#include "check/schedule.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>

#include "check/boundary/premises.h"
#include "check/locate.h"
#include "check/signals.h"
#include "process/stop.h"
#include "results/outputs.h"
#include "results/results.h"

namespace qvcheck {
namespace {

// "exit status 127", "killed by signal 9"
std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

// Every runner ended without a result: the check's own setup failed (a
// runner or program this machine cannot run), said once with the runner's
// own words. Under an emulator without binfmt_misc the runner may not even
// start its own code, and then says nothing at all.
std::string NoResultAnywhere(const Run &first, const std::string &runner) {
  const std::string log = first.dir + ".runner.txt";
  std::string said;
  qvrecords::ReadText(log, said);
  said = said.substr(0, said.find('\n'));
  const std::string head = "the runner " + runner + " gave no screen a result (" + DescribeStatus(first.runner_status);
  if (!said.empty()) return head + "): " + said;
  return head + ", nothing said in " + log +
         "): it did not start, as when a program built for another machine runs without its emulator (an ARM "
         "build needs qemu-arm, registered with binfmt_misc for the programs it starts)";
}

// The program's display never started in any screen: said once, with the
// program's own words, as the check's own setup error.
std::string NoVideoAnywhere(const Run &first, const std::string &video) {
  const std::string said = VideoFailureLine(first);
  return "the program opened no video mode in any screen through --video " + video +
         (said.empty() ? " and said nothing of it" : ": '" + said + "'") + " (see " + first.dir + "/" +
         qvrecords::kStderrFile + ")";
}

}  // namespace

std::size_t RunScreens(std::vector<Run> &runs, int jobs, const Setup &setup, const std::function<void(Run &)> &ended,
                       const std::function<void()> &meanwhile, std::string &setup_error) {
  std::size_t next = 0, running = 0;
  std::string error;
  // Runs whose runner failed without a result, handed over once another run
  // shows that the runner works.
  std::vector<Run *> held;
  bool works = false;
  // A run the allocator aborted is run once more under memcheck, to find who
  // spoiled the heap, before it is judged; the rerun counts as a run going.
  const auto hand_over = [&](Run &run) {
    if (run.not_run.empty() && run.records.ok() && run.outcome.Killed() &&
        AllocatorAbortIn(run.dir, run.records).found) {
      std::string why;
      const std::string wrap = MemcheckWrap(setup.program, why);
      if (!wrap.empty() && StartRerun(run, setup.runner, setup.program, setup.data_parent, wrap, error)) {
        ++running;
        return;
      }
      KeepNoRerun(run.dir, wrap.empty() ? why : "the rerun under memcheck did not start: " + Printable(error));
    }
    ended(run);
  };
  while ((next < runs.size() || running > 0) && StopSignal() == 0) {
    while (next < runs.size() && static_cast<int>(running) < jobs && StopSignal() == 0) {
      Run &run = runs[next++];
      if (StartRun(run, setup.runner, setup.program, setup.data_parent, error)) {
        ++running;
        continue;
      }
      // The runner itself would not start: no screen can run.
      StopRuns(runs);
      setup_error = "the runner does not start: " + Printable(error);
      return 0;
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
        run.pid = -1;
        --running;
        if (run.rerunning) {
          // What memcheck saw is in the rerun's folder; the run's own ending stays the run's.
          run.rerunning = false;
          ended(run);
          continue;
        }
        run.ended_ms = MonotonicMs();
        run.runner_status = status;
        ReadRun(run);
        // A runner that ended well but left no result met a disk that filled: the judging says so.
        // A program whose display did not start is held too, until another's shows the video driver works.
        const bool result = run.records.outcome.end != qvrecords::End::kNone || run.runner_status == 0;
        if ((result && !OpenedNoVideoMode(run)) || works) {
          works = true;
          for (Run *h : held) hand_over(*h);
          held.clear();
          hand_over(run);
        } else {
          held.push_back(&run);
        }
      }
    if (held.size() == runs.size()) {
      const auto shown = std::find_if(held.begin(), held.end(), [](const Run *r) { return OpenedNoVideoMode(*r); });
      if (shown == held.end()) {
        setup_error = Printable(NoResultAnywhere(*held.front(), setup.runner));
        return 0;
      }
      // A driver the runtime does not have is each screen's "not supported"; any other, the setup's error.
      const Run &first = **shown;
      const StackInfo stack = DescribeStack(first.records.stack ? &*first.records.stack : nullptr, "", "");
      if (LackingRoute(stack.runtime, setup.video).empty()) {
        setup_error = Printable(NoVideoAnywhere(first, setup.video));
        return 0;
      }
      works = true;
      for (Run *h : held) hand_over(*h);
      held.clear();
    }
  }
  for (Run *run : held) ended(*run);
  const int stop = StopSignal();
  if (stop == 0) return 0;
  std::vector<Run *> not_run;
  for (Run *run : StopRuns(runs)) {
    if (!run->rerunning) {
      not_run.push_back(run);
      continue;
    }
    // Its own run ended and is judged; only the look for the heap's writer was cut short.
    run->rerunning = false;
    KeepNoRerun(run->dir, "the check was stopped by " + SignalName(stop) + " during the rerun under memcheck");
    ended(*run);
  }
  for (std::size_t i = next; i < runs.size(); ++i) not_run.push_back(&runs[i]);
  for (Run *run : not_run) {
    run->not_run = "not run: the check was stopped by " + SignalName(stop);
    ended(*run);
  }
  return not_run.size();
}

}  // namespace qvcheck
