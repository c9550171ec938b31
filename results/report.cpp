// Writing the check's findings out: the terminal, results.xml, report.html and
// the tables that --compare reads back.
#include "results/report.h"

#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "results/markup.h"

namespace qvcheck {
namespace {

// Turns judged screens into text, and reads part of that text back to compare runs. The Render
// functions return whole documents as strings and touch no file, while the comparing half prints
// straight to stdout. Terminal and HTML output rest on the same helpers: CountOf tallies verdicts,
// Worst picks the one that stands for a group, and CountsText words the tally. RenderTable and
// ReadTable share one column order and must change together. Comparing pairs checks across folders
// by Key and ranks their verdicts by Index, so a changed id or verdict order changes what counts
// as a regression.
constexpr int kVerdicts = sizeof kAllVerdicts / sizeof kAllVerdicts[0];
using Counts = std::array<int, kVerdicts>;

// The enumerator's value serves twice: as a slot in Counts, so the values must run from 0 to
// kVerdicts - 1 without gaps, and as a rank in Worst and Severity, so a worse verdict must have
// the larger value.
int Index(Verdict v) { return static_cast<int>(v); }

// The empty braces zero every slot; without them the increments would start from indeterminate
// values.
Counts CountOf(const std::vector<Check> &checks) {
  Counts n{};
  for (const Check &c : checks) n[Index(c.verdict)]++;
  return n;
}

// Tallies checks, not screens: a screen with five checks adds five, and one with no checks adds
// nothing.
Counts CountOf(const std::vector<ScreenResult> &screens) {
  Counts n{};
  for (const ScreenResult &s : screens)
    for (const Check &c : s.checks) n[Index(c.verdict)]++;
  return n;
}

// The verdict of a screen: its worst check's, but a screen of skips alone is
// skipped and one with passes and skips passed.
Verdict Worst(const std::vector<Check> &checks) {
  Verdict worst = Verdict::kPass;
  bool any_pass = false;
  for (const Check &c : checks) {
    any_pass = any_pass || c.verdict == Verdict::kPass;
    // An unjudged verdict never raises the result, whatever its rank, so a skip cannot hide a pass
    // or outrank a warning.
    if (!Unjudged(c.verdict) && Index(c.verdict) > Index(worst)) worst = c.verdict;
  }
  // Reached with worst still at pass either because something passed or because nothing was
  // judged; any_pass tells the two apart. An empty list stays a pass.
  if (worst == Verdict::kPass && !any_pass && !checks.empty()) return Verdict::kSkip;
  return worst;
}

// Message attributes stay plain text for viewers that show them raw: the
// comparisons are spelled out rather than written as markup-like signs.
std::string Plain(const std::string &s) {
  // The two-character signs must come before the one-character ones: with "<" first, "<= 3" would
  // turn into "below = 3" and "<=" would never be found.
  static const std::pair<const char *, const char *> words[] = {
      {"<=", "at most "}, {">=", "at least "}, {"<", "below "}, {">", "above "}};
  std::string out = s;
  for (const auto &[sign, word] : words)
    for (std::size_t at = out.find(sign); at != std::string::npos; at = out.find(sign, at)) {
      std::string replacement = word;
      std::size_t after = at + std::strlen(sign);
      // Each replacement ends in a space, which is dropped when the text already has one after the
      // sign. So "<= 3" and "<=3" both become "at most 3".
      if (after < out.size() && out[after] == ' ') replacement.pop_back();
      out.replace(at, std::strlen(sign), replacement);
      // The search resumes behind the inserted words, so replaced text is not scanned again for
      // the same sign.
      at += replacement.size();
    }
  return out;
}

// Keeps one value in one column of one line: a tab inside a value would shift the columns after it
// when ReadTable splits the row, and a newline would start a false row. The replacement is one
// way, as the original characters are not restored on reading.
std::string Field(const std::string &s) {
  std::string out;
  for (char c : s) out += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
  return out;
}

std::string Title(const Check &c) { return c.screen + ": " + c.name; }

// What a check is known by across runs.
std::string Key(const Check &c) { return c.id.empty() ? c.library + " " + Title(c) : c.id; }

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", s);
  return text;
}

std::string Fixed3(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", s);
  return text;
}

// Joins the non-zero counts in the fixed order of parts; passed is shown even at zero. With
// always_all, three passes and nothing else give "3 passed, 0 failed, 0 skipped, 0 errors";
// without it, just "3 passed". Crashes and timeouts are listed under their own words here, not
// added to the errors.
std::string CountsText(const Counts &n, bool always_all) {
  struct Part {
    Verdict v;
    const char *one, *many;
  };
  static constexpr Part parts[] = {{Verdict::kPass, "passed", "passed"},
                                   {Verdict::kWarning, "warning", "warnings"},
                                   {Verdict::kFail, "failed", "failed"},
                                   {Verdict::kSkip, "skipped", "skipped"},
                                   {Verdict::kNotSupported, "not supported", "not supported"},
                                   {Verdict::kCrash, "crash", "crashes"},
                                   {Verdict::kTimeout, "timeout", "timeouts"},
                                   {Verdict::kError, "error", "errors"}};
  std::string text;
  for (const Part &p : parts) {
    int k = n[Index(p.v)];
    // The summary's fixed shape: passed, failed, skipped and errors always.
    const bool fixed = p.v == Verdict::kFail || p.v == Verdict::kSkip || p.v == Verdict::kError;
    bool shown = p.v == Verdict::kPass || k > 0 || (always_all && fixed);
    if (!shown) continue;
    text += (text.empty() ? "" : ", ") + std::to_string(k) + " " + (k == 1 ? p.one : p.many);
  }
  return text;
}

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
  return "";
}

// The escape bytes lengthen the string without taking room on the screen, so callers fold text
// first, or fold only the part outside the colour, and never pass a coloured string to Fold.
std::string Coloured(const Terminal &t, Verdict v, const std::string &text) {
  return t.colour ? Paint(v) + text + "\033[0m" : text;
}

