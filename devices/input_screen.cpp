// The input screen: names the last button or key pressed, until START or x.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "devices/screens.h"
#include "kit/kit.h"

namespace {

// The handheld's buttons as this screen names them; 1, 3, 5, 7 and every
// number above 18 have no name.
constexpr std::array<ButtonBinding<const char *>, 15> kButtonNames = {{
    {kButtonUp, "Joystick UP"},
    {kButtonLeft, "Joystick LEFT"},
    {kButtonDown, "Joystick DOWN"},
    {kButtonRight, "Joystick RIGHT"},
    {kButtonStart, "Button START"},
    {kButtonSelect, "Button SELECT"},
    {kButtonR, "Button R"},
    {kButtonL, "Button L"},
    {kButtonA, "Button A"},
    {kButtonB, "Button B"},
    {kButtonY, "Button Y"},
    {kButtonX, "Button X"},
    {kButtonVolumeUp, "Volume UP"},
    {kButtonVolumeDown, "Volume DOWN"},
    {kButtonStick, "Joystick BUTTON"},
}};

// The keys that stand in for the buttons, with the names of their buttons.
constexpr std::array<KeyBinding<const char *>, 15> kKeyNames = {{
    {SDLK_UP, "Joystick UP"},
    {SDLK_LEFT, "Joystick LEFT"},
    {SDLK_DOWN, "Joystick DOWN"},
    {SDLK_RIGHT, "Joystick RIGHT"},
    {SDLK_x, "Button START"},
    {SDLK_z, "Button SELECT"},
    {SDLK_e, "Button R"},
    {SDLK_q, "Button L"},
    {SDLK_a, "Button A"},
    {SDLK_d, "Button B"},
    {SDLK_w, "Button Y"},
    {SDLK_s, "Button X"},
    {SDLK_v, "Volume UP"},
    {SDLK_c, "Volume DOWN"},
    {SDLK_f, "Joystick BUTTON"},
}};

constexpr Uint8 kStartButton = kButtonStart;
constexpr SDLKey kStartKey = SDLK_x;

constexpr std::size_t kShownSize = 255;

constexpr std::size_t Length(const char *text) { return std::char_traits<char>::length(text); }

template <typename Table>
constexpr bool NamesFit(const Table &table) {
  for (const auto &entry : table)
    if (Length(entry.meaning) + 1 > kShownSize) return false;
  return true;
}
static_assert(NamesFit(kButtonNames) && NamesFit(kKeyNames), "every name fits the shown text");

bool EndsTest(const SDL_Event &event) {
  return (event.type == SDL_JOYBUTTONDOWN && event.jbutton.button == kStartButton) ||
         (event.type == SDL_KEYDOWN && event.key.keysym.sym == kStartKey);
}

void DrawInputScreen(const char *shown) {
  ClearScreen();
  DrawText(g_screen, "Input Test", 0, 0, 0, 0, 0);
  DrawText(g_screen, shown, 0, 30, 0, 0, 0);
  DrawText(g_screen, "Press START to exit", 0, 215, 0, 0, 0);
  SDL_Flip(g_screen);
}

}  // namespace

void TestInput() {
  char shown[kShownSize] = " ";
  bool end = false;
  SDL_Event event;
  std::puts("TestInput function started.");
  for (;;) {
    DrawInputScreen(shown);
    // Everything queued is handled before the next draw, so of a burst only
    // the last name is ever shown, and START itself never is.
    while (SDL_PollEvent(&event)) {
      if (const char *name = MeaningOf<const char *>(event, kButtonNames, kKeyNames, nullptr))
        std::memcpy(shown, name, Length(name) + 1);
      if (EndsTest(event)) end = true;
    }
    if (end) break;
  }
  std::puts("TestInput function ended.");
}
