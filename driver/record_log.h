// The recorder of library calls at the boundary: while QV_RECORD is set (and
// the runner named a run folder), the hooks in record_*.cpp write what went
// into each judged call and what came out to calls.txt, surfaces as raw files
// in calls/. Identical calls are written once, so a screen that redraws flat
// out costs one hash a call after its first frame.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "driver/driver.h"
#include "records/records.h"
#include "records/run_records.h"

namespace qvrecord {

// The next library behind the driver: a preloaded one, else the stack.
using qvdriver::Real;

// True when calls are recorded and this call is the program's own, not one a
// library makes inside another recorded call.
bool Recording();

// Marks a recorded call's library work: calls made meanwhile are the
// library's own and pass through unrecorded. The outermost one is also the
// thread's call in flight (two stores, no system call), which a crash or a
// hang names, and on the program's thread its progress the runner watches
// (asked_ms: the wait the program asked of the call, -1 for none).
struct Inside {
  Inside(const char *call, const char *library, long asked_ms = -1);  // both string literals
  ~Inside();
};

// This thread's recorded call in flight and its library (nullptr for none),
// as the crash handler reads it.
struct InFlight {
  const char *call = nullptr, *library = nullptr;
};
InFlight CallInFlight();

// A hash over bytes, to know a call seen before.
struct Hash {
  std::uint64_t h = 1469598103934665603ull;
  Hash &Bytes(const void *data, std::size_t n);
  template <typename T>
  Hash &Value(const T &v) {
    return Bytes(&v, sizeof v);
  }
  Hash &Surface(const SDL_Surface *s);  // format, flags, key, alpha, pixels
  Hash &Region(const SDL_Surface *s, const SDL_Rect &r);
};

// True the first time a hash is offered.
bool FirstTime(std::uint64_t hash);

// Writes the surface's pixels (or only the region) and its description;
// returns its id, -1 for NULL.
long SaveSurface(const SDL_Surface *s);
long SaveRegion(const SDL_Surface *s, const SDL_Rect &r);

// The format's bpp and masks, as a call's record holds them.
qvrecords::CallFormat FormatOf(const SDL_PixelFormat *f);

// Monotonic milliseconds since the first recorded call.
double NowMs();

void Log(const qvrecords::Record &record);

// SDL_GetTicks as the program saw it (with the driver's paused ms), read
// after `before` (NowMs), sampled against the monotonic clock every 20 ms at
// most (record_time.cpp); a reading the scheduler cut in two is dropped.
void Ticks(Uint32 ticks, Uint32 paused, double before);

// Around SDL_Flip (the script player's hook): at a flip that saves the shot
// `shot` (empty for none), and at the program's first, the frame given is
// held against what the drawing calls drew, and after the flip against what
// the flip left in the surface.
void BeforeFlip(SDL_Surface *screen, const std::string &shot);
void AfterFlip(SDL_Surface *screen, int result);

// An event the program took from SDL_PollEvent: keys, buttons, axes and hats.
void Received(const SDL_Event *event);

std::string Hex(unsigned long value);

}  // namespace qvrecord
