#include <cstdio>

#include "devices/devices.h"

// Placeholder until the screen is built: its two progress lines only.
void TestNewJoystick() {
  std::puts("TestNewJoystick function started.");
  std::puts("TestNewJoystick function ended.");
}

