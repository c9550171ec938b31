#include "shell/menu.h"

#include <array>

#include "audio/screens.h"
#include "devices/screens.h"
#include "graphics/screens.h"
#include "kit/kit.h"

namespace {

struct MenuEntry {
  const char *text;
  Sint16 y;
  void (*run)();  // nullptr: "Quit"
};

constexpr const char *kTitle = "SDL Test Program Wompet :) By Halbrenn";

// "Quit" stands 10 pixels below entry 9, not 12.
constexpr std::array<MenuEntry, 10> kEntries = {{
    {"Test SDL_TTF", 30, TestSDLTTF},
    {"Test SDL_Image", 42, TestSDLImage},
    {"Test SDL Input", 54, TestInput},
    {"Test SDL_Mixer WAV", 66, TestSDLMixerWAV},
    {"Test SDL_Mixer OGG", 78, TestSDLMixerOGG},
    {"Test SDL_Mixer MP3", 90, TestSDLMixerMP3},
    {"Test SDL_Mixer MOD", 102, TestSDLMixerMOD},
    {"Test SDL Timer 5 second test", 114, TestSDLTimer},
    {"New joystick stuff", 126, TestNewJoystick},
    {"Quit", 136, nullptr},
}};

enum class MenuAction { None, Up, Down, Choose, Quit };

constexpr std::array<ButtonBinding<MenuAction>, 3> kButtonActions = {{
    {0, MenuAction::Up},
    {4, MenuAction::Down},
    {15, MenuAction::Choose},
}};

constexpr std::array<KeyBinding<MenuAction>, 5> kKeyActions = {{
    {SDLK_UP, MenuAction::Up},
    {SDLK_DOWN, MenuAction::Down},
    {SDLK_s, MenuAction::Choose},
    {SDLK_ESCAPE, MenuAction::Quit},
    {SDLK_CLEAR, MenuAction::Quit},
}};

void DrawMenu(Uint8 cursor) {
  ClearScreen();
  DrawText(g_screen, kTitle, 0, 0, 0, 0, 0);
  for (const MenuEntry &entry : kEntries) DrawText(g_screen, entry.text, 20, entry.y, 0, 0, 0);
  DrawText(g_screen, ">", 10, kEntries[cursor - 1].y, 0, 0, 0);
  SDL_Flip(g_screen);
}

}  // namespace

void RunMainMenu() {
  Uint8 cursor = 1;
  bool quit = false;
  SDL_Event event;
  for (;;) {
    DrawMenu(cursor);
    while (SDL_PollEvent(&event)) {
      switch (MeaningOf(event, kButtonActions, kKeyActions, MenuAction::None)) {
        case MenuAction::Up:
          cursor = cursor == 1 ? kEntries.size() : cursor - 1;
          break;
        case MenuAction::Down:
          cursor = cursor == kEntries.size() ? 1 : cursor + 1;
          break;
        case MenuAction::Choose:
          // A test runs at once, from inside the event handling; the menu then
          // goes on with whatever is still queued.
          if (kEntries[cursor - 1].run != nullptr)
            kEntries[cursor - 1].run();
          else
            quit = true;
          break;
        case MenuAction::Quit:
          quit = true;
          break;
        case MenuAction::None:
          break;
      }
    }
    if (quit) {
      ExitToMenu();
      return;
    }
  }
}
