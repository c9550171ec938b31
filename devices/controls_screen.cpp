// The handheld controls screen: the backlight and the battery LED, sent
// through JoystickCommand.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "devices/joystick_command.h"
#include "devices/screens.h"
#include "kit/cursor_list.h"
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

constexpr const char *kTitle = "New joystick stuff";

// A device entry holds the loop for its whole sequence; what is queued
// meanwhile is handled after it.
constexpr std::array<ListEntry, 3> kEntries = {{
    {"Backlight switch off for 3 seconds.", 30, SwitchBacklightOff},
    {"Battery LED flash 3 times", 42, FlashBatteryLed},
    {"Quit", 54, nullptr},
}};

// The quit keys only leave this screen; s acts only on "Quit".
constexpr std::array<KeyBinding<ListAction>, 5> kKeyControls = {{
    {SDLK_UP, ListAction::Up},
    {SDLK_DOWN, ListAction::Down},
    {SDLK_s, ListAction::ChooseIfLeave},
    {SDLK_ESCAPE, ListAction::Leave},
    {SDLK_CLEAR, ListAction::Leave},
}};

}  // namespace

void TestNewJoystick() {
  std::puts("TestNewJoystick function started.");
  RunCursorList(kTitle, kEntries, kListButtons, kKeyControls);
  std::puts("TestNewJoystick function ended.");
}
