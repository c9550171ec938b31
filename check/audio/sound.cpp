// The measures of sound that the audio checks are judged by.
#include "check/audio/sound.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <mutex>

namespace qvcheck {
namespace {

// Measures stretches of stereo sound given as frame ranges, keeping no state between calls. Most
// functions first clip their range to the sound, so callers may pass ends beyond it. Envelope,
// DominantPitch and FindStretch work on the mono mix, while levels, peaks and residuals look at
// the two channels themselves. The audible searches and LevelDb are built on Rms, and
// DominantPitch on Fft.
constexpr double kPi = 3.14159265358979323846;
constexpr double kNear = 1.08;  // the band searched around a given pitch

// The result may be reversed: [150, 200) on a sound of 100 frames gives {150, 100}. Its Length is
// 0 and loops over it do not run.
Span Clip(const Sound &s, long from, long to) { return {std::max(0L, from), std::min(to, s.Frames())}; }

float Mono(const Sound &s, long i) {
  return 0.5f * (s.l[static_cast<std::size_t>(i)] + s.r[static_cast<std::size_t>(i)]);
}

// In-place radix-2 FFT; the size is a power of two. The products are
// written out: the library's complex product tests each for NaN, which is
// most of its cost on a soft-float ARM.
void Fft(std::vector<std::complex<double>> &a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double wr = std::cos(-2 * kPi / len), wi = std::sin(-2 * kPi / len);
    for (std::size_t i = 0; i < n; i += len) {
      double ur = 1, ui = 0;
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> x = a[i + k], b = a[i + k + len / 2];
        const std::complex<double> y(b.real() * ur - b.imag() * ui, b.real() * ui + b.imag() * ur);
        a[i + k] = x + y;
        a[i + k + len / 2] = x - y;
        const double r = ur * wr - ui * wi;
        ui = ur * wi + ui * wr, ur = r;
      }
    }
  }
}

// A Hann window of `n` points, made once a size: its cosines were most of
// a pitch's cost.
const std::vector<double> &Hann(long n) {
  static std::mutex lock;
  static std::map<long, std::vector<double>> made;
  const std::lock_guard<std::mutex> hold(lock);
  std::vector<double> &w = made[n];
  if (w.empty()) {
    w.resize(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) w[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(2 * kPi * i / (n - 1));
  }
  return w;
}

// The FFT's roots of unity for size n, each from its own cosine and sine
// (not by recurrence), so that a correlation by FFT stays within
// kFftError of the direct sums; made once a size.
const std::vector<std::complex<double>> &Roots(std::size_t n) {
  static std::mutex lock;
  static std::map<std::size_t, std::vector<std::complex<double>>> made;
  const std::lock_guard<std::mutex> hold(lock);
  std::vector<std::complex<double>> &w = made[n];
  if (w.empty()) {
    w.resize(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k) w[k] = std::polar(1.0, -2 * kPi * double(k) / double(n));
  }
  return w;
}

void FftByRoots(std::vector<std::complex<double>> &a) {
  const std::size_t n = a.size();
  const std::vector<std::complex<double>> &w = Roots(n);
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::size_t step = n / len;
    for (std::size_t i = 0; i < n; i += len)
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> x = a[i + k], b = a[i + k + len / 2], u = w[k * step];
        const std::complex<double> y(b.real() * u.real() - b.imag() * u.imag(),
                                     b.real() * u.imag() + b.imag() * u.real());
        a[i + k] = x + y;
        a[i + k + len / 2] = x - y;
      }
  }
}

// dot[o] = sum over i of h[o + i] * n[i], for o in [0, count), by FFT: both
// real series in one transform, their cross spectrum back in another.
std::vector<double> SlidingDots(const std::vector<float> &h, const std::vector<float> &n, std::size_t count) {
  std::size_t size = 1;
  while (size < h.size()) size <<= 1;
  std::vector<std::complex<double>> x(size);
  for (std::size_t i = 0; i < h.size(); ++i) x[i].real(h[i]);
  for (std::size_t i = 0; i < n.size(); ++i) x[i].imag(n[i]);
  FftByRoots(x);
  std::vector<std::complex<double>> c(size);
  for (std::size_t k = 0; k < size; ++k) {
    const std::complex<double> a = x[k], b = std::conj(x[(size - k) % size]);
    // H = (a + b) / 2, N = (a - b) / 2i; the cross spectrum H conj(N), conjugated for the inverse.
    const std::complex<double> hk = 0.5 * (a + b), d = a - b, nk(0.5 * d.imag(), -0.5 * d.real());
    c[k] = std::complex<double>(hk.real() * nk.real() + hk.imag() * nk.imag(),
                                -(hk.imag() * nk.real() - hk.real() * nk.imag()));
  }
  FftByRoots(c);
  std::vector<double> dots(count);
  for (std::size_t o = 0; o < count; ++o) dots[o] = c[o].real() / double(size);
  return dots;
}

}  // namespace

