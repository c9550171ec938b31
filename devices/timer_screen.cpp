// The timer screen: counts five seconds on SDL_GetTicks, then waits for a key.
#include <array>
#include <cstdio>

#include "devices/screens.h"
#include "kit/kit.h"

namespace {

constexpr Uint32 kCountSeconds = 5;

constexpr std::array<ScreenText, 1> kCountingScreen = {{{"Counting 5 seconds", 0, 0}}};
constexpr std::array<ScreenText, 2> kCountedScreen = {{
    {"Counted 5 seconds", 0, 0},
    {"Press any key to continue", 0, 215},
}};

}  // namespace

void TestSDLTimer() {
  std::puts("TestSDLTimer function started.");
  // Read before the first screen is drawn, so its drawing counts towards the five seconds.
  const Uint32 start = SDL_GetTicks();
  ClearScreen();
  DrawTexts(kCountingScreen);
  SDL_Flip(g_screen);
  // Unsigned 32-bit difference: a wrap of the tick counter during the count
  // changes nothing. The count reads no input; only the wait below does.
  for (;;) {
    const Uint32 elapsed = SDL_GetTicks() - start;
    if (elapsed / 1000 >= kCountSeconds) break;
  }
  ClearScreen();
  DrawTexts(kCountedScreen);
  SDL_Flip(g_screen);
  WaitForKey();
  std::puts("TestSDLTimer function ended.");
}
