#include <cstdio>

#include "devices/devices.h"

// Placeholder until the screen is built: its two progress lines only.
void TestSDLTimer() {
  std::puts("TestSDLTimer function started.");
  std::puts("TestSDLTimer function ended.");
}