std::string Upper(std::string s) {
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char above 127 can be.
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The frames and plots a check's verdict rests on: its own, else those of the
// check of the same frame (a frame's texts and its clear are judged from one
// shot, saved once), else its screen's first.
std::vector<std::string> EvidenceOf(const Check &c, const std::vector<Check> &screen_checks) {
  if (!c.images.empty()) return c.images;
  // The frame is the part of the name before the first ": ", so "image: clear" and "image: text"
  // share "image". A name without that separator yields an empty frame, which matches other names
  // without one.
  auto frame = [](const Check &k) {
    std::size_t colon = k.name.find(": ");
    return colon == std::string::npos ? std::string() : k.name.substr(0, colon);
  };
  for (const Check &k : screen_checks)
    if (!k.images.empty() && frame(k) == frame(c)) return k.images;
  for (const Check &k : screen_checks)
    if (!k.images.empty()) return k.images;
  return {};
}

std::string Join(const std::vector<std::string> &parts, const char *by) {
  std::string joined;
  for (const std::string &p : parts) joined += (joined.empty() ? "" : by) + p;
  return joined;
}

// "frames/image-image-{captured,expected,difference}.png" for a set of files
// sharing a head and a tail.
std::string Brief(const std::vector<std::string> &files) {
  if (files.size() < 2) return Join(files, ", ");
  // Head and tail both start as the whole first name and shrink with each file to the common
  // prefix and suffix, so the order of the files does not change them.
  std::string head = files[0], tail = files[0];
  for (const std::string &f : files) {
    std::size_t n = 0;
    while (n < head.size() && n < f.size() && head[n] == f[n]) ++n;
    head.resize(n);
    std::size_t m = 0;
    while (m < tail.size() && m < f.size() && tail[tail.size() - 1 - m] == f[f.size() - 1 - m]) ++m;
    tail = tail.substr(tail.size() - m);
  }
  // When head and tail meet or overlap in the first name, no middle is left to put in braces, as
  // with two equal names, so the full names are listed instead. Otherwise "a-1.png" and "a-2.png"
  // give head "a-", tail ".png" and the text "a-{1,2}.png".
  if (head.size() + tail.size() >= files[0].size()) return Join(files, ", ");
  std::vector<std::string> middles;
  for (const std::string &f : files) middles.push_back(f.substr(head.size(), f.size() - head.size() - tail.size()));
  return head + "{" + Join(middles, ",") + "}" + tail;
}

}  // namespace

// These words are more than display text: checks.tsv stores them, VerdictOfWord looks them up, and
// the HTML uses them as class names that kStyle colours. Changing one makes tables already written
// read back as errors.
std::string VerdictWord(Verdict v) {
  switch (v) {
    case Verdict::kPass:
      return "pass";
    case Verdict::kNotSupported:
      return "not-supported";
    case Verdict::kSkip:
      return "skip";
    case Verdict::kWarning:
      return "warn";
    case Verdict::kFail:
      return "fail";
    case Verdict::kCrash:
      return "crash";
    case Verdict::kTimeout:
      return "timeout";
    case Verdict::kError:
      return "error";
  }
  // Reached only for a value outside the enumerators, which is then reported as an error rather
  // than as something that passed.
  return "error";
}

// Gathers what identifies a run: host, time and library versions. A null stack still gives a
// usable result, with machine, host and time filled in, the runtime "sdl-unknown" and no
// libraries. If uname fails, machine and hostname keep their defaults.
StackInfo DescribeStack(const qvrecords::StackSheet *stack, const std::string &data_dir, const std::string &freetype) {
  StackInfo info;
  info.data_dir = data_dir;
  info.freetype = freetype;
  utsname names{};
  if (uname(&names) == 0) info.machine = names.machine, info.hostname = names.nodename;
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  // The time is UTC but the text carries no zone mark; RenderHtml adds "UTC" itself when it shows
  // it.
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  info.timestamp = stamp;
  info.runtime = "sdl-unknown";
  if (stack == nullptr) return info;
  for (const qvrecords::StackLibrary &l : qvrecords::kStackLibraries) {
    // l.version is a pointer to a member of the sheet, null for a library with no recorded
    // version, which then shows as "-". An empty file name means the library was not found mapped,
    // and that is said rather than left blank.
    const std::string version = l.version != nullptr ? (*stack).*l.version : "-", file = stack->FileOf(l.file);
    info.libraries.emplace_back(l.name, version + " " + (file.empty() ? "(not mapped)" : file));
  }
  int major = 0, minor = 0, patch = 0;
  // sdl12-compat numbers its releases from 1.2.50 up, so the patch number tells it from classic
  // SDL: "1.2.68" gives "sdl12-compat-1.2.68" and "1.2.15" gives "sdl-1.2.15". A text without
  // three numbers leaves the runtime unknown.
  if (std::sscanf(stack->sdl.c_str(), "%d.%d.%d", &major, &minor, &patch) == 3)
    info.runtime = (patch >= 50 ? "sdl12-compat-" : "sdl-") + stack->sdl;
  return info;
}

// The inverse of VerdictWord, found by trying each verdict, so a new one needs no second table
// here. An unknown or empty word reads as an error, so a damaged row cannot pass for a good one.
Verdict VerdictOfWord(const std::string &word) {
  for (Verdict v : kAllVerdicts)
    if (VerdictWord(v) == word) return v;
  return Verdict::kError;
}

Terminal TerminalFor(std::FILE *stream, int verbosity) {
  Terminal t;
  t.verbosity = verbosity;
  const int fd = fileno(stream);
  const bool tty = isatty(fd) == 1;
  const char *no_colour = std::getenv("NO_COLOR");
  const char *term = std::getenv("TERM");
  // Colour needs a real terminal, a TERM other than "dumb" and NO_COLOR unset or empty; an empty
  // NO_COLOR does not switch it off.
  t.colour = tty && (no_colour == nullptr || *no_colour == '\0') && !(term != nullptr && std::string(term) == "dumb");
  winsize size{};
  // Widths under 40 columns are ignored and leave the Terminal's default in place; wider ones are
  // capped at 200 to keep lines readable. Output to a pipe or file also keeps the default.
  if (tty && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40) t.width = std::min<int>(size.ws_col, 200);
  return t;
}

// Breaks text at spaces and starts each continuation with indent spaces. At width 20 and indent 0,
// "measured: 12; bound: 10" has a space at index 20, so it becomes "measured: 12; bound:" and
// "10". Newlines in the text are not treated as breaks, so multi-line text must be split before it
// comes here.
std::string Fold(const std::string &text, int width, int indent) {
  // At least 20 characters are left beside the indent, however narrow the width. This also
  // guarantees that the loop ends, since each pass must take more off the front than the padding
  // puts back.
  const std::size_t limit = static_cast<std::size_t>(std::max(width, indent + 20));
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  std::string out, rest = text;
  bool first = true;
  while (rest.size() > limit) {
    // Break at the last space that leaves something on the line, else cut.
    std::size_t floor = first ? 1 : pad.size() + 1;
    // A space found inside the padding does not count as a break: cutting there would emit a blank
    // line and put the same padding back, so the loop would never advance. A single word longer
    // than the line is cut at the limit.
    std::size_t at = rest.rfind(' ', limit);
    if (at == std::string::npos || at < floor) at = limit;
    out += rest.substr(0, at) + "\n";
    std::size_t from = rest.find_first_not_of(' ', at);
    // Spaces at the break are dropped so that the continuation starts exactly at the indent. If
    // only spaces were left, the remainder is the padding alone and the loop stops.
    rest = pad + (from == std::string::npos ? "" : rest.substr(from));
    first = false;
  }
  return out + rest;
}

