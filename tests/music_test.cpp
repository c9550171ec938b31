// The streamed-music screens (Ogg and MP3) through the real binary: pause,
// resume and rewind, the volume steps and the level heard, the end of the
// piece, and the screen without its music.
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

using qv::MusicCase;

class AudioScreensMusic : public qv::WithDecodedPiece<::testing::TestWithParam<MusicCase>> {
 protected:
  void SetUp() override {
    path_ = qv::DataFile(GetParam().file);
    LoadPiece(path_, 120, 22050 * 4);  // a piece of at least 4 s
  }

  std::string path_;
};

// The frame after the last one with sound before `to`.
long SilentFrom(const qv::Audio &a, long to) {
  long f = std::min(to, a.Frames());
  while (f > 0 && a.Peak(f - 1, f) == 0) --f;
  return f;
}

// Plays from entry; X pauses in silence and resumes where it stopped; rewind
// while paused stays paused and silent, and the piece is heard again from its
// beginning after the resume; x returns to the menu and the music stops.
//
// Each control step is followed by a step with a shot, which waits for the
// next flip: the program flips only after it has handled the control, and the
// mixer's calls take the audio lock, so every frame mixed after that step's
// frame count already follows the control.
TEST_P(AudioScreensMusic, PausesResumesAndRewinds) {
  const MusicCase &c = GetParam();
  qv::RunResult run = qv::Run(qv::OpenEntry(c.entry) +
                              "mark:entry shot:entry\n"
                              "wait:600 mark:pause1 key:s\n"
                              "mark:stopped1 shot:stopped1\n"
                              "wait:250 mark:resume1 key:s\n"
                              "mark:playing1 shot:playing1\n"
                              "wait:500 mark:pause2 btn:15\n"
                              "mark:stopped2 shot:stopped2\n"
                              "wait:200 mark:rewind key:d\n"
                              "mark:rewound shot:rewound\n"
                              "wait:200 mark:resume2 btn:15\n"
                              "mark:playing2 shot:playing2\n"
                              "wait:2500 mark:quit key:x\n"
                              "wait:100 mark:menu shot:menu key:escape\n");
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines, qv::SerialLinesOf({c.lines})) << qv::Describe(run);
  EXPECT_TRUE(run.exec.attempted) << "ESCAPE in the menu, after x had returned there, ends the program";
  EXPECT_EQ(run.outcome.exit_status, 0);

  for (const char *shot : {"entry", "playing1", "playing2"})
    EXPECT_TRUE(qv::SameFrame(run, shot, qv::MusicScreen(c.title, 120, true))) << shot;
  for (const char *shot : {"stopped1", "stopped2", "rewound"})
    EXPECT_TRUE(qv::SameFrame(run, shot, qv::MusicScreen(c.title, 120, false))) << shot;
  EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(c.entry)));

  const qv::Audio &a = run.audio;
  auto at = [&](const char *mark) { return run.StepAt(mark).frames; };

  // From entry to the pause: the piece from its first frame.
  const long start = PieceStart(run, at("entry"), at("pause1"));
  ASSERT_GE(start, 0) << "the piece was not heard after entry\n" << qv::Describe(run);
  EXPECT_EQ(a.Peak(0, start), 0);
  EXPECT_LT(qv::Mismatch(a, start, reference_, 0, at("pause1") - start), qv::kSameMusic);

  // The pause is exact silence.
  EXPECT_EQ(a.Peak(at("stopped1"), at("resume1")), 0) << "not silent while paused";
  const long paused_at = SilentFrom(a, at("stopped1"));
  EXPECT_GE(paused_at, at("pause1") - 64);
  const long resumed_at = a.FirstAudible(at("resume1"), 0, 1);  // the first sample again
  ASSERT_GE(resumed_at, 0) << "nothing heard after the resume\n" << qv::Describe(run);
  ASSERT_LE(resumed_at, at("playing1") + 128) << "the resume was not heard";

  // After the resume the piece goes on from where it stopped, not from its beginning.
  const long position = paused_at - start;
  const long found = qv::FindMusic(reference_, 0, reference_.Frames(), a, resumed_at + 256, kWindow);
  ASSERT_GE(found, 0) << "the audio after the resume is not the piece";
  EXPECT_NEAR(found - 256, position, 64) << "resumed at the piece's frame " << found - 256 << ", paused at "
                                         << position;

  // Paused, rewound while paused: silence until the resume, still "Stopped".
  EXPECT_GT(a.AudibleFrames(at("pause2") - 4096, at("pause2")), 0);
  EXPECT_EQ(a.Peak(at("stopped2"), at("resume2")), 0) << "not silent while paused and rewound";

  // After the resume the beginning of the piece is heard again.
  const long resume2 = at("resume2");
  const long heard =
      qv::FindMusic(a, resume2, resume2 + c.rewind_heard_within + probe_ + 1, reference_, probe_, kWindow);
  ASSERT_GE(heard, 0) << "the piece's beginning was not heard after the rewind and resume\n" << qv::Describe(run);
  EXPECT_GE(heard - probe_, resume2 - 128);
  EXPECT_LT(heard + kWindow, at("quit"));

  // x halted the music before the menu came back.
  EXPECT_EQ(a.Peak(at("menu"), a.Frames()), 0) << "music still heard after the screen ended";
}

