// Recorded calls of SDL's timer: each SDL_Delay, asked against what it took
// by CLOCK_MONOTONIC, and samples of SDL_GetTicks against the same clock.
#include <SDL.h>

#include "driver/record_log.h"

namespace qvrecord {

void Ticks(Uint32 ticks, Uint32 paused, double before) {
  constexpr double kEveryMs = 20;
  constexpr long kMostSamples = 5000;
  static double last = -kEveryMs;
  static long samples = 0;
  if (!Recording() || samples >= kMostSamples) return;
  const double now = NowMs();
  if (now - last < kEveryMs || now - before > 1) return;
  last = now, ++samples;
  Log(qvrecords::ToRecord(qvrecords::TicksCall{static_cast<long>(ticks), static_cast<long>(paused), now}));
}

}  // namespace qvrecord

extern "C" {

void SDL_Delay(Uint32 ms) {
  static auto next = qvrecord::Real<void (*)(Uint32)>("SDL_Delay");
  if (!qvrecord::Recording()) return next(ms);
  const double begin = qvrecord::NowMs();
  {
    qvrecord::Inside inside("SDL_Delay", qvrecords::kSdl, static_cast<long>(ms));
    next(ms);
  }
  const double end = qvrecord::NowMs();
  qvrecord::Log(qvrecords::ToRecord(qvrecords::DelayCall{static_cast<long>(ms), end - begin, begin}));
}

}  // extern "C"
