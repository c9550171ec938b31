// The sound-effect screen: plays "quorvet/sound.wav" once on the first free
// channel, waits for it to end, then waits for a key.
#include <array>
#include <cstdio>

#include "audio/screens.h"
#include "kit/kit.h"

namespace {

constexpr const char *kSoundPath = "quorvet/sound.wav";

constexpr std::array<ScreenText, 1> kPlayingScreen = {{
    {"Playing a WAV", 0, 0},
}};

constexpr std::array<ScreenText, 2> kFinishedScreen = {{
    {"Finished playing WAV", 0, 0},
    {"Press any key to continue", 0, 215},
}};

// SDL 1.2's audio converter (SDL_BuildAudioCVT, which Mix_LoadWAV_RW calls to
// bring a sound to the mixer's format) keeps its chain of conversion steps in
// an array of ten, the last entry its end mark, and writes past it when a
// chain is longer; with no channels the chain never ends. A one-byte change to
// a WAV's format chunk reaches either, so the chain is counted first, by the
// converter's own rules: a step each for byte order, sign and sample size, each
// change of the channel count, and each doubling or halving of the rate (what
// is left of a ratio that is not a power of two it skips).
constexpr int kConverterSteps = 9;

int ConversionSteps(const SDL_AudioSpec &sound, int rate, Uint16 format, int channels) {
  int steps = 0;
  if ((sound.format & 0x1000) != (format & 0x1000) && (sound.format & 0xFF) == 16 && (format & 0xFF) == 16) ++steps;
  if ((sound.format & 0x8000) != (format & 0x8000)) ++steps;
  if ((sound.format & 0xFF) != (format & 0xFF)) ++steps;
  int have = sound.channels;
  if (have == 0) return kConverterSteps + 1;
  // Each change of the channel count, in the converter's order.
  auto step = [&steps, &have](int to) {
    ++steps;
    have = to;
  };
  if (have != channels) {
    if (have == 1 && channels > 1) step(2);
    if (have == 2 && (channels == 6 || channels == 4)) step(channels);
    while (have * 2 <= channels) step(have * 2);
    if (have == 6 && channels <= 2) step(2);
    if (have == 6 && channels == 4) step(4);
    while (have % 2 == 0 && have / 2 >= channels) step(have / 2);
  }
  // Rates are compared to the hundred; other channel counts it refuses itself.
  if (sound.freq / 100 == rate / 100 || (have != 1 && have != 2 && have != 4 && have != 6)) return steps;
  // The converter's unsigned arithmetic, wrapping included: a rate from 2^31
  // is negative to it.
  Uint32 high = static_cast<Uint32>(sound.freq > rate ? sound.freq : rate);
  Uint32 low = static_cast<Uint32>(sound.freq > rate ? rate : sound.freq);
  while ((low * 2) / 100 <= high / 100 && steps <= kConverterSteps) {
    ++steps;
    low *= 2;
  }
  return steps;
}

// Whether the sound in source can be brought to the mixer's format without
// crashing SDL 1.2's converter; a sound that cannot is named. Read with SDL's
// own WAV reader, so the format is the one the mixer's load will see; source
// is left at its start. What is no WAV, or no WAV SDL reads, is left to
// Mix_LoadWAV_RW, which reads other kinds and names what it refuses.
bool SoundConverts(SDL_RWops *source) {
  int rate = 0, channels = 0;
  Uint16 format = 0;
  if (Mix_QuerySpec(&rate, &format, &channels) == 0) return true;
  SDL_AudioSpec sound;
  Uint8 *samples = nullptr;
  Uint32 length = 0;
  const bool read = SDL_LoadWAV_RW(source, 0, &sound, &samples, &length) != nullptr;
  if (read) SDL_FreeWAV(samples);
  SDL_RWseek(source, 0, RW_SEEK_SET);
  SDL_ClearError();
  if (!read) return true;
  const int steps = ConversionSteps(sound, rate, format, channels);
  if (steps <= kConverterSteps) return true;
  char why[256];
  if (sound.channels == 0)
    std::snprintf(why, sizeof why,
                  "a WAV of 0 channels (as SDL reads the count, modulo 256), which SDL 1.2's audio converter "
                  "cannot take; not loaded");
  else
    std::snprintf(why, sizeof why,
                  "a WAV of %d Hz, %d channels, format 0x%04x, which takes more conversion steps to the mixer's "
                  "%d Hz, %d channels than SDL 1.2's audio converter holds (%d); not loaded",
                  sound.freq, sound.channels, sound.format, rate, channels, kConverterSteps);
  ReportFailure(kSoundPath, "Mix_LoadWAV_RW", why);
  return false;
}

// The sound, or NULL when it is missing, is no regular file, would crash the
// converter, or the mixer refuses it; each is named.
Mix_Chunk *LoadSound() {
  if (!IsRegularDataFile(kSoundPath, "SDL_RWFromFile")) return nullptr;
  SDL_ClearError();
  SDL_RWops *source = SDL_RWFromFile(kSoundPath, "rb");
  if (source == nullptr) {
    ReportFailure(kSoundPath, "SDL_RWFromFile");
    // Called without a source too: the mixer refuses it, as the screen has
    // always relied on.
    return Mix_LoadWAV_RW(source, 1);
  }
  if (!SoundConverts(source)) {
    SDL_RWclose(source);
    return nullptr;
  }
  Mix_Chunk *sound = Mix_LoadWAV_RW(source, 1);  // the mixer closes the source
  if (sound == nullptr) ReportAudioFailure(kSoundPath, "Mix_LoadWAV_RW");
  return sound;
}

template <std::size_t N>
void ShowScreen(const std::array<ScreenText, N> &texts) {
  ClearScreen();
  DrawTexts(texts);
  SDL_Flip(g_screen);
}

}  // namespace

void TestSDLMixerWAV() {
  std::puts("TestSDLMixerWAV function started.");
  ShowScreen(kPlayingScreen);

  // The slot owns its chunk: the one of an earlier run goes before the new load.
  Mix_FreeChunk(g_sound);
  g_sound = LoadSound();

  // Without a chunk the play call gives -1, and Mix_Playing(-1) counts every
  // playing channel, none here: the wait then ends at once, in silence.
  SDL_ClearError();
  int channel = Mix_PlayChannelTimed(-1, g_sound, 0, -1);
  if (g_sound != nullptr && channel < 0) ReportAudioFailure(kSoundPath, "Mix_PlayChannelTimed");
  while (Mix_Playing(channel) != 0) {
    // Busy wait on purpose: no drawing and no input until the sound is over.
  }

  ShowScreen(kFinishedScreen);
  WaitForKey();
  std::puts("TestSDLMixerWAV function ended.");
}
