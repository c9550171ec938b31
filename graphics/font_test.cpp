#include <cstdio>

#include "graphics/graphics.h"

// Placeholder until the screen is built: its two progress lines only.
void TestSDLTTF() {
  std::puts("TestSDLTTF function started.");
  std::puts("TestSDLTTF function ended.");
}

