// Independent decodes of the data files, none through SDL_mixer: the WAV by
// libsndfile, the Ogg Vorbis by stb_vorbis, the MP3 by libmpg123 and the
// module by libxmp; each resampled by libsamplerate to the mixer's rate.
#pragma once

#include <string>

#include "check/audio/sound.h"

namespace qvcheck {

enum class Decoder { kSndfile, kStbVorbis, kMpg123, kXmp };

// Decodes `path` and resamples it to `rate` (0: left at the file's own rate);
// false with the reason in `error`. A reference started by StartReference is
// taken from there (waited for when it is not ready).
bool DecodeReference(Decoder decoder, const std::string &path, int rate, Sound &out, std::string &error);

// Starts decoding `path` at `rate` on a thread of its own: the data files are
// known before any run, and the decode is the longest stage of an audio
// screen's judging (seconds under an emulator), so it is done while the runs
// play. The file is read once it is verified and not again.
void StartReference(Decoder decoder, const std::string &path, int rate);

// The file's own rate as its decoder reads it (0 when it does not decode),
// from a reference started when there is one.
int ReferenceFileRate(Decoder decoder, const std::string &path);

const char *DecoderName(Decoder decoder);

}  // namespace qvcheck
