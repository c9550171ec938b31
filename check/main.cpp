// quorvet-check: runs each screen of the unmodified program in a run of its
// own through the driver, judges what it showed, said, played and sent against
// references that the stack under test did not make, and writes the verdicts
// to the terminal, results.xml and report.html.
//
//   quorvet-check --out DIR [--only SCREEN[,SCREEN...]] [--program PATH]
//                 [--runner PATH] [--data DIR] [--foreign-data] [--jobs N] [-v | -q]
//                 [--video DRIVER] [--audio DRIVER] [--xvfb DEPTH]
//   quorvet-check --compare DIR1 DIR2 [DIR...] [-v]
//   quorvet-check --list | --help
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "check/audio/audio_checks.h"
#include "check/audio/shown_frames.h"
#include "check/boundary/event_calls.h"
#include "check/boundary/graphics_calls.h"
#include "check/boundary/premises.h"
#include "check/completeness.h"
#include "check/inputs.h"
#include "check/options.h"
#include "check/output_checks.h"
#include "check/run.h"
#include "check/screens.h"
#include "check/signals.h"
#include "check/text_reference.h"
#include "records/run_records.h"
#include "results/outputs.h"
#include "results/report.h"

namespace {

using qvcheck::Check;
using qvcheck::Run;
using qvcheck::Verdict;

// The screen names, in the table's order.
std::vector<std::string> ScreenNames() {
  std::size_t count = 0;
  const qvcheck::ScreenEntry *screens = qvcheck::Screens(count);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) names.push_back(screens[i].name);
  return names;
}

std::string Dirname(const std::string &path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string Absolute(const std::string &path) {
  char *real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string r = real;
  std::free(real);
  return r;
}

// The last lines of a text file.
std::vector<std::string> Tail(const std::string &path, std::size_t n) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    lines.push_back(line);
    if (lines.size() > n) lines.erase(lines.begin());
  }
  return lines;
}

}  // namespace

