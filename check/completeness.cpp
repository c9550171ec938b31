// Checks planned and not judged.
#include "check/completeness.h"

#include <set>
#include <utility>

namespace qvcheck {

// Pairs planned with judged checks by screen and name, whatever the verdict, and appends a failed
// copy of each one left over; returns how many it appended.
std::size_t AddMissing(const std::vector<Check> &planned, std::vector<Check> &judged) {
  std::set<std::pair<std::string, std::string>> given;
  for (const Check &c : judged) given.insert({c.screen, c.name});
  std::size_t missing = 0;
  for (const Check &p : planned) {
    if (given.count({p.screen, p.name})) continue;
    Check c = p;
    c.verdict = Verdict::kFail;
    c.measured = "-";
    c.bound = p.bound.empty() ? "-" : p.bound;
    c.detail = "no verdict: the judging of this screen's run gave this check none";
    c.images.clear();
    judged.push_back(c);
    // A check planned twice is thus added and counted once.
    given.insert({p.screen, p.name});
    ++missing;
  }
  return missing;
}

}  // namespace qvcheck
