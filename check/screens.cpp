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
  if (s == nullptr) return {};
  std::vector<Check> checks = s->judge(run, context);
  if (!run.outcome.ended)
    for (Check &c : checks)
      if (c.verdict == Verdict::kPass) {
        c.verdict = Verdict::kFail;
        c.detail = "the run " + run.outcome.Describe();
      }
  return checks;
}

}  // namespace qvcheck