int main(int argc, char **argv) {
  qvcheck::Options options;
  std::string error;
  if (!qvcheck::ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "quorvet-check: %s (see quorvet-check --help)\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(qvcheck::UsageText().c_str(), stdout);
    return 0;
  }
  if (options.list) {
    std::fputs(qvcheck::ScreenList().c_str(), stdout);
    return 0;
  }
  if (!options.compare.empty()) {
    for (const std::string &dir : options.compare)
      if (!qvcheck::ValidTable(dir + "/checks.tsv", error)) {
        std::fprintf(stderr, "quorvet-check: --compare: %s\n", error.c_str());
        return 2;
      }
    return qvcheck::Compare(options.compare, options.verbosity > 0);
  }
  std::string out = options.out, program = options.program, runner = options.runner, data = options.data;
  const int jobs_asked = options.jobs;
  const qvcheck::OutputDrivers drivers{options.video, options.audio, options.xvfb};

  // Defaults, found from this program's own place: the build's layout
  // (build/check/quorvet-check beside build/driver and build/run/quorvet.gpe)
  // or the SD card folder's (check/, driver/ and quorvet.gpe side by side).
  const std::string build = Dirname(Dirname(Absolute("/proc/self/exe")));
  if (program.empty())
    program =
        access((build + "/run/quorvet.gpe").c_str(), X_OK) == 0 ? build + "/run/quorvet.gpe" : build + "/quorvet.gpe";
  if (runner.empty()) runner = build + "/driver/quorvet-run";
  if (data.empty()) data = Dirname(Absolute(program)) + "/quorvet";
  data = Absolute(data);

  std::vector<std::string> wanted;
  bool stack = true;
  if (!options.only_given) {
    wanted = ScreenNames();
  } else {
    stack = false;
    for (const std::string &s : options.only) {
      if (s == "stack") {
        stack = true;
        continue;
      }
      if (qvcheck::FindScreen(s) == nullptr) {
        std::fprintf(stderr, "quorvet-check: --only: no screen '%s' (see quorvet-check --help)\n",
                     qvcheck::Printable(s).c_str());
        return 2;
      }
      wanted.push_back(s);
    }
  }
  for (const auto &[path, what] : {std::pair{program, "program"}, std::pair{runner, "runner"}})
    if (!qvcheck::CheckExecutable(path, what, error)) {
      std::fprintf(stderr, "quorvet-check: %s\n", error.c_str());
      return 2;
    }
  qvcheck::DataFolder data_found;
  if (!qvcheck::CheckDataFolder(data, options.foreign_data, data_found, error) ||
      !qvcheck::CheckReferences(data, error)) {
    std::fprintf(stderr, "quorvet-check: %s\n", error.c_str());
    return 2;
  }
  for (const std::string &file : data_found.differing)
    std::fprintf(stderr, "quorvet-check: %s\n", qvcheck::Printable(file).c_str());
  if (options.foreign_data)
    std::fprintf(stderr, "quorvet-check: the data folder %s is judged as it is (--foreign-data)\n",
                 qvcheck::Printable(data).c_str());

  bool in_use = false;
  if (!qvcheck::MakeOutFolder(out, error) || !qvcheck::LockOutFolder(out, error, in_use) ||
      !qvcheck::CheckRoom(out, error)) {
    std::fprintf(stderr, "quorvet-check: %s\n", error.c_str());
    return 2;
  }
  out = Absolute(out);
  if (!qvcheck::ClearPreviousResults(out, error)) {
    std::fprintf(stderr, "quorvet-check: %s\n", error.c_str());
    return 2;
  }
  const std::string runs_dir = out + "/runs";
  std::error_code made;
  std::filesystem::create_directories(runs_dir, made);
  // The program reads its data from quorvet/ under its working folder: a
  // data folder of another name is reached through a link of that name.
  std::string data_parent = Dirname(data);
  if (std::filesystem::path(data).filename() != "quorvet") {
    data_parent = runs_dir + "/data";
    std::filesystem::create_directories(data_parent, made);
    std::filesystem::remove(data_parent + "/quorvet", made);
    std::filesystem::create_directory_symlink(data, data_parent + "/quorvet", made);
    if (made) {
      std::fprintf(stderr, "quorvet-check: cannot link the data folder into %s: %s\n",
                   qvcheck::Printable(data_parent).c_str(), made.message().c_str());
      return 2;
    }
  }
  qvcheck::InstallStopHandlers();

  // The stack-wide checks read the records of any run: asked for alone, they
  // get the font screen's run, which is not judged itself.
  std::vector<std::string> to_run = wanted;
  if (stack && to_run.empty()) to_run.push_back("font");
  std::vector<Run> runs;
  for (const std::string &name : to_run) {
    Run run;
    qvcheck::ScreenPlanFor(name, run.plan);
    if (qvcheck::RecordsCalls(name)) run.plan.runner_args.insert(run.plan.runner_args.end(), {"--env", "QV_RECORD=1"});
    run.dir = runs_dir + "/" + name;
    for (const std::string &a : qvcheck::OutputRunnerArgs(drivers)) run.plan.runner_args.push_back(a);
    runs.push_back(run);
  }
  const int jobs = jobs_asked > 0 ? jobs_asked : static_cast<int>(runs.size());

  const double start = qvcheck::MonotonicMs();
  const qvcheck::Terminal terminal = qvcheck::TerminalFor(stdout, options.verbosity);
  const qvcheck::JudgeContext context{data, out};
  std::vector<qvcheck::ScreenResult> results;
  std::size_t unverified = 0;
  bool full = false;
  const auto judge_checks = [&](const Run &run) {
    std::vector<Check> found = qvcheck::JudgeScreen(run, context);
    std::vector<Check> output = qvcheck::JudgeOutput(run, drivers);
    found.insert(found.end(), output.begin(), output.end());
    return found;
  };
  // Each screen is judged, and its line printed, as soon as its run ends,
  // while the others still run. A screen not run (stopped, or an audio
  // screen without a script of its own) gives its planned checks with why.
  const auto judge = [&](Run &run, const std::string &not_run) {
    if (std::find(wanted.begin(), wanted.end(), run.plan.name) == wanted.end()) return;
    // A file system that filled up under the runs leaves them half saved:
    // what they show then is no verdict on the libraries.
    if (full || (not_run.empty() && qvcheck::FreeBytes(out) < (1ull << 20))) {
      full = true;
      return;
    }
    qvcheck::ScreenResult result;
    result.name = run.plan.name;
    std::vector<Check> found = judge_checks(run);
    // What the screen plans: the checks it gives for a run that never was.
    Run never;
    never.plan = run.plan;
    never.dir = runs_dir + "/.never/" + run.plan.name;
    qvcheck::AddMissing(judge_checks(never), found);
    // Each library judged at its own boundary from the calls the run recorded,
    // and the premises of the checks read from frames applied. Another screen
    // than the one asked for is event delivery's failure, whatever its run did.
    bool opened = true;
    if (qvcheck::RecordsCalls(run.plan.name) && !run.plan.script.empty() && not_run.empty()) {
      const qvcheck::Calls recorded = qvcheck::LoadCalls(run.records);
      std::vector<Check> calls = qvcheck::JudgeGraphicsCalls(run.plan.name, recorded);
      std::vector<Check> events = qvcheck::JudgeEvents(run, recorded);
      calls.insert(calls.end(), events.begin(), events.end());
      found.insert(found.end(), calls.begin(), calls.end());
      opened = qvcheck::ApplyPremises(run, found);
    }
    if (!run.plan.script.empty() && opened) qvcheck::ApplyOutcome(run, found);
    if (!not_run.empty()) qvcheck::MarkNotRun(found, not_run);
    if (!run.plan.script.empty() && not_run.empty()) {
      result.run_dir = "runs/" + run.plan.name;
      result.ended = run.outcome.Clean() && run.records.ok();
      if (!result.ended) result.ending = run.records.ok() ? run.outcome.Describe() : run.records.error;
      const std::size_t keep = std::min<std::size_t>(run.lines().size(), 6);
      result.last_lines.assign(run.lines().end() - static_cast<long>(keep), run.lines().end());
      result.last_errors = Tail(run.dir + "/" + qvrecords::kStderrFile, 12);
      for (std::string &line : result.last_errors) line = qvcheck::CleanText(line);
      for (std::string &line : result.last_lines) line = qvcheck::CleanText(line);
      result.ending = qvcheck::CleanText(result.ending);
    }
    // Screens that read a data file that is not the build's are not judged.
    unverified += qvcheck::MarkUnverified(found, data_found);
    qvcheck::CleanChecks(found);
    result.checks = std::move(found);
    result.seconds = (qvcheck::MonotonicMs() - (run.started_ms > 0 ? run.started_ms : start)) / 1000;
    std::fputs(qvcheck::ScreenLines(terminal, result).c_str(), stdout);
    std::fflush(stdout);
    results.push_back(std::move(result));
  };
  std::size_t next = 0, running = 0;
  while ((next < runs.size() || running > 0) && qvcheck::StopSignal() == 0) {
    while (next < runs.size() && static_cast<int>(running) < jobs && qvcheck::StopSignal() == 0) {
      Run &run = runs[next++];
      if (run.plan.script.empty()) {
        judge(run, "");
        continue;
      }
      if (qvcheck::StartRun(run, runner, program, data_parent, error)) {
        ++running;
      } else {
        std::fprintf(stderr, "quorvet-check: %s\n", qvcheck::Printable(error).c_str());
        judge(run, "not run: " + error);
      }
    }
    if (running == 0) continue;
    int status = 0;
    pid_t done = qvcheck::WaitForRun(status);
    if (done < 0) break;
    for (Run &run : runs)
      if (run.pid == done) {
        run.ended_ms = qvcheck::MonotonicMs();
        run.runner_status = status;
        run.pid = -1;
        --running;
        qvcheck::ReadRun(run);
        judge(run, "");
      }
  }
  // Stopped: the runs still going are ended with their programs, and they and
  // the runs never started are judged as not run.
  const int stop = qvcheck::StopSignal();
  std::vector<Run *> not_run;
  if (stop != 0) {
    for (Run *run : qvcheck::StopRuns(runs)) not_run.push_back(run);
    for (std::size_t i = next; i < runs.size(); ++i) not_run.push_back(&runs[i]);
    for (Run *run : not_run) judge(*run, "not run: the check was stopped by " + qvcheck::SignalName(stop));
  }
  const double runs_ms = qvcheck::MonotonicMs() - start;
  if (full) {
    std::fprintf(stderr, "quorvet-check: cannot judge the runs in %s: %s; no verdicts\n",
                 qvcheck::Printable(out).c_str(), std::strerror(ENOSPC));
    return 2;
  }
  // The screens in their menu order, whatever order their runs ended in.
  std::stable_sort(results.begin(), results.end(), [&](const qvcheck::ScreenResult &x, const qvcheck::ScreenResult &y) {
    return std::find(wanted.begin(), wanted.end(), x.name) < std::find(wanted.begin(), wanted.end(), y.name);
  });

  const qvrecords::StackSheet *stack_record = nullptr;
  for (const Run &run : runs)
    if (stack_record == nullptr && run.records.stack) stack_record = &*run.records.stack;
  qvcheck::StackInfo about = qvcheck::DescribeStack(stack_record, data, qvcheck::FreeTypeVersion());
  about.data_dir = qvcheck::CleanText(about.data_dir);
  if (stack) {
    const double stack_start = qvcheck::MonotonicMs();
    qvcheck::ScreenResult result;
    result.name = "stack";
    result.checks = qvcheck::JudgeStack(runs, runs_ms);
    if (stop != 0)
      qvcheck::MarkNotRun(result.checks, "not judged: the check was stopped by " + qvcheck::SignalName(stop));
    unverified += qvcheck::MarkUnverified(result.checks, data_found);
    qvcheck::CleanChecks(result.checks);
    result.seconds = (qvcheck::MonotonicMs() - stack_start) / 1000;
    std::fputs(qvcheck::ScreenLines(terminal, result).c_str(), stdout);
    results.push_back(std::move(result));
  }

  std::size_t judged = 0;
  bool failed = false;
  for (const qvcheck::ScreenResult &r : results)
    for (const Check &c : r.checks) ++judged, failed = failed || qvcheck::Failed(c.verdict);
  // The whole check against its longest screen: the screens run side by side.
  double longest = 0;
  std::string longest_name;
  for (const Run &run : runs)
    if (run.ended_ms - run.started_ms > longest) longest = run.ended_ms - run.started_ms, longest_name = run.plan.name;
  const double total_ms = qvcheck::MonotonicMs() - start;
  char timing[256];
  std::snprintf(timing, sizeof timing,
                "timing: whole check %.1f s (screens side by side %.1f s, judging after them %.1f s), longest screen "
                "%.1f s (%s), ratio %.2f; %s; text reference FreeType %s",
                total_ms / 1000, runs_ms / 1000, (total_ms - runs_ms) / 1000, longest / 1000, longest_name.c_str(),
                longest > 0 ? total_ms / longest : 0.0, about.Label().c_str(), about.freetype.c_str());

  // The same figures for the benchmark, as a sheet.
  const qvrecords::TimingSheet timing_record{total_ms, runs_ms, total_ms - runs_ms, longest, longest_name};

  // The files first: the summary is printed only when its results are there.
  const auto text = [](const std::string &content) {
    return [content](const std::string &path) {
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      file << content;
      return static_cast<bool>(file.flush());
    };
  };
  const bool written =
      qvcheck::WriteWhole(out + "/results.xml", text(qvcheck::RenderJUnit(results, about, total_ms / 1000)), error) &&
      qvcheck::WriteWhole(out + "/checks.tsv", text(qvcheck::RenderTable(results)), error) &&
      qvcheck::WriteWhole(out + "/about.tsv", text(qvcheck::RenderAbout(about)), error) &&
      qvcheck::WriteWhole(qvrecords::In(out, qvrecords::kTimingFile),
                          text(qvrecords::FormatSheet(qvrecords::ToRecord(timing_record))), error) &&
      qvcheck::WriteWhole(out + "/report.html", text(qvcheck::RenderHtml(results, about, {timing}, total_ms / 1000)),
                          error);
  if (!written) {
    std::fprintf(stderr, "quorvet-check: %s; no verdicts\n", error.c_str());
    return 2;
  }
  if (options.verbosity >= 0) std::printf("%s\n", qvcheck::Fold(timing, terminal.width, 2).c_str());
  std::fputs(qvcheck::FailureRecap(terminal, results).c_str(), stdout);
  std::fputs(qvcheck::SummaryLine(terminal, results, total_ms / 1000, qvcheck::Printable(out)).c_str(), stdout);
  if (stop != 0) {
    std::fprintf(stderr, "quorvet-check: stopped by %s: %zu of %zu screens not run, their checks marked so\n",
                 qvcheck::SignalName(stop).c_str(), not_run.size(), runs.size());
    return 128 + stop;
  }
  if (judged == 0) {
    std::fprintf(stderr, "quorvet-check: judged nothing; no verdict\n");
    return 2;
  }
  if (unverified > 0) {
    std::fprintf(stderr,
                 "quorvet-check: %zu checks not judged: the data folder's files above are not the build's "
                 "(--foreign-data judges them)\n",
                 unverified);
    return 2;
  }
  return failed ? 1 : 0;
}