INSTANTIATE_TEST_SUITE_P(AudioScreens, AudioScreensMusic, ::testing::Values(qv::kOggCase, qv::kMp3Case),
                         [](const auto &info) { return std::string(info.param.name); });

// Volume up at 120 stays; twelve downs show 110 ... 0 and the level falls with
// them (0 is silent, 60 half of 120); a thirteenth stays at 0; up from 0 gives
// 10. ESCAPE leaves the screen, and a volume control behind it in the same
// burst still counts: the module played next is silent at 0.
TEST_P(AudioScreensMusic, VolumeStepsAndTheLevelFollows) {
  const MusicCase &c = GetParam();
  struct VolumeStep {
    std::string mark;
    const char *input;
    int shown;  // on the frame flipped at the step, before its input
    int after;  // the volume its input sets
  };
  std::vector<VolumeStep> steps = {{"up", "key:v", 120, 120}};
  for (int v = 120; v > 0; v -= 10)
    steps.push_back({"down" + std::to_string(v), v % 20 == 0 ? "key:c" : "btn:17", v, v - 10});
  steps.push_back({"down0", "key:c", 0, 0});
  steps.push_back({"up0", "btn:16", 0, 10});

  // Each control, then a step at the next flip, from which on the new level holds. `ms` is the wait
  // before the first control and on the module's screen (the piece must not end before the script).
  auto script = [&](int ms) {
    const std::string first = "wait:" + std::to_string(ms), next = "wait:150";
    std::string s = qv::OpenEntry(c.entry) + "mark:entry shot:entry\n";
    for (std::size_t i = 0; i < steps.size(); ++i)
      s += (i == 0 ? first : next) + " mark:" + steps[i].mark + " shot:" + steps[i].mark + " " + steps[i].input +
           "\nmark:" + steps[i].mark + "-set shot:" + steps[i].mark + "-set\n";
    s += next + " mark:quit shot:quit key:escape btn:17\n";  // shows 10; leaves at 0
    s += "wait:100 mark:menu shot:menu " + qv::OpenEntry(qv::kModEntry, c.entry);
    s += "mark:module shot:module\n" + first + " mark:stop key:a\nwait:100 shot:back key:escape\n";
    return s;
  };
  // Enough mixed on the module's screen to hear it silent (a busy machine's mixer may fall behind).
  qv::RunResult run = qv::RunLongEnough(script, 400, [](const qv::RunResult &r) {
    long module = -1, stop = -1;
    for (const qv::Step &s : r.steps) {
      if (s.mark == "module") module = s.frames;
      if (s.mark == "stop") stop = s.frames;
    }
    return module >= 0 && stop - module > 4096;
  });
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines, qv::SerialLinesOf({c.lines, qv::kModLines})) << qv::Describe(run);
  EXPECT_EQ(run.outcome.exit_status, 0);

  EXPECT_TRUE(qv::SameFrame(run, "entry", qv::MusicScreen(c.title, 120, true)));
  for (const VolumeStep &s : steps) {
    EXPECT_TRUE(qv::SameFrame(run, s.mark, qv::MusicScreen(c.title, s.shown, true))) << "at " << s.mark;
    EXPECT_TRUE(qv::SameFrame(run, s.mark + "-set", qv::MusicScreen(c.title, s.after, true))) << "at " << s.mark;
  }
  EXPECT_TRUE(qv::SameFrame(run, "quit", qv::MusicScreen(c.title, 10, true)));
  EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(c.entry)));
  EXPECT_TRUE(qv::SameFrame(run, "module", qv::ReferenceScreen(qv::kModScreen)));

  // The level in each stretch between two controls, against the piece at 120.
  const qv::Audio &a = run.audio;
  auto at = [&](const std::string &mark) { return run.StepAt(mark).frames; };
  const long start = PieceStart(run, at("entry"), at("up"));
  ASSERT_GE(start, 0) << "the piece was not heard after entry\n" << qv::Describe(run);
  struct Stretch {
    std::string from, to;
    int volume;
  };
  std::vector<Stretch> stretches = {{"entry", "up", 120}};  // set before the piece started
  for (std::size_t i = 0; i < steps.size(); ++i)
    stretches.push_back({steps[i].mark + "-set", i + 1 < steps.size() ? steps[i + 1].mark : "quit", steps[i].after});
  int measured = 0;
  for (const Stretch &s : stretches) {
    const long from = std::max(start, at(s.from)), to = at(s.to);
    ASSERT_GT(to - from, 256) << s.from;
    ASSERT_LT(to - start, reference_.Frames()) << "the piece ended before the script did";
    if (s.volume == 0) {
      EXPECT_EQ(a.Peak(from, to), 0) << "not silent at volume 0 after " << s.from;
      continue;
    }
    const double piece = reference_.Rms(from - start, to - start);
    if (piece < 300) continue;  // too quiet a stretch of the piece to measure a level on
    ++measured;
    EXPECT_NEAR(a.Rms(from, to) / piece, s.volume / 120.0, 0.02) << "level after " << s.from;
  }
  EXPECT_GE(measured, 12);

  // Halted at the quit; then silence through the whole module at volume 0.
  EXPECT_EQ(a.Peak(at("menu"), a.Frames()), 0) << "heard after the volume was left at 0";
  EXPECT_GT(at("stop") - at("module"), 4096);
}

