// quorvet-check: runs each screen of the unmodified program in a run of its
// own through the driver, judges what it showed, said, played and sent against
// references that the stack under test did not make, and writes the verdicts
// to the terminal, results.xml and report.html.
//
//   quorvet-check --out DIR [--only SCREEN[,SCREEN...]] [--program PATH]
//                 [--runner PATH] [--data DIR] [--jobs N] [-v | -q]
//   quorvet-check --compare DIR1 DIR2 [DIR...] [-v]
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "check/audio/audio_checks.h"
#include "check/audio/shown_frames.h"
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
               "                     [--data DIR] [--jobs N] [-v | -q]\n"
               "       quorvet-check --compare DIR1 DIR2 [DIR...] [-v]\n"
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

// One screen's checks from its finished run.
qvcheck::ScreenResult JudgeRun(const Run &run, const qvcheck::JudgeContext &context) {
  qvcheck::ScreenResult result;
  result.name = run.plan.name;
  qvcheck::AudioScreen audio;
  const bool is_audio = IsAudio(run.plan.name, audio);
  std::vector<Check> found = is_audio ? qvcheck::JudgeAudio(audio, run.dir, context.data_dir, context.out_root,
                                                            run.outcome)
                                      : qvcheck::JudgeScreen(run, context);
  if (is_audio && !run.plan.script.empty()) {
    std::vector<Check> frames = qvcheck::JudgeShownFrames(run, context);
    found.insert(found.end(), frames.begin(), frames.end());
  }
  if (!run.read_error.empty())
    for (Check &c : found)
      if (c.verdict == Verdict::kPass) c.verdict = Verdict::kFail, c.detail = run.read_error;
  result.checks = std::move(found);
  if (run.plan.script.empty()) return result;
  result.run_dir = "runs/" + run.plan.name;
  result.ended = run.outcome.ended && run.read_error.empty();
  if (!result.ended) {
    result.ending = run.read_error.empty() ? run.outcome.Describe() : run.read_error;
    // What a crashed or hung run could not show is an error of the run, not
    // a finding about its library.
    for (Check &c : result.checks)
      if (c.verdict == Verdict::kFail) c.verdict = Verdict::kError;
  }
  const std::size_t keep = std::min<std::size_t>(run.lines.size(), 6);
  result.last_lines.assign(run.lines.end() - static_cast<long>(keep), run.lines.end());
  result.last_errors = Tail(run.dir + "/" + qvrecords::kStderrFile, 12);
  return result;
}

