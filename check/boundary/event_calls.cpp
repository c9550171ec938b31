// Event delivery: what arrived against what was pushed, burst by burst (see
// event_calls.h).
#include "check/boundary/event_calls.h"

#include <SDL.h>

#include <algorithm>
#include <map>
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
  bool Key() const { return type == SDL_KEYDOWN || type == SDL_KEYUP; }
  bool operator==(const Event &o) const { return type == o.type && code == o.code; }
};

// What kind of wrong delivery a pushed event met.
std::string Kind(const Event &pushed, const Event &got) {
  const bool button = pushed.type == SDL_JOYBUTTONDOWN || pushed.type == SDL_JOYBUTTONUP;
  if (button && (got.type == SDL_JOYAXISMOTION || got.type == SDL_JOYHATMOTION))
    return "a button reported as " + std::string(got.type == SDL_JOYAXISMOTION ? "an axis" : "a hat");
  if (pushed.type == got.type) return button ? "another button number" : "another key symbol";
  if (pushed.Key() && got.Key()) return "a press and a release exchanged";
  return "another kind of event";
}

// The events pushed against those taken, aligned with the fewest losses,
// additions and changes (a match kept wherever one fits), then told burst by
// burst: a script step's events are pushed together, and a fault of the
// queue loses or repeats a run of them, not one.
struct Burst {
  std::size_t step = 0;  // the script step
  std::size_t pushed = 0, lost = 0, repeated = 0, unpushed = 0, changed = 0;
  bool keys = true;  // every event of the burst a key's
  std::string lost_list, unpushed_list, changed_list;
  std::map<std::string, std::size_t> repeats;  // each event repeated, and how many times more
};

constexpr std::size_t kMostAligned = std::size_t(1) << 22;  // cells of the alignment's table

void Add(std::string &list, const std::string &what) { list += (list.empty() ? "" : ", ") + what; }

