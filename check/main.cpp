// quorvet-check: runs each screen of the unmodified program in a run of its
// own through the driver, judges what it showed, said, played and sent against
// references that the stack under test did not make, and writes the verdicts
// to the terminal, results.xml and report.html as each screen is judged.
//
//   quorvet-check --out DIR [--only SCREEN[,SCREEN...]] [--program PATH]
//                 [--runner PATH] [--data DIR] [--foreign-data] [--jobs N] [-v | -q]
//                 [--video DRIVER] [--audio DRIVER] [--xvfb DEPTH]
//   quorvet-check --judge DIR [--out DIR2] [--only ...] [--data DIR] [--foreign-data]
//   quorvet-check --compare DIR1 DIR2 [DIR...] [--baseline FILE] [-v] [--html FILE]
//   quorvet-check --write-scripts DIR [--video DRIVER] [--audio DRIVER] [--xvfb DEPTH]
//   quorvet-check --list | --help | --version
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "check/judge/judge_run.h"
#include "check/judge/output_checks.h"
#include "check/judge/stack_checks.h"
#include "check/options.h"
#include "check/pool.h"
#include "check/registry.h"
#include "check/schedule.h"
#include "check/session.h"
#include "check/setup.h"
#include "check/signals.h"
#include "results/outputs.h"

namespace {

using namespace qvcheck;

int Refuse(const std::string &error) {
  std::fprintf(stderr, "quorvet-check: %s\n", error.c_str());
  return 2;
}

// The runs of the screens asked for; the stack-wide checks asked for alone
// read the font screen's run, which is not judged itself.
std::vector<Run> PlanRuns(const Options &options, const Setup &setup, const OutputDrivers &drivers) {
  std::vector<const ScreenRow *> rows = options.rows;
  if (options.stack && rows.empty()) rows.push_back(&Screens().front());
  std::vector<Run> runs(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    runs[i].row = rows[i];
    runs[i].plan = PlanOf(*rows[i], OutputRunnerArgs(drivers));
    runs[i].dir = setup.runs + "/" + rows[i]->name();
    runs[i].judged = !options.rows.empty();
  }
  // The longest first, so that with fewer jobs than screens none starts last
  // that would end the check late.
  std::stable_sort(runs.begin(), runs.end(),
                   [](const Run &a, const Run &b) { return a.row->expected_ms > b.row->expected_ms; });
  return runs;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) return Refuse(error + " (see quorvet-check --help)");
  if (options.version) return std::printf("quorvet-check %s\n", StackInfo().version.c_str()), 0;
  if (options.help || options.list) return std::fputs((options.help ? UsageText() : ScreenList()).c_str(), stdout), 0;
  if (!options.compare.empty()) {
    for (const std::string &dir : options.compare)
      if (!ValidTable(dir + "/checks.tsv", error)) return Refuse("--compare: " + error);
    Baseline baseline;
    if (!options.baseline.empty() && !ReadBaseline(options.baseline, baseline, error)) return Refuse(error);
    return Compare(options.compare, options.verbosity > 0, options.baseline.empty() ? nullptr : &baseline,
                   options.html);
  }
  if (!options.write_scripts.empty()) return WriteScripts(options.write_scripts, options, error) ? 0 : Refuse(error);
  Setup setup;
  if (!Prepare(options, setup, error)) return Refuse(error);
  const bool judging = !options.judge.empty();
  // How the runs are made, or were: a kept folder says (its drivers, and the
  // machine as its runs ended).
  qvrecords::RunsSheet made{options.video, options.audio, options.xvfb};
  std::string unread;
  if (judging)
    if (auto kept = qvrecords::ReadSheetOf<qvrecords::RunsSheet>(setup.runs, unread)) made = *kept;
  const OutputDrivers drivers{made.video, made.audio, static_cast<int>(made.xvfb), made.board};
  if (!judging && !qvrecords::WriteSheetOf(setup.runs, made))
    return Refuse("cannot write " + Printable(setup.runs) + "/" + qvrecords::kRunsFile);
  InstallStopHandlers();