bool WriteText(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

// A reused output folder loses the previous run's results before this run
// writes its own, so that nothing of that run is read as this one's. Other
// files stay; a folder that holds names the check writes without being a
// check's folder is refused rather than cleared.
bool ClearPreviousResults(const std::string &out, std::string &error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> made = {"results.xml", "report.html", "checks.tsv", "about.tsv", "frames", "runs"};
  for (const char *screen : kScreens) made.push_back(screen);
  bool ours = fs::exists(fs::path(out) / "checks.tsv", ec) || fs::exists(fs::path(out) / "about.tsv", ec);
  for (const std::string &name : made) {
    if (!fs::exists(fs::path(out) / name, ec)) continue;
    if (!ours) {
      error = out + " holds " + name + " but no results of a check; name a new or empty folder";
      return false;
    }
    fs::remove_all(fs::path(out) / name, ec);
    if (ec) {
      error = "cannot clear the previous results in " + out + ": " + (fs::path(out) / name).string() + ": " +
              ec.message();
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::string out, only, program, runner, data;
  int jobs = 0, verbosity = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (a == "--compare") {
      std::vector<std::string> folders;
      bool verbose = verbosity > 0;
      for (int k = i + 1; k < argc; ++k) {
        std::string f = argv[k];
        if (f == "-v" || f == "--verbose") verbose = true;
        else folders.push_back(f);
      }
      if (folders.size() < 2) Usage();
      return qvcheck::Compare(folders, verbose);
    }
    if (a == "-v" || a == "--verbose") verbosity = 1;
    else if (a == "-q" || a == "--quiet") verbosity = -1;
    else if (a == "--out") out = value();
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
  if (std::string error; !ClearPreviousResults(out, error)) {
    std::fprintf(stderr, "quorvet-check: %s\n", error.c_str());
    return 2;
  }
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
    run.dir = runs_dir + "/" + name;
    runs.push_back(run);
  }
  if (jobs <= 0) jobs = static_cast<int>(runs.size());

  const double start = qvcheck::MonotonicMs();
  const qvcheck::Terminal terminal = qvcheck::TerminalFor(stdout, verbosity);
  qvcheck::JudgeContext context{data, out};
  std::vector<qvcheck::ScreenResult> results;
  // Each screen is judged, and its line printed, as soon as its run ends,
  // while the others still run.
  auto judge = [&](Run &run) {
    if (!run.plan.script.empty()) qvcheck::ReadRun(run);
    if (std::find(wanted.begin(), wanted.end(), run.plan.name) == wanted.end()) return;
    qvcheck::ScreenResult result = JudgeRun(run, context);
    result.seconds = (qvcheck::MonotonicMs() - (run.started_ms > 0 ? run.started_ms : start)) / 1000;
    std::fputs(qvcheck::ScreenLines(terminal, result).c_str(), stdout);
    std::fflush(stdout);
    results.push_back(std::move(result));
  };
  std::size_t next = 0, running = 0;
  while (next < runs.size() || running > 0) {
    while (next < runs.size() && static_cast<int>(running) < jobs) {
      Run &run = runs[next++];
      // An audio screen without a script of its own (references not built)
      // is not run; its checks say so.
      if (run.plan.script.empty()) {
        judge(run);
        continue;
      }
      std::string error;
      if (qvcheck::StartRun(run, runner, program, Dirname(data), error)) ++running;
      else std::fprintf(stderr, "quorvet-check: %s\n", error.c_str()), judge(run);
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
        judge(run);
      }
  }
  const double runs_ms = qvcheck::MonotonicMs() - start;
  // The screens in their menu order, whatever order their runs ended in.
  std::stable_sort(results.begin(), results.end(), [&](const qvcheck::ScreenResult &a, const qvcheck::ScreenResult &b) {
    return std::find(wanted.begin(), wanted.end(), a.name) < std::find(wanted.begin(), wanted.end(), b.name);
  });

  const qvrecords::Record *stack_record = nullptr;
  for (const Run &run : runs)
    if (stack_record == nullptr && !run.stack.fields.empty()) stack_record = &run.stack;
  const qvcheck::StackInfo about = qvcheck::DescribeStack(stack_record, data, qvcheck::FreeTypeVersion());
  if (stack) {
    const double stack_start = qvcheck::MonotonicMs();
    qvcheck::ScreenResult result;
    result.name = "stack";
    result.checks = qvcheck::JudgeStack(runs, runs_ms);
    result.seconds = (qvcheck::MonotonicMs() - stack_start) / 1000;
    std::fputs(qvcheck::ScreenLines(terminal, result).c_str(), stdout);
    results.push_back(std::move(result));
  }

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

  bool written = WriteText(out + "/checks.tsv", qvcheck::RenderTable(results)) &&
                 WriteText(out + "/about.tsv", qvcheck::RenderAbout(about)) &&
                 WriteText(out + "/results.xml", qvcheck::RenderJUnit(results, about, total_ms / 1000)) &&
                 WriteText(out + "/report.html", qvcheck::RenderHtml(results, about, {timing}, total_ms / 1000));
  if (!written) {
    std::fprintf(stderr, "quorvet-check: cannot write the results into %s\n", out.c_str());
    return 2;
  }
  if (verbosity >= 0) std::printf("%s\n", qvcheck::Fold(timing, terminal.width, 2).c_str());
  std::fputs(qvcheck::FailureRecap(terminal, results).c_str(), stdout);
  std::fputs(qvcheck::SummaryLine(terminal, results, total_ms / 1000, out).c_str(), stdout);
  bool bad = false;
  for (const qvcheck::ScreenResult &r : results)
    for (const Check &c : r.checks) bad = bad || qvcheck::Failed(c.verdict);
  return bad ? 1 : 0;
}
