// Stereo sound as the check measures it (float samples on the 16-bit scale),
// and the measures it is judged by: windowed RMS envelopes, the dominant
// pitch, levels, residuals and the search for one stretch of sound in another.
#pragma once

#include <string>
#include <vector>

namespace qvcheck {

struct Sound {
  int rate = 0;
  std::vector<float> l, r;
  long Frames() const { return static_cast<long>(l.size()); }
  void Resize(long frames) { l.assign(static_cast<std::size_t>(frames), 0.f), r.assign(l.size(), 0.f); }
};

// Frames [from, to) clipped to the sound.
struct Span {
  long from = 0, to = 0;
  long Length() const { return to > from ? to - from : 0; }
};

// RMS of both channels (or of one: channel 0 left, 1 right, -1 both) over [from, to).
double Rms(const Sound &s, long from, long to, int channel = -1);
// Largest absolute sample over [from, to).
double Peak(const Sound &s, long from, long to);
// First frame at or after `from` of a `window`-frame window whose RMS is above `threshold`, or -1.
long FirstAudible(const Sound &s, long from, long to, double threshold = 100, long window = 256);
// End of the last window (scanning back from `to`) whose RMS is above `threshold`, or -1.
long LastAudible(const Sound &s, long from, long to, double threshold = 100, long window = 256);
// First frame at or after `from` with any sample not 0, or -1; last such frame + 1 before `to`, or `from`.
long FirstNonZero(const Sound &s, long from, long to);
long EndOfSound(const Sound &s, long from, long to);

// RMS envelope of the mono mix in windows of `window` frames from `from`, `count` windows.
std::vector<double> Envelope(const Sound &s, long from, long count, long window);
// Pearson correlation of two series of the same length (0 when either is flat).
double Correlation(const std::vector<double> &a, const std::vector<double> &b);

// Dominant frequency (Hz) of the mono mix over [from, to): the peak of the
// summed power spectra of 4096-frame Hann windows, interpolated; 0 when silent.
// With `near` (Hz), the peak within 8 % of that frequency: the same partial in
// another rendering whose loudest partial may be another one.
double DominantPitch(const Sound &s, long from, long to, long window = 4096, double near = 0);

// Where in `hay` (a frame in [from, to)) the `len` frames of `needle` from
// `at` occur: the offset with the highest normalised correlation of the mono
// mixes. `correlation` gets that figure (1 for the same samples at any level).
long FindStretch(const Sound &hay, long from, long to, const Sound &needle, long at, long len, double *correlation);

// Residual in dB of `got` against `want` over the spans: energy of want over
// energy of the difference (a large figure for the same samples).
double ResidualDb(const Sound &got, const Sound &want, const std::vector<Span> &spans);
// Level of got over want in dB over the spans, one channel (0, 1) or both (-1).
double LevelDb(const Sound &got, const Sound &want, const std::vector<Span> &spans, int channel = -1);

}  // namespace qvcheck
