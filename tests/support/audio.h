// The mixed output that the driver tapped, as signed 16-bit frames, and ways
// to find one piece of sound in another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/run_records.h"

namespace qv {

struct Audio {
  int rate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;  // interleaved

  long Frames() const { return channels > 0 ? static_cast<long>(samples.size()) / channels : 0; }
  // Root mean square of all channels over frames [from, to), 0 when empty.
  double Rms(long from, long to) const;
  // Largest absolute sample over frames [from, to).
  int Peak(long from, long to) const;
  // Frames in windows of window frames whose RMS is above threshold.
  long AudibleFrames(long from, long to, double threshold = 100, long window = 256) const;
  // First frame at or after from that starts an audible window, or -1.
  long FirstAudible(long from, double threshold = 100, long window = 256) const;
  // Last frame before to that ends an audible window, or -1.
  long LastAudible(long to, double threshold = 100, long window = 256) const;
};

// First frame f in [from, to) where a stereo capture holds exactly these
// interleaved samples, or -1.
long FindExact(const Audio &a, long from, long to, const std::vector<std::int16_t> &samples);

// How far `len` frames of `a` from frame `x` are from those of `b` from frame
// `y`: the energy of the difference over that of `b` (0 for the same samples;
// a level 128/120 too high gives 0.004, other music about 2). 1 when out of range.
double Mismatch(const Audio &a, long x, const Audio &b, long y, long len);

// Below this mismatch two stretches are the same music.
constexpr double kSameMusic = 0.02;

// The frame in [from, to) of `hay` where the `len` frames of `needle` from
// frame `at` occur (the best place within kSameMusic), or -1.
long FindMusic(const Audio &hay, long from, long to, const Audio &needle, long at, long len);

// The driver's capture in a run folder: the raw frames in the format its
// format record says (none when the program opened no audio). A format other
// than signed 16-bit little-endian adds an error to errors.
Audio LoadCapture(const std::string &dir, const std::optional<qvrecords::AudioSheet> &format, std::string &errors);

}  // namespace qv
