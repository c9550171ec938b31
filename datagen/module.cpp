// The tracker module: one 64-row pattern of "Twinkle, Twinkle, Little Star"
// at speed 6 / 125 BPM (7.68 s), played once: the order list holds that one
// pattern and nothing jumps back. Channels: 1 melody, 2 bass, 3 kick and snare,
// 4 hi-hat. Five synthesised 8-bit samples, none looped.
//
// ProTracker "M.K." layout: a 20-byte title, 31 sample headers of 30 bytes
// (22-byte name, then big-endian words: length, finetune, volume, repeat
// start, repeat length), the song length, the restart byte, 128 order bytes,
// "M.K." at 1080, the patterns (64 rows x 4 channels x 4 bytes), then the
// sample data as signed bytes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "datagen/datagen.h"

namespace datagen {
namespace {

constexpr double kPi = 3.14159265358979323846;

// PAL Amiga clock / 2: a sample played at period p runs at kClock / p bytes a second.
constexpr double kClock = 3546895.0;

// Finetune 0 periods, octaves 1 to 3, from C.
constexpr std::array<std::array<int, 12>, 3> kPeriods = {{
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453},
    {428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226},
    {214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
}};

enum Semitone { C = 0, D = 2, E = 4, F = 5, G = 7, A = 9 };

constexpr int Period(Semitone s, int octave) { return kPeriods[static_cast<std::size_t>(octave - 1)][s]; }

// Samples, numbered as the module numbers them (1..31).
enum Sample { kLead = 1, kBass, kKick, kSnare, kHat, kSampleCount = kHat };

struct Cell {
  int sample = 0;
  int period = 0;
  int effect = 0;
  int param = 0;
};

using Pattern = std::array<std::array<Cell, 4>, 64>;

// Deterministic noise for the drums.
struct Noise {
  std::uint32_t state = 0x2545f491u;
  double Next() {
    state = state * 1664525u + 1013904223u;
    return double(state >> 8) / double(1u << 23) - 1.0;
  }
};

std::vector<double> Tone(double rate, double seconds, double f, std::array<double, 4> harmonics, double decay) {
  std::vector<double> x(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = double(i) / rate;
    double v = 0;
    for (std::size_t h = 0; h < harmonics.size(); ++h) {
      const double k = double(h + 1);
      v += harmonics[h] * std::exp(-t * k / decay) * std::sin(2 * kPi * k * f * t);
    }
    x[i] = std::min(1.0, t / 0.003) * v;
  }
  return x;
}

std::vector<double> Kick(double rate) {
  std::vector<double> x(static_cast<std::size_t>(rate * 0.25));
  double phase = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = double(i) / rate;
    phase += 2 * kPi * (45.0 + 120.0 * std::exp(-t / 0.03)) / rate;
    x[i] = std::exp(-t / 0.09) * std::sin(phase);
  }
  return x;
}

std::vector<double> Snare(double rate) {
  Noise noise;
  std::vector<double> x(static_cast<std::size_t>(rate * 0.2));
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = double(i) / rate;
    x[i] = 0.7 * std::exp(-t / 0.06) * noise.Next() + 0.5 * std::exp(-t / 0.05) * std::sin(2 * kPi * 180 * t);
  }
  return x;
}

std::vector<double> Hat(double rate) {
  Noise noise;
  std::vector<double> x(static_cast<std::size_t>(rate * 0.08));
  double last = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = double(i) / rate;
    const double n = noise.Next();
    x[i] = std::exp(-t / 0.02) * (n - last) * 0.5;  // a first difference keeps the highs
    last = n;
  }
  return x;
}

// Scales to nearly full range and quantises to signed bytes. The length is
// made even (lengths are counted in words) and the first word is zero: a
// ProTracker player repeats that word after a sample without a loop.
std::vector<std::int8_t> ToBytes(const std::vector<double> &x) {
  double peak = 0;
  for (double v : x) peak = std::max(peak, std::abs(v));
  const double gain = peak > 0 ? 0.95 / peak : 0;
  std::vector<std::int8_t> bytes{0, 0};
  for (double v : x) bytes.push_back(static_cast<std::int8_t>(std::lround(std::clamp(gain * v, -1.0, 1.0) * 127)));
  if (bytes.size() % 2 != 0) bytes.push_back(0);
  return bytes;
}

struct SampleSpec {
  const char *name;
  int volume;  // 0..64
  std::vector<std::int8_t> data;
};

std::vector<SampleSpec> Samples() {
  // The lead is tuned so that C-3 plays middle C; the bass so that C-2 plays
  // the C below it; the drums sound as made at C-2 (kick, snare) and C-3 (hat).
  const double rate2 = kClock / Period(C, 2);
  const double rate3 = kClock / Period(C, 3);
  return {
      {"quorvet lead", 64, ToBytes(Tone(rate3, 1.0, 261.63, {1.0, 0.5, 0.25, 0.12}, 0.45))},
      {"quorvet bass", 46, ToBytes(Tone(rate2, 0.8, 130.81, {1.0, 0.35, 0.1, 0.0}, 0.35))},
      {"quorvet kick", 58, ToBytes(Kick(rate2))},
      {"quorvet snare", 32, ToBytes(Snare(rate2))},
      {"quorvet hat", 36, ToBytes(Hat(rate3))},
  };
}