// The piece plays once and ends by itself; the screen goes on showing
// "Playing", a volume control still updates it, and a rewind then brings no
// sound back.
TEST_P(AudioScreensMusic, EndsByItselfAndTheScreenGoesOn) {
  const MusicCase &c = GetParam();
  const long length = reference_.LastAudible(reference_.Frames(), 0, 1);  // to its last sample
  auto script = [&](int ms) {
    return qv::OpenEntry(c.entry) + "mark:entry shot:entry\nwait:" + std::to_string(ms) +
           " mark:over shot:over key:c\n"
           "shot:down key:d\n"
           "wait:300 mark:rewound shot:rewound key:x\n"
           "wait:100 shot:menu key:escape\n";
  };
  auto start_of = [&](const qv::RunResult &run) {
    return PieceStart(run, run.StepAt("entry").frames, run.StepAt("over").frames);
  };
  qv::RunResult run = qv::RunLongEnough(script, 5600, [&](const qv::RunResult &r) {
    long s = start_of(r);
    return s >= 0 && s + reference_.Frames() + 1024 < r.StepAt("over").frames;
  });
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines, qv::SerialLinesOf({c.lines})) << qv::Describe(run);
  EXPECT_TRUE(qv::SameFrame(run, "over", qv::MusicScreen(c.title, 120, true)));
  EXPECT_TRUE(qv::SameFrame(run, "down", qv::MusicScreen(c.title, 110, true)));
  EXPECT_TRUE(qv::SameFrame(run, "rewound", qv::MusicScreen(c.title, 110, true)));
  EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(c.entry)));

  const qv::Audio &a = run.audio;
  const long start = start_of(run);
  ASSERT_GE(start, 0) << qv::Describe(run);
  const long end = start + length;
  // Past the piece's silent tail too, up to where the decoder reported its end.
  ASSERT_LT(start + reference_.Frames() + 1024, run.StepAt("over").frames) << "the script must outlast the piece";
  EXPECT_LT(qv::Mismatch(a, start, reference_, 0, length), qv::kSameMusic) << "the piece, whole";
  EXPECT_EQ(a.Peak(end, a.Frames()), 0) << "heard again after its end";
  EXPECT_GT(a.Frames(), run.StepAt("rewound").frames);
}