  std::vector<Run> runs = PlanRuns(options, setup, drivers);
  const double start = MonotonicMs();
  Session session;
  session.out = setup.out, session.data = setup.data, session.terminal = TerminalFor(stdout, options.verbosity);
  session.video = drivers.video, session.audio = drivers.audio, session.command = CommandLineOf(argc, argv);
  session.board = made.board, session.kernel = made.kernel;
  const JudgeContext context{setup.data, setup.out, drivers, &setup.data_found};
  bool full = false, unwritten = false;
  JudgePool pool;
  StartPool(pool, std::max(1u, std::thread::hardware_concurrency()));
  double judging_cpu_ms = 0;
  // Each screen judged as soon as its run ends, while the others still run;
  // its line printed and the results written as soon as it is judged.
  const auto hand_over = [&](Run &run) {
    if (!session.stack && run.records.stack) session.stack = run.records.stack;
    // A file system that filled up under the runs leaves them half saved:
    // what they show then is no verdict on the libraries.
    full = full || (run.not_run.empty() && !judging && FreeBytes(setup.out) < (1ull << 20));
    if (!run.judged || full) return;
    Submit(pool, static_cast<std::size_t>(run.row - Screens().data()), [&run, &context, &setup, judging, start] {
      ScreenResult result = JudgeRun(run, context);
      if (judging) result.run_dir = std::filesystem::relative(run.dir, setup.out).string();
      result.seconds = (MonotonicMs() - (run.started_ms > 0 ? run.started_ms : start)) / 1000;
      return result;
    });
  };
  const auto take = [&](bool all) {
    for (Judged &judged : TakeJudged(pool, all)) {
      judging_cpu_ms += judged.cpu_ms;
      if (!unwritten) unwritten = !AddResult(session, judged.rank, std::move(judged.result), error);
    }
  };
  std::size_t not_run = 0;
  if (judging) {
    for (Run &run : runs) {
      if (std::filesystem::is_directory(run.dir))
        ReadRun(run);
      else
        run.not_run = "not run: " + Printable(options.judge) + " keeps no run of it";
      hand_over(run);
    }
  } else {
    std::string setup_error;
    not_run = RunScreens(
        runs, setup.jobs > 0 ? setup.jobs : static_cast<int>(runs.size()), setup, hand_over, [&] { take(false); },
        setup_error);
    if (!setup_error.empty()) {
      StopPool(pool);
      return Refuse(setup_error);
    }
  }
  const double runs_ms = judging ? 0 : MonotonicMs() - start;
  if (!judging) {
    const MachineShare now = ReadMachine();
    made.cpu_pressure = now.pressure, made.load_per_cpu = now.load_per_cpu;
    qvrecords::WriteSheetOf(setup.runs, made);
  }
  MachineShare machine;
  machine.pressure = made.cpu_pressure, machine.load_per_cpu = made.load_per_cpu;
  machine.known = machine.pressure >= 0 || machine.load_per_cpu >= 0;
  take(true);
  StopPool(pool);
  const int stop = StopSignal();
  if (full)
    return Refuse("cannot judge the runs in " + Printable(setup.out) + ": " + std::strerror(ENOSPC) + "; no verdicts");
  if (unwritten) return Refuse(error + "; no verdicts");

  if (options.stack) {
    const double stack_start = MonotonicMs();
    ScreenResult result;
    result.name = "stack";
    std::vector<const RunFolder *> folders;
    for (const Run &run : runs) folders.push_back(&run);
    result.checks = JudgeStack(folders, machine);
    if (stop != 0) MarkNotRun(result.checks, "not judged: the check was stopped by " + SignalName(stop));
    if (const DataFolder &data = setup.data_found; !data.differing.empty())
      result.unverified = MarkUnverified(result.checks, data);
    CleanChecks(result.checks);
    result.seconds = (MonotonicMs() - stack_start) / 1000;
    if (!AddResult(session, Screens().size(), std::move(result), error)) return Refuse(error + "; no verdicts");
  }

  // The whole check against its longest screen: the screens run side by side.
  qvrecords::TimingSheet timing{MonotonicMs() - start, runs_ms, 0, 0, "", judging_cpu_ms};
  timing.judging_ms = timing.whole_ms - runs_ms;
  for (const Run &run : runs)
    if (run.ended_ms - run.started_ms > timing.longest_ms)
      timing.longest_ms = run.ended_ms - run.started_ms, timing.longest = run.plan.name;
  const StackInfo about = AboutOf(session);
  char line[256];
  std::snprintf(line, sizeof line,
                "timing: whole check %.1f s (screens side by side %.1f s, judging after them %.1f s; judging %.1f s of "
                "CPU beside them), longest screen %.1f s (%s), ratio %.2f; %s; text reference FreeType %s",
                timing.whole_ms / 1000, runs_ms / 1000, timing.judging_ms / 1000, judging_cpu_ms / 1000,
                timing.longest_ms / 1000, timing.longest.c_str(),
                timing.longest_ms > 0 ? timing.whole_ms / timing.longest_ms : 0.0, about.Label().c_str(),
                about.freetype.c_str());
  // The files first: the summary is printed only when its results are there.
  if (!WriteResults(session, {line}, timing.whole_ms / 1000, &timing, error)) return Refuse(error + "; no verdicts");
  if (options.verbosity >= 0) std::printf("%s\n", Fold(line, session.terminal.width, 2).c_str());
  std::fputs(FailureRecap(session.terminal, session.results).c_str(), stdout);
  std::fputs(SummaryLine(session.terminal, session.results, timing.whole_ms / 1000, Printable(setup.out)).c_str(),
             stdout);
  if (stop != 0) {
    std::fprintf(stderr, "quorvet-check: stopped by %s: %zu of %zu screens not run, their checks marked so\n",
                 SignalName(stop).c_str(), not_run, runs.size());
    return 128 + stop;
  }
  if (session.judged == 0) return Refuse("judged nothing; no verdict");
  if (session.unverified > 0)
    return Refuse(std::to_string(session.unverified) +
                  " checks not judged: the data folder's files above are not the build's (--foreign-data judges them)");
  return session.failed ? 1 : 0;
}
