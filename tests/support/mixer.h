// SDL_mixer opened in the test's own process as quorvet opens it (22050 Hz,
// signed 16-bit stereo, chunks of 128 frames), on SDL's disk driver with no
// delay, so that it mixes far faster than real time, and with the mixed output
// tapped after the mix. The tap notes the first buffer after which the
// watched sound no longer plays, so its end is known to the buffer, whatever
// the wall clock does. One mixer at a time per process.
#pragma once

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/audio.h"

namespace qv {

constexpr int kMixerRate = 22050;

class Mixer {
 public:
  Mixer();
  ~Mixer();
  Mixer(const Mixer &) = delete;
  Mixer &operator=(const Mixer &) = delete;
  bool open() const { return open_; }

  // Starts a sound with start() and watches it with playing(), both called
  // with the audio locked; returns the frame it started at.
  long Start(const std::function<void()> &start, const std::function<bool()> &playing);

  // Mixes until the watched sound stops, or limit frames after from; then
  // tail frames more. Returns the frame it stopped at, or -1.
  long MixToEnd(long from, long limit, long tail);

  // The tapped output from frame from on.
  Audio Since(long from);

 private:
  template <typename F>
  auto Locked(F f) -> decltype(f()) {
    SDL_LockAudio();
    auto value = f();
    SDL_UnlockAudio();
    return value;
  }

  // Runs on the audio thread, inside the mix, with the audio locked.
  static void Tap(void *self, Uint8 *stream, int len);

  std::string disk_file_;
  bool open_ = false;
  // All below belong to the audio lock.
  std::vector<Sint16> samples_;
  long mixed_ = 0;
  std::function<bool()> playing_;
  long stopped_ = -1;
};

// A piece of music as the program's mixer settings play it at this music
// volume, from its first frame to its end (at most 30 s); none when it does
// not load.
Audio DecodeMusic(const std::string &path, int volume);

}  // namespace qv
