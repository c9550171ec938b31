// The check's results on the terminal.
#include "results/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "results/numbers.h"
#include "results/shared.h"

namespace qvcheck {
namespace {

using namespace shared;

// SGR codes: green for a pass, cyan for what was not judged, yellow for a warning, red for a
// failure and bold magenta where nothing could be judged.
const char *Paint(Verdict v) {
  switch (v) {
    case Verdict::kPass:
      return "\033[32m";
    case Verdict::kNotSupported:
    case Verdict::kSkip:
      return "\033[36m";
    case Verdict::kWarning:
      return "\033[33m";
    case Verdict::kFail:
      return "\033[31m";
    case Verdict::kCrash:
    case Verdict::kTimeout:
    case Verdict::kError:
      return "\033[1;35m";
  }
  // Reached only by a value outside the enum, since every verdict returns above.
  return "";
}

// The escape codes take no columns but Fold would count them, so callers fold first, or fold the
// rest of the line apart, and colour afterwards.
std::string Coloured(const Terminal &t, Verdict v, const std::string &text) {
  return t.colour ? Paint(v) + text + "\033[0m" : text;
}

// "frames/image-image-{captured,expected,difference}.png" for a set of files
// sharing a head and a tail.
std::string Brief(const std::vector<std::string> &files) {
  if (files.size() < 2) return Join(files, ", ");
  // Both start as the whole first name and shrink to what each further name shares. With captured
  // and expected alone the tail is "ed.png", which gives {captur,expect}ed.png; difference.png
  // cuts it back to ".png".
  std::string head = files[0], tail = files[0];
  for (const std::string &f : files) {
    std::size_t n = 0;
    while (n < head.size() && n < f.size() && head[n] == f[n]) ++n;
    head.resize(n);
    std::size_t m = 0;
    while (m < tail.size() && m < f.size() && tail[tail.size() - 1 - m] == f[f.size() - 1 - m]) ++m;
    tail = tail.substr(tail.size() - m);
  }
  if (head.size() + tail.size() >= files[0].size()) return Join(files, ", ");
  std::vector<std::string> middles;
  for (const std::string &f : files) middles.push_back(f.substr(head.size(), f.size() - head.size() - tail.size()));
  return head + "{" + Join(middles, ",") + "}" + tail;
}

}  // namespace

Terminal TerminalFor(std::FILE *stream, int verbosity) {
  Terminal t;
  t.verbosity = verbosity;
  const int fd = fileno(stream);
  const bool tty = isatty(fd) == 1;
  const char *no_colour = std::getenv("NO_COLOR");
  const char *term = std::getenv("TERM");
  // An empty NO_COLOR counts as unset, and a missing TERM does not turn colour off.
  t.colour = tty && (no_colour == nullptr || *no_colour == '\0') && !(term != nullptr && std::string(term) == "dumb");
  winsize size{};
  // Only a real terminal of at least 40 columns replaces the default width: 30 columns leave 120,
  // and 400 are held to 200.
  if (tty && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40) t.width = std::min<int>(size.ws_col, 200);
  return t;
}

std::string Fold(const std::string &text, int width, int indent) {
  // At least 20 columns stay for text beside the indent, however narrow the width: width 10 with
  // indent 8 folds at 28. Callers may thus subtract a word's length from the width unchecked.
  const std::size_t limit = static_cast<std::size_t>(std::max(width, indent + 20));
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  std::string out, rest = text;
  bool first = true;
  while (rest.size() > limit) {
    // Break at the last space that leaves something on the line, else cut.
    std::size_t floor = first ? 1 : pad.size() + 1;
    // The search starts at limit itself: a space there is dropped at the break, so the line still
    // has just limit characters.
    std::size_t at = rest.rfind(' ', limit);
    // The floor keeps a break out of the pad. A break there would put the same text on the next
    // line again, and the loop would not end; past the floor each turn shortens the rest by at
    // least one character.
    if (at == std::string::npos || at < floor) at = limit;
    out += rest.substr(0, at) + "\n";
    std::size_t from = rest.find_first_not_of(' ', at);
    rest = pad + (from == std::string::npos ? "" : rest.substr(from));
    first = false;
  }
  return out + rest;
}

std::string ScreenLines(const Terminal &t, const ScreenResult &s) {
  if (t.verbosity < 0) return "";
  const Verdict worst = Worst(s.checks);
  const std::string head = Format("%-5s %-9s", Upper(VerdictWord(worst)).c_str(), s.name.c_str());
  std::string text = CountsText(CountOf(s.checks), false) + " in " + Fixed(s.seconds, 1) + " s";
  if (!s.ended) text += "; the run " + s.ending;
  std::string line = Fold(head + " " + text, t.width, 16);
  // Coloured only now, after folding, so that the escape codes do not count towards the width.
  line = Coloured(t, worst, line.substr(0, 5)) + line.substr(5) + "\n";
  if (t.verbosity > 0)
    for (const Check &c : s.checks) {
      std::string row = "      " + VerdictWord(c.verdict) + " " + c.library + " " + c.name + "  [" + c.measured +
                        "; bound " + c.bound + "]";
      if (!c.detail.empty()) row += " -- " + c.detail;
      line += Fold(row, t.width, 12) + "\n";
    }
  return line;
}

std::string FailureRecap(const Terminal &t, const std::vector<ScreenResult> &screens) {
  if (t.verbosity < 0) return "";
  std::string text;
  int n = 0;
  for (const ScreenResult &s : screens) {
    // A run that did not end gets one entry in place of one per check: how it ended, its last
    // serial line, who it is given to, how many checks went unjudged and where its output lies.
    if (!s.ended) {
      // A run that crashed or hung: its cause once, not once per check.
      std::map<std::string, int> by_library;
      int unjudged = 0;
      int errors = 0;
      for (const Check &c : s.checks) {
        // Counted per library in a sorted map, so the names come out in alphabetical order.
        if (Unjudged(c.verdict)) by_library[c.library]++, ++unjudged;
        errors += Failed(c.verdict);
      }
      std::vector<std::string> names;
      for (const auto &[library, k] : by_library) names.push_back(library + " " + std::to_string(k));
      // Each failed check of the run counts, and the run itself counts as one when none failed, so
      // the recap's number can be larger than its entries: three failed checks add 3 under one
      // heading.
      n += std::max(errors, 1);
      // Named as its screen's line names it: a crash, a timeout or an error.
      Verdict worst = Verdict::kError;
      // The heading takes its verdict from the check whose id is the screen's name and ".run";
      // without a failed one it stays an error.
      for (const Check &c : s.checks)
        if (c.id == s.name + ".run" && Failed(c.verdict)) worst = c.verdict;
      // The word is coloured apart from the folded rest, so its length is taken off the width
      // below.
      const std::string word = Upper(VerdictWord(worst));
      text += Coloured(t, worst, word) +
              Fold(" " + s.name + ": the run " + s.ending, t.width - static_cast<int>(word.size()), 6) + "\n";
      if (!s.last_lines.empty()) text += Fold("      its last serial line: " + s.last_lines.back(), t.width, 8) + "\n";
      // Whose it is and where the run stood, as its run check says after its ending.
      for (const Check &c : s.checks) {
        // The run check's detail opens with the ending the heading has already given. That opening
        // is cut off and the remainder printed; a detail that starts otherwise prints nothing
        // here.
        const std::string ending = "the run " + s.ending + "; ";
        if (c.id == s.name + ".run" && Failed(c.verdict) && c.detail.rfind(ending, 0) == 0)
          text += Fold("      given to " + (c.library == "run" ? std::string("no library") : c.library) + ": " +
                           c.detail.substr(ending.size()),
                       t.width, 8) +
                  "\n";
      }
      text += Fold("      " + std::to_string(unjudged) + " checks not judged with it (" + Join(names, ", ") + ")",
                   t.width, 8) +
              "\n";
      text += Fold("      evidence: " + s.run_dir + "/{stderr,stdout}.txt, " + s.run_dir + ".runner.txt", t.width, 8) +
              "\n";
      // The failed checks of this screen are counted above but not listed one by one.
      continue;
    }
    for (const Check &c : s.checks) {
      if (!Failed(c.verdict)) continue;
      ++n;
      std::string head = Upper(VerdictWord(c.verdict));
      text +=
          Coloured(t, c.verdict, head) + Fold(" " + c.library + "  " + Title(c), t.width - int(head.size()), 6) + "\n";
      if (!c.detail.empty()) text += Fold("      what differed: " + c.detail, t.width, 8) + "\n";
      // A measured "-" drops this line, even with a bound set; so do two empty texts.
      if (c.measured != "-" && (!c.measured.empty() || !c.bound.empty()))
        text += Fold("      measured: " + c.measured + "; bound: " + c.bound, t.width, 8) + "\n";
      std::string where = Brief(EvidenceOf(c, s.checks));
      if (!s.run_dir.empty()) where += (where.empty() ? "" : "; ") + s.run_dir + "/{stderr,stdout}.txt";
      if (!where.empty()) text += Fold("      evidence: " + where, t.width, 8) + "\n";
    }
  }
  // The warnings after them, as pytest's summary has them: each once, with what missed its goal.
  std::string warnings;
  // A second pass over every screen, so warnings from a run that did not end are listed too. They
  // have a count of their own and do not add to the checks that did not pass.
  int w = 0;
  for (const ScreenResult &s : screens)
    for (const Check &c : s.checks) {
      if (c.verdict != Verdict::kWarning) continue;
      ++w;
      warnings += Coloured(t, c.verdict, "WARN") + Fold(" " + c.library + "  " + Title(c), t.width - 4, 6) + "\n";
      if (!c.detail.empty()) warnings += Fold("      " + c.detail, t.width, 8) + "\n";
      if (!c.measured.empty() || !c.bound.empty())
        warnings += Fold("      measured: " + c.measured + "; bound: " + c.bound, t.width, 8) + "\n";
    }
  std::string recap;
  if (n > 0) recap += "\n" + std::to_string(n) + (n == 1 ? " check" : " checks") + " did not pass:\n" + text;
  if (w > 0) recap += "\n" + std::to_string(w) + (w == 1 ? " warning" : " warnings") + ":\n" + warnings;
  // Empty when there is neither a failure nor a warning, so the caller can print the result as it
  // is.
  return recap.empty() ? "" : recap + "\n";
}

// Verbosity is not consulted, so these two lines appear even at -1, where the other two methods
// return nothing. The first takes the colour of the worst verdict over all screens and is not
// folded.
std::string SummaryLine(const Terminal &t, const std::vector<ScreenResult> &screens, double seconds,
                        const std::string &out) {
  const Counts n = CountOf(screens);
  const Verdict worst = Worst(AllChecks(screens));
  std::string line = CountsText(n, true) + " in " + Fixed(seconds, 1) + " s";
  return Coloured(t, worst, line) + "\n" + Fold("results in " + out + " (report.html, results.xml)", t.width, 2) + "\n";
}

}  // namespace qvcheck
