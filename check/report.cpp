// Writing the check's findings out, and comparing two folders of them.
#include "check/report.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace qvcheck {
namespace {

// Escapes text for both the XML and the HTML written below, in element content and in quoted
// attributes alike, which is why both kinds of quote are replaced: a<b becomes a&lt;b. The bytes
// are read as unsigned char because a signed one would make each UTF-8 byte from 0x80 up negative,
// so below 0x20, and the default case would blank it.
std::string Xml(const std::string &s) {
  std::string out;
  for (unsigned char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // XML 1.0 allows no control characters below 0x20 but tab, newline and carriage return. A
        // carriage return becomes a space here too.
        if (c < 0x20 && c != '\n' && c != '\t') out += ' ';
        else out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Field(const std::string &s) {
  std::string out;
  for (char c : s) {
    if (c == '\t' || c == '\n' || c == '\r') out += ' ';
    else out += c;
  }
  return out;
}

std::string Title(const Check &c) { return c.screen + ": " + c.name; }

}  // namespace

// These words are also data: checks.tsv stores them for VerdictOfWord to read back, and the HTML
// uses them as class names and data-verdict values. Changing one changes how tables already
// written are read.
std::string VerdictWord(Verdict v) {
  switch (v) {
    case Verdict::kPass: return "pass";
    case Verdict::kSkip: return "skip";
    case Verdict::kWarning: return "warn";
    case Verdict::kFail: return "fail";
    case Verdict::kError: return "error";
  }
  // Reached only by a value outside the enumerators. With no default in the switch, a compiler can
  // warn of an enumerator left out.
  return "error";
}

// Inverts VerdictWord by trying each verdict's word, so the spelling lives in one place. A new
// verdict must join this list too, or it reads back as an error, as an unknown or empty word does.
Verdict VerdictOfWord(const std::string &word) {
  for (Verdict v : {Verdict::kPass, Verdict::kSkip, Verdict::kWarning, Verdict::kFail, Verdict::kError})
    if (VerdictWord(v) == word) return v;
  return Verdict::kError;
}

// The verdict is padded to 4 columns and the library to 9, each with a space after it, so for a
// pass of SDL the title starts after 15 characters. snprintf cuts a library name too long for
// head.
std::string TerminalLine(const Check &c) {
  char head[64];
  std::snprintf(head, sizeof head, "%-4s %-9s ", VerdictWord(c.verdict).c_str(), c.library.c_str());
  std::string line = head + Title(c);
  // A skipped check has its reason in detail, and its line ends here without figures or a bound.
  if (c.verdict == Verdict::kSkip) return line + "  (skipped: " + c.detail + ")";
  line += "  [" + c.measured + "; bound " + c.bound + "]";
  if (c.verdict != Verdict::kPass && !c.detail.empty()) line += "  -- " + c.detail;
  return line;
}

bool WriteJUnit(const std::vector<Check> &checks, const std::string &path, double seconds) {
  int failures = 0, skipped = 0;
  // Each comparison adds 0 or 1. A warning adds to neither count, and its testcase below gets
  // neither a failure nor a skipped element.
  for (const Check &c : checks) failures += Failed(c.verdict), skipped += c.verdict == Verdict::kSkip;
  std::ofstream out(path);
  char time[32];
  std::snprintf(time, sizeof time, "%.3f", seconds);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuites name=\"quorvet-check\" tests=\"" << checks.size() << "\" failures=\"" << failures
      << "\" skipped=\"" << skipped << "\" time=\"" << time << "\">\n"
      << "  <testsuite name=\"quorvet-check\" tests=\"" << checks.size() << "\" failures=\"" << failures
      << "\" errors=\"0\" skipped=\"" << skipped << "\" time=\"" << time << "\">\n";
  for (const Check &c : checks) {
    out << "    <testcase classname=\"" << Xml(c.library) << "\" name=\"" << Xml(Title(c)) << "\" time=\"0\">\n";
    // The message falls back to the measured value so that a failure without detail still says
    // something.
    if (Failed(c.verdict))
      out << "      <failure message=\"" << Xml(c.detail.empty() ? c.measured : c.detail) << "\">measured: "
          << Xml(c.measured) << "; bound: " << Xml(c.bound) << "</failure>\n";
    else if (c.verdict == Verdict::kSkip)
      out << "      <skipped message=\"" << Xml(c.detail) << "\"/>\n";
    out << "      <system-out>measured: " << Xml(c.measured) << "; bound: " << Xml(c.bound) << "</system-out>\n"
        << "    </testcase>\n";
  }
  out << "  </testsuite>\n</testsuites>\n";
  // A stream's failure state stays set, so this one test covers the open and the writes that have
  // failed by now.
  return static_cast<bool>(out);
}

// ReadTable takes the columns by position, so their order here and there must change together. The
// id stands last, so a row without one still has its other seven fields in place. A check's images
// are not stored.
bool WriteTable(const std::vector<Check> &checks, const std::string &path) {
  std::ofstream out(path);
  out << "library\tscreen\tname\tverdict\tmeasured\tbound\tdetail\tid\n";
  for (const Check &c : checks)
    out << Field(c.library) << '\t' << Field(c.screen) << '\t' << Field(c.name) << '\t' << VerdictWord(c.verdict)
        << '\t' << Field(c.measured) << '\t' << Field(c.bound) << '\t' << Field(c.detail) << '\t' << Field(c.id)
        << '\n';
  return static_cast<bool>(out);
}

// Appends to checks without clearing it. Only a file that does not open gives false and sets
// error; the header line is skipped unchecked.
bool ReadTable(const std::string &path, std::vector<Check> &checks, std::string &error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    // getline yields no part after a final tab, so a row whose id is empty splits into 7 parts,
    // not 8. Padding to 8 makes the indexing below valid for short rows too.
    std::vector<std::string> f;
    std::istringstream s(line);
    std::string part;
    while (std::getline(s, part, '\t')) f.push_back(part);
    while (f.size() < 8) f.push_back("");
    Check c;
    c.library = f[0], c.screen = f[1], c.name = f[2];
    c.verdict = VerdictOfWord(f[3]);
    c.measured = f[4], c.bound = f[5], c.detail = f[6], c.id = f[7];
    checks.push_back(c);
  }
  return true;
}

bool WriteHtml(const std::vector<Check> &checks, const std::vector<std::string> &notes,
               const std::vector<std::string> &screens, const std::string &path) {
  // Counted as pass, fail (errors too) and skip (warnings are figures, counted as passes).
  auto column = [](Verdict v) { return Failed(v) ? 1 : v == Verdict::kSkip ? 2 : 0; };
  // A library's counts start at zero when operator[] first creates them. The map also sorts the
  // summary's rows by library name.
  std::map<std::string, std::array<int, 3>> by_library;
  int totals[3] = {0, 0, 0};
  for (const Check &c : checks) {
    by_library[c.library][column(c.verdict)]++;
    totals[column(c.verdict)]++;
  }
  std::ofstream out(path);
  out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>quorvet stack check</title>\n"
         "<style>body{font-family:sans-serif;margin:1em}table{border-collapse:collapse}"
         "td,th{border:1px solid #bbb;padding:2px 6px;font-size:13px;text-align:left}"
         ".pass{background:#dfd}.fail{background:#fcc}.skip{background:#eee}"
         "img{image-rendering:pixelated;width:640px;margin:2px;border:1px solid #999}"
         "figure{display:inline-block;margin:4px}</style></head><body>\n"
      << "<h1>quorvet stack check</h1>\n<table id=\"summary\" data-pass=\"" << totals[0] << "\" data-fail=\""
      << totals[1] << "\" data-skip=\"" << totals[2] << "\">\n"
      << "<tr><th>library</th><th>pass</th><th>fail</th><th>skip</th></tr>\n";
  // One failure marks the whole library's row: counts of 5 pass, 1 fail and 0 skip give the class
  // fail.
  for (const auto &[library, n] : by_library)
    out << "<tr class=\"" << (n[1] ? "fail" : "pass") << "\" data-library=\"" << Xml(library) << "\" data-pass=\""
        << n[0] << "\" data-fail=\"" << n[1] << "\" data-skip=\"" << n[2] << "\"><td>" << Xml(library) << "</td><td>"
        << n[0] << "</td><td>" << n[1] << "</td><td>" << n[2] << "</td></tr>\n";
  out << "<tr><th>all</th><th>" << totals[0] << "</th><th>" << totals[1] << "</th><th>" << totals[2]
      << "</th></tr>\n</table>\n";
  for (const std::string &n : notes) out << "<p>" << Xml(n) << "</p>\n";
  out << "<h2>Checks</h2>\n<table id=\"checks\">\n<tr><th>verdict</th><th>library</th><th>screen</th><th>check</th>"
         "<th>measured</th><th>bound</th><th>what differed</th></tr>\n";
  // Failures first, then the rest in their order.
  std::vector<const Check *> ordered;
  // Two passes over the checks keep the given order within each group. The pointers refer to the
  // caller's vector, which does not change meanwhile.
  for (const Check &c : checks)
    if (Failed(c.verdict)) ordered.push_back(&c);
  for (const Check &c : checks)
    if (!Failed(c.verdict)) ordered.push_back(&c);
  for (const Check *check : ordered) {
    const Check &c = *check;
    out << "<tr class=\"" << VerdictWord(c.verdict) << "\" data-verdict=\"" << VerdictWord(c.verdict) << "\"><td>"
        << VerdictWord(c.verdict) << "</td><td>" << Xml(c.library) << "</td><td>" << Xml(c.screen) << "</td><td>"
        << Xml(c.name) << "</td><td>" << Xml(c.measured) << "</td><td>" << Xml(c.bound) << "</td><td>"
        << Xml(c.detail) << "</td></tr>\n";
  }
  out << "</table>\n";
  // Pictures are grouped by the screens given, in that order. Each gets its heading even with no
  // pictures, while a check of a screen not listed appears only in the table above. The image
  // handlers set data-shown to 1 or 0, which tells from the page whether a picture loaded.
  for (const std::string &screen : screens) {
    out << "<h2 id=\"screen-" << Xml(screen) << "\">" << Xml(screen) << "</h2>\n";
    for (const Check &c : checks) {
      if (c.screen != screen || c.images.empty()) continue;
      out << "<h3 class=\"" << VerdictWord(c.verdict) << "\">" << Xml(c.name) << "</h3>\n";
      for (const std::string &image : c.images)
        out << "<figure><img src=\"" << Xml(image) << "\" alt=\"" << Xml(image)
            << "\" onload=\"this.setAttribute('data-shown','1')\" onerror=\"this.setAttribute('data-shown','0')\">"
            << "<figcaption>" << Xml(image) << "</figcaption></figure>\n";
    }
  }
  out << "</body></html>\n";
  return static_cast<bool>(out);
}

int Compare(const std::string &a, const std::string &b) {
  std::vector<Check> left, right;
  std::string error;
  // The second table is read only if the first was, so error speaks of the first folder that
  // failed.
  if (!ReadTable(a + "/checks.tsv", left, error) || !ReadTable(b + "/checks.tsv", right, error)) {
    std::fprintf(stderr, "quorvet-check: %s\n", error.c_str());
    return 2;
  }
  // A check is the same check in both folders by its id (a folder written before ids by its title).
  auto key_of = [](const Check &c) { return c.id.empty() ? c.library + "\t" + Title(c) : c.id; };
  // The map points into right, which must not grow from here on. If two checks share a key, the
  // later one is kept.
  std::map<std::string, const Check *> in_right;
  for (const Check &c : right) in_right[key_of(c)] = &c;
  std::vector<std::string> changed, same;
  std::map<std::string, bool> seen;
  // Formats one line, with a null side shown as absent: "* SDL font: text:  pass [3]  |
  // (absent)".
  auto row = [](const std::string &mark, const std::string &library, const std::string &title, const Check *l,
                const Check *r) {
    auto side = [](const Check *c) { return c ? VerdictWord(c->verdict) + " [" + c->measured + "]" : "(absent)"; };
    return mark + " " + library + " " + title + ":  " + side(l) + "  |  " + side(r);
  };
  for (const Check &c : left) {
    std::string key = key_of(c);
    seen[key] = true;
    auto it = in_right.find(key);
    const Check *r = it == in_right.end() ? nullptr : it->second;
    // Only the verdict decides: pass [3] against pass [5] counts as the same, though both figures
    // are printed. A check missing on the right counts as changed.
    bool differs = r == nullptr || r->verdict != c.verdict;
    (differs ? changed : same).push_back(row(differs ? "*" : " ", c.library, Title(c), &c, r));
  }
  // The first loop could not meet checks found only on the right; they are added here as changed,
  // after those from the left.
  for (const Check &c : right)
    if (!seen[key_of(c)]) changed.push_back(row("*", c.library, Title(c), nullptr, &c));
  std::printf("comparing %s | %s\n%zu checks changed their verdict\n", a.c_str(), b.c_str(), changed.size());
  for (const std::string &l : changed) std::printf("%s\n", l.c_str());
  for (const std::string &l : same) std::printf("%s\n", l.c_str());
  return changed.empty() ? 0 : 1;
}

}  // namespace qvcheck
