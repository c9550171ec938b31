// quorvet-check: runs each screen of the unmodified program in a run of its
// own through the driver, judges what it showed, said, played and sent against
// references that the stack under test did not make, and writes the verdicts
// to the terminal, results.xml and report.html.
//
//   quorvet-check --out DIR [--only SCREEN[,SCREEN...]] [--program PATH]
//                 [--runner PATH] [--data DIR] [--jobs N]
//   quorvet-check --compare DIR1 DIR2
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check/audio/audio_checks.h"
#include "check/audio/shown_frames.h"
#include "check/boundary/graphics_calls.h"
#include "check/boundary/premises.h"
#include "check/report.h"
#include "check/run.h"
#include "check/screens.h"
#include "check/text_reference.h"

namespace {

using qvcheck::Check;
using qvcheck::Run;
using qvcheck::Verdict;

constexpr const char *kScreens[] = {"font", "image", "input", "wav", "ogg", "mp3", "mod", "timer", "controls"};

void Usage() {
  std::fprintf(stderr,
               "usage: quorvet-check --out DIR [--only SCREEN[,SCREEN...]] [--program PATH] [--runner PATH]\n"
               "                     [--data DIR] [--jobs N]\n"
               "       quorvet-check --compare DIR1 DIR2\n"
               "screens: font image input wav ogg mp3 mod timer controls stack\n");
  std::exit(2);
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

bool IsAudio(const std::string &name, qvcheck::AudioScreen &screen) {
  static const std::pair<const char *, qvcheck::AudioScreen> audio[] = {{"wav", qvcheck::AudioScreen::kWav},
                                                                        {"ogg", qvcheck::AudioScreen::kOgg},
                                                                        {"mp3", qvcheck::AudioScreen::kMp3},
                                                                        {"mod", qvcheck::AudioScreen::kMod}};
  for (const auto &[n, s] : audio)
    if (name == n) {
      screen = s;
      return true;
    }
  return false;
}

std::vector<std::string> Split(const std::string &list) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (comma > start) parts.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return parts;
}

}  // namespace

