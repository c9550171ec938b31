// What a sound card played, held against the mix as tapped, where the card
// runs at another rate than the mix: ALSA's OSS emulation converts the mix
// (22050 Hz) to the card's rate (a USB card's 48000 Hz) by linear
// interpolation at 1/2048 of a source frame, and at the end of some of its
// periods holds or drops one source frame. The walk redraws that conversion
// at the phase the recording shows, at the card's level, and follows the
// recording frame by frame: each must be within one unit of it. A hold or
// drop of one or two source frames is the conversion's own step; more
// source frames skipped are frames lost. Frames of silence the card played
// before the mix goes on are a gap (its underrun); the mix found again at
// another phase (the card dropped some of the conversion's frames: its
// overrun) is a move, whose source frames skipped are lost too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvcheck {

struct CardWalk {
  bool started = false;        // the mix's first frames found in the recording
  std::string why;             // when not: what was found instead
  std::size_t wanted = 0;      // the mix's frames from its first sound to its last
  std::size_t lost = 0;        // of those, source frames the card never played
  std::size_t lost_at = 0;     // the first lost, in source frames from the mix's first sound
  std::size_t off = 0;         // card frames that fit no alignment at all
  std::size_t steps = 0;       // the conversion's own holds and drops of one or two source frames
  std::size_t gaps = 0;        // stretches of silence the card played inside the mix
  std::size_t gap_frames = 0;  // their card frames
  std::size_t moves = 0;       // times the card's frames and the source's moved apart
  double gain = 0;             // the card's level against the mix (1: the same)
  std::size_t compared = 0;    // card frames compared
};

// The speaker got the mix: an emulated card drops a few frames of its own
// when its buffer is full (up to 0.09 % of the Ogg screen's on QEMU's USB
// card, 0.01 % of the MP3 screen's); a path that loses a quarter of every
// tenth buffer loses 2.3-2.6 %.
constexpr double kCardLostShare = 0.005, kCardOffShare = 0.0005;
inline bool Whole(const CardWalk &walk) {
  return walk.started && walk.lost <= kCardLostShare * walk.wanted && walk.off <= kCardOffShare * walk.compared;
}

// tap: the mix at tap_rate; card: what the card played at card_rate (above
// tap_rate); both 16-bit stereo, left in the low half of each frame.
CardWalk WalkCard(const std::vector<std::uint32_t> &tap, int tap_rate, const std::vector<std::uint32_t> &card,
                  int card_rate);

}  // namespace qvcheck
