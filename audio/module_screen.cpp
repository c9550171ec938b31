// The module screen: plays "quorvet/music.mod" until a key or button.
#include <array>
#include <cstdio>

#include "audio/screens.h"
#include "kit/kit.h"

namespace {

constexpr const char *kModulePath = "quorvet/music.mod";

constexpr std::array<ScreenText, 2> kModuleScreen = {{
    {"Playing a .MOD file", 0, 0},
    {"Press any key to stop playing", 0, 215},
}};

}  // namespace

void TestSDLMixerMOD() {
  std::puts("TestSDLMixerMOD function started.");
  ClearScreen();
  DrawTexts(kModuleScreen);

  // No volume of its own: the module plays at whatever the mixer's music
  // volume is, which a music screen may have lowered.
  Mix_Music *music = nullptr;
  if (IsRegularDataFile(kModulePath, "Mix_LoadMUS")) {
    SDL_ClearError();
    music = Mix_LoadMUS(kModulePath);
    if (music == nullptr) ReportAudioFailure(kModulePath, "Mix_LoadMUS");
  }
  g_music = music;
  SDL_ClearError();
  if (Mix_PlayMusic(g_music, 0) != 0 && g_music != nullptr) ReportAudioFailure(kModulePath, "Mix_PlayMusic");
  SDL_Flip(g_screen);  // shown only once the module is loaded and started

  // A quit key ends the program from here, the module still playing; the
  // exit frees it from g_music.
  WaitForKey();

  Mix_HaltMusic();
  Mix_FreeMusic(g_music);
  g_music = nullptr;
  std::puts("TestSDLMixerMOD function ended.");
}