// One line for a finished screen, followed by a row for each check when verbosity is above zero. A
// negative verbosity silences it entirely, as it does FailureRecap; SummaryLine has no such test
// and still speaks.
std::string ScreenLines(const Terminal &t, const ScreenResult &s) {
  if (t.verbosity < 0) return "";
  const Verdict worst = Worst(s.checks);
  char head[64];
  std::snprintf(head, sizeof head, "%-5s %-9s", Upper(VerdictWord(worst)).c_str(), s.name.c_str());
  std::string text = CountsText(CountOf(s.checks), false) + " in " + Seconds(s.seconds);
  // A run that did not end says so on this line, since its verdict alone may come from checks that
  // were judged before it stopped.
  if (!s.ended) text += "; the run " + s.ending;
  std::string line = Fold(std::string(head) + " " + text, t.width, 16);
  // Colour is put in after folding, around the five columns the verdict is padded to, so that Fold
  // measures visible text only.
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

// Lists what did not pass, each entry with its cause and where to look. Returns an empty string
// when there is nothing to tell, so the caller can print the result unconditionally.
std::string FailureRecap(const Terminal &t, const std::vector<ScreenResult> &screens) {
  if (t.verbosity < 0) return "";
  std::string text;
  int n = 0;
  for (const ScreenResult &s : screens) {
    if (!s.ended) {
      // A run that crashed or hung: its cause once, not once per check.
      std::map<std::string, int> by_library;
      int unjudged = 0;
      int errors = 0;
      for (const Check &c : s.checks) {
        if (Unjudged(c.verdict)) by_library[c.library]++, ++unjudged;
        errors += Failed(c.verdict);
      }
      std::vector<std::string> names;
      for (const auto &[library, k] : by_library) names.push_back(library + " " + std::to_string(k));
      // An unfinished run counts as at least one even when none of its checks is marked failed.
      // Otherwise n could stay 0 and the whole recap, with this run's entry in it, would be
      // dropped at the end.
      n += std::max(errors, 1);
      text +=
          Coloured(t, Verdict::kError, "ERROR") + Fold(" " + s.name + ": the run " + s.ending, t.width - 5, 6) + "\n";
      if (!s.last_lines.empty()) text += Fold("      its last serial line: " + s.last_lines.back(), t.width, 8) + "\n";
      text += Fold("      " + std::to_string(unjudged) + " checks not judged with it (" + Join(names, ", ") + ")",
                   t.width, 8) +
              "\n";
      text += Fold("      evidence: " + s.run_dir + "/{stderr,stdout}.txt, " + s.run_dir + ".runner.txt", t.width, 8) +
              "\n";
      // The failed checks of an unfinished run are counted above but not listed one by one, as the
      // run's own ending explains them.
      continue;
    }
    for (const Check &c : s.checks) {
      if (!Failed(c.verdict)) continue;
      ++n;
      std::string head = Upper(VerdictWord(c.verdict));
      // The verdict word is printed outside Fold, so its length is taken off the width; otherwise
      // the first line would run over by that much.
      text +=
          Coloured(t, c.verdict, head) + Fold(" " + c.library + "  " + Title(c), t.width - int(head.size()), 6) + "\n";
      if (!c.detail.empty()) text += Fold("      what differed: " + c.detail, t.width, 8) + "\n";
      // A measured value of "-" stands for no figure and hides the line, as does having neither a
      // measured value nor a bound.
      if (c.measured != "-" && (!c.measured.empty() || !c.bound.empty()))
        text += Fold("      measured: " + c.measured + "; bound: " + c.bound, t.width, 8) + "\n";
      // EvidenceOf may borrow another check's images, so the files named here can belong to a
      // neighbour on the same screen. The run's own output is added whenever the screen has a run
      // folder.
      std::string where = Brief(EvidenceOf(c, s.checks));
      if (!s.run_dir.empty()) where += (where.empty() ? "" : "; ") + s.run_dir + "/{stderr,stdout}.txt";
      if (!where.empty()) text += Fold("      evidence: " + where, t.width, 8) + "\n";
    }
  }
  if (n == 0) return "";
  return "\n" + std::to_string(n) + (n == 1 ? " check" : " checks") + " did not pass:\n" + text + "\n";
}

std::string SummaryLine(const Terminal &t, const std::vector<ScreenResult> &screens, double seconds,
                        const std::string &out) {
  const Counts n = CountOf(screens);
  // All checks are pooled before Worst is asked, rather than taking the worst of each screen. One
  // passing check anywhere then keeps a run of otherwise skipped screens from showing as skipped.
  std::vector<Check> all;
  for (const ScreenResult &s : screens) all.insert(all.end(), s.checks.begin(), s.checks.end());
  Verdict worst = Worst(all);
  std::string line = CountsText(n, true) + " in " + Seconds(seconds);
  return Coloured(t, worst, line) + "\n" + Fold("results in " + out + " (report.html, results.xml)", t.width, 2) + "\n";
}

// ---- results.xml --------------------------------------------------------------

std::string RenderJUnit(const std::vector<ScreenResult> &screens, const StackInfo &stack, double seconds,
                        const std::string &tool) {
  const Counts n = CountOf(screens);
  int tests = 0;
  // Every check is one test case whatever its verdict, so this total must equal the number of
  // testcase elements written below.
  for (const int k : n) tests += k;
  const std::string suite = tool + "." + stack.runtime;
  // JUnit knows errors and skips alone: a crash, a hang and unreadable records
  // are errors told apart by their type, a stated lack a skip.
  const int errors = n[Index(Verdict::kCrash)] + n[Index(Verdict::kTimeout)] + n[Index(Verdict::kError)];
  const int skipped = n[Index(Verdict::kSkip)] + n[Index(Verdict::kNotSupported)];
  std::ostringstream out;
  // No skipped attribute on testsuites: the strict schemas have none there.
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuites name=\"" << Xml(suite) << "\" tests=\"" << tests << "\" failures=\"" << n[Index(Verdict::kFail)]
      << "\" errors=\"" << errors << "\" time=\"" << Fixed3(seconds) << "\">\n"
      << "  <testsuite name=\"" << Xml(suite) << "\" tests=\"" << tests << "\" failures=\"" << n[Index(Verdict::kFail)]
      << "\" errors=\"" << errors << "\" skipped=\"" << skipped << "\" time=\"" << Fixed3(seconds) << "\" timestamp=\""
      << Xml(stack.timestamp) << "\" hostname=\"" << Xml(stack.hostname) << "\">\n"
      << "    <properties>\n";
  // Captures the stream by reference and escapes both parts, so callers pass raw text. The same
  // goes for the rest of this document: whatever comes from a run goes through Xml, or one "&" in
  // a detail would make the file unparsable.
  auto property = [&](const std::string &name, const std::string &value) {
    out << "      <property name=\"" << Xml(name) << "\" value=\"" << Xml(value) << "\"/>\n";
  };
  property("runtime", stack.runtime);
  for (const auto &[library, what] : stack.libraries) property(library, what);
  property("machine", stack.machine);
  property("data", stack.data_dir);
  if (!stack.freetype.empty()) property("reference.freetype", stack.freetype);
  out << "    </properties>\n";
  for (const ScreenResult &s : screens) {
    // A screen's run is shared by its checks, which are judged together: each
    // is given an equal part of the screen's time.
    const double each = s.checks.empty() ? 0 : s.seconds / static_cast<double>(s.checks.size());
    for (const Check &c : s.checks) {
      out << "    <testcase classname=\"" << Xml(suite + "." + c.library) << "\" name=\"" << Xml(Title(c))
          << "\" time=\"" << Fixed3(each) << "\">\n";
      const std::string said = "measured: " + c.measured + "; bound: " + c.bound;
      // The message is the detail where there is one, since it says what differed; the figures
      // take its place only when the detail is empty. The body of the element carries the figures
      // either way.
      const std::string message = Plain(c.detail.empty() ? said : c.detail);
      if (c.verdict == Verdict::kSkip)
        out << "      <skipped message=\"" << Xml(Plain(c.detail)) << "\"/>\n";
      else if (c.verdict == Verdict::kNotSupported)
        out << "      <skipped message=\"" << Xml(Plain("not supported: " + c.detail)) << "\"/>\n";
      else if (c.verdict == Verdict::kCrash || c.verdict == Verdict::kTimeout || c.verdict == Verdict::kError)
        out << "      <error type=\"" << VerdictWord(c.verdict) << "\" message=\"" << Xml(message) << "\">" << Xml(said)
            << "</error>\n";
      else if (c.verdict == Verdict::kFail)
        out << "      <failure type=\"check\" message=\"" << Xml(message) << "\">" << Xml(said) << "</failure>\n";
      // Written for passing checks too, so the figures can be read from the file without a
      // failure. JUnit has no element for a warning, so a warning appears as a passed case with
      // its text added here.
      std::string system_out = said;
      if (c.verdict == Verdict::kWarning && !c.detail.empty()) system_out += "\nwarning: " + c.detail;
      out << "      <system-out>" << Xml(system_out) << "</system-out>\n    </testcase>\n";
    }
  }
  out << "  </testsuite>\n</testsuites>\n";
  return out.str();
}

// ---- checks.tsv and about.tsv ------------------------------------------------------

std::string RenderTable(const std::vector<ScreenResult> &screens) {
  std::ostringstream out;
  out << "library\tscreen\tname\tverdict\tmeasured\tbound\tdetail\tid\tclock\tnoise\tnoise_floor\tworse\n";
  // Zero becomes an empty column, which ReadTable's strtod turns back into zero. Other values keep
  // the six significant digits of %g, so a figure may come back slightly rounded.
  auto number = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return v == 0 ? std::string() : std::string(text);
  };
  for (const ScreenResult &s : screens)
    for (const Check &c : s.checks)
      out << Field(c.library) << '\t' << Field(c.screen) << '\t' << Field(c.name) << '\t' << VerdictWord(c.verdict)
          << '\t' << Field(c.measured) << '\t' << Field(c.bound) << '\t' << Field(c.detail) << '\t' << Field(c.id)
          << '\t' << (c.wall_clock ? "wall" : "") << '\t' << number(c.noise) << '\t' << number(c.noise_floor) << '\t'
          << (c.worse > 0   ? "higher"
              : c.worse < 0 ? "lower"
                            : "")
          << '\n';
  return out.str();
}

