// quorvet-bench: measures the unmodified program against its floors on one
// SDL runtime and writes each figure as a check through the stack check's
// reporters (the terminal, results.xml, checks.tsv, about.tsv, report.html),
// and the figures to the JSON store.
//
//   quorvet-bench [--short] [--runtime classic|compat] [--out DIR] [--only GROUP[,GROUP...]] [--keep] [-q]
//   quorvet-bench --join OUT.json DIR...        one store of the runtimes' folders
//   quorvet-bench --compare OLD.json NEW.json [-v]
//   quorvet-bench --list | --help
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "bench/figures.h"
#include "bench/measure.h"
#include "bench/spawn.h"
#include "bench/store.h"
#include "process/clock.h"
#include "quorvet/version.h"
#include "results/outputs.h"
#include "results/results.h"
#include "results/terminal.h"
#include "results/write.h"

namespace {

namespace fs = std::filesystem;

// --help prints this text on stdout with status 0. Usage() only points at it, so a mistyped option
// gives one line on stderr and status 2.
constexpr const char kUsage[] =
    "usage: quorvet-bench [--short] [--runtime classic|compat] [--out DIR] [--only GROUP[,GROUP...]] [--keep] [-q]\n"
    "       quorvet-bench --join OUT.json DIR...\n"
    "       quorvet-bench --compare OLD.json NEW.json [-v]\n"
    "       quorvet-bench --list | --help | --version\n"
    "\n"
    "Measures quorvet against its floors on one SDL runtime and writes each figure as a check: a goal missed is\n"
    "a warning, a limit passed a failure, a figure that could not be measured an error. DIR gets checks.tsv,\n"
    "about.tsv, results.xml, report.html and bench.json (the runtime's figures); quorvet-check --compare\n"
    "compares two such folders.\n"
    "  --short          the quick form: fewer frames and runs\n"
    "  --runtime NAME   classic (SDL 1.2 as installed, the default) or compat (sdl12-compat)\n"
    "  --out DIR        the results (default: BUILD/bench/RUNTIME)\n"
    "  --only GROUPS    measure only these groups (--list names them)\n"
    "  --keep           keep the working folder DIR/work (callgrind files, run folders)\n"
    "  -q               the summary alone (by default a line per group and per figure)\n"
    "  -v               with --compare: the unchanged figures listed too\n"
    "  --join           write one JSON store of the folders' figures\n"
    "  --compare        compare two JSON stores, runtime by runtime; status 1 when a figure got worse beyond\n"
    "                   its noise or a verdict got worse\n"
    "Exit status: 0 every figure within its limits, 1 a figure far off or missing, 2 a usage or setup error.\n";

// Takes the first "model name" line of /proc/cpuinfo: the text after the colon, less its leading
// spaces. Where the file has no such line, or nothing stands after the colon, the model stays
// empty and uname's machine name takes its place. The core count is of the processors online at
// the moment of the call.
std::string Machine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string model;
  for (std::string line; std::getline(cpuinfo, line);)
    if (line.compare(0, 10, "model name") == 0 && line.find(':') != std::string::npos) {
      model = line.substr(line.find(':') + 1);
      model.erase(0, model.find_first_not_of(' '));
      break;
    }
  if (model.empty()) {
    utsname names{};
    model = uname(&names) == 0 ? names.machine : "unknown";
  }
  return model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores";
}

// The stamp is 20 characters and its terminator, which the 32 bytes hold. gmtime_r fills the
// caller's own struct, and the Z is true only because the time is broken down as UTC and not as
// local time.
std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return stamp;
}

// WriteWhole calls the lambda with the path to fill, and the lambda's result says whether the
// content got there.
bool Write(const std::string &path, const std::string &content, std::string &error) {
  return qvcheck::WriteWhole(
      path,
      [&content](const std::string &temporary) {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << content;
        // The flush comes before the answer so that a full disk shows here; the stream's
        // destructor would drop the error. A file that did not open has its fail bit set already
        // and gives false as well.
        return static_cast<bool>(file.flush());
      },
      error);
}

