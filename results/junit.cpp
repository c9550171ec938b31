// results.xml: a test case a check, a crash, a hang and unreadable records
// each an error of its own type, a stated lack a skip; a failed screen's run
// check carries the program's standard error's tail.
#include "results/junit.h"

#include <cstring>
#include <sstream>
#include <vector>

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

// The signal that stopped the check ("SIGINT"), as the checks it left
// unjudged say it, and how many they are; "" for a check that ran through.
std::string StoppedBy(const std::vector<ScreenResult> &screens, int &unjudged) {
  static const std::string kSaid = "the check was stopped by ";
  std::string signal;
  unjudged = 0;
  for (const ScreenResult &s : screens)
    for (const Check &c : s.checks) {
      const std::size_t at = c.detail.find(kSaid);
      if (c.verdict != Verdict::kSkip || at == std::string::npos) continue;
      const std::size_t from = at + kSaid.size();
      signal = c.detail.substr(from, c.detail.find_first_of(" :;,", from) - from);
      ++unjudged;
    }
  return signal;
}

}  // namespace

std::string RenderJUnit(const std::vector<ScreenResult> &screens, const StackInfo &stack, double seconds,
                        const std::string &tool, const std::string &folder) {
  const Counts n = CountOf(screens);
  int tests = 0;
  for (const int k : n) tests += k;
  // The architecture in the suite's name too, so that results of several architectures gathered in one place differ.
  const std::string suite = tool + "." + stack.runtime + (stack.arch.empty() ? "" : "." + stack.arch);
  // A stopped check keeps its unjudged checks as skips, and says at the
  // suite's level that it was stopped: a property, and a test case of its
  // own in error, which every viewer shows.
  int unjudged = 0;
  const std::string stopped = StoppedBy(screens, unjudged);
  // JUnit knows errors and skips alone: a crash, a hang and unreadable records
  // are errors told apart by their type, a stated lack a skip.
  const int errors =
      n[Index(Verdict::kCrash)] + n[Index(Verdict::kTimeout)] + n[Index(Verdict::kError)] + !stopped.empty();
  tests += !stopped.empty();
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
  property("quorvet.version", stack.version);
  if (!stack.video.empty()) property("driver.video", stack.video), property("driver.audio", stack.audio);
  if (!stack.command.empty()) property("command", stack.command);
  if (!stack.board.empty()) property("board", stack.board), property("kernel", stack.kernel);
  for (const auto &[library, what] : stack.libraries) property(library, what);
  property("machine", stack.machine);
  if (!stack.arch.empty()) property("architecture", stack.arch), property("byte-order", stack.byte_order);
  property("data", stack.data_dir);
  if (!stack.freetype.empty()) property("reference.freetype", stack.freetype);
  // The cases share their screen's run and are judged together: no case has
  // a time of its own, each screen's is here.
  for (const ScreenResult &s : screens) property("time." + s.name, Fixed(s.seconds, 3));
  std::vector<std::string> warnings;
  for (const ScreenResult &s : screens)
    for (const Check &c : s.checks)
      if (c.verdict == Verdict::kWarning)
        warnings.push_back("warning: " + c.library + " " + Title(c) + ": " + c.detail);
  property("warnings", std::to_string(warnings.size()));
  if (!stopped.empty()) property("stopped", stopped);
  out << "    </properties>\n";
  if (!stopped.empty()) {
    const std::string said = tool + ": stopped by " + stopped;
    out << "    <testcase classname=\"" << Xml(suite + ".check") << "\" name=\"" << Xml(said) << "\" time=\"0.000\">\n"
        << "      <error type=\"stopped\" message=\"" << Xml(said) << "\">"
        << Xml(said + ": " + std::to_string(unjudged) + " of " + std::to_string(tests - 1) +
               " checks not judged, skipped")
        << "</error>\n    </testcase>\n";
  }
  for (const ScreenResult &s : screens) {
    // A screen that failed or whose run did not end well: the program's own
    // last words (its standard error's tail, "malloc(): corrupted top size")
    // go with its run's check.
    bool failed = !s.ended;
    for (const Check &c : s.checks) failed = failed || c.verdict >= Verdict::kFail;
    std::string last_words;
    for (const std::string &line : s.last_errors) last_words += line + "\n";
    for (const Check &c : s.checks) {
      // The stack is the suite's alone: the same check keeps its key from stack to stack.
      out << "    <testcase classname=\"" << Xml(tool + "." + c.library) << "\" name=\"" << Xml(Title(c))
          << "\" time=\"0\">\n";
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
      // The evidence of a failure, as Jenkins' and GitLab's attachments read it.
      if (Failed(c.verdict))
        for (const std::string &image : EvidenceOf(c, s.checks))
          system_out += "\n[[ATTACHMENT|" + (folder.empty() ? image : folder + "/" + image) + "]]";
      out << "      <system-out>" << Xml(system_out) << "</system-out>\n";
      if (failed && !last_words.empty() && c.id == s.name + ".run")
        out << "      <system-err>" << Xml(last_words) << "</system-err>\n";
      out << "    </testcase>\n";
    }
  }
  if (!warnings.empty())
    out << "    <system-out>" << Xml(std::to_string(warnings.size()) + " warnings\n" + Join(warnings, "\n"))
        << "</system-out>\n";
  out << "  </testsuite>\n</testsuites>\n";
  return out.str();
}

}  // namespace qvcheck
