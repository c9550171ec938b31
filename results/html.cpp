// report.html, a page with no script and no file beside it but the frames
// and plots it shows.
#include "results/html.h"

#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "results/markup.h"
#include "results/numbers.h"
#include "results/shared.h"

namespace qvcheck {
namespace {

using namespace shared;

// The page has one style element with kPageStyle first and these rules after it, so where two
// selectors weigh the same, the one here wins. The border of an error, crash or timeout section
// overrides the plain failure's because its selector names one class more.
constexpr const char *kStyle =
    "header dl{display:grid;grid-template-columns:max-content auto;gap:0 1em;margin:0}"
    "header dt{font-weight:bold}header dd{margin:0;font-family:monospace}"
    ".evidence{display:flex;flex-wrap:wrap;gap:6px;align-items:flex-start}"
    "img.frame{image-rendering:pixelated;image-rendering:crisp-edges;border:1px solid #999}"
    "img.plot{max-width:100%;height:auto;border:1px solid #999}figure{margin:0}"
    "section.failure{border:2px solid #c33;margin:8px 0;padding:6px}"
    "section.failure.error,section.failure.crash,section.failure.timeout{border-color:#a0a}"
    "pre{background:#f4f4f4;padding:4px;white-space:pre-wrap}.legend span{padding:0 6px;margin-right:6px}"
    "details{margin:6px 0}summary{font-size:1.2em;cursor:pointer}";

// Each frame and plot within 1280 px, and the row of them wrapped, so that a
// failure's difference frame is on the page in a 1280 px window: a 320x240
// frame at twice its size (pixels kept square), a plot at 600 px (two side by side).
constexpr const char *kFrameSize = " width=\"640\" height=\"480\"", *kPlotSize = " width=\"600\"";

// The path serves as both link and source, so it has to resolve from where the page lies. The two
// handlers write data-shown on the image, "1" once loaded and "0" when it could not be, which
// leaves a broken picture visible in the page's own tree.
std::string Image(const std::string &file) {
  // The size is tested first because the subtraction would wrap on a shorter name and compare
  // would throw. For "a/b.svg", 7 bytes long, the comparison starts at 3 and finds a plot; any
  // other ending is a frame.
  const bool plot = file.size() > 4 && file.compare(file.size() - 4, 4, ".svg") == 0;
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole name becomes the caption.
  std::string caption = file.substr(file.rfind('/') + 1);
  return "<figure><a href=\"" + Xml(file) + "\"><img class=\"" + (plot ? "plot" : "frame") + "\"" +
         (plot ? kPlotSize : kFrameSize) + " src=\"" + Xml(file) + "\" alt=\"" + Xml(caption) +
         "\" onload=\"this.setAttribute('data-shown','1')\" onerror=\"this.setAttribute('data-shown','0')\"></a>"
         "<figcaption>" +
         Xml(caption) + "</figcaption></figure>";
}

// The runner's log lies beside the run's folder, not in it: for "runs/a" the links are
// runs/a/stderr.txt but runs/a.runner.txt. A screen without a run folder gets no paragraph, so
// callers can append the result unconditionally.
std::string RunLinks(const ScreenResult &s) {
  if (s.run_dir.empty()) return "";
  return "<p class=\"links\">the run: <a href=\"" + Xml(s.run_dir) + "/stderr.txt\">standard error</a>, <a href=\"" +
         Xml(s.run_dir) + "/stdout.txt\">serial lines</a>, <a href=\"" + Xml(s.run_dir) +
         ".runner.txt\">runner log</a>, <a href=\"" + Xml(s.run_dir) + "/steps.txt\">driver steps</a></p>\n";
}

// Takes raw text and escapes it here; a line already escaped would show its entities. An empty
// list still gives an empty block.
std::string Lines(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &l : lines) text += Xml(l) + "\n";
  return "<pre>" + text + "</pre>\n";
}

// The seven cells follow the order of kHeadRow, so a column added to one has to be added to the
// other. The verdict's word is also the row's class, which the styles colour by.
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

// The summary's columns, a verdict each in order of severity: a stated lack,
// a crash and a hang each counted apart from the skips and the errors.
struct Column {
  Verdict verdict;
  // The heading is shown as it is, while data completes an attribute's name after "data-" and so
  // takes a hyphen where the heading has a space: data-not-supported="2".
  const char *heading, *data;
};
// The headings, the counts under them and the data attributes all loop over this table, so they
// stay aligned when its order changes.
constexpr Column kColumns[] = {
    {Verdict::kPass, "pass", "pass"},          {Verdict::kNotSupported, "not supported", "not-supported"},
    {Verdict::kSkip, "skip", "skip"},          {Verdict::kWarning, "warning", "warning"},
    {Verdict::kFail, "fail", "fail"},          {Verdict::kCrash, "crash", "crash"},
    {Verdict::kTimeout, "timeout", "timeout"}, {Verdict::kError, "error", "error"}};
// Only the two lengths are compared: a new verdict stops the build until it has a column, but
// listing each verdict just once is left to the table.
static_assert(std::size(kColumns) == std::size(kAllVerdicts), "a column for every verdict");

}  // namespace

