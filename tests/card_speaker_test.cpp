// What a sound card at another rate played, held against the mix: a real
// pair from the booted board (tests/card/: the wav screen's mix as tapped at
// 22050 Hz, and what QEMU's USB card played of it at 48000 Hz through the
// kernel's OSS rate conversion, 0.15 s of each), as recorded and spoiled the
// ways a card's path spoils it.
#include "check/judge/card_speaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

// A frame packs one 16-bit sample for each channel, so the bytes 01 02 03 04 become 0x04030201.
// The division by 4 drops an incomplete frame at the end.
std::vector<std::uint32_t> Fixture(const char *name) {
  const std::string bytes = qv::ReadFile(std::string(QV_SOURCE_DIR) + "/tests/card/" + name);
  std::vector<std::uint32_t> frames(bytes.size() / 4);  // little-endian, left in the low half
  // Each byte goes through unsigned char first, or a byte above 0x7F would be sign-extended over
  // the bytes after it.
  for (std::size_t i = 0; i < frames.size(); ++i)
    for (std::size_t b = 0; b < 4; ++b)
      frames[i] |= std::uint32_t(static_cast<unsigned char>(bytes[4 * i + b])) << 8 * b;
  return frames;
}

// Scales both channels of a frame apart, rounding down: -3 at 0.5 becomes -2. The scaled sample
// must still fit 16 signed bits, since nothing here clamps it.
std::uint32_t Scaled(std::uint32_t frame, double by) {
  const auto scale = [&](std::uint32_t half) {
    const double scaled = std::floor(static_cast<std::int16_t>(half & 0xFFFF) * by);
    // The step through uint16_t keeps a negative sample's sign bits out of the other channel: -2
    // gives 0xFFFE, not 0xFFFFFFFE.
    return std::uint32_t(static_cast<std::uint16_t>(static_cast<std::int16_t>(scaled)));
  };
  return scale(frame) | scale(frame >> 16) << 16;
}

// One way to spoil the recording, edited in place, and what the walk must then report; both bounds
// on the lost frames are inclusive.
struct Spoil {
  const char *what;
  std::function<void(std::vector<std::uint32_t> &)> spoil;
  bool whole;
  std::size_t lost_at_least, lost_at_most;  // source frames
  std::size_t gaps;
  double level_db;  // the card's level, NAN where not looked at
};

TEST(CardSpeaker, TheCardsRecordingFollowsTheMixThroughTheConversionAndItsSpoilsAreNamed) {
  const std::vector<std::uint32_t> mix = Fixture("wav-mix.raw"), recorded = Fixture("wav-card.raw");
  ASSERT_GT(mix.size(), 3000u);
  ASSERT_GT(recorded.size(), 7000u);
  // Halving the amplitude takes off 6.02 dB, hence -0.53 and -6.55.
  const std::vector<Spoil> cases = {
      {"as the card played it", [](auto &) {}, true, 0, 0, 0, -0.53},
      {"the card at half the level",
       [](auto &c) {
         for (auto &f : c) f = Scaled(f, 0.5);
       },
       true, 0, 0, 0, -6.55},
      {"70 card frames cut three times (about 32 source frames each)",
       [](auto &c) {
         // Cut from the back, so that the earlier offsets still point at the recorded frames. In
         // all 210 card frames go, 210 * 22050 / 48000 = 96.5 source frames, inside 90 to 105.
         for (std::size_t at : {4500u, 3000u, 1500u}) c.erase(c.begin() + at, c.begin() + at + 70);
       },
       false, 90, 105, 0, NAN},
      {"10 ms of silence inserted", [](auto &c) { c.insert(c.begin() + 3000, 480, 0u); }, true, 0, 0, 1, NAN},
      {"a stretch of one channel 40 units off",
       [](auto &c) {
         // The mask drops a carry out of the left sample, so the right one stays as recorded.
         for (std::size_t i = 4000; i < 4100; ++i) c[i] = (c[i] & 0xFFFF0000u) | ((c[i] + 40) & 0xFFFFu);
       },
       false, 0, 0, 0, NAN},
      {"the card at 5 % above its rate",
       [](auto &c) {
         std::vector<std::uint32_t> fast;
         // Stepping by 1.05 skips about one frame in 21; how much the walk then counts as lost is
         // left open.
         for (double x = 0; x < c.size(); x += 1.05) fast.push_back(c[static_cast<std::size_t>(x)]);
         c = fast;
       },
       false, 0, SIZE_MAX, 0, NAN},
  };
  for (const Spoil &s : cases) {
    // A fresh copy for each case, so that spoils do not add up.
    std::vector<std::uint32_t> card = recorded;
    s.spoil(card);
    const qvcheck::CardWalk walk = qvcheck::WalkCard(mix, 22050, card, 48000);
    const bool whole = qvcheck::Whole(walk);
    EXPECT_EQ(whole, s.whole) << s.what << ": lost " << walk.lost << ", off " << walk.off << ", " << walk.why;
    EXPECT_GE(walk.lost, s.lost_at_least) << s.what;
    EXPECT_LE(walk.lost, s.lost_at_most) << s.what;
    EXPECT_EQ(walk.gaps, s.gaps) << s.what;
    if (!std::isnan(s.level_db)) {
      // The gain is an amplitude ratio: -0.53 dB is about 0.94.
      EXPECT_NEAR(20 * std::log10(walk.gain), s.level_db, 0.02) << s.what;
    }
    if (s.whole) {
      EXPECT_GE(walk.steps, 3u) << s.what << ": the conversion's own holds are seen";
    }
  }
}

TEST(CardSpeaker, ACardThatPlayedNothingOrAnotherSoundIsNotTakenForTheMix) {
  const std::vector<std::uint32_t> mix = Fixture("wav-mix.raw");
  const std::vector<std::uint32_t> silent(8000, 0);
  qvcheck::CardWalk walk = qvcheck::WalkCard(mix, 22050, silent, 48000);
  EXPECT_FALSE(walk.started);
  EXPECT_EQ(walk.why, "the card played only silence");
  std::vector<std::uint32_t> other(8000);
  for (std::size_t i = 0; i < other.size(); ++i) {
    // A sine of about 382 Hz at 48000 Hz, the same in both channels: loud enough not to pass for
    // silence, yet the walk must not start on it.
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(i * 0.05)));
    other[i] = v | std::uint32_t(v) << 16;
  }
  walk = qvcheck::WalkCard(mix, 22050, other, 48000);
  EXPECT_FALSE(walk.started) << "lost " << walk.lost;
}

}  // namespace
