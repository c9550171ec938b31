#include <array>
#include <cstdio>

#include "graphics/graphics.h"
#include "shell/kit.h"

namespace {

struct FontLine {
  const char *text;
  Sint16 x, y;
  Uint8 red, green, blue;
};

// The white copy lies on the white screen, so it shows nothing: the renderer
// adds no background box. The coloured copies stand 12 pixels apart below it.
constexpr std::array<FontLine, 5> kFontLines = {{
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
  for (const FontLine &line : kFontLines)
    DrawText(g_screen, line.text, line.x, line.y, line.red, line.green, line.blue);
  SDL_Flip(g_screen);
  WaitForKey();
  std::puts("TestSDLTTF function ended.");
}
