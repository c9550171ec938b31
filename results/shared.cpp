// What the formats of a check's results say alike.
#include "results/shared.h"

#include <cctype>

namespace qvcheck::shared {

// Reduces lists of checks to the pieces the reports share: counts per verdict, one overall
// verdict, titles and keys, and the images shown as evidence. The counts are stored under
// Index(verdict) and CountsText reads them by the same index. Worst uses that index too, as a
// scale of severity, so reordering it changes which verdict wins. The functions keep no state
// between calls.
Counts CountOf(const std::vector<Check> &checks) {
  Counts n{};
  for (const Check &c : checks) n[Index(c.verdict)]++;
  return n;
}

Counts CountOf(const std::vector<ScreenResult> &screens) {
  Counts n{};
  for (const ScreenResult &s : screens)
    for (const Check &c : s.checks) n[Index(c.verdict)]++;
  return n;
}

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
    // With 3 passes, 1 failure and always_all set, the text is "3 passed, 1 failed, 0 skipped, 0
    // errors"; without always_all it is "3 passed, 1 failed".
    bool shown = p.v == Verdict::kPass || k > 0 || (always_all && fixed);
    if (!shown) continue;
    text += (text.empty() ? "" : ", ") + std::to_string(k) + " " + (k == 1 ? p.one : p.many);
  }
  return text;
}

Verdict Worst(const std::vector<Check> &checks) {
  Verdict worst = Verdict::kPass;
  bool any_pass = false;
  for (const Check &c : checks) {
    any_pass = any_pass || c.verdict == Verdict::kPass;
    // Unjudged verdicts are passed over whatever their index, so they cannot outrank a pass.
    if (!Unjudged(c.verdict) && Index(c.verdict) > Index(worst)) worst = c.verdict;
  }
  // A list with no pass and nothing judged worse becomes a skip, so that unjudged checks do not
  // read as a pass; an empty list still gives a pass.
  if (worst == Verdict::kPass && !any_pass && !checks.empty()) return Verdict::kSkip;
  return worst;
}

std::vector<Check> AllChecks(const std::vector<ScreenResult> &screens) {
  std::vector<Check> all;
  for (const ScreenResult &s : screens) all.insert(all.end(), s.checks.begin(), s.checks.end());
  return all;
}

std::string Title(const Check &c) { return c.screen + ": " + c.name; }

// The fallback puts the library in front, which keeps checks of the same screen and name apart
// between libraries.
std::string Key(const Check &c) { return c.id.empty() ? c.library + " " + Title(c) : c.id; }

std::string Upper(std::string s) {
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Join(const std::vector<std::string> &parts, const char *by) {
  std::string joined;
  // The separator depends on the text so far, so empty parts at the front leave no separator
  // behind.
  for (const std::string &p : parts) joined += (joined.empty() ? "" : by) + p;
  return joined;
}

// Its own, else those of the check of the same frame (a frame's texts and its
// clear are judged from one shot, saved once), else its screen's first.
std::vector<std::string> EvidenceOf(const Check &c, const std::vector<Check> &screen_checks) {
  if (!c.images.empty()) return c.images;
  // The frame is the name up to its first ": ". Names without one all give an empty string and so
  // count as the same frame.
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

}  // namespace qvcheck::shared
