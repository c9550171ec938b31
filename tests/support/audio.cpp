// Reading the driver's audio capture, and measuring and finding sound in it.
#include "tests/support/audio.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "records/records.h"

namespace qv {

// The range is clamped to the capture first, so a window that runs past the end is averaged over
// the frames it really holds. AudibleFrames, FirstAudible and LastAudible judge their windows by
// this value.
double Audio::Rms(long from, long to) const {
  from = std::max(0L, from);
  to = std::min(to, Frames());
  if (to <= from) return 0;
  double sum = 0;
  for (long i = from * channels; i < to * channels; ++i) sum += double(samples[i]) * samples[i];
  return std::sqrt(sum / double((to - from) * channels));
}

int Audio::Peak(long from, long to) const {
  from = std::max(0L, from);
  to = std::min(to, Frames());
  int peak = 0;
  // Widened to int first, so that the lowest sample, -32768, has an absolute value that fits.
  for (long i = from * channels; i < to * channels; ++i) peak = std::max(peak, std::abs(int(samples[i])));
  return peak;
}

long Audio::AudibleFrames(long from, long to, double threshold, long window) const {
  long n = 0;
  for (long f = std::max(0L, from); f < std::min(to, Frames()); f += window)
    if (Rms(f, f + window) > threshold) n += std::min(window, to - f);
  return n;
}

// Windows lie end to end from `from`, so the result is a window's start and can come before the
// sound itself: with from 0, window 256 and a loud sound from frame 300, it is 256.
long Audio::FirstAudible(long from, double threshold, long window) const {
  for (long f = std::max(0L, from); f < Frames(); f += window)
    if (Rms(f, f + window) > threshold) return f;
  return -1;
}

long Audio::LastAudible(long to, double threshold, long window) const {
  to = std::min(to, Frames());
  // Windows are laid back from the end: with to 1000 and window 256 they start at 744, 488 and
  // 232. The result is the frame just past the window.
  for (long f = to - window; f >= 0; f -= window)
    if (Rms(f, f + window) > threshold) return f + window;
  return -1;
}

long FindExact(const Audio &a, long from, long to, const std::vector<std::int16_t> &samples) {
  const long n = static_cast<long>(samples.size()) / 2;
  // The last start must leave room for all the samples: 4 frames sought in 10 cap `to` at 7, so f
  // goes no further than 6.
  to = std::min(to, a.Frames() - n + 1);
  for (long f = std::max(0L, from); f < to; ++f)
    if (std::equal(samples.begin(), samples.end(), a.samples.begin() + f * 2)) return f;
  return -1;
}

double Mismatch(const Audio &a, long x, const Audio &b, long y, long len) {
  if (x < 0 || y < 0 || len <= 0 || x + len > a.Frames() || y + len > b.Frames()) return 1;
  double diff = 0, energy = 0;
  for (long i = 0; i < len * 2; ++i) {
    double d = double(a.samples[x * 2 + i]) - b.samples[y * 2 + i];
    diff += d * d;
    energy += double(b.samples[y * 2 + i]) * b.samples[y * 2 + i];
  }
  // A silent stretch of b has no energy to divide by and counts as no match, even against silence.
  return energy > 0 ? diff / energy : 1;
}

long FindMusic(const Audio &hay, long from, long to, const Audio &needle, long at, long len) {
  if (at < 0 || at + len > needle.Frames()) return -1;
  double energy = 0;
  for (long i = at * 2; i < (at + len) * 2; ++i) energy += double(needle.samples[i]) * needle.samples[i];
  // The search starts with the limit as the error to beat, and each hit lowers it, so later places
  // are given up sooner and the earliest of equals stays. A silent needle sets it to 0, which no
  // place can beat, so the result is -1.
  double best_error = kSameMusic * energy;
  long best = -1;
  to = std::min(to, hay.Frames() - len + 1);
  for (long f = std::max(0L, from); f < to; ++f) {
    double error = 0;
    const std::int16_t *h = &hay.samples[f * 2];
    const std::int16_t *n = &needle.samples[at * 2];
    long i = 0;
    for (; i < len * 2 && error < best_error; ++i) {
      double d = double(h[i]) - n[i];
      error += d * d;
    }
    if (i == len * 2 && error < best_error) best_error = error, best = f;
  }
  return best;
}

Audio LoadCapture(const std::string &dir, const std::optional<qvrecords::AudioSheet> &format, std::string &errors) {
  Audio a;
  if (!format) return a;
  if (format->obtained.format != AUDIO_S16LSB) {
    errors += qvrecords::In(dir, qvrecords::kAudioFile) + ": format " + std::to_string(format->obtained.format) +
              " is not signed 16-bit little-endian\n";
    return a;
  }
  a.rate = format->obtained.rate;
  a.channels = format->obtained.channels;
  std::ifstream raw(qvrecords::In(dir, qvrecords::kAudioRaw), std::ios::binary);
  std::stringstream s;
  s << raw.rdbuf();
  std::string bytes = s.str();
  a.samples.resize(bytes.size() / 2);
  // The unsigned casts keep a low byte of 0x80 or more from spreading its sign into the high byte:
  // the bytes 0x80 0x01 give 384.
  for (std::size_t i = 0; i < a.samples.size(); ++i)
    a.samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                             (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return a;
}

}  // namespace qv
