// The screens as the bench runs them again and again: each screen of
// expected/ (its name, the figures' keys, and its menu entry) with the steps
// of one run, from its entry to the menu again, and whether its redraw rate
// and its mixer's capacity are figures. Names, entries, leave keys and
// the waits the screens cannot avoid come from expected/; only what a
// repeated run needs is said here.
#pragma once

#include <array>
#include <cstddef>

#include "expected/screens.h"

namespace qvbench {

// START leaves the music screens as it leaves the input screen.
constexpr const char *kStart = expected::kInputLeaveButton;

// One run of a screen, from its menu entry.
struct ScreenRun {
  int entry;  // expected::Entry
  // Its steps (nullptr after the last). Steps arrive one a flip: each screen
  // gets a step for every flip it makes before it waits (an ignored button
  // release), then the one that ends it.
  std::array<const char *, 3> steps;
  bool counts;   // the timer: each run counts its five seconds, so it is run fewer times
  bool redraws;  // redraws by itself while it waits: its redraw rate is a figure
  bool mixes;    // plays a sound from its entry on: the mixer's capacity is a figure
};

constexpr std::array<ScreenRun, 9> kScreenRuns = {{
    {expected::kFontEntry, {"key:s", "key:space"}, false, false, false},
    {expected::kImageEntry, {"key:s", "key:space"}, false, false, false},
    {expected::kInputEntry, {"key:s", expected::kInputLeaveButton}, false, true, false},
    // The sound effect lasts half a second, too short to time its mix unpaced (some 7 ms).
    {expected::kWavEntry, {"key:s", "btnup:1", "key:a"}, false, false, false},
    {expected::kOggEntry, {"key:s", kStart}, false, true, true},
    {expected::kMp3Entry, {"key:s", kStart}, false, true, true},
    {expected::kModEntry, {"key:s", "key:a"}, false, false, true},
    {expected::kTimerEntry, {"key:s", "btnup:1", "key:a"}, true, false, false},
    {expected::kControlsEntry, {"key:s", "key:escape"}, false, false, false},
}};

// A screen as the bench runs it: expected/'s name (the figures' keys and
// ids) and entry, with its run.
struct BenchScreen {
  const char *name;
  int entry;
  std::array<const char *, 3> steps;
  bool counts, redraws, mixes;
};

constexpr std::array<BenchScreen, expected::kScreens.size()> MakeBenchScreens() {
  std::array<BenchScreen, expected::kScreens.size()> screens{};
  for (std::size_t i = 0; i < screens.size(); ++i) {
    const expected::Screen &s = expected::kScreens[i];
    screens[i] = {s.name, s.entry, {}, false, false, false};
    bool found = false;
    for (const ScreenRun &run : kScreenRuns)
      if (run.entry == s.entry) {
        screens[i].steps = run.steps, screens[i].counts = run.counts, found = true;
        screens[i].redraws = run.redraws, screens[i].mixes = run.mixes;
      }
    if (!found) throw "a screen of expected/ has no run in kScreenRuns";  // fails the build
  }
  return screens;
}
constexpr std::array<BenchScreen, expected::kScreens.size()> kBenchScreens = MakeBenchScreens();

// The screens whose speed the bench measures, one at a time: the menu (no
// entry: it is there from the start, and redraws while it waits) first, then
// each screen that redraws or mixes.
constexpr BenchScreen kMenuScreen = {"menu", 0, {}, false, true, false};
constexpr std::array<BenchScreen, expected::kScreens.size() + 1> MakeSpeedScreens() {
  std::array<BenchScreen, expected::kScreens.size() + 1> screens{};
  screens[0] = kMenuScreen;
  for (std::size_t i = 0; i < kBenchScreens.size(); ++i) screens[i + 1] = kBenchScreens[i];
  return screens;
}
constexpr std::array<BenchScreen, expected::kScreens.size() + 1> kSpeedScreens = MakeSpeedScreens();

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
