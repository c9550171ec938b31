// Independent decodes of the data files, none through SDL_mixer: the WAV by
// libsndfile, the Ogg Vorbis by stb_vorbis, the MP3 by libmpg123 and the
// module by libxmp; each resampled by libsamplerate to the mixer's rate.
#pragma once

#include <string>

#include "check/audio/sound.h"

namespace qvcheck {

enum class Decoder { kSndfile, kStbVorbis, kMpg123, kXmp };

// Decodes `path` and resamples it to `rate` (0: left at the file's own rate);
// false with the reason in `error`.
bool DecodeReference(Decoder decoder, const std::string &path, int rate, Sound &out, std::string &error);

const char *DecoderName(Decoder decoder);

}  // namespace qvcheck