// The libraries a program needs, as its dynamic section names them.
std::string Needed(const qvbench::Setup &setup, const std::string &program) {
  // Both calls write the same needed.txt, so each must have read it before the next begins, and
  // the working folder must exist. The names keep readelf's order: main compares the strings, and
  // so the same libraries in another order count as a difference.
  qvbench::Child c;
  c.argv = {"/usr/bin/readelf", "-d", program};
  c.output = setup.work + "/needed.txt";
  c.timeout_s = 30;
  std::string error, needed;
  if (qvbench::RunChild(c, error) < 0) return "";
  std::ifstream in(c.output);
  for (std::string line; std::getline(in, line);) {
    // A line ending in "(NEEDED) Shared library: [libc.so.6]" adds "libc.so.6 " to the list; the
    // other dynamic entries lack the tag and are passed over.
    const std::size_t open = line.find("(NEEDED)"), from = line.find('['), to = line.rfind(']');
    if (open != std::string::npos && from != std::string::npos && to > from)
      needed += line.substr(from + 1, to - from - 1) + " ";
  }
  return needed;
}

// Returns the usage status itself, so that a caller can report and leave in one statement.
int Usage(const std::string &error) {
  std::fprintf(stderr, "quorvet-bench: %s (see quorvet-bench --help)\n", error.c_str());
  return 2;
}

