// The handheld controls screen: the backlight and the battery LED, sent
// through JoystickCommand.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "devices/screens.h"
#include "devices/joystick_command.h"
#include "kit/kit.h"

namespace {

// The commands the device behind joystick 0 understands.
constexpr int kBacklightOff = 0;
constexpr int kBacklightOn = 1;
constexpr int kLedFlashStart = 2;  // which of 2 and 3 lights the LED is the device's business
constexpr int kLedFlashEnd = 3;

constexpr Uint32 kBacklightOffMs = 3000;
constexpr Uint32 kLedStepMs = 500;
constexpr int kLedFlashes = 3;

// A refused or unsent command changes nothing in the screen's course; it is
// only named on standard error.
void SendCommand(int command) {
  char call[32];
  std::snprintf(call, sizeof call, "JoystickCommand(%d)", command);
  // Without an open joystick there is no device to send to; the pauses still
  // run, so the screen behaves the same with or without one.
  if (g_joystick == nullptr) {
    ReportFailure("joystick 0", call, "not sent: no joystick is open");
    return;
  }
  errno = 0;
  if (JoystickCommand(g_joystick, command) < 0)
    ReportFailure("joystick 0", call, errno != 0 ? std::strerror(errno) : "refused by the device");
}

void SwitchBacklightOff() {
  SendCommand(kBacklightOff);
  SDL_Delay(kBacklightOffMs);
  SendCommand(kBacklightOn);
}

void FlashBatteryLed() {
  for (int flash = 0; flash < kLedFlashes; ++flash) {
    SendCommand(kLedFlashStart);
    SDL_Delay(kLedStepMs);
    SendCommand(kLedFlashEnd);
    SDL_Delay(kLedStepMs);
  }
}

struct ControlsEntry {
  const char *text;
  Sint16 y;
  void (*run)();  // nullptr: "Quit"
};

constexpr const char *kTitle = "New joystick stuff";

constexpr std::array<ControlsEntry, 3> kEntries = {{
    {"Backlight switch off for 3 seconds.", 30, SwitchBacklightOff},
    {"Battery LED flash 3 times", 42, FlashBatteryLed},
    {"Quit", 54, nullptr},
}};

enum class Control { None, Up, Down, Choose, QuitIfOnQuit, Quit };

// START (button 8) and the other buttons do nothing here.
constexpr std::array<ButtonBinding<Control>, 3> kButtonControls = {{
    {0, Control::Up},
    {4, Control::Down},
    {15, Control::Choose},
}};

// The quit keys only leave this screen; s acts only on "Quit".
constexpr std::array<KeyBinding<Control>, 5> kKeyControls = {{
    {SDLK_UP, Control::Up},
    {SDLK_DOWN, Control::Down},
    {SDLK_s, Control::QuitIfOnQuit},
    {SDLK_ESCAPE, Control::Quit},
    {SDLK_CLEAR, Control::Quit},
}};

void DrawControlsScreen(Uint8 cursor) {
  ClearScreen();
  DrawText(g_screen, kTitle, 0, 0, 0, 0, 0);
  for (const ControlsEntry &entry : kEntries) DrawText(g_screen, entry.text, 20, entry.y, 0, 0, 0);
  DrawText(g_screen, ">", 10, kEntries[cursor - 1].y, 0, 0, 0);
  SDL_Flip(g_screen);
}

}  // namespace

void TestNewJoystick() {
  Uint8 cursor = 1;
  bool quit = false;
  SDL_Event event;
  std::puts("TestNewJoystick function started.");
  for (;;) {
    DrawControlsScreen(cursor);
    while (SDL_PollEvent(&event)) {
      const ControlsEntry &selected = kEntries[cursor - 1];
      switch (MeaningOf(event, kButtonControls, kKeyControls, Control::None)) {
        case Control::Up:
          cursor = cursor == 1 ? kEntries.size() : cursor - 1;
          break;
        case Control::Down:
          cursor = cursor == kEntries.size() ? 1 : cursor + 1;
          break;
        case Control::Choose:
          // A device entry holds the loop for its whole sequence; what is
          // queued meanwhile is handled after it.
          if (selected.run != nullptr)
            selected.run();
          else
            quit = true;
          break;
        case Control::QuitIfOnQuit:
          if (selected.run == nullptr) quit = true;
          break;
        case Control::Quit:
          quit = true;
          break;
        case Control::None:
          break;
      }
    }
    // Ends without a last redraw, once what was queued behind the quit is done.
    if (quit) break;
  }
  std::puts("TestNewJoystick function ended.");
}
