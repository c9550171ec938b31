// The font screen: one phrase in white, red, green and blue with the shared font.
#include <array>
#include <cstdio>

#include "graphics/screens.h"
#include "kit/kit.h"

namespace {

// The white copy lies on the white screen, so it shows nothing: the renderer
// adds no background box. The coloured copies stand 12 pixels apart below it.
constexpr std::array<ScreenText, 5> kFontLines = {{
    {"SDL_TTF Test", 0, 0, 255, 255, 255},
    {"SDL_TTF Test", 0, 20, 255, 0, 0},
    {"SDL_TTF Test", 0, 32, 0, 255, 0},
    {"SDL_TTF Test", 0, 44, 0, 0, 255},
    {"Press any key to continue", 0, 215, 0, 0, 0},
}};

}  // namespace

void TestSDLTTF() {
  std::puts("TestSDLTTF function started.");
  ClearScreen();
  DrawTexts(kFontLines);
  SDL_Flip(g_screen);
  WaitForKey();
  std::puts("TestSDLTTF function ended.");
}
