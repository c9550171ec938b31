// The monotonic clock every duration is taken on (CLOCK_MONOTONIC: never set
// back, unlike the time of day). Header only and C-runtime only, so that the
// bench's preload and launcher read it without linking anything.
#pragma once

#include <time.h>

namespace qvprocess {

inline long long MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

inline double MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

}  // namespace qvprocess
