// The measures of sound that the audio checks are judged by.
#include "check/audio/sound.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

namespace qvcheck {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNear = 1.08;  // the band searched around a given pitch

Span Clip(const Sound &s, long from, long to) { return {std::max(0L, from), std::min(to, s.Frames())}; }

float Mono(const Sound &s, long i) {
  return 0.5f * (s.l[static_cast<std::size_t>(i)] + s.r[static_cast<std::size_t>(i)]);
}

// In-place radix-2 FFT; the size is a power of two.
void Fft(std::vector<std::complex<double>> &a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w(std::cos(-2 * kPi / len), std::sin(-2 * kPi / len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> u(1);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> x = a[i + k], y = a[i + k + len / 2] * u;
        a[i + k] = x + y;
        a[i + k + len / 2] = x - y;
        u *= w;
      }
    }
  }
}

}  // namespace

double Rms(const Sound &s, long from, long to, int channel) {
  const Span span = Clip(s, from, to);
  if (span.Length() == 0) return 0;
  double sum = 0;
  for (long i = span.from; i < span.to; ++i) {
    const double l = s.l[static_cast<std::size_t>(i)], r = s.r[static_cast<std::size_t>(i)];
    sum += channel == 0 ? l * l : channel == 1 ? r * r : 0.5 * (l * l + r * r);
  }
  return std::sqrt(sum / span.Length());
}

double Peak(const Sound &s, long from, long to) {
  const Span span = Clip(s, from, to);
  double peak = 0;
  for (long i = span.from; i < span.to; ++i)
    peak = std::max({peak, double(std::fabs(s.l[static_cast<std::size_t>(i)])),
                     double(std::fabs(s.r[static_cast<std::size_t>(i)]))});
  return peak;
}

long FirstAudible(const Sound &s, long from, long to, double threshold, long window) {
  const Span span = Clip(s, from, to);
  for (long f = span.from; f + window <= span.to; f += window / 4)
    if (Rms(s, f, f + window) > threshold) return f;
  return -1;
}

long LastAudible(const Sound &s, long from, long to, double threshold, long window) {
  const Span span = Clip(s, from, to);
  for (long f = span.to; f - window >= span.from; f -= window / 4)
    if (Rms(s, f - window, f) > threshold) return f;
  return -1;
}

long FirstNonZero(const Sound &s, long from, long to) {
  const Span span = Clip(s, from, to);
  for (long i = span.from; i < span.to; ++i)
    if (s.l[static_cast<std::size_t>(i)] != 0 || s.r[static_cast<std::size_t>(i)] != 0) return i;
  return -1;
}

long EndOfSound(const Sound &s, long from, long to) {
  const Span span = Clip(s, from, to);
  for (long i = span.to; i > span.from; --i)
    if (s.l[static_cast<std::size_t>(i - 1)] != 0 || s.r[static_cast<std::size_t>(i - 1)] != 0) return i;
  return span.from;
}

std::vector<double> Envelope(const Sound &s, long from, long count, long window) {
  std::vector<double> e(static_cast<std::size_t>(std::max(0L, count)));
  for (long k = 0; k < count; ++k) {
    const Span span = Clip(s, from + k * window, from + (k + 1) * window);
    double sum = 0;
    for (long i = span.from; i < span.to; ++i) sum += double(Mono(s, i)) * Mono(s, i);
    e[static_cast<std::size_t>(k)] = std::sqrt(sum / window);
  }
  return e;
}

