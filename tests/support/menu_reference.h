// The main menu as the user must see it, drawn by the test itself.
#pragma once

#include <array>

#include "tests/support/frames.h"

namespace qv {

constexpr const char *kSerialLine = "If you can read this then your Serial Cable is working!";
constexpr const char *kMenuTitle = "SDL Test Program Wompet :) By Halbrenn";

struct MenuLine {
  const char *text;
  int y;
};

constexpr std::array<MenuLine, 10> kMenuEntries = {{
    {"Test SDL_TTF", 30},
    {"Test SDL_Image", 42},
    {"Test SDL Input", 54},
    {"Test SDL_Mixer WAV", 66},
    {"Test SDL_Mixer OGG", 78},
    {"Test SDL_Mixer MP3", 90},
    {"Test SDL_Mixer MOD", 102},
    {"Test SDL Timer 5 second test", 114},
    {"New joystick stuff", 126},
    {"Quit", 136},
}};

// The menu frame with the cursor on entry `cursor` (1 to 10).
inline Frame MenuReference(int cursor) {
  std::vector<Line> lines = {{kMenuTitle, 0, 0}};
  for (const MenuLine &e : kMenuEntries) lines.push_back({e.text, 20, e.y});
  lines.push_back({">", 10, kMenuEntries[cursor - 1].y});
  return ReferenceScreen(lines);
}

}  // namespace qv
