#include <unistd.h>

#include <cstdio>

#include "kit/kit.h"

int ExitToMenu() {
  SDL_FreeSurface(g_screen);  // leaves the display surface itself alone
  SDL_FreeSurface(g_image);
  SDL_FreeSurface(g_zoomed);
  Mix_FreeChunk(g_sound);
  Mix_FreeMusic(g_music);
  Mix_CloseAudio();
  if (g_font != nullptr) TTF_CloseFont(g_font);
  TTF_Quit();
  if (chdir("/usr/gp2x") != 0) {
    // ignored: the exec below uses an absolute path
  }
  // exec does not flush stdio: without this the last progress lines are lost
  // whenever standard output is a file or a pipe rather than the serial console.
  std::fflush(stdout);
  return execl("/usr/gp2x/gp2xmenu", "/usr/gp2x/gp2xmenu", static_cast<char *>(nullptr));
}