// One tab-separated key and value per line, except that a library line holds its name and its
// description after the key. The "library" key repeats; ReadSide needs just "runtime" and
// "machine", which occur once, so renaming either breaks its label.
std::string RenderAbout(const StackInfo &stack) {
  std::ostringstream out;
  out << "runtime\t" << Field(stack.runtime) << "\nmachine\t" << Field(stack.machine) << "\nhostname\t"
      << Field(stack.hostname) << "\ntimestamp\t" << Field(stack.timestamp) << "\ndata\t" << Field(stack.data_dir)
      << "\n";
  for (const auto &[library, what] : stack.libraries)
    out << "library\t" << Field(library) << '\t' << Field(what) << '\n';
  return out.str();
}

// Appends the table's rows to checks without clearing what is already there. Only a file that
// cannot be opened gives false; damaged rows are read as far as they go. Images are not in the
// table, so checks read back have none.
bool ReadTable(const std::string &path, std::vector<Check> &checks, std::string &error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  // Drops the header row unread: columns are found by position, so a reordered header would not be
  // noticed.
  std::getline(in, line);
  while (std::getline(in, line)) {
    // std::getline yields no final empty part, so a row whose last column is blank splits into 11
    // parts, not 12. Padding to 12 fills that gap and keeps every index below in range for shorter
    // rows as well.
    std::vector<std::string> f;
    std::istringstream s(line);
    std::string part;
    while (std::getline(s, part, '\t')) f.push_back(part);
    while (f.size() < 12) f.push_back("");
    Check c;
    c.library = f[0], c.screen = f[1], c.name = f[2];
    c.verdict = VerdictOfWord(f[3]);
    c.measured = f[4], c.bound = f[5], c.detail = f[6], c.id = f[7];
    c.wall_clock = f[8] == "wall";
    c.noise = std::strtod(f[9].c_str(), nullptr), c.noise_floor = std::strtod(f[10].c_str(), nullptr);
    c.worse = f[11] == "higher" ? 1 : f[11] == "lower" ? -1 : 0;
    checks.push_back(c);
  }
  return true;
}

// ---- report.html ---------------------------------------------------------------

