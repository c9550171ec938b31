// The scripted-input driver's script: one step per line.
//
//   # a comment
//   wait:MS mark:NAME shot:NAME key:down keyup:down btn:x btnup:x btn:3
//
// A step first waits MS milliseconds after the previous step was delivered
// (the first step: after the program's first flip). A step with a shot is
// delivered at a flip of the screen, and that frame is saved as shots/NAME.png;
// a step without one is delivered at a flip, or, when the program waits for a
// key (it polls an empty queue again and again, and has neither flipped nor
// been given a step for a while), at an empty poll. The
// step's events are then pushed together, so that they arrive in one drain of
// the queue.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

namespace qvdriver {

// SDL 1.2's event queue holds 127 events; a push beyond that is refused. A
// step with more events than that can never be delivered whole.
constexpr std::size_t kQueueEvents = 127;

struct ScriptEvent {
  Uint8 type;  // SDL_KEYDOWN, SDL_KEYUP, SDL_JOYBUTTONDOWN, SDL_JOYBUTTONUP
  int code;    // key symbol or button number
};

struct ScriptStep {
  int line = 0;
  std::string text;
  long wait_ms = 0;
  std::string mark;
  std::string shot;
  std::vector<ScriptEvent> events;
};

// Parses a script; on an error returns false and says why in `error`.
bool ParseScript(const std::string &source, std::vector<ScriptStep> &steps, std::string &error);

// A key symbol by name ("down", "escape", "s", "273"); -1 when unknown.
int KeyByName(const std::string &name);

// A joystick button by name ("x", "start", "volup") or number ("3"); -1 when unknown.
int ButtonByName(const std::string &name);

// The names KeyByName and ButtonByName know, for the usage text.
std::string KeyNames();
std::string ButtonNames();  // "name=number ..."

}  // namespace qvdriver
