// The sound-effect screen through the real binary: the sound is played once
// and whole while the first screen stands, the second screen follows by
// itself, and without a sound to play the screens follow each other at once.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/audio_screens.h"

namespace {

// Frames that may pass between the end of a sound and the screen that
// follows it: the program's wait notices at once, but a busy machine (the
// sanitizer build under a parallel ctest) can hold the program back while the
// mixer goes on. Still less than the sound effect made by the test.
constexpr long kPrompt = 8192;

// ---- sound made by the test ----

// 22050 Hz stereo S16, the mixer's own format, so the chunk plays unconverted
// and the tap must hold exactly these samples.
std::vector<std::int16_t> RisingTone(long frames) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(frames) * 2);
  for (long i = 0; i < frames; ++i) {
    double amplitude = 2000.0 + 8000.0 * i / frames;  // never repeats itself
    double v = amplitude * std::sin(2 * M_PI * 440.0 * i / 22050.0);
    s[2 * i] = static_cast<std::int16_t>(v);
    s[2 * i + 1] = static_cast<std::int16_t>(-v);
  }
  return s;
}

void Put(std::string &s, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string WavBytes(const std::vector<std::int16_t> &samples) {
  std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
  std::string w = "RIFF";
  Put(w, 36 + data, 4);
  w += "WAVEfmt ";
  Put(w, 16, 4);
  Put(w, 1, 2);  // PCM
  Put(w, 2, 2);  // stereo
  Put(w, 22050, 4);
  Put(w, 22050 * 4, 4);  // bytes per second
  Put(w, 4, 2);          // bytes per frame
  Put(w, 16, 2);
  w += "data";
  Put(w, data, 4);
  for (std::int16_t v : samples) Put(w, static_cast<std::uint16_t>(v), 2);
  return w;
}

// ---- the cases ----

class AudioScreensWav : public ::testing::Test {
 protected:
  static constexpr long kToneFrames = 8820;  // 0.4 s
  void SetUp() override {
    dir_ = qv::CopyOfDataFolder();
    tone_ = RisingTone(kToneFrames);
    qv::WriteFile(dir_ + "/quorvet/sound.wav", WavBytes(tone_));  // the test's own sound in place of the build's
  }
  std::string dir_;
  std::vector<std::int16_t> tone_;
};

// Played once and whole, although a key is pushed as it starts; the second
// screen comes by itself at the end, that queued key ends its wait, and a
// second run plays the sound again; ESCAPE at the second wait ends the program.
TEST_F(AudioScreensWav, PlaysOnceWholeThenTheSecondScreenComesByItself) {
  qv::RunOptions options = qv::InFolder(dir_);
  qv::RunResult run = qv::Run(qv::OpenEntry(qv::kWavEntry) +
                                  "mark:playing1 shot:playing1 key:a\n"
                                  "mark:finished1 shot:finished1\n"
                                  "shot:again key:s\n"
                                  "mark:playing2 shot:playing2\n"
                                  "mark:finished2 shot:finished2\n"
                                  "wait:100 key:escape\n",
                              options);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines, qv::SerialLines({qv::kWavLines.started, qv::kWavLines.ended, qv::kWavLines.started}))
      << "ESCAPE at the final wait ends the program without the ended line\n"
      << qv::Describe(run);
  EXPECT_TRUE(run.exec.attempted);
  EXPECT_EQ(run.outcome.exit_status, 0);

  const qv::Frame playing = qv::ReferenceScreen(qv::kWavPlaying);
  const qv::Frame finished = qv::ReferenceScreen(qv::kWavFinished);
  for (const char *shot : {"playing1", "playing2"}) EXPECT_TRUE(qv::SameFrame(run, shot, playing)) << shot;
  for (const char *shot : {"finished1", "finished2"}) EXPECT_TRUE(qv::SameFrame(run, shot, finished)) << shot;
  EXPECT_TRUE(qv::SameFrame(run, "again", qv::MenuReference(qv::kWavEntry))) << "back in the menu in between";

  const qv::Audio &a = run.audio;
  ASSERT_EQ(a.rate, 22050);
  ASSERT_EQ(a.channels, 2);
  long previous_end = 0;
  for (int n : {1, 2}) {
    SCOPED_TRACE("run " + std::to_string(n));
    const long shown = run.StepAt("playing" + std::to_string(n)).frames;
    const long done = run.StepAt("finished" + std::to_string(n)).frames;
    // Nothing between the end of the last sound and this first screen.
    EXPECT_EQ(a.Peak(previous_end, shown), 0);
    // The whole sound, sample for sample, while the first screen stood.
    long start = qv::FindExact(a, shown, done, tone_);
    ASSERT_GE(start, 0) << "the sound was not played whole before the second screen\n" << qv::Describe(run);
    const long end = start + kToneFrames;
    EXPECT_LE(end, done);
    // The second screen came by itself, right after the end, and nothing more played.
    EXPECT_LT(done - end, kPrompt) << "the second screen came " << done - end << " frames after the sound";
    previous_end = end;
  }
  EXPECT_EQ(a.Peak(previous_end, a.Frames()), 0) << "played more than once";
  EXPECT_GT(a.Frames(), previous_end);
}

