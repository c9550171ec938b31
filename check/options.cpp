// Reading the check's command line.
#include "check/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "check/registry.h"
#include "datagen/digest.h"
#include "results/outputs.h"

namespace qvcheck {
namespace {

// The upper bound ParseJobs enforces and the --jobs error prints. UsageText spells out "1 to 999"
// by hand, so a change here needs the same change there.
constexpr int kMaxJobs = 999;

// Cuts the list at its commas and drops empty pieces. The end of the text counts as a last comma,
// which moves start past the size and ends the loop. For "a,,b" the pieces are "a" from 0 to 1, an
// empty one at 2 that is dropped, and "b" from 3 to 4. An empty list, or one of commas alone,
// gives no parts, which ParseOptions refuses.
std::vector<std::string> SplitList(const std::string &list) {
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

// Writes jobs only on success, so a refused text leaves the caller's value as it was.
bool ParseJobs(const std::string &text, int &jobs) {
  // strtol would skip leading blanks and take a sign; asking for digits alone first turns away "
  // 4" and "+4".
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // strtol sets errno when the number overflows but does not clear it on success, so an older
  // error left in it would refuse a good number.
  errno = 0;
  char *end = nullptr;
  long n = std::strtol(text.c_str(), &end, 10);
  // "0" is refused because 0 in Options::jobs already means every screen at once. "1000" fails the
  // upper bound, and a number too long for a long fails through errno.
  if (errno != 0 || *end != '\0' || n < 1 || n > kMaxJobs) return false;
  jobs = static_cast<int>(n);
  return true;
}

// An SDL driver name, as SDL spells them.
bool DriverName(const std::string &name) {
  // An empty name is refused here, so "--video=" is an error and does not fall back to the default
  // driver.
  if (name.empty() || name.size() > 32) return false;
  // Lower case alone passes: "x11" is taken, "X11" is not.
  for (char c : name)
    if (!(c >= 'a' && c <= 'z') && !(c >= '0' && c <= '9') && c != '_') return false;
  return true;
}

}  // namespace

// The data files' names and the screens' names are put in from their own tables, so a new screen
// or file shows up here without an edit. The options themselves are plain text and have to be kept
// in step with ParseOptions by hand.
std::string UsageText() {
  std::string files;
  for (const char *name : datagen::kDataFiles) files += std::string(files.empty() ? "" : ", ") + name;
  return "usage: quorvet-check --out DIR [--only SCREEN[,SCREEN...]] [--program PATH] [--runner PATH]\n"
         "                     [--data DIR] [--foreign-data] [--jobs N] [-v | -q] [--video DRIVER]\n"
         "                     [--audio DRIVER] [--xvfb DEPTH]\n"
         "       quorvet-check --judge DIR [--out DIR2] [--only ...] [--data DIR] [--foreign-data] [-v | -q]\n"
         "       quorvet-check --compare DIR1 DIR2 [DIR...] [--baseline FILE] [-v] [--html FILE]\n"
         "       quorvet-check --write-scripts DIR [--video DRIVER] [--audio DRIVER] [--xvfb DEPTH]\n"
         "       quorvet-check --list | --help | --version\n"
         "  --out DIR       folder for results.xml, report.html, checks.tsv and the runs (made when missing;\n"
         "                  one check at a time writes into it)\n"
         "  --only LIST     the screens to check, each once: " +
         ScreenNames() +
         " stack\n"
         "  --list          the screens and what each checks\n"
         "  --version       quorvet's version\n"
         "  --program PATH  the quorvet program to run (default: the build's or the SD card folder's)\n"
         "  --runner PATH   the driver's quorvet-run (default: beside the check)\n"
         "  --data DIR      the folder of data files the program reads (default: quorvet/ beside the program);\n"
         "                  of any name, holding the build's " +
         files +
         "\n"
         "  --foreign-data  judge a data folder whose files are not the ones the build made (by the digests\n"
         "                  the check was built with), each verified to be in its format first\n"
         "  --jobs N        screens run at once, 1 to 999 (default: all)\n"
         "  --video DRIVER  SDL's video driver: dummy (the default, headless), fbcon (on a stand-in for the\n"
         "                  framebuffer console where the machine has none), x11 (needs DISPLAY), or 'device'\n"
         "                  for SDL's own choice; through fbcon and x11 the display is read back and judged\n"
         "  --audio DRIVER  SDL's audio driver: dummy (the default), pulse, alsa, dsp, disk, or 'device'\n"
         "  --xvfb DEPTH    with --video x11: each screen on an X server of its own (Xvfb, 8, 16 or 24 bits)\n"
         "  -v, --verbose   a line per check as each screen ends; with --compare, the unchanged checks too\n"
         "  -q, --quiet     the summary line alone\n"
         "  --judge DIR     judge again the runs kept in DIR/runs (an earlier check's, or runs recorded\n"
         "                  elsewhere) without running anything; the results go into DIR, or --out\n"
         "  --write-scripts DIR  write each screen's script and runner options into DIR (screens.txt, a line\n"
         "                  a screen: NAME TIMEOUT OPTIONS...; NAME.script.txt; runs.txt), for recording the\n"
         "                  runs with the runner alone, as a runs/ folder that --judge reads\n"
         "  --compare       compare earlier checks' folders, the first as the baseline (more than two: a matrix);\n"
         "                  exit status 1 when a check fails in a later folder and is worse than in the first;\n"
         "                  a check not judged (after a crash or for a stated lack), a verdict on the wall clock\n"
         "                  and a figure within its noise are no regressions; the columns are named by the\n"
         "                  folders' architectures (and runtimes where they differ), regressions first\n"
         "  --baseline FILE with --compare: the later folders' expected failures, a line each: a check id, its\n"
         "                  verdict (fail, crash, timeout, error, or flake for any) and the cause; '#' a comment\n"
         "  --html FILE     with --compare: the matrix written into FILE as a page too\n"
         "Exit status: 0 every check passed, 1 a check failed, 2 a usage error or an error of the check's own\n"
         "inputs or outputs, 130 or 143 stopped by SIGINT or SIGTERM.\n";
}

// Works in two stages. The loop takes the arguments from left to right and checks each value by
// itself; the tests after it look at the options together, so the order on the command line does
// not matter to them. A path, driver, number or --only list given twice keeps the later value. On
// false, options may already be partly filled and is not to be used.
bool ParseOptions(int argc, char **argv, Options &options, std::string &error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string inline_value;
    bool has_inline = false;
    // Only long options are split at '=', and at the first one: "--out=a=b" gives the option
    // "--out" and the value "a=b". A short "-v=1" stays whole and ends as an unknown option.
    if (a.rfind("--", 0) == 0) {
      std::size_t eq = a.find('=');
      // The value has to be copied out before a is cut down to the option's name, since the cut
      // discards it.
      if (eq != std::string::npos) inline_value = a.substr(eq + 1), a = a.substr(0, eq), has_inline = true;
    }
    bool missing = false;
    // Gives the option's value from after its '=' or from the next argument. The second way moves
    // i on, so a branch must call this once at most. The missing flag tells an absent value from
    // one given as an empty text.
    auto value = [&]() -> std::string {
      if (has_inline) return inline_value;
      if (i + 1 >= argc) {
        missing = true;
        return "";
      }
      return argv[++i];
    };
    // Returns at once, past the tests at the end, so that --help needs no --out; --version and
    // --list do the same. A bad option standing before it is still reported first.
    if (a == "--help" || a == "-h") {
      options.help = true;
      return true;
    }
    if (a == "--version") {
      options.version = true;
      return true;
    }
    if (a == "--list") {
      options.list = true;
      return true;
    }
    // Takes each following argument as a folder up to the next one that starts with '-'. A folder
    // whose own name starts so can be written as "./-name".
    if (a == "--compare") {
      if (has_inline) options.compare.push_back(inline_value);
      while (i + 1 < argc && std::string(argv[i + 1]).rfind("-", 0) != 0) options.compare.push_back(argv[++i]);
      if (options.compare.size() < 2) {
        error = "--compare needs two or more folders, each holding a checks.tsv";
        return false;
      }
      continue;
    }
    // The options whose value is a path share one branch: text points at the field to fill, and
    // stays null for the other options, which are handled below.
    std::string *text = a == "--out"             ? &options.out
                        : a == "--judge"         ? &options.judge
                        : a == "--write-scripts" ? &options.write_scripts
                        : a == "--program"       ? &options.program
                        : a == "--runner"        ? &options.runner
                        : a == "--data"          ? &options.data
                        : a == "--baseline"      ? &options.baseline
                        : a == "--html"          ? &options.html
                                                 : nullptr;
    if (text != nullptr) {
      *text = value();
      // An empty path is refused because an empty field means "not given" to the tests below and
      // to main.
      if (missing || text->empty()) {
        error = a + " needs a path";
        return false;
      }
    } else if (a == "--only") {
      std::string list = value();
      if (missing) {
        error = "--only needs a list of screens";
        return false;
      }
      // Kept apart from the list because it decides below whether a missing --only means all
      // screens and the stack-wide checks.
      options.only_given = true;
      options.only = SplitList(list);
      if (options.only.empty()) {
        error = "--only '" + Printable(list) + "' selects no screen";
        return false;
      }
      // A screen twice would run twice into one run folder.
      for (std::size_t k = 0; k < options.only.size(); ++k)
        for (std::size_t j = 0; j < k; ++j)
          if (options.only[j] == options.only[k]) {
            error = "--only names the screen '" + Printable(options.only[k]) + "' twice";
            return false;
          }
    } else if (a == "--jobs") {
      std::string n = value();
      if (missing || !ParseJobs(n, options.jobs)) {
        error = "--jobs needs a whole number from 1 to " + std::to_string(kMaxJobs) +
                (missing ? std::string() : ", not '" + Printable(n) + "'");
        return false;
      }
    } else if (a == "--video" || a == "--audio") {
      std::string name = value();
      if (missing || !DriverName(name)) {
        error = a + " needs an SDL driver name (letters, digits and '_')" +
                (missing ? std::string() : ", not '" + Printable(name) + "'");
        return false;
      }
      (a == "--video" ? options.video : options.audio) = name;
    } else if (a == "--xvfb") {
      std::string depth = value();
      if (missing || (depth != "8" && depth != "16" && depth != "24")) {
        error = "--xvfb needs a depth of 8, 16 or 24" + (missing ? std::string() : ", not '" + Printable(depth) + "'");
        return false;
      }
      // The depth was compared as text above, so stoi sees one of three known words and cannot
      // throw; "08" has already been refused.
      options.xvfb = std::stoi(depth);
    } else if ((a == "-v" || a == "--verbose") && !has_inline) {
      // -v and -q set the same field, so the later of the two wins.
      options.verbosity = 1;
    } else if ((a == "-q" || a == "--quiet") && !has_inline) {
      options.verbosity = -1;
    } else if (a == "--foreign-data" && !has_inline) {
      options.foreign_data = true;
    } else {
      error = "unknown option '" + Printable(a) + "'";
      return false;
    }
  }
  // Has to come before the next test, so that --judge DIR alone counts as having an output folder.
  // It also means that --judge together with --compare is refused by the last test below.
  if (!options.judge.empty() && options.out.empty()) options.out = options.judge;
  if (options.compare.empty() && options.write_scripts.empty() && options.out.empty()) {
    error = "--out DIR is needed: the folder the results are written into";
    return false;
  }
  // The screens, each its row from here on.
  options.stack = !options.only_given;
  // Without --only the list of names is empty and the loop after this one does nothing, so no
  // screen is added twice.
  if (!options.only_given)
    for (const ScreenRow &row : Screens()) options.rows.push_back(&row);
  for (const std::string &name : options.only) {
    // "stack" has no row in the registry. With "--only stack" the rows stay empty and stack is
    // true, a case PlanRuns handles by borrowing a screen's run.
    if (name == "stack") {
      options.stack = true;
      continue;
    }
    const ScreenRow *row = RowNamed(name);
    if (row == nullptr) {
      error = "--only: no screen '" + Printable(name) + "'";
      return false;
    }
    options.rows.push_back(row);
  }
  // The rows stand in one array in the menu's order: by address is by menu.
  std::sort(options.rows.begin(), options.rows.end());
  // Tested after the loop, so that "--baseline FILE --compare A B" is as good as the other order.
  if (!options.baseline.empty() && options.compare.empty()) {
    error = "--baseline goes with --compare";
    return false;
  }
  if (!options.html.empty() && options.compare.empty()) {
    error = "--html writes the matrix of --compare and goes with it";
    return false;
  }
  if (!options.compare.empty() && !options.out.empty()) {
    error = "--compare reads earlier checks' folders and takes no --out";
    return false;
  }
  return true;
}

}  // namespace qvcheck
