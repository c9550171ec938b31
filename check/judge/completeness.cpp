// Checks planned and not judged.
#include "check/judge/completeness.h"

#include <set>
#include <utility>

namespace qvcheck {

std::size_t AddMissing(const std::vector<Check> &planned, std::vector<Check> &judged) {
  // A check is known by its id; by its screen and name where it has none.
  const auto key = [](const Check &c) { return std::make_pair(c.screen, c.id.empty() ? c.name : c.id); };
  std::set<std::pair<std::string, std::string>> given;
  for (const Check &c : judged) given.insert(key(c));
  std::size_t missing = 0;
  for (const Check &p : planned) {
    if (given.count(key(p))) continue;
    Check c = p;
    c.verdict = Verdict::kFail;
    c.measured = "-";
    c.bound = p.bound.empty() ? "-" : p.bound;
    c.detail = "no verdict: the judging of this screen's run gave this check none";
    c.images.clear();
    judged.push_back(c);
    given.insert(key(p));
    ++missing;
  }
  return missing;
}

}  // namespace qvcheck
