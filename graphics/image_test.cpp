#include <cstdio>

#include "graphics/graphics.h"

// Placeholder until the screen is built: its two progress lines only.
void TestSDLImage() {
  std::puts("TestSDLImage function started.");
  std::puts("TestSDLImage function ended.");
}

