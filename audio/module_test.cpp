#include <cstdio>

#include "audio/audio.h"

// Placeholder until the screen is built: its two progress lines only.
void TestSDLMixerMOD() {
  std::puts("TestSDLMixerMOD function started.");
  std::puts("TestSDLMixerMOD function ended.");
}

