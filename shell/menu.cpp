// The main menu: its entries, what moves and chooses them, and the exit
// once it is left.
#include "shell/menu.h"

#include <array>

#include "audio/screens.h"
#include "devices/screens.h"
#include "graphics/screens.h"
#include "kit/cursor_list.h"
#include "kit/kit.h"

namespace {

constexpr const char *kTitle = "SDL Test Program Wompet :) By Halbrenn";

// "Quit" stands 10 pixels below entry 9, not 12.
constexpr std::array<ListEntry, 10> kEntries = {{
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

// The quit keys end the program from the menu.
constexpr std::array<KeyBinding<ListAction>, 5> kKeyActions = {{
    {SDLK_UP, ListAction::Up},
    {SDLK_DOWN, ListAction::Down},
    {SDLK_s, ListAction::Choose},
    {SDLK_ESCAPE, ListAction::Leave},
    {SDLK_CLEAR, ListAction::Leave},
}};

}  // namespace

void RunMainMenu() {
  RunCursorList(kTitle, kEntries, kListButtons, kKeyActions);
  ExitToMenu();
}