namespace {

// Embedded in the page, so it needs no style file beside it. The classes pass, fail, error, skip
// and warn are the words VerdictWord returns and must follow them; frame and plot are chosen in
// Image. Frames are scaled without smoothing so that single pixels stay visible.
constexpr const char *kStyle =
    "body{font-family:sans-serif;margin:1em}table{border-collapse:collapse}"
    "td,th{border:1px solid #bbb;padding:2px 6px;font-size:13px;text-align:left;vertical-align:top}"
    ".pass{background:#dfd}.fail{background:#fcc}.error{background:#f9c}.skip{background:#eee}"
    ".warn{background:#ffc}header dl{display:grid;grid-template-columns:max-content auto;gap:0 1em;margin:0}"
    "header dt{font-weight:bold}header dd{margin:0;font-family:monospace}"
    ".evidence{display:flex;flex-wrap:nowrap;overflow-x:auto;gap:6px;align-items:flex-start}"
    "img.frame{image-rendering:pixelated;image-rendering:crisp-edges;width:640px;height:480px;"
    "border:1px solid #999}img.plot{width:640px;border:1px solid #999}figure{margin:0}"
    "section.failure{border:2px solid #c33;margin:8px 0;padding:6px}section.failure.error{border-color:#a0a}"
    "pre{background:#f4f4f4;padding:4px;white-space:pre-wrap}.legend span{padding:0 6px;margin-right:6px}"
    "details{margin:6px 0}summary{font-size:1.2em;cursor:pointer}";

// Shows a picture with its file name as caption and a link to the file itself. The handlers record
// on the element whether the picture loaded, as data-shown 1 or 0, so that a missing file can be
// told from the finished page.
std::string Image(const std::string &file) {
  // The length test comes first because the subtraction would wrap for a name shorter than four
  // characters, and compare would then throw.
  const bool plot = file.size() > 4 && file.compare(file.size() - 4, 4, ".svg") == 0;
  // For a name without a slash, rfind returns npos and adding 1 wraps it to 0, so the whole name
  // becomes the caption.
  std::string caption = file.substr(file.rfind('/') + 1);
  return "<figure><a href=\"" + Xml(file) + "\"><img class=\"" + (plot ? "plot" : "frame") + "\" src=\"" + Xml(file) +
         "\" alt=\"" + Xml(caption) +
         "\" onload=\"this.setAttribute('data-shown','1')\" onerror=\"this.setAttribute('data-shown','0')\"></a>"
         "<figcaption>" +
         Xml(caption) + "</figcaption></figure>";
}

// The runner log lies beside the run folder, not inside it, hence the suffix on the folder's own
// name. The links are as relative as run_dir is, so for a relative run_dir the page must stay
// where that path resolves.
std::string RunLinks(const ScreenResult &s) {
  if (s.run_dir.empty()) return "";
  return "<p class=\"links\">the run: <a href=\"" + Xml(s.run_dir) + "/stderr.txt\">standard error</a>, <a href=\"" +
         Xml(s.run_dir) + "/stdout.txt\">serial lines</a>, <a href=\"" + Xml(s.run_dir) +
         ".runner.txt\">runner log</a>, <a href=\"" + Xml(s.run_dir) + "/steps.txt\">driver steps</a></p>\n";
}

std::string Lines(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &l : lines) text += Xml(l) + "\n";
  return "<pre>" + text + "</pre>\n";
}

// The seven cells must stay in step with kHeadRow. The row also carries its verdict and Key as
// attributes, so a script can find a check without parsing cells.
std::string CheckRow(const Check &c) {
  const std::string v = VerdictWord(c.verdict);
  return "<tr class=\"" + v + "\" data-verdict=\"" + v + "\" data-id=\"" + Xml(Key(c)) + "\"><td>" + v + "</td><td>" +
         Xml(c.library) + "</td><td>" + Xml(c.screen) + "</td><td>" + Xml(c.name) + "</td><td>" + Xml(c.measured) +
         "</td><td>" + Xml(c.bound) + "</td><td>" + Xml(c.detail) + "</td></tr>\n";
}

constexpr const char *kHeadRow =
    "<tr><th>verdict</th><th>library</th><th>screen</th><th>check</th><th>measured</th><th>bound</th>"
    "<th>what differed</th></tr>\n";

constexpr const char *kMaskLegend =
    "<p class=\"legend\">difference: <span style=\"background:#f00;color:#fff\">off beyond the bound</span>"
    "<span style=\"background:#fb0\">off by 1 unit of a channel (tolerated)</span>"
    "<span style=\"background:#ddd\">same (the expected frame, faded)</span></p>\n";

}  // namespace

