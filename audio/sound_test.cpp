#include <cstdio>

#include "audio/audio.h"

// Placeholder until the screen is built: its two progress lines only.
void TestSDLMixerWAV() {
  std::puts("TestSDLMixerWAV function started.");
  std::puts("TestSDLMixerWAV function ended.");
}

