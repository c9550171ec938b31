#include "check/judge/card_speaker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qvcheck {

namespace {

constexpr int kShift = 11, kOne = 1 << kShift;
constexpr std::size_t kRun = 12;      // frames of sound in a row that settle an alignment
constexpr std::int64_t kSpan = 4096;  // card frames looked at for them
constexpr std::size_t kMoves = 256;   // moves of the card's frames after which the rest is not the mix

// The conversion as the kernel's rate plugin does it: card frame q sits at
// phase p0 + q * pitch (1/2048 of a source frame), interpolated between the
// source frames before and at that position, shifted by `shift` source
// frames (the holds and drops so far); the card delays it by `delay` frames.
struct Model {
  const std::vector<std::uint32_t> &tap, &card;
  std::int64_t pitch = 0, p0 = 0, k0 = 0;
  std::int64_t shift = 0, delay = 0;
  double gain = 1;

  static int Channel(std::uint32_t frame, int c) { return static_cast<std::int16_t>(c ? frame >> 16 : frame & 0xFFFF); }
  // A card frame, half a unit up: QEMU's card scales by its level and
  // rounds down.
  double Heard(std::int64_t k, int c) const { return Channel(card[k0 + k], c) + 0.5; }
  int Source(std::int64_t j, int c) const {
    return j < 0 || j >= static_cast<std::int64_t>(tap.size()) ? 0 : Channel(tap[j], c);
  }
  std::int64_t At(std::int64_t k, std::int64_t s, std::int64_t d) const {  // the source frame reached
    return ((p0 + (k - d) * pitch) >> kShift) + s;
  }
  int Value(std::int64_t k, std::int64_t s, std::int64_t d, int c) const {
    const std::int64_t a = p0 + (k - d) * pitch, j = (a >> kShift) + s;
    const int s1 = Source(j - 1, c), s2 = Source(j, c), f = static_cast<int>(a & (kOne - 1));
    return std::clamp(s1 + (s2 - s1) * f / kOne, -32768, 32767);  // truncated toward zero, as the kernel does
  }
  bool Fits(std::int64_t k, std::int64_t s, std::int64_t d) const {
    if (k0 + k >= static_cast<std::int64_t>(card.size())) return false;
    for (int c = 0; c < 2; ++c) {
      const int v = Value(k, s, d, c);
      if (std::fabs(Heard(k, c) - gain * v) > 1.5 + 2e-4 * std::abs(v)) return false;
    }
    return true;
  }
  // An alignment holds from k on: kRun frames of sound in a row fit, with
  // the silence between (silence fits any alignment), or all the card has.
  bool Runs(std::int64_t k, std::int64_t s, std::int64_t d) const {
    const std::int64_t end = std::min<std::int64_t>(k + kSpan, static_cast<std::int64_t>(card.size()) - k0);
    std::size_t sounding = 0;
    for (std::int64_t i = k; i < end; ++i) {
      if (!Fits(i, s, d)) return false;
      if ((std::abs(Value(i, s, d, 0)) > 2 || std::abs(Value(i, s, d, 1)) > 2) && ++sounding >= kRun) return true;
    }
    return end > k;
  }
};

std::size_t FirstSound(const std::vector<std::uint32_t> &frames) {
  std::size_t i = 0;
  while (i < frames.size() && frames[i] == 0) ++i;
  return i;
}

}  // namespace

