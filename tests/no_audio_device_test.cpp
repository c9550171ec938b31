// The audio screens with no audio device at all, through the real binary.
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

// With no audio device at all every audio screen still runs its course and
// returns, in silence.
TEST(AudioScreens, EveryScreenRunsWithoutAnAudioDevice) {
  // The name "none" belongs to no SDL audio driver, so opening the device fails at start-up. SDL's
  // "dummy" driver would not do here: it opens a silent device, and the audio_opened check below
  // would fail.
  qv::RunOptions options;
  options.env = {"SDL_AUDIODRIVER=none"};
  // One run visits four screens in turn. A line's shot is taken before its keys act, so after_wav
  // still shows the menu at the WAV entry, and key:down key:s then moves to the next entry and
  // opens it. This needs the WAV, OGG, MP3 and module entries to follow one another in the menu.
  qv::RunResult run = qv::Run(qv::OpenEntry(qv::kWavEntry) +
                                  "shot:wav1\n"
                                  "shot:wav2 key:a\n"
                                  "shot:after_wav key:down key:s\n"
                                  "shot:ogg1 key:s\n"
                                  "shot:ogg2 key:c\n"
                                  "shot:ogg3 btn:8\n"
                                  "shot:after_ogg key:down key:s\n"
                                  "shot:mp31 btn:13 btn:17\n"
                                  "shot:mp32 key:x\n"
                                  "shot:after_mp3 key:down key:s\n"
                                  "shot:mod key:a\n"
                                  "wait:100 shot:menu key:escape\n",
                              options);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_FALSE(run.audio_opened);
  EXPECT_EQ(run.lines, qv::SerialLinesOf({qv::kWavLines, qv::kOggLines, qv::kMp3Lines, qv::kModLines}))
      << qv::Describe(run);
  EXPECT_EQ(run.outcome.exit_status, 0);
  EXPECT_TRUE(run.exec.attempted);
  EXPECT_EQ(run.audio.Frames(), 0);
  // Each screen's failure follows from the device's, and names it, not the file.
  for (const char *failure : {"quorvet/sound.wav: Mix_LoadWAV_RW", "quorvet/music.ogg: Mix_PlayMusic",
                              "quorvet/music.mp3: Mix_PlayMusic", "quorvet/music.mod: Mix_LoadMUS"})
    EXPECT_NE(run.stderr_text.find(std::string("quorvet: ") + failure +
                                   ": there is no audio device (it did not open at start-up)"),
              std::string::npos)
        << failure << "\n"
        << run.stderr_text;
  // SDL_mixer's own message would blame the module file, although the file is good and the device
  // is what is absent.
  EXPECT_EQ(run.stderr_text.find("Module format not recognized"), std::string::npos) << run.stderr_text;
  EXPECT_TRUE(qv::SameFrame(run, "wav1", qv::ReferenceScreen(qv::kWavPlaying)));
  EXPECT_TRUE(qv::SameFrame(run, "wav2", qv::ReferenceScreen(qv::kWavFinished)));
  // The three OGG shots follow the keys between them: 120 and true at first, key:s turns the flag
  // to false, and key:c takes 120 down to 110.
  EXPECT_TRUE(qv::SameFrame(run, "ogg1", qv::MusicScreen(qv::kOggCase.title, 120, true)));
  EXPECT_TRUE(qv::SameFrame(run, "ogg2", qv::MusicScreen(qv::kOggCase.title, 120, false)));
  EXPECT_TRUE(qv::SameFrame(run, "ogg3", qv::MusicScreen(qv::kOggCase.title, 110, false)));
  // Here the input comes from buttons: after btn:13 and btn:17 the number is 110 and the flag is
  // still true.
  EXPECT_TRUE(qv::SameFrame(run, "mp31", qv::MusicScreen(qv::kMp3Case.title, 120, true)));
  EXPECT_TRUE(qv::SameFrame(run, "mp32", qv::MusicScreen(qv::kMp3Case.title, 110, true)));
  EXPECT_TRUE(qv::SameFrame(run, "mod", qv::ReferenceScreen(qv::kModScreen)));
  EXPECT_TRUE(qv::SameFrame(run, "after_wav", qv::MenuReference(qv::kWavEntry)));
  EXPECT_TRUE(qv::SameFrame(run, "after_ogg", qv::MenuReference(qv::kOggEntry)));
  EXPECT_TRUE(qv::SameFrame(run, "after_mp3", qv::MenuReference(qv::kMp3Entry)));
  EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(qv::kModEntry)));
}

}  // namespace
