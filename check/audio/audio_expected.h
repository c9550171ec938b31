// What each audio screen should have mixed: the reference placed along the
// program's Mix_* calls and the capture's own events (where the sound
// started, where the pause and the rewind were heard), scaled by the music
// volume in force, silent while paused; and the stretches over which that
// expectation holds sample for sample. The second stage of the audio
// judging, after the reading and the reference decode.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "check/audio/audio_run.h"
#include "check/audio/module_file.h"
#include "check/audio/screen_info.h"
#include "check/audio/sound.h"

namespace qvcheck {

// Measures shared by the expectation and the comparisons.
inline constexpr double kMatch = 0.99;   // correlation that says "this is that stretch of the piece"
inline constexpr long kProbe = 2048;     // frames of a stretch searched for
inline constexpr long kEnvWindow = 441;  // 20 ms at 22050 Hz
// A buffer the audio thread was already mixing when a call was made lands
// after it (seen under an emulator), so a change is held to show within two
// buffers of its call.
inline constexpr long kMixInFlight = 256;

struct Expectation {
  Sound expected;
  std::vector<Span> exact;           // stretches where the expectation holds sample for sample (or as well as it can)
  std::vector<Span> agree;           // where the residual is held, when not all of `exact` (the module's first beat)
  long from = 0, to = 0;             // the screen's span, for the envelope and the length
  long start = -1;                   // capture frame of the reference's first frame
  const MixCall *started = nullptr;  // the call that started it
  std::string placed;                // how the start was found
  bool sample_placed = true;         // found sample for sample, not by its onset
  long plot_to = 0;                  // where the screen's plots end
  // Where the mix holds nothing but what `expected` says (silence): from the
  // starting call to the sound's first frame, and from its end to the next
  // event. None when not known.
  std::optional<Span> before, after;
};

// The music volume in force from a Mix_VolumeMusic call on (the last of those made at once).
struct Level {
  long from;
  int volume;
};

// The streamed music's calls and what was heard of them.
struct MusicEvents {
  long pause = 0, resume = 0, rewind = 0, halt = 0;  // frames mixed before each call
  // Where the pause and the halt are silent from: past the buffers in flight
  // at the call, and never before the call returned (a starved program's
  // call can wait for the mixer through several buffers).
  long paused_from = 0, halted_from = 0;
  std::vector<Level> levels;
  long paused_at = 0;       // the last sound after the pause
  long pause_position = 0;  // where in the piece it paused
  long resumed_at = 0;      // the first sound after the resume
  bool resume_heard = false;
  long resume_probe = 0;       // frames after the resume searched for in the piece
  long after_rewind = 0;       // the next volume change after the rewind (or the halt)
  long rewound = -1;           // where the piece's beginning was heard again, -1 when not
  double rewind_match = 0;     // the best correlation of that search
  bool rewind_judged = false;  // the rewind was heard, or there was room to hear it
  long judged_to = 0;          // the end of what can be judged
};

// Where the rows before the first note that is not a C end (MikMod and
// libxmp agree there), in frames from the module's start.
long AgreeingFrames(const ModuleFile &module, int rate);

Expectation ExpectWav(const AudioRun &run, const Sound &ref);
Expectation ExpectMusic(const ScreenInfo &info, const AudioRun &run, const Sound &ref, MusicEvents &events);
Expectation ExpectModule(const AudioRun &run, const Sound &ref, const ModuleFile &module, long *stop);

// The frame where the reference's stretch from `probe` begins in the capture,
// searched for in [from, to); -1 and the best correlation when not found.
long Locate(const AudioRun &run, long from, long to, const Sound &ref, long probe, double *correlation);

}  // namespace qvcheck