// Builds the page from top to bottom: header, table by library, the failures with their evidence,
// then every screen in full. A failing check therefore appears twice, once where a reader looks
// first and once in its screen's table.
std::string RenderHtml(const std::vector<ScreenResult> &screens, const StackInfo &stack,
                       const std::vector<std::string> &notes, double seconds, const std::string &title) {
  // A library's first access creates its entry with all counts at zero. The map also sorts the
  // libraries by name, so the table's order does not depend on which screen ran first.
  std::map<std::string, Counts> by_library;
  for (const ScreenResult &s : screens)
    for (const Check &c : s.checks) by_library[c.library][Index(c.verdict)]++;
  const Counts totals = CountOf(screens);
  // These attributes give the count of exactly one verdict each, while the visible cells add
  // related verdicts together. With 2 skips and 1 not supported, data-skip is 2 and the cell shows
  // 3.
  auto data = [](const Counts &n) {
    return " data-pass=\"" + std::to_string(n[Index(Verdict::kPass)]) + "\" data-fail=\"" +
           std::to_string(n[Index(Verdict::kFail)]) + "\" data-skip=\"" + std::to_string(n[Index(Verdict::kSkip)]) +
           "\" data-warning=\"" + std::to_string(n[Index(Verdict::kWarning)]) + "\" data-error=\"" +
           std::to_string(n[Index(Verdict::kError)]) + "\"";
  };
  // The five cells follow the column heads of the summary table. The tag is a parameter so that
  // the totals row can use th and the library rows td.
  auto cells = [](const Counts &n, const char *tag) {
    std::string row;
    // Crashes and hangs are counted with the errors here, stated lacks with the skips.
    const int cell[] = {n[Index(Verdict::kPass)], n[Index(Verdict::kWarning)], n[Index(Verdict::kFail)],
                        n[Index(Verdict::kSkip)] + n[Index(Verdict::kNotSupported)],
                        n[Index(Verdict::kCrash)] + n[Index(Verdict::kTimeout)] + n[Index(Verdict::kError)]};
    for (const int k : cell) row += std::string("<") + tag + ">" + std::to_string(k) + "</" + tag + ">";
    return row;
  };
  std::ostringstream out;
  out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << Xml(title) << ": " << Xml(stack.Label())
      << "</title>\n<style>" << kStyle << "</style></head><body>\n<header>\n<h1>" << Xml(title) << ": "
      << Xml(stack.Label()) << "</h1>\n<p id=\"verdict\" class=\"" << VerdictWord(Worst([&] {
           std::vector<Check> all;
           for (const ScreenResult &s : screens) all.insert(all.end(), s.checks.begin(), s.checks.end());
           return all;
         }()))
      << "\"><b>" << Xml(CountsText(totals, true)) << " in " << Seconds(seconds) << "</b></p>\n<dl>\n"
      << "<dt>runtime</dt><dd>" << Xml(stack.runtime) << "</dd>\n";
  for (const auto &[library, what] : stack.libraries)
    out << "<dt>" << Xml(library) << "</dt><dd>" << Xml(what) << "</dd>\n";
  out << "<dt>machine</dt><dd>" << Xml(stack.machine) << " (" << Xml(stack.hostname) << ")</dd>\n"
      << "<dt>date</dt><dd>" << Xml(stack.timestamp) << " UTC</dd>\n<dt>data</dt><dd>" << Xml(stack.data_dir)
      << "</dd>\n</dl>\n</header>\n";

  out << "<table id=\"summary\"" << data(totals)
      << ">\n<tr><th>library</th><th>pass</th><th>warning</th><th>fail</th><th>skip</th><th>error</th></tr>\n";
  // A row is marked as failed on any fail, crash, timeout or error; warnings and skips alone leave
  // it marked as passed.
  for (const auto &[library, n] : by_library)
    out << "<tr class=\""
        << (n[Index(Verdict::kFail)] + n[Index(Verdict::kCrash)] + n[Index(Verdict::kTimeout)] +
                    n[Index(Verdict::kError)]
                ? "fail"
                : "pass")
        << "\" data-library=\"" << Xml(library) << "\"" << data(n) << "><td>" << Xml(library) << "</td>"
        << cells(n, "td") << "</tr>\n";
  out << "<tr><th>all</th>" << cells(totals, "th") << "</tr>\n</table>\n";

  // What did not pass, in a line each, linked to its section below: a
  // crashed or hung screen once, every other failing check with its own
  // evidence beside it.
  std::string list, sections;
  // Numbers the anchors across all screens. List entry and section are built in the same pass from
  // the same anchor, which keeps each link pointing at its own section.
  int k = 0;
  for (const ScreenResult &s : screens) {
    if (!s.ended) {
      const std::string anchor = "failure-" + std::to_string(++k);
      // Used for its sorted, distinct library names only; the counts are not shown.
      std::map<std::string, int> libraries;
      std::vector<std::string> unjudged;
      for (const Check &c : s.checks) {
        if (Failed(c.verdict)) libraries[c.library]++;
        if (Unjudged(c.verdict)) libraries[c.library]++, unjudged.push_back(c.library + " " + c.name);
      }
      std::string names;
      for (const auto &[library, n] : libraries) names += (names.empty() ? "" : ", ") + library;
      list += "<li class=\"error\"><a href=\"#" + anchor + "\">ERROR " + Xml(s.name) + " (" + Xml(names) +
              "): the run " + Xml(s.ending) + "</a></li>\n";
      sections += "<section id=\"" + anchor + "\" class=\"failure error\" data-screen=\"" + Xml(s.name) + "\">\n<h3>" +
                  Xml(s.name) + ": the run " + Xml(s.ending) + "</h3>\n" + RunLinks(s) +
                  "<p>its last serial lines:</p>\n" + Lines(s.last_lines) + "<p>the end of its standard error:</p>\n" +
                  Lines(s.last_errors) + "<p>" + std::to_string(unjudged.size()) + " checks not judged with it:</p>\n" +
                  Lines(unjudged) + "</section>\n";
      continue;
    }
    for (const Check &c : s.checks) {
      if (!Failed(c.verdict)) continue;
      const std::string anchor = "failure-" + std::to_string(++k);
      const std::string word = Upper(VerdictWord(c.verdict));
      list += "<li class=\"" + VerdictWord(c.verdict) + "\"><a href=\"#" + anchor + "\">" + word + " " +
              Xml(c.library) + " &mdash; " + Xml(Title(c)) + "</a>: " + Xml(c.detail) + "</li>\n";
      sections += "<section id=\"" + anchor + "\" class=\"failure " + VerdictWord(c.verdict) + "\" data-id=\"" +
                  Xml(Key(c)) + "\">\n<table>" + kHeadRow + CheckRow(c) + "</table>\n<div class=\"evidence\">";
      // The evidence may come from another check of the screen, so one picture can stand under
      // several failures. This repetition is meant: each section can be read by itself.
      for (const std::string &image : EvidenceOf(c, s.checks)) sections += Image(image);
      sections += "</div>\n" + RunLinks(s) + "</section>\n";
    }
  }
  // Without failures, the heading, the legend and the sections are all left out, rather than shown
  // empty.
  if (!list.empty())
    out << "<h2 id=\"failures\">Did not pass</h2>\n<ul id=\"what-failed\">\n"
        << list << "</ul>\n"
        << kMaskLegend << sections;

  for (const ScreenResult &s : screens) {
    const Verdict worst = Worst(s.checks);
    const Counts n = CountOf(s.checks);
    // Passing screens folded; the others open.
    out << "<details id=\"screen-" << Xml(s.name) << "\" class=\"screen\" data-verdict=\"" << VerdictWord(worst) << "\""
        << (Failed(worst) || !s.ended ? " open" : "") << "><summary class=\"" << VerdictWord(worst) << "\">"
        << Xml(s.name) << ": " << Xml(CountsText(n, false)) << " in " << Seconds(s.seconds) << "</summary>\n";
    if (!s.ended) {
      out << "<div class=\"crash\"><p><b>The run " << Xml(s.ending) << ".</b></p>\n<p>its last serial lines:</p>\n"
          << Lines(s.last_lines) << "<p>the end of its standard error:</p>\n"
          << Lines(s.last_errors);
      // Unlike the section above, this list holds the failed checks as well as the unjudged ones,
      // since both lost their result to the run's ending.
      std::vector<std::string> skipped;
      for (const Check &c : s.checks)
        if (Unjudged(c.verdict) || Failed(c.verdict)) skipped.push_back(c.library + " " + c.name);
      if (!skipped.empty()) out << "<p>not judged for it:</p>\n" << Lines(skipped);
      out << "</div>\n";
    }
    out << RunLinks(s) << "<table>\n" << kHeadRow;
    for (const Check &c : s.checks) out << CheckRow(c);
    out << "</table>\n";
    // Each frame and plot once, however many checks it serves.
    std::set<std::string> shown;
    for (const Check &c : s.checks) {
      // A check's images are recognised by the first of them: if that one was shown already, the
      // whole set is skipped. Checks that share a set must therefore list it with the same first
      // file.
      if (c.images.empty() || shown.count(c.images.front())) continue;
      for (const std::string &image : c.images) shown.insert(image);
      out << "<h3>" << Xml(c.images.front().substr(c.images.front().rfind('/') + 1))
          << "</h3>\n<div class=\"evidence\">";
      for (const std::string &image : c.images) out << Image(image);
      out << "</div>\n";
    }
    out << "</details>\n";
  }
  for (const std::string &note : notes) out << "<p class=\"note\">" << Xml(note) << "</p>\n";
  out << "</body></html>\n";
  return out.str();
}

// ---- --compare -----------------------------------------------------------------