// Builds the whole page in memory and writes no file. The counts come first because the header and
// summary need them; then the screens are gone through twice, once for what failed and once for
// everything.
std::string RenderHtml(const std::vector<ScreenResult> &screens, const StackInfo &stack,
                       const std::vector<std::string> &notes, double seconds, const std::string &title) {
  // A library's counts start at zero when it is first met, and the map's order gives the summary
  // its rows sorted by name.
  std::map<std::string, Counts> by_library;
  for (const ScreenResult &s : screens)
    for (const Check &c : s.checks) by_library[c.library][Index(c.verdict)]++;
  const Counts totals = CountOf(screens);
  // Each attribute brings its own leading space, so the result can directly follow a tag's name or
  // a closing quote.
  auto data = [](const Counts &n) {
    std::string attributes;
    for (const Column &c : kColumns)
      attributes += std::string(" data-") + c.data + "=\"" + std::to_string(n[Index(c.verdict)]) + "\"";
    return attributes;
  };
  auto cells = [](const Counts &n, const char *tag) {
    std::string row;
    for (const Column &c : kColumns)
      row += std::string("<") + tag + ">" + std::to_string(n[Index(c.verdict)]) + "</" + tag + ">";
    return row;
  };
  std::ostringstream out;
  out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << Xml(title) << ": " << Xml(stack.Label())
      << "</title>\n<style>" << kPageStyle << kStyle << "</style></head><body>\n<header>\n<h1>" << Xml(title) << ": "
      << Xml(stack.Label()) << "</h1>\n<p id=\"verdict\" class=\"" << VerdictWord(Worst(AllChecks(screens))) << "\"><b>"
      << Xml(CountsText(totals, true)) << " in " << Fixed(seconds, 1) << " s"
      << "</b></p>\n<dl>\n"
      << "<dt>runtime</dt><dd>" << Xml(stack.runtime) << "</dd>\n";
  for (const auto &[library, what] : stack.libraries)
    out << "<dt>" << Xml(library) << "</dt><dd>" << Xml(what) << "</dd>\n";
  out << "<dt>machine</dt><dd>" << Xml(stack.machine) << " (" << Xml(stack.hostname) << ")</dd>\n";
  if (!stack.arch.empty())
    out << "<dt>architecture</dt><dd>" << Xml(stack.arch) << ", " << Xml(stack.byte_order) << "</dd>\n";
  // The zone is only appended as text, so the timestamp has to be handed over in UTC already.
  out << "<dt>date</dt><dd>" << Xml(stack.timestamp) << " UTC</dd>\n<dt>data</dt><dd>" << Xml(stack.data_dir)
      << "</dd>\n</dl>\n</header>\n";

  std::string heads;
  for (const Column &c : kColumns) heads += std::string("<th>") + c.heading + "</th>";
  out << "<table id=\"summary\"" << data(totals) << ">\n<tr><th>library</th>" << heads << "</tr>\n";
  for (const auto &[library, n] : by_library) {
    // Summed over the verdicts that Failed() accepts; a library with none of them has its row
    // classed as "pass", even if some of its checks were skipped.
    int failed = 0;
    for (Verdict v : kAllVerdicts) failed += Failed(v) ? n[Index(v)] : 0;
    out << "<tr class=\"" << (failed ? "fail" : "pass") << "\" data-library=\"" << Xml(library) << "\"" << data(n)
        << "><td>" << Xml(library) << "</td>" << cells(n, "td") << "</tr>\n";
  }
  out << "<tr><th>all</th>" << cells(totals, "th") << "</tr>\n</table>\n";

  // What did not pass, in a line each, linked to its section below: a
  // crashed or hung screen once, every other failing check with its own
  // evidence beside it.
  std::string list, sections;
  // Numbers the failures through all screens from 1. Each entry raises it once and uses the anchor
  // twice, in the list's link and in the section's id, which keeps the two matched.
  int k = 0;
  for (const ScreenResult &s : screens) {
    if (!s.ended) {
      const std::string anchor = "failure-" + std::to_string(++k);
      // Used for its keys: each library touched is named once and in order, however many of its
      // checks failed or were left unjudged.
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
      // The run's end accounts for all of this screen's failures, so its checks get no entries of
      // their own.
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
      for (const std::string &image : EvidenceOf(c, s.checks)) sections += Image(image);
      sections += "</div>\n" + RunLinks(s) + "</section>\n";
    }
  }
  // List and sections are filled together, so an empty list means there are no sections either,
  // and the heading and legend are left out with them.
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
        << Xml(s.name) << ": " << Xml(CountsText(n, false)) << " in " << Fixed(s.seconds, 1) << " s"
        << "</summary>\n";
    if (!s.ended) {
      out << "<div class=\"crash\"><p><b>The run " << Xml(s.ending) << ".</b></p>\n<p>its last serial lines:</p>\n"
          << Lines(s.last_lines) << "<p>the end of its standard error:</p>\n"
          << Lines(s.last_errors);
      std::vector<std::string> skipped;
      // Wider than the list in the failure section above, which has the unjudged checks alone:
      // here the failed ones are named too.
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
      // The first image stands for a check's whole set: a second check with the same first image
      // is passed over, so checks that share it should carry the same images. The empty test must
      // come first, as front() needs an element.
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

}  // namespace qvcheck
