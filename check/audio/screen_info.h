// What each audio screen of the check is, from expected/: its name, menu
// entry, data file, the reference decoder of that file and the bound of its
// rewind; and the mixer's format as the program opens it, and how it is
// described. Shared by the stages of the audio judging.
#pragma once

#include <cstdio>
#include <string>

#include "check/audio/references.h"
#include "expected/screens.h"

namespace qvcheck {

enum class AudioScreen { kWav, kOgg, kMp3, kMod };

struct ScreenInfo {
  AudioScreen screen;
  const char *name;
  int entry;  // menu entry
  const char *file;
  Decoder decoder;
  long rewind_within;  // frames after the rewind by which the piece's start must be heard
};

constexpr ScreenInfo Of(AudioScreen screen, const expected::AudioScreen &s, Decoder decoder) {
  return {screen, s.name, s.entry, s.file, decoder, s.rewind_within};
}

inline constexpr ScreenInfo kAudioScreens[] = {
    Of(AudioScreen::kWav, expected::kWavAudio, Decoder::kSndfile),
    Of(AudioScreen::kOgg, expected::kOggAudio, Decoder::kStbVorbis),
    Of(AudioScreen::kMp3, expected::kMp3Audio, Decoder::kMpg123),
    Of(AudioScreen::kMod, expected::kModAudio, Decoder::kXmp),
};

inline const ScreenInfo &Info(AudioScreen screen) { return kAudioScreens[static_cast<int>(screen)]; }

inline bool IsMusic(AudioScreen s) { return s == AudioScreen::kOgg || s == AudioScreen::kMp3; }

// The mixer as the program opens it.
inline constexpr int kRate = expected::kAudioRate;
inline constexpr int kFormat = expected::kAudioFormat;
inline constexpr int kChannels = expected::kAudioChannels;

// "22050 Hz, format 0x8010 (S16LSB), 2 channels": what the mixer opened, or was to open.
inline std::string DescribeAudioFormat(long rate, long format, long channels) {
  char text[96];
  std::snprintf(text, sizeof text, "%ld Hz, format 0x%lx%s, %ld channels", rate, format,
                format == expected::kAudioFormat ? " (S16LSB)" : "", channels);
  return text;
}

}  // namespace qvcheck
