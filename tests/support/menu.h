// The main menu as the user must see it, drawn by the test itself, and the
// one way a script opens one of its entries.
#pragma once

#include <array>
#include <string>

#include "tests/support/frames.h"
#include "tests/support/serial.h"

namespace qv {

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

// The entries, numbered as the cursor counts them.
enum MenuEntry : int {
  kFontEntry = 1,
  kImageEntry,
  kInputEntry,
  kWavEntry,
  kOggEntry,
  kMp3Entry,
  kModEntry,
  kTimerEntry,
  kControlsEntry,
  kQuitEntry,
};

// One script step, a burst that moves the menu's cursor from entry `from`
// down to `entry` and chooses it with s; the menu handles it in one drain and
// runs the screen from inside it.
inline std::string OpenEntry(int entry, int from = kFontEntry) {
  std::string step;
  for (int i = from; i < entry; ++i) step += "key:down ";
  return step + "key:s\n";
}

// The menu frame with the cursor on entry `cursor` (1 to 10).
inline Frame MenuReference(int cursor) {
  std::vector<Line> lines = {{kMenuTitle, 0, 0}};
  for (const MenuLine &e : kMenuEntries) lines.push_back({e.text, 20, e.y});
  lines.push_back({">", 10, kMenuEntries[cursor - 1].y});
  return ReferenceScreen(lines);
}

}  // namespace qv
