// The serial lines the program writes, in one place: the greeting, and the
// started and ended line of each screen.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace qv {

constexpr const char *kSerialLine = "If you can read this then your Serial Cable is working!";
// Written before the greeting when the display does not open.
constexpr const char *kNoScreenLine = "SDL_SetVideoMode screen not initialised.";

// Not a serial line: the one line on standard error with which a machine
// without the handheld's menu program (a desktop) ends.
constexpr const char *kNoMenuProgramLine =
    "quorvet: no menu program to start (/usr/gp2x/gp2xmenu is not on this machine); the program ends\n";

struct ScreenLines {
  const char *started;
  const char *ended;
};

constexpr ScreenLines kFontLines = {"TestSDLTTF function started.", "TestSDLTTF function ended."};
constexpr ScreenLines kImageLines = {"TestSDLImage function started.", "TestSDLImage function ended."};
constexpr ScreenLines kInputLines = {"TestInput function started.", "TestInput function ended."};
constexpr ScreenLines kWavLines = {"TestSDLMixerWAV function started.", "TestSDLMixerWAV function ended."};
constexpr ScreenLines kOggLines = {"TestSDLMixerOGG function started.", "TestSDLMixerOGG function ended."};
constexpr ScreenLines kMp3Lines = {"TestSDLMixerMP3 function started.", "TestSDLMixerMP3 function ended."};
constexpr ScreenLines kModLines = {"TestSDLMixerMOD function started.", "TestSDLMixerMOD function ended."};
constexpr ScreenLines kTimerLines = {"TestSDLTimer function started.", "TestSDLTimer function ended."};
constexpr ScreenLines kControlsLines = {"TestNewJoystick function started.", "TestNewJoystick function ended."};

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
