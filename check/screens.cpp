// The check's own screens: each screen's plan and judge by its name.
#include "check/screens.h"

#include "check/devices/devices_checks.h"
#include "check/graphics/graphics_checks.h"

namespace qvcheck {
namespace {

struct OwnScreen {
  const char *name;
  ScreenPlan (*plan)();
  std::vector<Check> (*judge)(const Run &, const JudgeContext &);
};

constexpr OwnScreen kOwnScreens[] = {{"font", FontPlan, JudgeFont},
                                     {"image", ImagePlan, JudgeImage},
                                     {"input", InputPlan, JudgeInput},
                                     {"timer", TimerPlan, JudgeTimer},
                                     {"controls", ControlsPlan, JudgeControls}};

const OwnScreen *Find(const std::string &name) {
  for (const OwnScreen &s : kOwnScreens)
    if (name == s.name) return &s;
  return nullptr;
}

}  // namespace

bool ScreenPlanFor(const std::string &name, ScreenPlan &plan) {
  const OwnScreen *s = Find(name);
  if (s == nullptr) return false;
  plan = s->plan();
  return true;
}

std::vector<Check> JudgeScreen(const Run &run, const JudgeContext &context) {
  const OwnScreen *s = Find(run.plan.name);
  return s == nullptr ? std::vector<Check>() : s->judge(run, context);
}

void ApplyOutcome(const Run &run, std::vector<Check> &checks) {
  Check c = MakeCheck(run.plan.name + ".run", "run", run.plan.name, "the run ends by itself");
  const bool unreadable = !run.read_error.empty();
  const std::string why = unreadable ? run.read_error : "the run " + run.outcome.Describe();
  if (run.outcome.ended && !unreadable) {
    Judge(c, true, run.outcome.Describe(), "exit status 0 within " + std::to_string(run.plan.timeout_s) + " s");
  } else {
    Judge(c, false, unreadable ? "records unreadable" : run.outcome.Describe(),
          "exit status 0 within " + std::to_string(run.plan.timeout_s) + " s", why);
    c.verdict = Verdict::kError;
    // What the run left says nothing of the libraries: its checks are not judged.
    for (Check &other : checks) {
      other.verdict = Verdict::kSkip;
      other.detail = "not judged: " + why;
    }
  }
  checks.insert(checks.begin(), c);
}

}  // namespace qvcheck
