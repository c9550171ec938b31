// The module screen through the real binary: played from its start at full
// volume until a button, a quit key while it plays, its end by itself, and
// the screen without its module.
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

class AudioScreensModule : public qv::WithDecodedPiece<::testing::Test> {
 protected:
  void SetUp() override { LoadPiece(qv::DataFile("music.mod"), MIX_MAX_VOLUME, 22050 * 2); }
};

// Before any music screen the module plays from its start at full volume
// until a button, which stops it at once and returns to the menu.
TEST_F(AudioScreensModule, PlaysAtFullVolumeUntilAButton) {
  qv::RunResult run = qv::Run(qv::OpenEntry(qv::kModEntry) +
                              "mark:module shot:module\n"
                              "wait:1000 mark:stop btn:12\n"
                              "mark:menu shot:menu\n"  // the menu's first flip, after the halt
                              "wait:100 key:escape\n");
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines, qv::SerialLinesOf({qv::kModLines})) << qv::Describe(run);
  EXPECT_EQ(run.outcome.exit_status, 0);
  EXPECT_TRUE(qv::SameFrame(run, "module", qv::ReferenceScreen(qv::kModScreen)));
  EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(qv::kModEntry)));

  const qv::Audio &a = run.audio;
  const long stop = run.StepAt("stop").frames;
  const long start = PieceStart(run, run.StepAt("module").frames, stop);
  ASSERT_GE(start, 0) << "the module was not heard\n" << qv::Describe(run);
  EXPECT_EQ(a.Peak(0, start), 0);
  // Sample for sample the module at 128 from its start to the button.
  EXPECT_LT(qv::Mismatch(a, start, reference_, 0, stop - start), 0.001);
  EXPECT_EQ(a.Peak(run.StepAt("menu").frames, a.Frames()), 0) << "still heard after the button";
}

// ESCAPE during the wait ends the program with the module still playing; the
// exit releases it and closes the audio.
TEST_F(AudioScreensModule, EscapeEndsTheProgramWhileItPlays) {
  qv::RunResult run = qv::Run(qv::OpenEntry(qv::kModEntry) +
                              "mark:module shot:module\n"
                              "wait:600 mark:escape key:escape\n");
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines, qv::SerialLines({qv::kModLines.started})) << qv::Describe(run);
  EXPECT_TRUE(run.exec.attempted);
  EXPECT_EQ(run.exec.path, "/usr/gp2x/gp2xmenu");
  EXPECT_EQ(run.outcome.exit_status, 0);
  const qv::Audio &a = run.audio;
  const long escape = run.StepAt("escape").frames;
  EXPECT_GT(a.LastAudible(escape), escape - 1024) << "the module was not playing at the ESCAPE";
}

// A module that ends before any key leaves its screen up, in silence, until a key.
TEST_F(AudioScreensModule, EndsByItselfAndTheScreenWaitsForAKey) {
  const long length = reference_.LastAudible(reference_.Frames(), 0, 1);  // to its last sample
  auto script = [](int ms) {
    return qv::OpenEntry(qv::kModEntry) + "mark:module shot:module\nwait:" + std::to_string(ms) +
           " mark:late key:a\n"
           "wait:100 shot:menu key:escape\n";
  };
  auto start_of = [&](const qv::RunResult &run) {
    return PieceStart(run, run.StepAt("module").frames, run.StepAt("late").frames);
  };
  qv::RunResult run = qv::RunLongEnough(script, 8500, [&](const qv::RunResult &r) {
    long s = start_of(r);
    return s >= 0 && s + reference_.Frames() + 1024 < r.StepAt("late").frames;
  });
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines, qv::SerialLinesOf({qv::kModLines})) << qv::Describe(run);
  // The key came at an empty poll with no flip for a while: the program was still in its wait.
  EXPECT_EQ(run.StepAt("late").point, "poll");
  EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(qv::kModEntry)));
  const qv::Audio &a = run.audio;
  const long start = start_of(run);
  ASSERT_GE(start, 0) << qv::Describe(run);
  const long end = start + length;
  ASSERT_LT(start + reference_.Frames() + 1024, run.StepAt("late").frames) << "the script must outlast the module";
  EXPECT_LT(qv::Mismatch(a, start, reference_, 0, length), 0.001) << "the module, whole";
  EXPECT_EQ(a.Peak(end, a.Frames()), 0) << "heard again after its end";
}

// Without its module the screen is shown as usual, nothing is heard, and a key
// returns to the menu; the screen runs again just the same.
TEST(AudioScreens, ModuleScreenWithoutItsModule) {
  for (bool remove : {true, false}) {
    SCOPED_TRACE(remove ? "missing" : "not a module");
    const std::string not_a_module = std::string(1084, 'x') + "this is no module";
    std::string dir = qv::SpoiledDataFolder({"music.mod"}, remove ? nullptr : not_a_module.c_str());
    qv::RunOptions options = qv::InFolder(dir);
    qv::RunResult run = qv::Run(qv::OpenEntry(qv::kModEntry) +
                                    "shot:module1\n"
                                    "wait:300 key:a\n"
                                    "shot:again key:s\n"
                                    "shot:module2\n"
                                    "wait:100 btn:15\n"
                                    "wait:100 shot:menu key:escape\n",
                                options);
    ASSERT_TRUE(run.Ended()) << qv::Describe(run);
    EXPECT_EQ(run.lines, qv::SerialLinesOf({qv::kModLines, qv::kModLines})) << qv::Describe(run);
    EXPECT_EQ(run.outcome.exit_status, 0);
    EXPECT_TRUE(qv::SameFrame(run, "module1", qv::ReferenceScreen(qv::kModScreen)));
    EXPECT_TRUE(qv::SameFrame(run, "module2", qv::ReferenceScreen(qv::kModScreen)));
    EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(qv::kModEntry)));
    EXPECT_GT(run.audio.Frames(), 0);
    EXPECT_EQ(run.audio.Peak(0, run.audio.Frames()), 0);
  }
}

}  // namespace
