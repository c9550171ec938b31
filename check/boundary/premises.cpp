// Navigation and the premises of derived checks (see premises.h).
#include "check/boundary/premises.h"

#include "check/registry.h"
#include "expected/screens.h"

namespace qvcheck {

namespace {

bool Has(const std::string &id, const char *part) { return id.find(part) != std::string::npos; }

bool IsCallCheck(const std::string &id) { return Has(id, ".calls."); }

// Checks read from a saved frame: text, the clear, pictures and keys, and
// the input screen's names read by shape.
bool FromFrame(const Check &c) {
  if (IsCallCheck(c.id)) return false;
  return Has(c.id, ".text") || Has(c.id, ".clear") || c.id.rfind("image.", 0) == 0 || Has(c.id, ".btn.") ||
         Has(c.id, ".key.");
}

std::string Join(const std::vector<std::string> &ids) {
  std::string s;
  for (const std::string &id : ids) s += (s.empty() ? "" : ", ") + id;
  return s;
}

bool Started(const std::string &line) {
  const std::string tail = " function started.";
  return line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

// The routes a runtime does not have: SDL2, under sdl12-compat, has no
// framebuffer console driver.
struct Lacking {
  const char *runtime, *video, *why;
};
constexpr Lacking kLacking[] = {
    {"sdl12-compat-", "fbcon", "sdl12-compat has no fbcon video driver (SDL2, under it, has none)"},
};

}  // namespace

bool OpenedNoVideoMode(const RunFolder &run) {
  if (!run.not_run.empty() || !run.records.ok() || !run.outcome.Clean()) return false;
  for (const qvrecords::VideoMode &m : run.records.video_modes)
    if (m.got) return false;
  for (const std::string &line : run.lines())
    if (Started(line)) return false;
  return true;
}

std::string VideoFailureLine(const RunFolder &run) {
  const std::string &text = run.records.stderr_text;
  std::string first;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t nl = text.find('\n', from);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = text.substr(from, nl - from);
    from = nl + 1;
    // SDL_Init's own words first: SDL_SetVideoMode's repeat them.
    if (line.find("SDL_Init: ") != std::string::npos) return line;
    if (first.empty() && line.find("SDL_SetVideoMode: ") != std::string::npos) first = line;
  }
  return first;
}

std::string LackingRoute(const std::string &runtime, const std::string &video) {
  for (const Lacking &l : kLacking)
    if (runtime.rfind(l.runtime, 0) == 0 && video == l.video) return l.why;
  return "";
}

bool ApplyPremises(const RunFolder &run, std::vector<Check> &checks, const std::string &video,
                   const std::string &lacking) {
  const std::string &screen = run.plan.name;
  if (OpenedNoVideoMode(run)) {
    // Nothing followed from the keys or the libraries: the program's display
    // never started. Its own words say why, on the one check.
    Check nav =
        MakeCheck(screen + ".opened", lacking.empty() ? "run" : "SDL", screen, "the menu opens the screen asked for");
    const std::string said = VideoFailureLine(run);
    Judge(nav, false, "no video mode", "the video mode asked, through " + video,
          (lacking.empty() ? "the program opened no video mode through " + video : lacking) +
              (said.empty() ? " (it said nothing on its standard error)" : ": '" + said + "'"));
    nav.verdict = lacking.empty() ? Verdict::kError : Verdict::kNotSupported;
    for (Check &c : checks)
      if (!Unjudged(c.verdict)) {
        c.verdict = Verdict::kSkip;
        c.detail = "not judged: the program opened no video mode (" + nav.id + ")";
      }
    checks.insert(checks.begin(), nav);
    return false;
  }
  const expected::SerialLines *serial = &run.row->screen.serial;
  const std::string wanted = serial->started;
  const std::string routine = wanted.substr(0, wanted.find(' '));
  std::string opened;
  for (const std::string &line : run.lines())
    if (Started(line)) {
      opened = line;
      break;
    }
  Check nav = MakeCheck(screen + ".opened", "SDL", screen, "the menu opens the screen asked for");
  const bool ok = opened == wanted;
  const std::string got = opened.empty() ? "no screen" : opened.substr(0, opened.find(' '));
  Judge(nav, ok, opened.empty() ? "no started line" : "'" + opened + "'", "'" + wanted + "'",
        ok ? ""
        : opened.empty() && !run.outcome.Clean()
            ? "the run " + run.outcome.Describe()
            : "event delivery: the script's keys asked for " + routine + ", " + got +
                  " opened (the keys the driver pushed did not reach the menu as pushed)");
  // Another screen opened: whatever its run did after (it may wait for a
  // step that never comes), nothing of the screen asked for was measured.
  const bool elsewhere = !ok && (!opened.empty() || run.outcome.Clean());
  if (elsewhere) {
    for (Check &c : checks)
      if (!Unjudged(c.verdict)) {
        c.verdict = Verdict::kSkip;
        c.detail = "not judged: " + nav.id + " failed, the screen asked for did not open";
      }
  }
  checks.insert(checks.begin(), nav);
  if (elsewhere) return false;
  // A run that crashed or hung is judged by its outcome alone.
  if (!ok || !run.outcome.Clean()) return true;

  // The calls each derived check rests on: a frame on the drawing calls, the
  // input screen's names read by shape on those and on the events' delivery,
  // its leaving on the events, the device commands' spacing on SDL_Delay,
  // the timer's count on SDL_GetTicks.
  std::vector<std::string> drawing_failed, delay_failed, events_failed, ticks_failed;
  int drawing = 0;
  bool composed = false;  // the composition's own check held: the frame flipped is what the calls drew
  for (const Check &c : checks) {
    if (!IsCallCheck(c.id)) continue;
    const bool delay = Has(c.id, ".calls.delay"), events = Has(c.id, ".calls.events"),
               ticks = Has(c.id, ".calls.ticks");
    drawing += !delay && !events && !ticks;
    composed = composed || (c.id == screen + ".calls.compose" && c.verdict == Verdict::kPass);
    if (Failed(c.verdict))
      (delay ? delay_failed : events ? events_failed : ticks ? ticks_failed : drawing_failed).push_back(c.id);
  }
  for (Check &c : checks) {
    if (!Failed(c.verdict) || IsCallCheck(c.id) || c.id == nav.id) continue;
    const bool frame = FromFrame(c), spacing = Has(c.id, ".spacing");
    const bool names = Has(c.id, ".btn.") || Has(c.id, ".key."), leave = Has(c.id, ".leave");
    std::vector<std::string> rests = frame ? drawing_failed : spacing ? delay_failed : std::vector<std::string>{};
    if (names || leave) rests.insert(rests.end(), events_failed.begin(), events_failed.end());
    if (Has(c.id, ".count")) rests = ticks_failed;
    if (!rests.empty()) {
      c.verdict = Verdict::kSkip;
      c.detail = "not judged: it rests on " + Join(rests) + ", which failed (" + c.detail + ")";
    } else if (frame && drawing > 0 && composed) {
      // Nothing measured points at a library: the frame is what the judged
      // calls drew, so it stays with the check's own library, saying so.
      c.detail =
          "every recorded call that drew this frame held its own check, and the frame flipped is what they drew "
          "(" +
          screen +
          ".calls.compose): the difference was asked of them, or lies within their own checks' bounds: " + c.detail;
    } else if (frame && drawing > 0 && c.library != "SDL") {
      c.detail =
          "every recorded call that drew this frame held its own check, so the frame's composition is at "
          "fault (SDL's blit or flip): " +
          c.detail;
      c.library = "SDL";
    }
  }
  return true;
}

}  // namespace qvcheck