namespace {

constexpr double kMovedFraction = 0.25;  // a figure moved when it changed by more than this share

// by_key points into this object's own checks, so that vector must not grow or be replaced once
// the map is filled, and a copied Side would still point into the one it was copied from.
struct Side {
  std::string folder, label;
  std::vector<Check> checks;
  std::map<std::string, const Check *> by_key;
};

// Only a missing checks.tsv makes a folder unusable. Without about.tsv, or without its runtime
// line, the comparison goes on and the label says that the stack was not recorded.
bool ReadSide(const std::string &folder, CompareSide &side, std::string &error) {
  side.folder = folder;
  if (!ReadTable(folder + "/checks.tsv", side.checks, error)) return false;
  std::map<std::string, std::string> about;
  std::ifstream in(folder + "/about.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::size_t tab = line.find('\t');
    // emplace keeps the first value for a repeated key and ignores later ones, so the many library
    // lines leave one entry behind. Lines without a tab are passed over.
    if (tab != std::string::npos) about.emplace(line.substr(0, tab), line.substr(tab + 1));
  }
  side.label = about.count("runtime") ? about["runtime"] + " on " + about["machine"] : "(stack not recorded)";
  return true;
}

// The first number of a measured text, if it has one.
bool FirstNumber(const std::string &text, double &value) {
  // Scans for a number that stands by itself. In "vol110 3.5 dB" the word "vol110" is skipped with
  // its digits and 3.5 is found. A minus or a point starts a number only when a digit follows
  // directly.
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if ((c >= '0' && c <= '9') || ((c == '-' || c == '.') && i + 1 < text.size() && std::isdigit(text[i + 1]))) {
      char *end = nullptr;
      value = std::strtod(text.c_str() + i, &end);
      return end != text.c_str() + i;
    }
    if (std::isalpha(static_cast<unsigned char>(c))) {
      // skip the word, numbers inside names (e.g. "vol110") are not figures
      while (i + 1 < text.size() && std::isalnum(static_cast<unsigned char>(text[i + 1]))) ++i;
    }
  }
  return false;
}

enum class Move { kNone, kMoved, kWorse, kBetter };

// Whether a figure moved from a to b, and by what share of the larger value.
// A figure that states its noise moved when it changed beyond it, and then
// says which way; any other beyond a fixed share.
Move MoveOf(const Check &a, const Check &b, double &fraction) {
  double x, y;
  // Without a figure on both sides nothing can have moved, and fraction keeps the value the caller
  // gave it.
  if (!FirstNumber(a.measured, x) || !FirstNumber(b.measured, y)) return Move::kNone;
  // Dividing by the larger value keeps the share symmetric, whichever folder comes first. From 10
  // to 13 it is 3/13 or 23%, under the fixed share; from 10 to 14 it is 4/14 or 29%, which counts
  // as moved.
  const double scale = std::max(std::fabs(x), std::fabs(y));
  fraction = scale == 0 ? 0 : std::fabs(x - y) / scale;
  // Noise and direction are taken from the first side alone; what the second side states is not
  // consulted.
  if (a.noise > 0 || a.noise_floor > 0 || a.worse != 0) {
    // Its noise is a share of the first side's value: so is its move.
    if (x != 0) fraction = std::fabs(y - x) / std::fabs(x);
    // The larger of the relative and the fixed noise is the allowance. From 100 to 112 with noise
    // 0.05 and floor 2 it is max(5, 2) = 5, so a change of 12 counts, as a move of 12%. With a
    // first value of 0 the floor alone decides. If only a direction is stated, the allowance is 0
    // and any change counts.
    if (std::fabs(y - x) <= std::max(a.noise * std::fabs(x), a.noise_floor)) return Move::kNone;
    if (a.worse == 0) return Move::kMoved;
    // worse is 1 when higher is worse and -1 when lower is, so a positive product means a change
    // in the bad direction.
    return (y - x) * a.worse > 0 ? Move::kWorse : Move::kBetter;
  }
  return fraction > kMovedFraction ? Move::kMoved : Move::kNone;
}

// Words the allowance MoveOf applied: noise 0.05 with floor 2 gives "5%, at least 2". With neither
// set it gives "0", which fits a figure that states only its direction.
std::string NoiseText(const Check &c) {
  char text[96];
  if (c.noise > 0 && c.noise_floor > 0)
    std::snprintf(text, sizeof text, "%g%%, at least %g", c.noise * 100, c.noise_floor);
  else if (c.noise > 0)
    std::snprintf(text, sizeof text, "%g%%", c.noise * 100);
  else
    std::snprintf(text, sizeof text, "%g", c.noise_floor);
  return text;
}

// A passing check's detail is left out; for any other verdict it is the reason and is shown.
std::string SideText(const Check *c) {
  if (c == nullptr) return "(absent)";
  std::string text = VerdictWord(c->verdict) + " [" + c->measured + "]";
  if (c->verdict != Verdict::kPass && !c->detail.empty()) text += " " + c->detail;
  return text;
}

// An absent check ranks as an error. A check that passed before and is gone now is thus a
// regression, so losing a test cannot go unnoticed.
int Severity(const Check *c) { return c == nullptr ? Index(Verdict::kError) : Index(c->verdict); }

int CompareMatrix(const std::vector<Side> &sides, bool verbose) {
  // Collects the checks of all folders in the order they first appear, so those of the first
  // folder lead and later ones add what it lacks. first keeps one check for each key to take the
  // library and title from, as any single folder may lack it.
  std::vector<std::string> keys;
  std::map<std::string, const Check *> first;
  for (const Side &s : sides)
    for (const Check &c : s.checks)
      if (!first.count(Key(c))) keys.push_back(Key(c)), first[Key(c)] = &c;
  std::printf("comparing %zu folders, the first as the baseline:\n", sides.size());
  for (std::size_t i = 0; i < sides.size(); ++i)
    std::printf("  [%zu] %s  %s\n", i + 1, sides[i].label.c_str(), sides[i].folder.c_str());
  int regressions = 0, same = 0;
  std::string rows;
  for (const std::string &key : keys) {
    std::vector<const Check *> row;
    bool differs = false;
    for (const Side &s : sides) {
      auto it = s.by_key.find(key);
      row.push_back(it == s.by_key.end() ? nullptr : it->second);
    }
    // Each folder is held against the first one, and each is counted: a check that passes in [1]
    // and fails in [2] and [3] adds two regressions. A worse verdict that ranks below kFail makes
    // the row differ but is not counted. Figures are not compared here, only verdicts.
    for (std::size_t i = 1; i < row.size(); ++i) {
      if (Severity(row[i]) != Severity(row[0])) differs = true;
      if (Severity(row[i]) > Severity(row[0]) && Severity(row[i]) >= Index(Verdict::kFail)) ++regressions;
    }
    if (!differs) ++same;
    if (!differs && !verbose) continue;
    std::string line;
    for (const Check *c : row) {
      char cell[16];
      std::snprintf(cell, sizeof cell, "%-6s", c ? VerdictWord(c->verdict).c_str() : "-");
      line += cell;
    }
    const Check &c = *first[key];
    // Continuation lines are indented past the verdict cells, so a long title folds within its own
    // column.
    rows += Fold(line + " " + c.library + " " + Title(c), TerminalFor(stdout, 0).width, int(line.size()) + 1) + "\n";
  }
  std::string head;
  for (std::size_t i = 0; i < sides.size(); ++i) {
    std::string cell = "[" + std::to_string(i + 1) + "]";
    // Pads "[1]" to six characters, the width of the verdict cells in the rows, so the numbers
    // stand above their columns.
    head += cell + std::string(cell.size() < 6 ? 6 - cell.size() : 1, ' ');
  }
  std::printf("%s check\n%s%d checks the same in every folder%s\n", head.c_str(), rows.c_str(), same,
              verbose ? "" : " (-v lists them)");
  std::printf("%d regressions against [1]\n", regressions);
  return regressions ? 1 : 0;
}

}  // namespace

