// The main menu as the user must see it, drawn by the test itself, and the
// one way a script opens one of its entries.
#pragma once

#include <array>
#include <string>

#include "tests/support/frames.h"
#include "tests/support/serial.h"

namespace qv {

// The entries, numbered as the cursor counts them.
using MenuEntry = expected::Entry;
using expected::kControlsEntry;
using expected::kFontEntry;
using expected::kImageEntry;
using expected::kInputEntry;
using expected::kModEntry;
using expected::kMp3Entry;
using expected::kOggEntry;
using expected::kQuitEntry;
using expected::kTimerEntry;
using expected::kWavEntry;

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
  std::vector<Line> lines = {expected::kTitle};
  for (const expected::MenuEntry &e : expected::kMenu) lines.push_back({e.text, e.x, e.y});
  lines.push_back({expected::kCursor, expected::kCursorX, expected::kMenu[cursor - 1].y});
  return ReferenceScreen(lines);
}

}  // namespace qv
