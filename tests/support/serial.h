// The serial lines the program writes, in one place: the greeting, and the
// started and ended line of each screen.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "expected/screens.h"

namespace qv {

using expected::kNoScreenLine;
using expected::kSerialLine;
using ScreenLines = expected::SerialLines;

// Not a serial line: the one line on standard error with which a machine
// without the handheld's menu program (a desktop) ends.
constexpr const char *kNoMenuProgramLine =
    "quorvet: no menu program to start (/usr/gp2x/gp2xmenu is not on this machine); the program ends\n";

constexpr ScreenLines kFontLines = expected::kFontSerial;
constexpr ScreenLines kImageLines = expected::kImageSerial;
constexpr ScreenLines kInputLines = expected::kInputSerial;
constexpr ScreenLines kWavLines = expected::kWavSerial;
constexpr ScreenLines kOggLines = expected::kOggSerial;
constexpr ScreenLines kMp3Lines = expected::kMp3Serial;
constexpr ScreenLines kModLines = expected::kModSerial;
constexpr ScreenLines kTimerLines = expected::kTimerSerial;
constexpr ScreenLines kControlsLines = expected::kControlsSerial;

// A whole run's lines: the greeting, then these.
inline std::vector<std::string> SerialLines(std::initializer_list<const char *> after = {}) {
  std::vector<std::string> lines = {kSerialLine};
  lines.insert(lines.end(), after.begin(), after.end());
  return lines;
}

// The greeting, then each screen's started and ended line in turn.
inline std::vector<std::string> SerialLinesOf(std::initializer_list<ScreenLines> screens) {
  std::vector<std::string> lines = {kSerialLine};
  for (const ScreenLines &s : screens) lines.insert(lines.end(), {s.started, s.ended});
  return lines;
}

}  // namespace qv
