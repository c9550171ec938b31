#include <cstdio>

#include "audio/audio.h"

// Placeholder until the screen is built: its two progress lines only.
void TestSDLMixerOGG() {
  std::puts("TestSDLMixerOGG function started.");
  std::puts("TestSDLMixerOGG function ended.");
}

// Placeholder until the screen is built: its two progress lines only.
void TestSDLMixerMP3() {
  std::puts("TestSDLMixerMP3 function started.");
  std::puts("TestSDLMixerMP3 function ended.");
}