// Appends the figures of each folder's bench.json in the order the folders were given. The first
// one that does not read ends the join with status 2 before anything is written to out.
int Join(const std::string &out, const std::vector<std::string> &dirs) {
  qvbench::Store joined;
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    qvbench::Store one;
    std::string error;
    if (!qvbench::ReadStore(dirs[i] + "/bench.json", one, error)) {
      std::fprintf(stderr, "quorvet-bench: --join: %s\n", error.c_str());
      return 2;
    }
    // The joined store has one machine, form and date, and the first folder gives them; those of
    // later folders are not compared with it.
    if (i == 0) joined.machine = one.machine, joined.form = one.form, joined.date = one.date;
    joined.figures.insert(joined.figures.end(), one.figures.begin(), one.figures.end());
  }
  std::error_code ec;
  // A bare file name has no parent, and asking to create an empty path would be an error. If the
  // folder cannot be made, the write below fails and reports it.
  if (fs::path(out).has_parent_path()) fs::create_directories(fs::path(out).parent_path(), ec);
  std::string error;
  if (!Write(out, qvbench::RenderStore(joined), error)) {
    std::fprintf(stderr, "quorvet-bench: --join: %s\n", error.c_str());
    return 2;
  }
  // The floors side by side: what sdl12-compat costs against classic SDL.
  const qvbench::Measured classic = qvbench::MeasuredOf(joined, "classic"),
                          compat = qvbench::MeasuredOf(joined, "compat");
  // A floor of 1,200,000 under compat and 1,000,000 under classic gives 1.2000 x. NaN on either
  // side makes the ratio NaN, and the line is left out when both ratios are.
  const double frame = compat.Get("frame.floor") / classic.Get("frame.floor"),
               startup = compat.Get("startup.floor") / classic.Get("startup.floor");
  if (!std::isnan(frame) || !std::isnan(startup))
    std::printf("sdl12-compat against classic: frame floor %.4f x, start-up floor %.4f x\n", frame, startup);
  std::printf("figures written to %s\n", out.c_str());
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool short_form = false, keep = false, list = false;
  int verbosity = 1;
  bool verbose = false;
  std::string runtime = "classic", out, join, compare;
  // Every group is on until --only replaces the set. Being a set it drops names given twice, and
  // the order they were typed in has no effect on the order of the runs.
  std::set<std::string> groups(qvbench::Groups().begin(), qvbench::Groups().end());
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    // Takes the word after the option by moving the loop's own i forward, so the loop does not
    // meet that word again as an argument. At the end of the line it returns false and leaves i
    // alone.
    const auto value = [&](std::string &into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    // Help and version answer at once, whatever follows them. --list only sets a flag, so a wrong
    // option after it is still reported.
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("quorvet-bench %s\n", QUORVET_VERSION);
      return 0;
    } else if (a == "--short") {
      short_form = true;
    } else if (a == "--keep") {
      keep = true;
    } else if (a == "--list") {
      list = true;
    } else if (a == "-v") {
      verbose = true;
    } else if (a == "-q") {
      verbosity = -1;
    } else if (a == "--runtime" || a == "--out" || a == "--join" || a == "--compare" || a == "--only") {
      std::string v;
      // An empty value is refused because an empty out, join or compare means "not given" further
      // down.
      if (!value(v) || v.empty()) return Usage(a + " needs a value");
      if (a == "--runtime") {
        if (v != "classic" && v != "compat") return Usage("--runtime takes classic or compat, not '" + v + "'");
        runtime = v;
      } else if (a == "--out") {
        out = v;
      } else if (a == "--join") {
        join = v;
      } else if (a == "--compare") {
        compare = v;
      } else {
        // A second --only starts afresh and does not add to the first.
        groups.clear();
        std::istringstream names(v);
        // "menu,,walk" yields an empty name between the commas, which is no group and ends in a
        // usage error; a trailing comma yields no further name and passes.
        for (std::string name; std::getline(names, name, ',');) {
          bool known = false;
          for (const std::string &g : qvbench::Groups()) known = known || g == name;
          if (!known) return Usage("--only: no group '" + qvcheck::Printable(name) + "'");
          groups.insert(name);
        }
      }
    } else if (!a.empty() && a[0] == '-') {
      return Usage("unknown option " + qvcheck::Printable(a));
    } else {
      rest.push_back(a);
    }
  }
  if (list) {
    for (const std::string &g : qvbench::Groups()) std::printf("%-8s %s\n", g.c_str(), qvbench::GroupAbout(g).c_str());
    return 0;
  }
  // The folders to join are the words left over after the options. Join and compare both return
  // before any output folder is made or locked.
  if (!join.empty()) {
    if (rest.empty()) return Usage("--join needs the folders to join");
    return Join(join, rest);
  }
  if (!compare.empty()) {
    // The option has taken OLD as its value, so exactly one word, NEW, must be left.
    if (rest.size() != 1) return Usage("--compare takes OLD.json NEW.json");
    qvbench::Store before, after;
    std::string error;
    if (!qvbench::ReadStore(compare, before, error) || !qvbench::ReadStore(rest[0], after, error)) {
      std::fprintf(stderr, "quorvet-bench: --compare: %s\n", error.c_str());
      return 2;
    }
    return qvbench::CompareStores(before, compare, after, rest[0], verbose);
  }
  if (!rest.empty()) return Usage("unexpected argument " + qvcheck::Printable(rest[0]));

  // The paths of the programs and folders are fixed at build time by macros; the command line
  // chooses only the form, the runtime, the groups and the output.
  qvbench::Setup setup;
  setup.program = QV_BENCH_PROGRAM;
  setup.floor = QV_BENCH_FLOOR;
  setup.lean = QV_BENCH_LEAN;
  setup.cached = QV_BENCH_CACHED;
  setup.preload = QV_BENCH_PRELOAD;
  setup.launcher = QV_BENCH_LAUNCHER;
  setup.runner = QV_BENCH_RUNNER;
  setup.checker = QV_BENCH_CHECKER;
  setup.run_dir = QV_BENCH_RUN_DIR;
  setup.walk_dir = QV_BENCH_WALK_DIR;
  if (short_form) setup.Short();
  if (runtime == "compat") {
    setup.library_path = QV_BENCH_COMPAT_DIR;
    // Checked before anything runs: if the folder lacked the library, the loader would go on to
    // the system's own SDL and the figures would be stored as compat's.
    if (access((setup.library_path + "/libSDL-1.2.so.0").c_str(), R_OK) != 0) {
      std::fprintf(stderr, "quorvet-bench: no sdl12-compat in %s\n", setup.library_path.c_str());
      return 2;
    }
  }
  // One default folder per runtime, so that a compat bench does not clear the classic one's
  // results.
  if (out.empty()) out = std::string(QV_BENCH_BUILD_DIR) + "/bench/" + runtime;
  std::string error;
  bool in_use = false;
  // The lock is taken before the old results are removed below, so the clearing happens only once
  // this bench holds the folder.
  if (!qvcheck::MakeOutFolder(out, error) || !qvcheck::LockOutFolder(out, error, in_use)) {
    std::fprintf(stderr, "quorvet-bench: %s\n", error.c_str());
    return 2;
  }
  // Children run with their working directory in setup.run_dir, where a relative path in their
  // arguments or environment would lead somewhere else.
  out = fs::absolute(out).lexically_normal().string();
  setup.work = out + "/work";
  std::error_code ec;
  // Nothing of an earlier bench in the folder is read as this one's.
  for (const char *made : {"work", "checks.tsv", "about.tsv", "results.xml", "report.html", "bench.json"})
    fs::remove_all(fs::path(out) / made, ec);
  // This call sets ec anew, so the test below is about making the folder and not about the
  // removals before it.
  fs::create_directories(setup.work, ec);
  if (ec) {
    std::fprintf(stderr, "quorvet-bench: cannot make %s: %s\n", setup.work.c_str(), ec.message().c_str());
    return 2;
  }
  // Comes before Needed, which starts the first children.
  qvbench::EndChildrenOnStop();

  // The same-linked floor is a floor only while the loader maps what it maps for the program.
  const std::string program_needs = Needed(setup, setup.program), floor_needs = Needed(setup, setup.floor);
  // Only a warning: the measurements go on, and the reader is told the two lists to judge the
  // start-up figures by.
  if (program_needs != floor_needs)
    std::fprintf(stderr,
                 "quorvet-bench: warning: the program and its floor are linked against different libraries:\n"
                 "  program: %s\n  floor:   %s\n",
                 program_needs.c_str(), floor_needs.c_str());

  const qvcheck::Terminal terminal = qvcheck::TerminalFor(stdout, verbosity);
  const double start = qvprocess::MonotonicMs();
  // Kept across the groups, as the ratios and the store at the end are made from all that was
  // measured.
  qvbench::Measured measured;
  std::vector<qvcheck::ScreenResult> results;
  // The order is that of Groups(), so "--only walk,menu" and "--only menu,walk" run alike.
  for (const std::string &group : qvbench::Groups()) {
    if (!groups.count(group)) continue;
    const double group_start = qvprocess::MonotonicMs();
    qvbench::MeasureGroup(group, setup, measured);
    // The ratios must be in place before the figures are judged.
    qvbench::AddRatios(measured);
    measured.seconds[group] = (qvprocess::MonotonicMs() - group_start) / 1000;
    // Judges this group alone, or the earlier groups would be printed and counted again. Each
    // result is printed before it is moved into the list, and flushed so that a long bench shows
    // its progress through a pipe too.
    for (qvcheck::ScreenResult &r : qvbench::JudgeFigures(measured, {group})) {
      std::fputs(qvcheck::ScreenLines(terminal, r).c_str(), stdout);
      std::fflush(stdout);
      results.push_back(std::move(r));
    }
  }
  const double seconds = (qvprocess::MonotonicMs() - start) / 1000;
  // A stop after the last child ends the bench before it writes, as one during the runs does.
  qvbench::EndIfStopped();

  qvrecords::StackSheet stack;
  // Reads the run folders and files in setup.work, so it has to come before that folder is removed
  // at the end.
  const bool has_stack = qvbench::StackOf(setup, stack);
  qvcheck::StackInfo about = qvcheck::DescribeStack(has_stack ? &stack : nullptr, setup.run_dir + "/quorvet", "");
  qvbench::Store store;
  store.machine = Machine();
  store.form = short_form ? "short" : "full";
  store.date = UtcNow();
  qvbench::AddToStore(store, runtime, measured);
  const std::string note = "quorvet bench (" + store.form + " form, runtime " + runtime + ") on " + store.machine;
  qvcheck::ResultsExtras extras;
  extras.tool = "quorvet-bench";
  extras.title = "quorvet bench";
  extras.notes = {note};
  extras.seconds = seconds;
  extras.about = {{"form", store.form}};
  // bench.json is written only if the other results were, and error then holds the message of the
  // write that failed. The early return after a failure leaves the working folder in place.
  const bool written = qvcheck::WriteResults(out, results, about, extras, error) &&
                       Write(out + "/bench.json", qvbench::RenderStore(store), error);
  if (!written) {
    std::fprintf(stderr, "quorvet-bench: %s\n", error.c_str());
    return 2;
  }
  if (keep)
    std::fprintf(stderr, "quorvet-bench: working folder %s\n", setup.work.c_str());
  else
    fs::remove_all(setup.work, ec);
  std::fputs(qvcheck::FailureRecap(terminal, results).c_str(), stdout);
  std::fputs(qvcheck::SummaryLine(terminal, results, seconds, out).c_str(), stdout);
  // A bench whose figures are off still writes everything first; the verdicts decide only between
  // status 0 and 1.
  bool failed = false;
  for (const qvcheck::ScreenResult &r : results)
    for (const qvcheck::Check &c : r.checks) failed = failed || qvcheck::Failed(c.verdict);
  return failed ? 1 : 0;
}
