#include <cstdio>

#include "devices/devices.h"

// Placeholder until the screen is built: its two progress lines only.
void TestInput() {
  std::puts("TestInput function started.");
  std::puts("TestInput function ended.");
}

