// The judging of one screen's run folder, in the order the verdicts build on
// each other: the screen's own checks (and any it plans but did not give),
// its libraries judged at their calls, the premises read from frames, the
// run's outcome, and what the data folder allows.
#include "check/judge/judge_run.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "check/boundary/event_calls.h"
#include "check/boundary/graphics_calls.h"
#include "check/boundary/premises.h"
#include "check/inputs.h"
#include "check/judge/completeness.h"
#include "check/judge/output_checks.h"
#include "check/locate.h"
#include "check/registry.h"
#include "results/outputs.h"
#include "results/results.h"

namespace qvcheck {
namespace {

std::vector<Check> ChecksOf(const RunFolder &run, const JudgeContext &context) {
  std::vector<Check> found = run.row->judge(run, context);
  std::vector<Check> output = JudgeOutput(run, context.drivers);
  found.insert(found.end(), output.begin(), output.end());
  return found;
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

std::string Base(const std::string &path) { return path.substr(path.rfind('/') + 1); }

// "libSDL_mixer-1.2.so.0 (music_mixer)", "libc.so.6", "0x1f2" for an address of no object.
std::string FrameText(const qvrecords::CrashFrame &f) {
  if (f.object.empty()) {
    char address[32];
    std::snprintf(address, sizeof address, "0x%lx", f.offset);
    return address;
  }
  return Base(f.object) + (f.symbol.empty() ? "" : " (" + f.symbol + ")");
}

// The library a crash or a hang is given to, and where the run stood: the
// recorded call in flight on the thread that crashed (or, at a hang, the
// first thread in one), else the innermost frame in a library of the stack.
// The allocator's own abort is only where a heap spoiled before was found:
// it goes to the library whose block a rerun under memcheck saw written
// past, and to no library ("run") when that was not found. Nothing known: "run".
struct Blame {
  std::string library = "run";
  std::string where;
};

Blame BlameOf(const RunFolder &run, bool hung) {
  const qvrecords::RunFolder &records = run.records;
  Blame blame;
  const qvrecords::CrashThread *thread = nullptr;
  for (const qvrecords::CrashThread &t : records.crash_threads)
    if (hung ? t.why == "hang" && (thread == nullptr || (thread->call.empty() && !t.call.empty()))
             : t.why == "crash" && thread == nullptr)
      thread = &t;
  const HeapAbort heap = hung ? HeapAbort{} : AllocatorAbortIn(run.dir, records);
  if (heap.found) {
    const HeapWriter writer = LocateWriter(run.dir);
    blame.library = writer.library;
    blame.where = (writer.located ? "heap corrupted: " : "heap corrupted; ") + writer.said +
                  "; the allocator found it spoiled later";
  }
  if (thread == nullptr) {
    if (!heap.said.empty()) blame.where += ", glibc saying '" + heap.said + "'";
    return blame;
  }
  std::vector<const qvrecords::CrashFrame *> frames;
  for (const qvrecords::CrashFrame &f : records.crash_frames)
    if (f.tid == thread->tid) frames.push_back(&f);
  std::sort(frames.begin(), frames.end(), [](auto *a, auto *b) { return a->index < b->index; });
  const qvrecords::CrashFrame *in_stack = nullptr;
  for (const qvrecords::CrashFrame *f : frames)
    if (in_stack == nullptr && qvrecords::StackLibraryOfFile(f->object) != nullptr) in_stack = f;
  if (!heap.found) {
    blame.library = !thread->library.empty() ? thread->library
                    : in_stack != nullptr    ? qvrecords::StackLibraryOfFile(in_stack->object)->name
                                             : "run";
    blame.where = std::string(hung ? "hung" : "crashed");
  }
  // Where it stood: the innermost frame in the library blamed (of a heap
  // abort, in the stack), else in the stack, else the innermost.
  const qvrecords::CrashFrame *at = nullptr;
  for (const qvrecords::CrashFrame *f : frames) {
    const qvrecords::StackLibrary *l = qvrecords::StackLibraryOfFile(f->object);
    if (!heap.found && at == nullptr && l != nullptr && l->name == blame.library) at = f;
  }
  if (at == nullptr) at = in_stack;
  if (at == nullptr && !frames.empty()) at = frames.front();
  if (at != nullptr) blame.where += " in " + FrameText(*at);
  if (!thread->call.empty())
    blame.where +=
        " inside " + thread->call + (heap.found && !thread->library.empty() ? " (" + thread->library + ")" : "");
  if (!heap.said.empty()) blame.where += ", glibc saying '" + heap.said + "'";
  if (hung)
    for (const qvrecords::HungTask &t : records.hung_tasks)
      if (t.tid == thread->tid) blame.where += ", waiting in " + t.syscall;
  std::string top;
  for (std::size_t i = 0; i < frames.size() && i < 8; ++i) top += (i ? ", " : "") + FrameText(*frames[i]);
  if (!top.empty()) blame.where += "; top frames, innermost first: " + top;
  return blame;
}

}  // namespace

void ReadRun(RunFolder &run) {
  run.records = qvrecords::ReadRunFolder(run.dir);
  if (run.records.outcome.end == qvrecords::End::kNone && run.records.ok())
    run.records.error =
        "the runner left no " + std::string(qvrecords::kResultFile) + " (see " + run.dir + ".runner.txt)";
  static_cast<qvrecords::Outcome &>(run.outcome) = run.records.outcome;
  run.outcome.last_line = run.records.serial.empty() ? "" : run.records.serial.back();
}

void ApplyOutcome(const RunFolder &run, std::vector<Check> &checks) {
  Check c = MakeCheck(run.plan.name + ".run", "run", run.plan.name, "the run ends by itself");
  const bool unreadable = !run.records.ok();
  const std::string why = unreadable ? run.records.error : "the run " + run.outcome.Describe();
  const std::string bound = "exit status 0 within " + std::to_string(run.plan.timeout_s) + " s";
  if (run.outcome.Clean() && !unreadable) {
    Judge(c, true, run.outcome.Describe(), bound);
  } else {
    // A crash or a hang is the library's it stood in, where the run tells.
    const Blame blame = unreadable ? Blame{} : BlameOf(run, run.outcome.TimedOut());
    c.library = blame.library;
    Judge(c, false, unreadable ? "records unreadable" : run.outcome.Describe(), bound,
          blame.where.empty() ? why : why + "; " + blame.where);
    // Unreadable records are the check's error, a hang a timeout; a signal,
    // or an exit of its own before the program's end (a sanitizer ends a
    // crash so), a crash.
    c.verdict = unreadable                                     ? Verdict::kError
                : run.outcome.TimedOut()                       ? Verdict::kTimeout
                : run.outcome.Killed() || run.outcome.Exited() ? Verdict::kCrash
                                                               : Verdict::kError;
    // What the run left says nothing of the libraries: its checks are not judged.
    for (Check &other : checks) {
      other.verdict = Verdict::kSkip;
      other.detail = "not judged: " + why;
    }
  }
  checks.insert(checks.begin(), c);
}

void MarkNotRun(std::vector<Check> &checks, const std::string &why) {
  for (Check &c : checks) {
    c.verdict = Verdict::kSkip;
    c.measured = "not measured";
    c.detail = why;
  }
}

std::size_t MarkUnverified(std::vector<Check> &checks, const DataFolder &found) {
  std::size_t marked = 0;
  for (Check &c : checks) {
    if (std::find(found.screens.begin(), found.screens.end(), c.screen) == found.screens.end()) continue;
    c.verdict = Verdict::kSkip;
    std::string files;
    for (const std::string &f : found.differing) files += (files.empty() ? "" : ", ") + f;
    c.detail = "not judged: the screen reads " + files;
    ++marked;
  }
  return marked;
}

ScreenResult JudgeRun(const RunFolder &run, const JudgeContext &context) {
  ScreenResult result;
  result.name = run.plan.name;
  std::vector<Check> found = ChecksOf(run, context);
  // What the screen plans: the checks it gives for a run that never was.
  RunFolder never;
  never.row = run.row;
  never.plan = run.plan;
  never.dir = context.out_root + "/runs/.never/" + run.plan.name;
  AddMissing(ChecksOf(never, context), found);
  const bool ran = run.not_run.empty();
  // Each library judged at its own boundary from the calls the run recorded,
  // and the premises of the checks read from frames applied. Another screen
  // than the one asked for is event delivery's failure, whatever its run did.
  bool opened = true;
  if (run.row->records_calls) {
    // A run that never was recorded no call: its call checks are planned all the same.
    const Calls recorded = ran ? LoadCalls(run.records) : Calls{};
    std::vector<Check> calls = JudgeGraphicsCalls(run.row->screen, recorded);
    std::vector<Check> events = JudgeEvents(run, recorded);
    calls.insert(calls.end(), events.begin(), events.end());
    found.insert(found.end(), calls.begin(), calls.end());
    const StackInfo stack = DescribeStack(run.records.stack ? &*run.records.stack : nullptr, "", "");
    opened = ApplyPremises(run, found, context.drivers.video, LackingRoute(stack.runtime, context.drivers.video));
  }
  if (opened || !ran) {
    ApplyOutcome(run, found);
  } else {
    // Another screen opened, or none: the run's own ending says nothing of the screen asked for.
    Check c = MakeCheck(run.plan.name + ".run", "run", run.plan.name, "the run ends by itself");
    c.verdict = Verdict::kSkip;
    c.detail = "not judged: " + run.plan.name + ".opened did not hold, the screen asked for did not open";
    found.insert(found.begin(), c);
  }
  if (!ran) {
    MarkNotRun(found, run.not_run);
  } else {
    result.run_dir = "runs/" + run.plan.name;
    result.ended = run.outcome.Clean() && run.records.ok();
    if (!result.ended) result.ending = run.records.ok() ? run.outcome.Describe() : run.records.error;
    const std::size_t keep = std::min<std::size_t>(run.lines().size(), 6);
    result.last_lines.assign(run.lines().end() - static_cast<long>(keep), run.lines().end());
    result.last_errors = Tail(run.dir + "/" + qvrecords::kStderrFile, 12);
    for (std::string &line : result.last_errors) line = CleanText(line);
    for (std::string &line : result.last_lines) line = CleanText(line);
    result.ending = CleanText(result.ending);
  }
  if (context.data != nullptr) result.unverified = MarkUnverified(found, *context.data);
  CleanChecks(found);
  result.checks = std::move(found);
  return result;
}

}  // namespace qvcheck