// The result serves as an exit status: 2 when a folder cannot be read, 1 with regressions, 0
// without. The first unreadable folder ends it before anything is compared. At least two folders
// must be given, since CompareSides takes the first two without checking.
int Compare(const std::vector<std::string> &folders, bool verbose) {
  std::vector<CompareSide> sides(folders.size());
  for (std::size_t i = 0; i < folders.size(); ++i) {
    std::string error;
    if (!ReadSide(folders[i], sides[i], error)) {
      std::fprintf(stderr, "quorvet-check: %s\n", error.c_str());
      return 2;
    }
  }
  return CompareSides(sides, verbose);
}

// With two sides, sorts every check into a group and prints the groups; with more, hands over to
// CompareMatrix. Needs at least two sides. Returns 1 when there are regressions, else 0.
int CompareSides(const std::vector<CompareSide> &given, bool verbose) {
  std::vector<Side> sides(given.size());
  for (std::size_t i = 0; i < given.size(); ++i) {
    sides[i].folder = given[i].folder, sides[i].label = given[i].label, sides[i].checks = given[i].checks;
    // The index is built after the checks are copied into the Side, as it must point at that copy.
    // If two checks of a folder share a key, the later one is kept.
    for (const Check &c : sides[i].checks) sides[i].by_key[Key(c)] = &c;
  }
  if (sides.size() > 2) return CompareMatrix(sides, verbose);
  const Side &a = sides[0], &b = sides[1];
  // severity is the sorting key within a group and has two scales: the rank of a verdict, or for
  // moved figures the share in thousandths. They never meet, as each group uses just one of them.
  struct Change {
    int severity;
    std::string text;
  };
  std::vector<Change> regressions, fixes, other, moved, beyond_noise;
  std::vector<std::string> unchanged;
  auto row = [](const std::string &mark, const Check &c, const Check *l, const Check *r) {
    return mark + " " + c.library + " " + Title(c) + ":\n      A: " + SideText(l) + "\n      B: " + SideText(r);
  };
  std::set<std::string> seen;
  for (const Check &c : a.checks) {
    seen.insert(Key(c));
    auto it = b.by_key.find(Key(c));
    const Check *r = it == b.by_key.end() ? nullptr : it->second;
    const int before = Severity(&c), after = Severity(r);
    double fraction = 0;
    // Figures are compared only when the verdict stayed the same and both sides have the check;
    // otherwise the change of verdict is what gets told.
    const Move move = after == before && r != nullptr ? MoveOf(c, *r, fraction) : Move::kNone;
    const std::string clock = c.wall_clock ? ", on the wall clock: a busy machine moves it" : "";
    // Adding 0.5 before the cut rounds to the nearest percent, so a share of 0.286 reads 29%.
    const std::string by = std::to_string(int(fraction * 100 + 0.5)) + "%";
    // The order of the cases matters: a change of verdict goes first, then a figure that got worse
    // beyond its noise, which counts as a regression and affects the exit status although the
    // verdict is unchanged. A figure that got better is only listed as moved, not as a fix.
    if (after > before)
      regressions.push_back({after, row("-", c, &c, r)});
    else if (after < before)
      fixes.push_back({before, row("+", c, &c, r)});
    else if (move == Move::kWorse)
      regressions.push_back(
          {after, row("-", c, &c, r) + "  (worse by " + by + ", beyond its noise of " + NoiseText(c) + clock + ")"});
    else if (move != Move::kNone)
      (c.noise > 0 || c.noise_floor > 0 || c.worse != 0 ? beyond_noise : moved)
          .push_back({int(fraction * 1000), row("~", c, &c, r) + "  (" + (move == Move::kBetter ? "better" : "moved") +
                                                " by " + by + clock + ")"});
    else
      unchanged.push_back("  " + c.library + " " + Title(c) + ": " + SideText(&c) + " | " + SideText(r));
  }
  // A check that only B has is reported but never a regression, even when it fails, since A has
  // nothing to hold it against.
  for (const Check &c : b.checks)
    if (!seen.count(Key(c))) other.push_back({Severity(&c), row("?", c, nullptr, &c)});
  auto by_severity = [](const Change &x, const Change &y) { return x.severity > y.severity; };
  // The worst come first in each group, and the stable sort keeps equally severe ones in the order
  // of their table.
  for (auto *list : {&regressions, &fixes, &other, &moved, &beyond_noise})
    std::stable_sort(list->begin(), list->end(), by_severity);

  std::printf("A: %s  %s\nB: %s  %s\n", a.label.c_str(), a.folder.c_str(), b.label.c_str(), b.folder.c_str());
  const int width = TerminalFor(stdout, 0).width;
  // Splits at newlines first because each entry spans several lines and Fold counts a newline as
  // an ordinary character; folded whole, the A and B lines would be broken in the wrong places.
  auto print = [width](const std::string &text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) std::printf("%s\n", Fold(line, width, 10).c_str());
  };
  auto section = [&print](const char *title, const std::vector<Change> &list) {
    if (list.empty()) return;
    std::printf("\n%s (%zu):\n", title, list.size());
    for (const Change &c : list) print(c.text);
  };
  section("regressions, worse in B", regressions);
  section("fixes, better in B", fixes);
  section("only in B", other);
  char moved_title[96];
  // The percentage comes from kMovedFraction, so the heading follows when the threshold is
  // changed.
  std::snprintf(moved_title, sizeof moved_title, "figures that moved by more than %d%%, same verdict",
                int(kMovedFraction * 100));
  section(moved_title, moved);
  section("figures that moved beyond their noise, same verdict", beyond_noise);
  // Both groups of moved figures are added into one number here, while figures that got worse are
  // already among the regressions.
  std::printf("\n%zu regressions, %zu fixes, %zu only in B, %zu figures moved, %zu unchanged%s\n", regressions.size(),
              fixes.size(), other.size(), moved.size() + beyond_noise.size(), unchanged.size(),
              verbose ? ":" : " (-v lists them)");
  if (verbose)
    for (const std::string &l : unchanged) print(l);
  return regressions.empty() ? 0 : 1;
}

}  // namespace qvcheck