CardWalk WalkCard(const std::vector<std::uint32_t> &tap, int tap_rate, const std::vector<std::uint32_t> &card,
                  int card_rate) {
  CardWalk walk;
  const std::size_t first = FirstSound(tap);
  std::size_t last = tap.size();
  while (last > first && tap[last - 1] == 0) --last;
  walk.wanted = last - first;
  const std::size_t heard = FirstSound(card);
  if (walk.wanted == 0 || heard >= card.size() || tap_rate <= 0 || card_rate < tap_rate) {
    walk.why = walk.wanted == 0       ? "the mix was silent"
               : heard >= card.size() ? "the card played only silence"
                                      : "the card plays below the mix's rate";
    return walk;
  }
  Model m{tap, card};
  m.pitch = ((std::int64_t(tap_rate) << kShift) + card_rate / 2) / card_rate;

  // Where the mix starts: the card's first sound is its first source frame
  // interpolated from the silence before, within a few frames; the phase is
  // the one that leaves the least after the best level, over the first 512
  // card frames, or fewer where the mix is lost or spoiled within those.
  double best = -1, best_gain = 1;
  std::int64_t best_k0 = 0, best_p0 = 0, best_s = 0, window = 0;
  const auto residual = [&](std::int64_t k0, std::int64_t p0, std::int64_t s, double &gain) {
    m.k0 = k0, m.p0 = p0;
    double rv = 0, vv = 0, rr = 0;
    for (std::int64_t k = 0; k < window && k0 + k < static_cast<std::int64_t>(card.size()); ++k)
      for (int c = 0; c < 2; ++c) {
        const double v = m.Value(k, s, 0, c), r = m.Heard(k, c);
        rv += r * v, vv += v * v, rr += r * r;
      }
    gain = vv > 0 ? rv / vv : 0;
    return vv > 0 ? (rr - rv * rv / vv) / std::max(rr, 1.0) : 2.0;
  };
  const auto consider = [&](std::int64_t k0, std::int64_t p0, std::int64_t s) {
    double gain = 0;
    const double r = residual(k0, p0, s, gain);
    if (best < 0 || r < best) best = r, best_gain = gain, best_k0 = k0, best_p0 = p0, best_s = s;
  };
  const std::int64_t from = static_cast<std::int64_t>(heard);
  for (window = 512; window >= 32; window /= 2) {
    best = -1;
    for (std::int64_t k0 = std::max<std::int64_t>(0, from - 4); k0 <= from + 4; ++k0)
      for (std::int64_t s = std::int64_t(first) - 1; s <= std::int64_t(first) + 1; ++s)
        for (std::int64_t p0 = 0; p0 < kOne; p0 += 16) consider(k0, p0, s);
    const std::int64_t coarse = best_p0, k0 = best_k0, s0 = best_s;
    for (std::int64_t p0 = std::max<std::int64_t>(0, coarse - 16); p0 < std::min<std::int64_t>(kOne, coarse + 16); ++p0)
      consider(k0, p0, s0);
    m.k0 = best_k0, m.p0 = best_p0, m.gain = best_gain, m.shift = best_s, m.delay = 0;
    if (best <= 1e-3 && m.Runs(0, m.shift, 0)) break;
  }
  walk.gain = best_gain;
  if (window < 32) {
    walk.why = "the mix's first frames are nowhere near the card's first sound (another rate or format?)";
    return walk;
  }
  walk.started = true;

  const std::int64_t end = static_cast<std::int64_t>(card.size()) - m.k0, stop = static_cast<std::int64_t>(last);
  std::int64_t k = 0, off_in_a_row = 0, quiet = 0, searched_at = -card_rate;
  // The level, kept from every loud frame that fits: the first frames are
  // often a fade-in, too quiet to give it closely enough for the loud ones.
  double level_rv = 0, level_vv = 0;
  std::size_t loud = 0;
  while (k < end && m.At(k, m.shift, m.delay) < stop && walk.moves <= kMoves) {
    ++walk.compared;
    if (m.Fits(k, m.shift, m.delay)) {
      bool silent = true;
      for (int c = 0; c < 2; ++c) {
        const double v = m.Value(k, m.shift, m.delay, c);
        silent = silent && std::fabs(v) <= 2;
        if (std::fabs(v) < 256) continue;
        level_rv += m.Heard(k, c) * v, level_vv += v * v;
        if (++loud % 4096 == 0) m.gain = level_rv / level_vv;
      }
      quiet = silent ? quiet + 1 : 0;
      ++k, off_in_a_row = 0;
      continue;
    }
    // The conversion's own steps: one or two source frames held or dropped,
    // with up to three frames of its own between; after silence in the mix,
    // the steps it took unheard there (one in 600 card frames at most).
    bool settled = false;
    const std::int64_t reach = 2 + quiet / 600, quiet_before = quiet;
    for (std::int64_t skip = 0; skip <= 3 && !settled; ++skip)
      for (std::int64_t a = 1; a <= reach && !settled; ++a)
        for (std::int64_t d : {-a, a}) {
          if (!m.Runs(k + skip, m.shift + d, m.delay)) continue;
          walk.steps += static_cast<std::size_t>(a), m.shift += d, k += skip, settled = true;
          break;
        }
    for (std::int64_t skip = 1; skip <= 3 && !settled; ++skip)
      if (m.Runs(k + skip, m.shift, m.delay)) walk.off += static_cast<std::size_t>(skip), k += skip, settled = true;
    quiet = 0;
    if (settled) continue;
    // In turn: silence the card played before the mix went on (a gap, within
    // a second); source frames that never reached the card, the phase kept
    // (lost, within a second); else the mix found again within 400 card
    // frames at another phase and within 40 source frames of the same time:
    // the card's frames and the source's moved apart (an emulated card
    // drops some of what the conversion gave it when its buffer is full),
    // the source frames skipped lost. After silence in the mix that move is
    // unheard, and nothing is lost. Each after up to three frames of the
    // conversion's own, looked for at each of 16 frames; in a stretch that
    // fits nothing after those, once a tenth of a second.
    std::int64_t gap = 0, lost = 0, after = 0;
    bool moved = false;
    if (off_in_a_row < 16 || k - searched_at >= card_rate / 10) {
      searched_at = k;
      for (std::int64_t s = 1; s <= card_rate && k + s < end; ++s) {
        const std::uint32_t frame = card[m.k0 + k + s - 1];
        if (std::abs(Model::Channel(frame, 0)) > 2 || std::abs(Model::Channel(frame, 1)) > 2) break;
        if (m.Runs(k + s, m.shift, m.delay + s)) {
          gap = s;
          break;
        }
      }
      for (std::int64_t d = 3; gap == 0 && lost == 0 && d <= tap_rate; ++d)
        for (after = 0; after <= 3; ++after)
          if (m.Runs(k + after, m.shift + d, m.delay)) {
            lost = d;
            break;
          }
      const std::int64_t shift = m.shift, delay = m.delay;
      for (std::int64_t e = 0; gap == 0 && lost == 0 && e <= 400 && !moved; ++e)
        for (std::int64_t card_moved : {-e, e}) {
          const std::int64_t centre = card_moved * tap_rate / card_rate;
          for (std::int64_t d = centre - 40; d <= centre + 40 && !moved; ++d)
            for (std::int64_t skip = 0; skip <= 3 && !moved; ++skip)
              if (m.Runs(k + skip, shift + d, delay + card_moved)) {
                moved = true, after = skip, m.shift = shift + d, m.delay = delay + card_moved;
                // Source frames past the same time: lost.
                const std::int64_t skipped = d - centre;
                if (quiet_before < 256 && skipped > 0) lost = skipped;
              }
          if (moved) break;
        }
    }
    if (moved) {
      ++walk.moves;
      if (lost > 0) {
        if (walk.lost == 0)
          walk.lost_at =
              static_cast<std::size_t>(std::max<std::int64_t>(0, m.At(k, m.shift, m.delay) - std::int64_t(first)));
        walk.lost += static_cast<std::size_t>(lost);
      }
      k += after;
    } else if (lost > 0) {
      if (walk.lost == 0)
        walk.lost_at =
            static_cast<std::size_t>(std::max<std::int64_t>(0, m.At(k, m.shift, m.delay) - std::int64_t(first)));
      walk.lost += static_cast<std::size_t>(lost), m.shift += lost, k += after;
    } else if (gap > 0) {
      ++walk.gaps, walk.gap_frames += static_cast<std::size_t>(gap), m.delay += gap, k += gap;
    } else {
      ++walk.off, ++k;
      // A tenth of a second that fits nothing: the rest is not the mix.
      if (++off_in_a_row > card_rate / 10) break;
    }
  }
  if (level_vv > 0) walk.gain = level_rv / level_vv;
  const std::int64_t reached = std::min(m.At(k, m.shift, m.delay), stop);
  if (reached < stop) {
    if (walk.lost == 0)
      walk.lost_at = static_cast<std::size_t>(std::max<std::int64_t>(0, reached - std::int64_t(first)));
    walk.lost += static_cast<std::size_t>(stop - reached);
  }
  return walk;
}

}  // namespace qvcheck