std::string Plural(std::size_t n, const std::string &one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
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
  // Pushed: the events of every step the driver delivered, in order, each
  // with its burst.
  std::vector<Event> pushed;
  std::vector<std::size_t> burst_of;
  std::vector<Burst> bursts;
  for (const qvrecords::Step &step : run.records.steps) {
    const long index = step.index;
    if (index < 0 || index >= static_cast<long>(steps.size()) || steps[index].events.empty()) continue;
    Burst b;
    b.step = static_cast<std::size_t>(index);
    for (const qvdriver::ScriptEvent &e : steps[index].events) {
      pushed.push_back({e.type, e.code});
      burst_of.push_back(bursts.size());
      b.keys = b.keys && pushed.back().Key();
      ++b.pushed;
    }
    bursts.push_back(b);
  }
  std::vector<Event> got;
  for (const qvrecords::EventCall &e : calls.log.events) got.push_back({e.type, static_cast<int>(e.code)});

  // cost[i][j]: the fewest faults that turn pushed[i..] into got[j..]. A
  // queue that floods the program (a repeat that never stops) is told by its
  // counts alone: its alignment would cost more memory than it says.
  const std::size_t n = pushed.size(), m = got.size();
  if ((n + 1) * (m + 1) > kMostAligned) {
    Judge(c, false, std::to_string(m) + " taken for " + std::to_string(n) + " pushed",
          "every pushed key and button of each burst, in order, once",
          std::to_string(m) + " events arrived for " + std::to_string(n) + " pushed: far " +
              (m > n ? "more" : "fewer") + " than the script's bursts hold");
    checks.push_back(c);
    MarkUnreadable(calls, checks);
    return checks;
  }
  std::vector<std::vector<std::size_t>> cost(n + 1, std::vector<std::size_t>(m + 1, 0));
  for (std::size_t i = n + 1; i-- > 0;)
    for (std::size_t j = m + 1; j-- > 0;) {
      if (i == n || j == m) {
        cost[i][j] = (n - i) + (m - j);
        continue;
      }
      std::size_t best = std::min(cost[i + 1][j], cost[i][j + 1]) + 1;
      best = std::min(best, cost[i + 1][j + 1] + (pushed[i] == got[j] ? 0 : 1));
      cost[i][j] = best;
    }
  std::size_t i = 0, j = 0, in_order = 0;
  long last_taken = -1;  // the last pushed event that arrived, as pushed or changed
  std::vector<bool> lost(n, false);
  while (i < n || j < m) {
    if (i < n && j < m && pushed[i] == got[j] && cost[i][j] == cost[i + 1][j + 1]) {
      last_taken = static_cast<long>(i), ++in_order, ++i, ++j;
    } else if (i < n && j < m && cost[i][j] == cost[i + 1][j + 1] + 1 && cost[i + 1][j] >= cost[i + 1][j + 1]) {
      Burst &b = bursts[burst_of[i]];
      ++b.changed;
      Add(b.changed_list, pushed[i].Describe() + " arrived as " + got[j].Describe() + ": " + Kind(pushed[i], got[j]));
      last_taken = static_cast<long>(i), ++i, ++j;
    } else if (i < n && (j == m || cost[i][j] == cost[i + 1][j] + 1)) {
      lost[i] = true;
      ++i;
    } else {
      // Taken but not pushed there: a repeat of an event of the burst it
      // came in (the one last pushed before it), or one nobody pushed.
      if (!bursts.empty()) {
        const std::size_t in = burst_of[i == 0 ? 0 : i - 1];
        bool repeat = false;
        for (std::size_t k = 0; k < n; ++k) repeat = repeat || (burst_of[k] == in && pushed[k] == got[j]);
        Burst &b = bursts[in];
        if (repeat)
          ++b.repeated, ++b.repeats[got[j].Describe()];
        else
          ++b.unpushed, Add(b.unpushed_list, got[j].Describe());
      }
      ++j;
    }
  }
  // The program may end on an event of the last burst with the rest of it
  // still queued: losses of the last burst after the last event taken are no fault.
  for (std::size_t k = 0; k < n; ++k) {
    if (!lost[k]) continue;
    if (burst_of[k] == bursts.size() - 1 && static_cast<long>(k) > last_taken) continue;
    Burst &b = bursts[burst_of[k]];
    ++b.lost;
    Add(b.lost_list, pushed[k].Describe());
  }
  std::string detail;
  std::size_t wrong = 0;
  for (std::size_t k = 0; k < bursts.size(); ++k) {
    const Burst &b = bursts[k];
    if (b.lost + b.repeated + b.unpushed + b.changed == 0) continue;
    ++wrong;
    const std::string events = b.keys ? "key event" : "event";
    std::string what;
    const auto part = [&](std::size_t count, const std::string &text) {
      if (count > 0) what += (what.empty() ? "" : "; ") + text;
    };
    part(b.lost,
         std::to_string(b.lost) + " of " + Plural(b.pushed, events) + " of the burst lost (" + b.lost_list + ")");
    std::string repeated;
    for (const auto &[event, times] : b.repeats)
      Add(repeated, event + (times == 1   ? " again"
                             : times == 2 ? " twice more"
                                          : " " + std::to_string(times) + " more times"));
    part(b.repeated, Plural(b.repeated, events) + " of the burst repeated (" + repeated + ")");
    part(b.changed,
         std::to_string(b.changed) + " of " + Plural(b.pushed, events) + " changed (" + b.changed_list + ")");
    part(b.unpushed, Plural(b.unpushed, "event") + " that nobody pushed (" + b.unpushed_list + ")");
    const qvdriver::ScriptStep &s = steps[b.step];
    detail += (detail.empty() ? "" : "; ") + std::string("burst ") + std::to_string(k + 1) + " (script line " +
              std::to_string(s.line) + " '" + s.text + "'): " + what;
  }
  if (bursts.empty() && m > 0)
    detail = Plural(m, "event") + " arrived that nobody pushed, the first " + got[0].Describe();
  if (wrong > 1) detail = std::to_string(wrong) + " of " + Plural(bursts.size(), "burst") + " wrong: " + detail;
  Judge(c, detail.empty(),
        std::to_string(m) + " taken for " + std::to_string(n) + " pushed in " + Plural(bursts.size(), "burst") +
            (detail.empty() ? ", as pushed" : ", " + std::to_string(in_order) + " as pushed"),
        "every pushed key and button of each burst, in order, once", detail);
  checks.push_back(c);
  MarkUnreadable(calls, checks);
  return checks;
}

}  // namespace qvcheck
