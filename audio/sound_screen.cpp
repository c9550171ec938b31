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
  SDL_ClearError();
  SDL_RWops *source = SDL_RWFromFile(kSoundPath, "rb");
  if (source == nullptr) ReportFailure(kSoundPath, "SDL_RWFromFile");
  // Called without a source too: the mixer closes what it is given and
  // refuses nothing else, as the screen has always relied on.
  g_sound = Mix_LoadWAV_RW(source, 1);
  if (source != nullptr && g_sound == nullptr) ReportFailure(kSoundPath, "Mix_LoadWAV_RW");

  // Without a chunk the play call gives -1, and Mix_Playing(-1) counts every
  // playing channel, none here: the wait then ends at once, in silence.
  SDL_ClearError();
  int channel = Mix_PlayChannelTimed(-1, g_sound, 0, -1);
  if (g_sound != nullptr && channel < 0) ReportFailure(kSoundPath, "Mix_PlayChannelTimed");
  while (Mix_Playing(channel) != 0) {
    // Busy wait on purpose: no drawing and no input until the sound is over.
  }

  ShowScreen(kFinishedScreen);
  WaitForKey();
  std::puts("TestSDLMixerWAV function ended.");
}