int main(int argc, char **argv) {
  std::string out, only, program, runner, data;
  int jobs = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (a == "--compare") {
      if (i + 2 >= argc) Usage();
      return qvcheck::Compare(argv[i + 1], argv[i + 2]);
    }
    if (a == "--out") out = value();
    else if (a == "--only") only = value();
    else if (a == "--program") program = value();
    else if (a == "--runner") runner = value();
    else if (a == "--data") data = value();
    else if (a == "--jobs") jobs = std::atoi(value().c_str());
    else Usage();
  }
  if (out.empty()) Usage();

  // Defaults, found from this program's own place: the build's layout
  // (build/check/quorvet-check beside build/driver and build/run/quorvet.gpe)
  // or the SD card folder's (check/, driver/ and quorvet.gpe side by side).
  const std::string build = Dirname(Dirname(Absolute("/proc/self/exe")));
  if (program.empty())
    program = access((build + "/run/quorvet.gpe").c_str(), X_OK) == 0 ? build + "/run/quorvet.gpe"
                                                                       : build + "/quorvet.gpe";
  if (runner.empty()) runner = build + "/driver/quorvet-run";
  if (data.empty()) data = Dirname(Absolute(program)) + "/quorvet";
  data = Absolute(data);

  std::vector<std::string> wanted;
  bool stack = true;
  if (only.empty()) {
    wanted.assign(std::begin(kScreens), std::end(kScreens));
  } else {
    stack = false;
    for (const std::string &s : Split(only)) {
      if (s == "stack") {
        stack = true;
        continue;
      }
      if (std::find(std::begin(kScreens), std::end(kScreens), s) == std::end(kScreens)) {
        std::fprintf(stderr, "quorvet-check: no screen '%s'\n", s.c_str());
        Usage();
      }
      wanted.push_back(s);
    }
  }
  if (std::system(("mkdir -p '" + out + "'").c_str()) != 0 || access(out.c_str(), W_OK) != 0) {
    std::fprintf(stderr, "quorvet-check: cannot create %s\n", out.c_str());
    return 2;
  }
  out = Absolute(out);
  const std::string runs_dir = out + "/runs";
  mkdir(runs_dir.c_str(), 0755);
  for (const std::string *path : {&program, &runner})
    if (access(path->c_str(), X_OK) != 0) {
      std::fprintf(stderr, "quorvet-check: %s is not there to run (build first)\n", path->c_str());
      return 2;
    }
  std::string font_error;
  if (!qvcheck::OpenReferenceFont(data + "/arial.ttf", font_error))
    std::fprintf(stderr, "quorvet-check: %s; every text check will fail\n", font_error.c_str());

  // The stack-wide checks read the records of any run: asked for alone, they
  // get the font screen's run, which is not judged itself.
  std::vector<std::string> to_run = wanted;
  if (stack && to_run.empty()) to_run.push_back("font");
  std::vector<Run> runs;
  for (const std::string &name : to_run) {
    Run run;
    qvcheck::AudioScreen audio;
    if (IsAudio(name, audio)) {
      run.plan = qvcheck::AudioPlan(audio);
    } else {
      qvcheck::ScreenPlanFor(name, run.plan);
    }
    if (qvcheck::RecordsCalls(name)) run.plan.runner_args.insert(run.plan.runner_args.end(), {"--env", "QV_RECORD=1"});
    run.dir = runs_dir + "/" + name;
    runs.push_back(run);
  }
  // An audio screen without a script of its own (references not built) is
  // not run; its checks say so.
  if (jobs <= 0) jobs = static_cast<int>(runs.size());

  const double start = qvcheck::MonotonicMs();
  std::size_t next = 0, running = 0;
  while (next < runs.size() || running > 0) {
    while (next < runs.size() && static_cast<int>(running) < jobs) {
      Run &run = runs[next++];
      if (run.plan.script.empty()) continue;
      std::string error;
      if (qvcheck::StartRun(run, runner, program, Dirname(data), error)) ++running;
      else std::fprintf(stderr, "quorvet-check: %s\n", error.c_str());
    }
    if (running == 0) continue;
    int status = 0;
    pid_t done = wait(&status);
    if (done < 0) break;
    for (Run &run : runs)
      if (run.pid == done) {
        run.ended_ms = qvcheck::MonotonicMs();
        run.runner_status = status;
        run.pid = -1;
        --running;
      }
  }
  const double runs_ms = qvcheck::MonotonicMs() - start;

  std::vector<Check> checks;
  qvcheck::JudgeContext context{data, out};
  for (Run &run : runs) {
    if (!run.plan.script.empty()) qvcheck::ReadRun(run);
    if (std::find(wanted.begin(), wanted.end(), run.plan.name) == wanted.end()) continue;
    qvcheck::AudioScreen audio;
    std::vector<Check> found = IsAudio(run.plan.name, audio)
                                   ? qvcheck::JudgeAudio(audio, run.dir, data, out, run.outcome)
                                   : qvcheck::JudgeScreen(run, context);
    if (IsAudio(run.plan.name, audio) && !run.plan.script.empty()) {
      std::vector<Check> frames = qvcheck::JudgeShownFrames(run, context);
      found.insert(found.end(), frames.begin(), frames.end());
    }
    if (qvcheck::RecordsCalls(run.plan.name)) {
      std::vector<Check> calls = qvcheck::JudgeGraphicsCalls(run.plan.name, qvcheck::LoadCalls(run.dir));
      if (!run.outcome.ended)
        for (Check &c : calls)
          if (c.verdict == Verdict::kPass) c.verdict = Verdict::kFail, c.detail = "the run " + run.outcome.Describe();
      found.insert(found.end(), calls.begin(), calls.end());
    }
    qvcheck::ApplyPremises(run, found);
    if (!run.read_error.empty())
      for (Check &c : found)
        if (c.verdict == Verdict::kPass) c.verdict = Verdict::kFail, c.detail = run.read_error;
    checks.insert(checks.end(), found.begin(), found.end());
  }
  if (stack) {
    std::vector<Check> found = qvcheck::JudgeStack(runs, runs_ms);
    checks.insert(checks.end(), found.begin(), found.end());
  }

  int failed = 0;
  for (const Check &c : checks) {
    std::printf("%s\n", qvcheck::TerminalLine(c).c_str());
    failed += qvcheck::Failed(c.verdict);
  }
  // The whole check against its longest screen: the screens run side by side.
  double longest = 0;
  std::string longest_name;
  for (const Run &run : runs)
    if (run.ended_ms - run.started_ms > longest) longest = run.ended_ms - run.started_ms, longest_name = run.plan.name;
  const double total_ms = qvcheck::MonotonicMs() - start;
  char timing[256];
  std::snprintf(timing, sizeof timing,
                "timing: whole check %.1f s (screens side by side %.1f s, judging %.1f s), longest screen %.1f s (%s), "
                "ratio %.2f; text reference FreeType %s",
                total_ms / 1000, runs_ms / 1000, (total_ms - runs_ms) / 1000, longest / 1000, longest_name.c_str(),
                longest > 0 ? total_ms / longest : 0.0,
                qvcheck::FreeTypeVersion().c_str());
  std::printf("%s\n", timing);

  std::vector<std::string> screens = wanted;
  if (stack) screens.push_back("stack");
  bool written = qvcheck::WriteJUnit(checks, out + "/results.xml", total_ms / 1000) &&
                 qvcheck::WriteTable(checks, out + "/checks.tsv") &&
                 qvcheck::WriteHtml(checks, {timing}, screens, out + "/report.html");
  std::printf("%zu checks: %d failed; results.xml and report.html in %s\n", checks.size(), failed, out.c_str());
  if (!written) {
    std::fprintf(stderr, "quorvet-check: cannot write the results into %s\n", out.c_str());
    return 2;
  }
  return failed ? 1 : 0;
}
