// The verdict builders every judge makes its checks with.
#include "results/verdict.h"

namespace qvcheck {

Check MakeCheck(const std::string &id, const std::string &library, const std::string &screen, const std::string &name) {
  Check c;
  c.id = id;
  c.library = library;
  c.screen = screen;
  c.name = name;
  return c;
}

void Judge(Check &check, bool pass, const std::string &measured, const std::string &bound, const std::string &detail) {
  check.verdict = pass ? Verdict::kPass : Verdict::kFail;
  check.measured = measured;
  check.bound = bound;
  check.detail = detail;
}

}  // namespace qvcheck
