// Event delivery: what arrived against what was pushed (see event_calls.h).
#include "check/boundary/event_calls.h"

#include <SDL.h>

#include <string>

#include "driver/script.h"

namespace qvcheck {

namespace {

struct Event {
  int type = 0, code = 0;  // code: key symbol or button number
  std::string Describe() const {
    switch (type) {
      case SDL_KEYDOWN:
        return "key " + std::to_string(code) + " down";
      case SDL_KEYUP:
        return "key " + std::to_string(code) + " up";
      case SDL_JOYBUTTONDOWN:
        return "button " + std::to_string(code) + " down";
      case SDL_JOYBUTTONUP:
        return "button " + std::to_string(code) + " up";
      case SDL_JOYAXISMOTION:
        return "axis " + std::to_string(code) + " motion";
      case SDL_JOYHATMOTION:
        return "hat " + std::to_string(code) + " motion";
      default:
        return "event type " + std::to_string(type);
    }
  }
  bool operator==(const Event &o) const { return type == o.type && code == o.code; }
};

// What kind of wrong delivery a pushed event met.
std::string Kind(const Event &pushed, const Event &got) {
  const bool button = pushed.type == SDL_JOYBUTTONDOWN || pushed.type == SDL_JOYBUTTONUP;
  const bool key = pushed.type == SDL_KEYDOWN || pushed.type == SDL_KEYUP;
  if (button && (got.type == SDL_JOYAXISMOTION || got.type == SDL_JOYHATMOTION))
    return "a button reported as " + std::string(got.type == SDL_JOYAXISMOTION ? "an axis" : "a hat");
  if (pushed.type == got.type) return button ? "another button number" : "another key symbol";
  if (key && (got.type == SDL_KEYDOWN || got.type == SDL_KEYUP)) return "a press and a release exchanged";
  return "another kind of event";
}

}  // namespace

std::vector<Check> JudgeEvents(const RunFolder &run, const Calls &calls) {
  std::vector<Check> checks;
  Check c = MakeCheck(run.plan.name + ".calls.events", "SDL", run.plan.name,
                      "events taken from SDL_PollEvent are the ones pushed");
  std::vector<qvdriver::ScriptStep> steps;
  std::string error;
  if (!calls.recorded || !qvdriver::ParseScript(run.plan.script, steps, error)) {
    c.verdict = Verdict::kSkip;
    c.detail = calls.recorded ? "not judged: the script does not read: " + error : "not judged: no call was recorded";
    checks.push_back(c);
    MarkUnreadable(calls, checks);
    return checks;
  }
  // Pushed: the events of every step the driver delivered, in order.
  std::vector<Event> pushed;
  std::size_t last_step_events = 0;
  for (const qvrecords::Step &step : run.records.steps) {
    const long index = step.index;
    if (index < 0 || index >= static_cast<long>(steps.size())) continue;
    last_step_events = steps[index].events.size();
    for (const qvdriver::ScriptEvent &e : steps[index].events) pushed.push_back({e.type, e.code});
  }
  std::vector<Event> got;
  for (const qvrecords::EventCall &e : calls.log.events) got.push_back({e.type, static_cast<int>(e.code)});
  std::size_t i = 0;
  while (i < pushed.size() && i < got.size() && pushed[i] == got[i]) ++i;
  std::string detail;
  if (i < pushed.size() && i < got.size()) {
    // The first that differs: lost (the next arrives in its place), or changed.
    const bool lost = i + 1 < pushed.size() && pushed[i + 1] == got[i];
    detail = lost ? "the " + pushed[i].Describe() + " pushed as event " + std::to_string(i + 1) + " never arrived"
                  : pushed[i].Describe() + " was pushed as event " + std::to_string(i + 1) + " and arrived as " +
                        got[i].Describe() + ": " + Kind(pushed[i], got[i]);
  } else if (i < got.size()) {
    detail = std::to_string(got.size() - i) + " events arrived that nobody pushed, the first " + got[i].Describe();
  } else if (pushed.size() - i > last_step_events) {
    // The program may end on an event of the last step with the rest of it still queued.
    detail = std::to_string(pushed.size() - i) + " pushed events never arrived, the first " + pushed[i].Describe();
  }
  Judge(c, detail.empty(),
        std::to_string(got.size()) + " of " + std::to_string(pushed.size()) + " arrived" +
            (detail.empty() ? " as pushed" : ", " + std::to_string(i) + " in order"),
        "every pushed key and button, in order, as pushed", detail);
  checks.push_back(c);
  MarkUnreadable(calls, checks);
  return checks;
}

}  // namespace qvcheck