struct Step {
  int beat;
  Semitone note;
  int octave;
};

// The melody, one note a beat (4 rows), the long notes held for two.
constexpr std::array<Step, 14> kMelody = {{
    {0, C, 3},
    {1, C, 3},
    {2, G, 3},
    {3, G, 3},
    {4, A, 3},
    {5, A, 3},
    {6, G, 3},
    {8, F, 3},
    {9, F, 3},
    {10, E, 3},
    {11, E, 3},
    {12, D, 3},
    {13, D, 3},
    {14, C, 3},
}};

// The bass: the chord's root on the first beat of each pair, its fifth on
// the second; the closing C is left to ring.
constexpr std::array<Step, 15> kBassLine = {{
    {0, C, 2},
    {1, G, 2},
    {2, C, 2},
    {3, G, 2},
    {4, F, 1},
    {5, C, 2},
    {6, C, 2},
    {7, G, 2},
    {8, F, 1},
    {9, C, 2},
    {10, C, 2},
    {11, G, 2},
    {12, G, 1},
    {13, D, 2},
    {14, C, 2},
}};

Pattern MakePattern() {
  Pattern p{};
  for (const Step &s : kMelody) p[static_cast<std::size_t>(s.beat * 4)][0] = {kLead, Period(s.note, s.octave)};
  for (const Step &s : kBassLine) p[static_cast<std::size_t>(s.beat * 4)][1] = {kBass, Period(s.note, s.octave)};
  // Kick on beats 1 and 3, snare on 2 and 4, hi-hat between; the last beat
  // is left to the held melody note.
  for (std::size_t row = 0; row < 60; row += 4) {
    p[row][2] = {(row % 8 == 0) ? kKick : kSnare, Period(C, 2)};
    p[row + 2][3] = {kHat, Period(C, 3)};
  }
  // Speed 6 and 125 BPM (ProTracker's own defaults, set so no player guesses).
  p[0][3] = {0, 0, 0xF, 0x06};
  p[1][3] = {0, 0, 0xF, 125};
  // Amiga channels are hard left, right, right, left; where a player honours
  // 8xx (MikMod does) the melody goes a little to the left, the bass a little
  // to the right, the drums to the middle and the hi-hat a little to the left:
  // the channels are panned apart, yet the piece stays in the middle.
  // ProTracker itself ignores 8xx.
  constexpr std::array<int, 3> kPans = {0x60, 0xA0, 0x80};  // melody, bass, drums
  for (std::size_t ch = 0; ch < kPans.size(); ++ch) {
    p[0][ch].effect = 0x8;
    p[0][ch].param = kPans[ch];
  }
  p[2][3].effect = 0x8;
  p[2][3].param = 0x60;
  return p;
}

void PutName(std::string &out, const char *name, std::size_t width) {
  std::string s(name);
  s.resize(width, '\0');
  out += s;
}

void PutBe16(std::string &out, unsigned v) {
  out += static_cast<char>((v >> 8) & 0xff);
  out += static_cast<char>(v & 0xff);
}

}  // namespace

std::string MakeModule() {
  const std::vector<SampleSpec> samples = Samples();
  std::string out;
  PutName(out, "quorvet twinkle", 20);
  for (int i = 0; i < 31; ++i) {
    if (i < kSampleCount) {
      const SampleSpec &s = samples[static_cast<std::size_t>(i)];
      PutName(out, s.name, 22);
      PutBe16(out, static_cast<unsigned>(s.data.size() / 2));
      out += '\0';  // finetune 0
      out += static_cast<char>(s.volume);
      PutBe16(out, 0);  // repeat start
      PutBe16(out, 1);  // repeat length 1 word: no loop
    } else {
      PutName(out, "", 22);
      PutBe16(out, 0);
      out += '\0';
      out += '\0';
      PutBe16(out, 0);
      PutBe16(out, 1);
    }
  }
  out += static_cast<char>(1);     // song length: one position
  out += static_cast<char>(0x7f);  // restart byte, as ProTracker writes it
  out += std::string(128, '\0');   // order list: pattern 0, then unused
  out += "M.K.";

  const Pattern pattern = MakePattern();
  for (const auto &row : pattern)
    for (const Cell &c : row) {
      out += static_cast<char>((c.sample & 0xf0) | ((c.period >> 8) & 0x0f));
      out += static_cast<char>(c.period & 0xff);
      out += static_cast<char>(((c.sample & 0x0f) << 4) | (c.effect & 0x0f));
      out += static_cast<char>(c.param & 0xff);
    }

  for (const SampleSpec &s : samples) out.append(reinterpret_cast<const char *>(s.data.data()), s.data.size());
  return out;
}

}  // namespace datagen
