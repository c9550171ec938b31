#include <cstdio>

#include "kit/kit.h"
#include "shell/menu.h"

int main(int, char **) {
  SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK);
  SDL_ShowCursor(SDL_DISABLE);
  g_screen = SDL_SetVideoMode(320, 240, 16, SDL_HWSURFACE | SDL_DOUBLEBUF);
  if (g_screen == nullptr) std::puts("SDL_SetVideoMode screen not initialised.");
  SDL_ShowCursor(SDL_DISABLE);
  SDL_WM_SetCaption("SDL Library Test", nullptr);
  g_joystick = SDL_JoystickOpen(0);
  TTF_Init();
  Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 128);
  LoadFont(12);
  std::puts("If you can read this then your Serial Cable is working!");

  if (g_screen == nullptr) {
    // Every screen draws on g_screen; with no display there is nothing to show,
    // so leave for the handheld's menu program straight away.
    ExitToMenu();
    return 0;
  }
  RunMainMenu();
  return 0;
}