double Rms(const Sound &s, long from, long to, int channel) {
  const Span span = Clip(s, from, to);
  if (span.Length() == 0) return 0;
  double sum = 0;
  for (long i = span.from; i < span.to; ++i) {
    const double l = s.l[static_cast<std::size_t>(i)], r = s.r[static_cast<std::size_t>(i)];
    // For both channels the two powers are averaged, keeping the figure on the scale of one
    // channel: 300 on the left and silence on the right give 212.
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
  // Windows overlap by three quarters, so with 256 frames the answer is on a grid of 64. The
  // window must be at least 4 frames, or the step would be 0.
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
  // i is an exclusive end, so the sample tested is the one before it.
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
    // Divides by the full window even where the sound ends inside it: a window half filled with a
    // steady 1000 reads 707, and one wholly past the end reads 0.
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
  // With the means removed, neither offset nor positive gain matters: {1, 2, 3} against {10, 20,
  // 30} gives 1. A flat series has no spread and would divide by zero.
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

double DominantPitch(const Sound &s, long from, long to, long window, double near) {
  const Span span = Clip(s, from, to);
  if (span.Length() < window || s.rate <= 0) return 0;
  std::vector<double> power(static_cast<std::size_t>(window / 2), 0.0);
  std::vector<std::complex<double>> buffer(static_cast<std::size_t>(window));
  const std::vector<double> &hann = Hann(window);
  for (long f = span.from; f + window <= span.to; f += window / 2) {
    for (long i = 0; i < window; ++i)
      buffer[static_cast<std::size_t>(i)] = hann[static_cast<std::size_t>(i)] * Mono(s, f + i);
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
  const std::size_t offsets = static_cast<std::size_t>(last - first);
  // The hay window's running energy at each offset.
  std::vector<double> energy(offsets);
  double hh = 0;
  for (long i = 0; i < len; ++i) hh += double(h[static_cast<std::size_t>(i)]) * h[static_cast<std::size_t>(i)];
  for (std::size_t o = 0; o < offsets; ++o) {
    energy[o] = hh;
    const double out = h[o], in = h[o + static_cast<std::size_t>(len)];
    if (o + 1 < offsets) hh = std::max(0.0, hh - out * out + in * in);
  }
  // Each offset's correlation as the direct sum makes it.
  auto exact = [&](std::size_t o) {
    double dot = 0;
    for (std::size_t i = 0; i < n.size(); ++i) dot += double(h[o + i]) * n[i];
    return dot / std::sqrt(energy[o] * nn);
  };
  long best = -1;
  double best_c = -2;
  // A short search is summed directly. A long one by FFT, which is within
  // kFftError * sqrt(hay energy * nn) of each direct sum (measured: 1e-14):
  // every offset that may be the best by that bound is summed directly
  // again, so that the offset found and its figure are the direct search's.
  auto direct = [&] {
    for (std::size_t o = 0; o < offsets; ++o)
      if (energy[o] > 0) {
        const double c = exact(o);
        if (c > best_c) best_c = c, best = first + static_cast<long>(o);
      }
    *correlation = std::max(0.0, best_c);
    return best;
  };
  const double work = double(offsets) * double(len);
  if (work < 1e6 || work < 64.0 * double(h.size()) * std::log2(double(h.size()))) return direct();
  constexpr double kFftError = 1e-9;
  double total = 0;
  for (const float x : h) total += double(x) * x;
  const std::vector<double> dots = SlidingDots(h, n, offsets);
  std::vector<double> rough(offsets), margin(offsets);
  double floor = -2;
  for (std::size_t o = 0; o < offsets; ++o) {
    if (energy[o] <= 0) continue;
    const double scale = std::sqrt(energy[o] * nn);
    rough[o] = dots[o] / scale, margin[o] = kFftError * std::sqrt(total * nn) / scale;
    // A correlation lies within [-1, 1]; a transform that says otherwise
    // cannot be trusted to point at the best, so every offset is summed.
    if (!std::isfinite(rough[o]) || std::fabs(rough[o]) > 1 + margin[o] + 1e-6) {
      std::fprintf(stderr, "quorvet-check: a correlation by FFT came out %g at offset %zu of %zu: searched directly\n",
                   rough[o], o, offsets);
      return direct();
    }
    floor = std::max(floor, rough[o] - margin[o]);
  }
  for (std::size_t o = 0; o < offsets; ++o)
    if (energy[o] > 0 && rough[o] + margin[o] >= floor) {
      const double c = exact(o);
      if (c > best_c) best_c = c, best = first + static_cast<long>(o);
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
  // A difference a tenth of the wanted amplitude gives 20 dB. Identical samples would divide by
  // zero and get 200 instead; a silent `want` has returned 0 above.
  return noise > 0 ? 10 * std::log10(signal / noise) : 200;
}

double LevelDb(const Sound &got, const Sound &want, const std::vector<Span> &spans, int channel) {
  double g = 0, w = 0;
  for (const Span &s : spans) {
    const double a = Rms(got, s.from, s.to, channel), b = Rms(want, s.from, s.to, channel);
    // Squaring the RMS and multiplying by the length turns it back into energy, so long spans
    // weigh more than short ones.
    g += a * a * s.Length(), w += b * b * s.Length();
  }
  if (w <= 0) return 0;
  // Half the amplitude is a quarter of the energy, about -6 dB. Silence in `got` alone gives -200,
  // standing in for minus infinity.
  return g > 0 ? 10 * std::log10(g / w) : -200;
}

}  // namespace qvcheck