struct NoSoundCase {
  const char *name;
  const char *contents;  // what sound.wav holds; nullptr: it is missing
};

void PrintTo(const NoSoundCase &c, std::ostream *os) { *os << c.name; }

class AudioScreensWavNoSound : public ::testing::TestWithParam<NoSoundCase> {};

// With no sound to play, the second screen follows the first at once, in
// silence; the screen runs again as well and the program still exits cleanly
// (so nothing was left in the slot to free twice).
TEST_P(AudioScreensWavNoSound, SecondScreenAtOnceInSilence) {
  const NoSoundCase &c = GetParam();
  std::string dir = qv::SpoiledDataFolder({"sound.wav"}, c.contents);
  qv::RunOptions options = qv::InFolder(dir);
  qv::RunResult run = qv::Run(qv::OpenEntry(qv::kWavEntry) +
                                  "mark:playing1 shot:playing1\n"
                                  "mark:finished1 shot:finished1 key:a\n"
                                  "shot:again key:s\n"
                                  "mark:playing2 shot:playing2\n"
                                  "mark:finished2 shot:finished2 btn:12\n"
                                  "wait:100 shot:menu key:escape\n",
                              options);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines, qv::SerialLinesOf({qv::kWavLines, qv::kWavLines})) << qv::Describe(run);
  EXPECT_EQ(run.outcome.exit_status, 0);
  EXPECT_TRUE(run.exec.attempted);
  EXPECT_TRUE(qv::SameFrame(run, "playing1", qv::ReferenceScreen(qv::kWavPlaying)));
  EXPECT_TRUE(qv::SameFrame(run, "finished1", qv::ReferenceScreen(qv::kWavFinished)));
  EXPECT_TRUE(qv::SameFrame(run, "again", qv::MenuReference(qv::kWavEntry)));
  EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(qv::kWavEntry)));
  for (int n : {1, 2}) {
    long gap = run.StepAt("finished" + std::to_string(n)).frames - run.StepAt("playing" + std::to_string(n)).frames;
    EXPECT_LT(gap, kPrompt / 2) << "run " << n << ": the second screen waited " << gap << " frames";
  }
  EXPECT_TRUE(run.audio_opened);
  EXPECT_EQ(run.audio.Peak(0, run.audio.Frames()), 0);
  EXPECT_GT(run.audio.Frames(), 0);
}

INSTANTIATE_TEST_SUITE_P(AudioScreens, AudioScreensWavNoSound,
                         ::testing::Values(NoSoundCase{"Missing", nullptr},
                                           NoSoundCase{"NotASound", "this is no sound, only a line of text"},
                                           NoSoundCase{"Empty", ""}),
                         [](const auto &info) { return std::string(info.param.name); });

// The generated sound effect of the data folder, as the mixer holds it after
// its load (converted to the device's 22050 Hz stereo S16).
std::vector<std::int16_t> DataSoundAsMixed() {
  std::vector<std::int16_t> out;
  SDL_AudioSpec loaded;
  Uint8 *buffer = nullptr;
  Uint32 length = 0;
  if (SDL_LoadWAV(qv::DataFile("sound.wav").c_str(), &loaded, &buffer, &length) == nullptr) return out;
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, loaded.format, loaded.channels, loaded.freq, AUDIO_S16LSB, 2, 22050) >= 0) {
    std::vector<Uint8> work(static_cast<std::size_t>(length) * (cvt.len_mult > 0 ? cvt.len_mult : 1));
    std::copy(buffer, buffer + length, work.begin());
    cvt.buf = work.data();
    cvt.len = static_cast<int>(length);
    if (SDL_ConvertAudio(&cvt) == 0) {
      const auto *s = reinterpret_cast<const std::int16_t *>(work.data());
      out.assign(s, s + cvt.len_cvt / 2);
    }
  }
  SDL_FreeWAV(buffer);
  return out;
}

TEST(AudioScreens, DataSoundPlaysWholeOnce) {
  ASSERT_TRUE(qv::Exists(qv::DataFile("sound.wav"))) << "the generator makes quorvet/sound.wav";
  const std::vector<std::int16_t> sound = DataSoundAsMixed();
  const long frames = static_cast<long>(sound.size()) / 2;
  ASSERT_GT(frames, 2205) << "a sound of at least 0.1 s";
  qv::RunResult run = qv::Run(qv::OpenEntry(qv::kWavEntry) +
                              "mark:playing shot:playing\n"
                              "mark:finished shot:finished key:a\n"
                              "wait:100 shot:menu key:escape\n");
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines, qv::SerialLinesOf({qv::kWavLines}));
  EXPECT_TRUE(qv::SameFrame(run, "finished", qv::ReferenceScreen(qv::kWavFinished)));
  EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(qv::kWavEntry)));
  const long shown = run.StepAt("playing").frames, done = run.StepAt("finished").frames;
  const long start = qv::FindExact(run.audio, shown, done, sound);
  ASSERT_GE(start, 0) << "the sound was not played whole\n" << qv::Describe(run);
  EXPECT_LT(done - (start + frames), kPrompt);
  EXPECT_EQ(run.audio.Peak(0, start), 0);
  EXPECT_EQ(run.audio.Peak(start + frames, run.audio.Frames()), 0);
}

}  // namespace
