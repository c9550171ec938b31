// The floor of quorvet's start-up and main menu: the library calls the program
// makes, in its order, with nothing of the program's own around them. The
// benchmark measures the program against this; whatever the program costs
// above it is the program's own.
//
// Start-up as the program does it on a desktop without a joystick (the one
// diagnostic that then goes to standard error included), then the menu frame
// again and again: clear, the title, ten entries and the cursor, flip, drain
// the queue. Events are taken and ignored. The benchmark's preload ends it.
//
// Built with QV_FLOOR_CACHED_TEXT it draws the identical frame with the text
// rendered once before the first: what the menu would cost if the program
// kept its rendered lines, which it does not.
#include <SDL.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>

#include "expected/screens.h"

namespace {

struct Line {
  const char *text;
  Sint16 x, y;
};

// The menu's lines in the order it draws them, the cursor on entry 1.
constexpr std::array<Line, 12> MenuLines() {
  std::array<Line, 12> lines{};
  lines[0] = {expected::kTitle.text, static_cast<Sint16>(expected::kTitle.x), static_cast<Sint16>(expected::kTitle.y)};
  for (std::size_t i = 0; i < expected::kMenu.size(); ++i)
    lines[i + 1] = {expected::kMenu[i].text, static_cast<Sint16>(expected::kMenu[i].x),
                    static_cast<Sint16>(expected::kMenu[i].y)};
  lines[11] = {expected::kCursor, expected::kCursorX, static_cast<Sint16>(expected::kMenu[0].y)};
  return lines;
}
constexpr std::array<Line, 12> kMenuLines = MenuLines();

void DefaultSignals() {
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main() {
  for (int fd = 0; fd <= 2; ++fd) fcntl(fd, F_GETFD);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  struct stat folder;
  stat("quorvet", &folder);

  SDL_ClearError();
  SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK);
  DefaultSignals();
  SDL_ShowCursor(SDL_DISABLE);
  SDL_ClearError();
  SDL_Surface *screen = SDL_SetVideoMode(320, 240, 16, SDL_HWSURFACE | SDL_DOUBLEBUF);
  DefaultSignals();
  SDL_ShowCursor(SDL_DISABLE);
  SDL_WM_SetCaption("SDL Library Test", nullptr);
  SDL_ClearError();
  if (SDL_JoystickOpen(0) == nullptr && SDL_WasInit(SDL_INIT_JOYSTICK) != 0 && SDL_NumJoysticks() == 0)
    std::fprintf(stderr,
                 "quorvet: joystick 0: SDL_JoystickOpen: no joystick found; the keyboard stands in for the buttons\n");
  SDL_ClearError();
  TTF_Init();
  SDL_ClearError();
  Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 128);
  int rate = 0, channels = 0;
  Uint16 format = 0;
  Mix_QuerySpec(&rate, &format, &channels);
  SDL_ClearError();
  TTF_Font *font = TTF_OpenFont("quorvet/arial.ttf", 12);
  std::puts("If you can read this then your Serial Cable is working!");
  if (screen == nullptr || font == nullptr) return 1;

  const SDL_Color black = {0, 0, 0, 0};
  SDL_Event event;
#ifdef QV_FLOOR_CACHED_TEXT
  std::array<SDL_Surface *, kMenuLines.size()> cached{};
  for (std::size_t i = 0; i < kMenuLines.size(); ++i)
    cached[i] = TTF_RenderText_Blended(font, kMenuLines[i].text, black);
#endif
  for (;;) {
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 255, 255, 255));
#ifdef QV_FLOOR_CACHED_TEXT
    for (std::size_t i = 0; i < kMenuLines.size(); ++i) {
      SDL_Rect where = {kMenuLines[i].x, kMenuLines[i].y, 0, 0};
      SDL_UpperBlit(cached[i], nullptr, screen, &where);
    }
#else
    for (const Line &line : kMenuLines) {
      SDL_Surface *rendered = TTF_RenderText_Blended(font, line.text, black);
      SDL_Rect where = {line.x, line.y, 0, 0};
      SDL_UpperBlit(rendered, nullptr, screen, &where);
      SDL_FreeSurface(rendered);
    }
#endif
    SDL_Flip(screen);
    while (SDL_PollEvent(&event)) {
    }
  }
}
