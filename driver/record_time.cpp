// Recorded calls of SDL's timer: each SDL_Delay, asked against what it took
// by CLOCK_MONOTONIC.
#include <SDL.h>

#include "driver/record_log.h"

extern "C" {

void SDL_Delay(Uint32 ms) {
  static auto next = qvrecord::Real<void (*)(Uint32)>("SDL_Delay");
  if (!qvrecord::Recording()) return next(ms);
  const double begin = qvrecord::NowMs();
  {
    qvrecord::Inside inside;
    next(ms);
  }
  const double end = qvrecord::NowMs();
  namespace ck = qvrecords::callkeys;
  qvrecords::Record r{qvrecords::calls::kDelay, {}};
  r.Add(ck::kAsked, static_cast<long>(ms)).Add(ck::kSlept, end - begin).Add(ck::kMs, begin);
  qvrecord::Log(r);
}

}  // extern "C"