// ---- without its music ----

struct NoMusicCase {
  const char *name;
  MusicCase music;
  bool remove;  // else the file holds bytes that are no music
};

void PrintTo(const NoMusicCase &c, std::ostream *os) { *os << c.name; }

class AudioScreensNoMusic : public ::testing::TestWithParam<NoMusicCase> {};

// Without its music the screen still shows "Playing" and 120, every control
// (here the buttons) updates it, other inputs change nothing, CLEAR returns to
// the menu, a second visit starts afresh, and START returns too; all silent.
TEST_P(AudioScreensNoMusic, ScreenRunsAsUsualInSilence) {
  const NoMusicCase &c = GetParam();
  std::string dir = qv::SpoiledDataFolder(
      {c.music.file}, c.remove ? nullptr : "ID3 OggS this is no music at all, only a few bytes of text");
  qv::RunOptions options = qv::InFolder(dir);
  qv::RunResult run = qv::Run(qv::OpenEntry(c.music.entry) +
                                  "shot:entry btn:15\n"
                                  "shot:paused btn:17\n"
                                  "shot:down btn:13\n"
                                  "shot:rewound keyup:s btnup:15 keyup:c btnup:17 key:a key:z key:f key:return "
                                  "btn:1 btn:9 btn:12 btn:18 btn:0\n"
                                  "wait:100 shot:ignored btn:16\n"
                                  "shot:up key:s\n"
                                  "shot:resumed key:clear\n"
                                  "wait:100 shot:menu key:s\n"
                                  "shot:again btn:8\n"
                                  "wait:100 shot:menu2 key:escape\n",
                              options);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines, qv::SerialLinesOf({c.music.lines, c.music.lines})) << qv::Describe(run);
  EXPECT_EQ(run.outcome.exit_status, 0);
  struct Expected {
    const char *shot;
    int volume;
    bool playing;
  };
  for (const Expected &e : {Expected{"entry", 120, true}, Expected{"paused", 120, false}, Expected{"down", 110, false},
                            Expected{"rewound", 110, false}, Expected{"ignored", 110, false},
                            Expected{"up", 120, false}, Expected{"resumed", 120, true}, Expected{"again", 120, true}})
    EXPECT_TRUE(qv::SameFrame(run, e.shot, qv::MusicScreen(c.music.title, e.volume, e.playing))) << e.shot;
  EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(c.music.entry)));
  EXPECT_TRUE(qv::SameFrame(run, "menu2", qv::MenuReference(c.music.entry)));
  EXPECT_TRUE(run.audio_opened);
  EXPECT_GT(run.audio.Frames(), 0);
  EXPECT_EQ(run.audio.Peak(0, run.audio.Frames()), 0);
}

INSTANTIATE_TEST_SUITE_P(AudioScreens, AudioScreensNoMusic,
                         ::testing::Values(NoMusicCase{"OggMissing", qv::kOggCase, true},
                                           NoMusicCase{"OggNotMusic", qv::kOggCase, false},
                                           NoMusicCase{"Mp3Missing", qv::kMp3Case, true},
                                           NoMusicCase{"Mp3NotMusic", qv::kMp3Case, false}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