double Correlation(const std::vector<double> &a, const std::vector<double> &b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (n < 2) return 0;
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
  ma /= n, mb /= n;
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

double DominantPitch(const Sound &s, long from, long to, long window, double near) {
  const Span span = Clip(s, from, to);
  if (span.Length() < window || s.rate <= 0) return 0;
  std::vector<double> power(static_cast<std::size_t>(window / 2), 0.0);
  std::vector<std::complex<double>> buffer(static_cast<std::size_t>(window));
  for (long f = span.from; f + window <= span.to; f += window / 2) {
    for (long i = 0; i < window; ++i) {
      const double hann = 0.5 - 0.5 * std::cos(2 * kPi * i / (window - 1));
      buffer[static_cast<std::size_t>(i)] = hann * Mono(s, f + i);
    }
    Fft(buffer);
    for (std::size_t k = 0; k < power.size(); ++k) power[k] += std::norm(buffer[k]);
  }
  std::size_t lo = 1, hi = power.size() - 1;
  if (near > 0) {
    lo = std::max<std::size_t>(1, static_cast<std::size_t>(near / kNear * window / s.rate));
    hi = std::min(hi, static_cast<std::size_t>(near * kNear * window / s.rate) + 1);
  }
  std::size_t best = lo;
  for (std::size_t k = lo + 1; k < hi; ++k)
    if (power[k] > power[best]) best = k;
  if (best < 1 || best + 1 >= power.size()) return 0;
  if (power[best] <= 0) return 0;
  // Parabolic interpolation on the log power around the peak.
  const double a = std::log(power[best - 1] + 1e-12), b = std::log(power[best] + 1e-12),
               c = std::log(power[best + 1] + 1e-12);
  const double denominator = a - 2 * b + c;
  const double shift = denominator != 0 ? 0.5 * (a - c) / denominator : 0;
  return (best + shift) * s.rate / window;
}

long FindStretch(const Sound &hay, long from, long to, const Sound &needle, long at, long len, double *correlation) {
  *correlation = 0;
  if (at < 0 || at + len > needle.Frames() || len <= 0) return -1;
  std::vector<float> n(static_cast<std::size_t>(len));
  double nn = 0;
  for (long i = 0; i < len; ++i) n[static_cast<std::size_t>(i)] = Mono(needle, at + i), nn += double(n[i]) * n[i];
  if (nn <= 0) return -1;
  const long first = std::max(0L, from), last = std::min(to, hay.Frames() - len + 1);
  if (first >= last) return -1;
  std::vector<float> h(static_cast<std::size_t>(last - first + len));
  for (std::size_t i = 0; i < h.size(); ++i) h[i] = Mono(hay, first + static_cast<long>(i));
  // Running energy of the hay window.
  double hh = 0;
  for (long i = 0; i < len; ++i) hh += double(h[static_cast<std::size_t>(i)]) * h[static_cast<std::size_t>(i)];
  long best = -1;
  double best_c = -2;
  for (long f = first; f < last; ++f) {
    const std::size_t o = static_cast<std::size_t>(f - first);
    if (hh > 0) {
      double dot = 0;
      for (std::size_t i = 0; i < n.size(); ++i) dot += double(h[o + i]) * n[i];
      const double c = dot / std::sqrt(hh * nn);
      if (c > best_c) best_c = c, best = f;
    }
    const double out = h[o], in = h[o + static_cast<std::size_t>(len)];
    if (f + 1 < last) hh = std::max(0.0, hh - out * out + in * in);
  }
  *correlation = std::max(0.0, best_c);
  return best;
}

double ResidualDb(const Sound &got, const Sound &want, const std::vector<Span> &spans) {
  double signal = 0, noise = 0;
  for (const Span &s : spans)
    for (long i = std::max(0L, s.from); i < std::min({s.to, got.Frames(), want.Frames()}); ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      signal += double(want.l[k]) * want.l[k] + double(want.r[k]) * want.r[k];
      const double dl = double(got.l[k]) - want.l[k], dr = double(got.r[k]) - want.r[k];
      noise += dl * dl + dr * dr;
    }
  if (signal <= 0) return 0;
  return noise > 0 ? 10 * std::log10(signal / noise) : 200;
}

double LevelDb(const Sound &got, const Sound &want, const std::vector<Span> &spans, int channel) {
  double g = 0, w = 0;
  for (const Span &s : spans) {
    const double a = Rms(got, s.from, s.to, channel), b = Rms(want, s.from, s.to, channel);
    g += a * a * s.Length(), w += b * b * s.Length();
  }
  if (w <= 0) return 0;
  return g > 0 ? 10 * std::log10(g / w) : -200;
}

}  // namespace qvcheck
