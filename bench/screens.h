// The screens as the bench runs them again and again: each screen's name (the
// figures' keys), its menu entry and the steps of one run, from its entry to
// the menu again. Entries, leave keys and the waits the screens cannot avoid
// come from expected/; only what a repeated run needs is said here.
#pragma once

#include <array>

#include "expected/screens.h"

namespace qvbench {

// START leaves the music screens as it leaves the input screen.
constexpr const char *kStart = expected::kInputLeaveButton;

struct BenchScreen {
  const char *name;  // "font": the figures' keys and ids
  int entry;         // expected::Entry
  // One run's steps (nullptr after the last). Steps arrive one a flip: each
  // screen gets a step for every flip it makes before it waits (an ignored
  // button release), then the one that ends it.
  std::array<const char *, 3> steps;
  bool counts;  // the timer: each run counts its five seconds, so it is run fewer times
};

constexpr std::array<BenchScreen, 9> kBenchScreens = {{
    {"font", expected::kFontEntry, {"key:s", "key:space"}, false},
    {"image", expected::kImageEntry, {"key:s", "key:space"}, false},
    {"input", expected::kInputEntry, {"key:s", expected::kInputLeaveButton}, false},
    {"wav", expected::kWavEntry, {"key:s", "btnup:1", "key:a"}, false},
    {"ogg", expected::kOggEntry, {"key:s", kStart}, false},
    {"mp3", expected::kMp3Entry, {"key:s", kStart}, false},
    {"mod", expected::kModEntry, {"key:s", "key:a"}, false},
    {"timer", expected::kTimerEntry, {"key:s", "btnup:1", "key:a"}, true},
    {"controls", expected::kControlsEntry, {"key:s", "key:escape"}, false},
}};

// What a screen must take whatever the program does, in ms, beyond the
// script's own waits: the timer counts its 5 s; the controls screen holds the
// backlight off and flashes the LED, pausing before each command and once
// more after the last; the sound effect plays to its end (its length comes
// from the data file, sound_ms).
constexpr long FixedWaitMs(const char *name, long sound_ms) {
  const auto is = [](const char *a, const char *b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
  };
  if (is(name, "timer")) return expected::kTimerMs;
  if (is(name, "controls")) {
    long ms = expected::kCommandPauseMs.back();
    for (int pause : expected::kCommandPauseMs) ms += pause;
    return ms;
  }
  if (is(name, "wav")) return sound_ms;
  return 0;
}

}  // namespace qvbench
