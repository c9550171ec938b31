// What the audio screen tests share: the screens as the user must see them,
// the music screens' cases, a fixture holding a piece decoded by the test
// itself, and a rerun for scripts that must outlast a piece on a busy machine.
#pragma once

#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/menu.h"
#include "tests/support/mixer.h"
#include "tests/support/run.h"
#include "tests/support/serial.h"

namespace qv {

// A file of the build's data folder.
inline std::string DataFile(const std::string &name) { return std::string(QV_RUN_DIR) + "/quorvet/" + name; }

inline bool Exists(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

const std::vector<Line> kWavPlaying = {expected::kWavPlaying};
const std::vector<Line> kWavFinished = {expected::kWavFinished, expected::kPromptLine};
const std::vector<Line> kModScreen = {expected::kModPlaying, expected::kModHint};

struct MusicCase {
  const char *name;
  int entry;
  const char *file;
  const char *title;
  ScreenLines lines;
  long rewind_heard_within;  // frames after the resume: the decoder's read-ahead
};

inline void PrintTo(const MusicCase &c, std::ostream *os) { *os << c.name; }

inline MusicCase MusicCaseOf(const char *name, const expected::AudioScreen &s) {
  return {name, s.entry, s.file, s.title, s.serial, s.rewind_within};
}
inline const MusicCase kOggCase = MusicCaseOf("Ogg", expected::kOggAudio);
inline const MusicCase kMp3Case = MusicCaseOf("Mp3", expected::kMp3Audio);

// The music screen as the user must see it.
inline Frame MusicScreen(const char *title, int volume, bool playing) {
  const std::string figure = std::to_string(volume);
  std::vector<Line> lines = {{title, 0, 0}};
  lines.insert(lines.end(), expected::kMusicLines.begin(), expected::kMusicLines.end());
  lines.push_back({figure.c_str(), expected::kMusicVolumeX, expected::kMusicVolumeY});
  lines.push_back(
      {playing ? expected::kMusicPlaying : expected::kMusicStopped, expected::kMusicStateX, expected::kMusicStateY});
  return ReferenceScreen(lines);
}

// A fixture with a piece of music decoded by the test itself, and a stretch of
// it past its first attack by which the piece is found in a capture.
template <typename Base>
class WithDecodedPiece : public Base {
 protected:
  static constexpr long kWindow = 2048;

  void LoadPiece(const std::string &path, int volume, long min_frames) {
    ASSERT_TRUE(Exists(path)) << "the generator makes " << path;
    reference_ = DecodeMusic(path, volume);
    ASSERT_GT(reference_.Frames(), min_frames) << path << " is too short";
    probe_ = reference_.FirstAudible(0, 1000) + 1024;
    ASSERT_GT(reference_.Rms(probe_, probe_ + kWindow), 1000);
  }

  // The capture frame where the piece's first frame was mixed, found near the
  // frame `shown` (the screen's first) and before the frame `before`; -1 when
  // not found.
  long PieceStart(const RunResult &run, long shown, long before) const {
    long f = FindMusic(run.audio, shown - 4096, before - kWindow + 1, reference_, probe_, kWindow);
    return f < 0 ? -1 : f - probe_;
  }

  Audio reference_;
  long probe_ = 0;
};

// Runs a script made for a wait of `ms`; when a busy machine mixed too little
// audio in that time for what the test must hear (`enough` says), runs it
// once more with the wait doubled.
template <typename Script, typename Enough>
RunResult RunLongEnough(Script script, int ms, Enough enough) {
  RunResult run = Run(script(ms));
  if (run.Ended() && !enough(run)) run = Run(script(2 * ms));
  return run;
}

}  // namespace qv
