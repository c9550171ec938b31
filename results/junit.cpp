// results.xml: a test case a check, a crash, a hang and unreadable records
// each an error of its own type, a stated lack a skip.
#include "results/junit.h"

#include <cstring>
#include <sstream>

#include "results/markup.h"
#include "results/numbers.h"
#include "results/shared.h"

namespace qvcheck {
namespace {

using namespace shared;

// Message attributes stay plain text for viewers that show them raw: the
// comparisons are spelled out rather than written as markup-like signs.
std::string Plain(const std::string &s) {
  static const std::pair<const char *, const char *> words[] = {
      {"<=", "at most "}, {">=", "at least "}, {"<", "below "}, {">", "above "}};
  std::string out = s;
  for (const auto &[sign, word] : words)
    for (std::size_t at = out.find(sign); at != std::string::npos; at = out.find(sign, at)) {
      std::string replacement = word;
      std::size_t after = at + std::strlen(sign);
      if (after < out.size() && out[after] == ' ') replacement.pop_back();
      out.replace(at, std::strlen(sign), replacement);
      at += replacement.size();
    }
  return out;
}

}  // namespace

std::string RenderJUnit(const std::vector<ScreenResult> &screens, const StackInfo &stack, double seconds,
                        const std::string &tool) {
  const Counts n = CountOf(screens);
  int tests = 0;
  for (const int k : n) tests += k;
  // The architecture in the suite's name too, so that results of several architectures gathered in one place differ.
  const std::string suite = tool + "." + stack.runtime + (stack.arch.empty() ? "" : "." + stack.arch);
  // JUnit knows errors and skips alone: a crash, a hang and unreadable records
  // are errors told apart by their type, a stated lack a skip.
  const int errors = n[Index(Verdict::kCrash)] + n[Index(Verdict::kTimeout)] + n[Index(Verdict::kError)];
  const int skipped = n[Index(Verdict::kSkip)] + n[Index(Verdict::kNotSupported)];
  std::ostringstream out;
  // No skipped attribute on testsuites: the strict schemas have none there.
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuites name=\"" << Xml(suite) << "\" tests=\"" << tests << "\" failures=\"" << n[Index(Verdict::kFail)]
      << "\" errors=\"" << errors << "\" time=\"" << Fixed(seconds, 3) << "\">\n"
      << "  <testsuite name=\"" << Xml(suite) << "\" tests=\"" << tests << "\" failures=\"" << n[Index(Verdict::kFail)]
      << "\" errors=\"" << errors << "\" skipped=\"" << skipped << "\" time=\"" << Fixed(seconds, 3)
      << "\" timestamp=\"" << Xml(stack.timestamp) << "\" hostname=\"" << Xml(stack.hostname) << "\">\n"
      << "    <properties>\n";
  auto property = [&](const std::string &name, const std::string &value) {
    out << "      <property name=\"" << Xml(name) << "\" value=\"" << Xml(value) << "\"/>\n";
  };
  property("runtime", stack.runtime);
  for (const auto &[library, what] : stack.libraries) property(library, what);
  property("machine", stack.machine);
  if (!stack.arch.empty()) property("architecture", stack.arch), property("byte-order", stack.byte_order);
  property("data", stack.data_dir);
  if (!stack.freetype.empty()) property("reference.freetype", stack.freetype);
  out << "    </properties>\n";
  for (const ScreenResult &s : screens) {
    // A screen's run is shared by its checks, which are judged together: each
    // is given an equal part of the screen's time.
    const double each = s.checks.empty() ? 0 : s.seconds / static_cast<double>(s.checks.size());
    for (const Check &c : s.checks) {
      out << "    <testcase classname=\"" << Xml(suite + "." + c.library) << "\" name=\"" << Xml(Title(c))
          << "\" time=\"" << Fixed(each, 3) << "\">\n";
      const std::string said = "measured: " + c.measured + "; bound: " + c.bound;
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
      std::string system_out = said;
      if (c.verdict == Verdict::kWarning && !c.detail.empty()) system_out += "\nwarning: " + c.detail;
      out << "      <system-out>" << Xml(system_out) << "</system-out>\n    </testcase>\n";
    }
  }
  out << "  </testsuite>\n</testsuites>\n";
  return out.str();
}

}  // namespace qvcheck
