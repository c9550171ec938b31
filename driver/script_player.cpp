// The driver's script player: the script's steps delivered as events at the
// program's flips, or at its empty polls while it waits for a key, each
// delivery logged to steps.txt.
#include <SDL.h>

#include <cstring>
#include <string>

#include "driver/driver.h"
#include "driver/progress.h"
#include "driver/record_log.h"

namespace qvdriver {

namespace {

constexpr double kIdleMs = 40.0;  // no flip for this long: the program waits for a key

bool WaitOver(const Driver &d, const ScriptStep &step, double now) {
  double since = d.last_delivery >= 0 ? d.last_delivery : d.first_flip;
  return since >= 0 && now - since >= step.wait_ms;
}

void Deliver(Driver &d, const char *point, double now) {
  const ScriptStep &step = d.steps[d.next];
  int failed = 0;
  for (const ScriptEvent &e : step.events) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = e.type;
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
      event.key.state = e.type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
      event.key.keysym.sym = static_cast<SDLKey>(e.code);
    } else {
      event.jbutton.which = 0;
      event.jbutton.button = static_cast<Uint8>(e.code);
      event.jbutton.state = e.type == SDL_JOYBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    }
    if (SDL_PushEvent(&event) != 0) ++failed;
  }
  qvrecords::Step delivered;
  delivered.index = static_cast<int>(d.next);
  delivered.line = step.line;
  delivered.mark = step.mark;
  delivered.point = point;
  delivered.ms = now;
  delivered.ticks = SDL_GetTicks();  // the program's own clock, shifted by --ticks-start
  delivered.flips = d.flips;
  delivered.frames = d.frames.load();
  delivered.shot = step.shot;
  delivered.failed = failed;
  Log(d, ToRecord(delivered));
  if (failed > 0) {
    // Events the program never sees make a script mean something else: an
    // error of the script, said here rather than left to look like a hang.
    Log(d, ToRecord(qvrecords::ScriptError{"line " + std::to_string(step.line) + ": the queue refused " +
                                           std::to_string(failed) + " of " + std::to_string(step.events.size()) +
                                           " events (it holds " + std::to_string(kQueueEvents) +
                                           ", counting those the program had not taken yet)"}));
  }
  d.last_delivery = now;
  if (++d.next == d.steps.size()) Log(d, ToRecord(qvrecords::ScriptDone{now}));
  qvprogress::Delivered(d.next, d.next == d.steps.size());
}

}  // namespace

// The program's poll: the next event, with the script's step delivered at a
// waiting empty poll.
int Poll(SDL_Event *event);

}  // namespace qvdriver

extern "C" {

int SDL_Flip(SDL_Surface *screen) {
  using namespace qvdriver;
  static auto real = Real<int (*)(SDL_Surface *)>("SDL_Flip");
  Driver &d = D();
  if (!d.active) return real(screen);
  // A hardware double buffer is cleared by SDL_SetVideoMode with a flip of
  // its own: that one is not the program's.
  if (d.in_set_video_mode) {
    ++d.mode_flips;
    return real(screen);
  }
  double now = ClockMs();
  if (d.first_flip < 0) d.first_flip = now;
  bool due = d.next < d.steps.size() && WaitOver(d, d.steps[d.next], now);
  DisplayBeforeFlip(d, screen);
  if (due && !d.steps[d.next].shot.empty()) TakeShot(d, screen, d.steps[d.next].shot);
  qvrecord::BeforeFlip(screen, due ? d.steps[d.next].shot : std::string());
  int result;
  {
    qvrecord::Inside inside("SDL_Flip", qvrecords::kSdl);  // what SDL draws and calls within its flip is the flip's
    result = real(screen);
  }
  qvrecord::AfterFlip(screen, result);
  DisplayAfterFlip(d, screen, result);
  if (due && result == 0) DumpScreen(d, d.steps[d.next].shot);
  ++d.flips;
  d.polled_empty = false;
  d.last_flip = now;
  if (due) Deliver(d, "flip", now);
  return result;
}

// Each event the program takes is recorded (record_log.cpp) to be held
// against what the driver pushed.
int SDL_PollEvent(SDL_Event *event) {
  int result = qvdriver::Poll(event);
  if (result != 0) qvrecord::Received(event);
  return result;
}

}  // extern "C"

namespace qvdriver {

int Poll(SDL_Event *event) {
  static auto real = Real<int (*)(SDL_Event *)>("SDL_PollEvent");
  int result = real(event);
  Driver &d = D();
  if (!d.active) return result;
  // A loop that drains the queue stops at its first empty poll and goes on to
  // draw or return; only a wait for input polls an empty queue again and again.
  // So a step is delivered only at a second empty poll in a row, and only when
  // the program has neither flipped nor been given a step for a while.
  bool waiting = d.polled_empty;
  d.polled_empty = result == 0;
  if (result != 0 || !waiting || event == nullptr || d.next >= d.steps.size()) return result;
  const ScriptStep &step = d.steps[d.next];
  double now = ClockMs();
  double idle_since = d.last_delivery > d.last_flip ? d.last_delivery : d.last_flip;
  if (step.shot.empty() && d.flips > 0 && now - idle_since >= kIdleMs && WaitOver(d, step, now)) {
    Deliver(d, "poll", now);
    result = real(event);
    d.polled_empty = result == 0;
  }
  return result;
}

}  // namespace qvdriver
