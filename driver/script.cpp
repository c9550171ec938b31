// The driver's script reader: step words, and the names of keys and buttons.
#include "driver/script.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace qvdriver {
namespace {

// Both tables share this pair: sym is an SDL key symbol in kNamedKeys and a joystick button number
// in kNamedButtons.
struct NamedKey {
  const char *name;
  int sym;
};

constexpr std::array<NamedKey, 12> kNamedKeys = {{
    {"up", SDLK_UP},
    {"down", SDLK_DOWN},
    {"left", SDLK_LEFT},
    {"right", SDLK_RIGHT},
    {"escape", SDLK_ESCAPE},
    {"clear", SDLK_CLEAR},
    {"return", SDLK_RETURN},
    {"space", SDLK_SPACE},
    {"tab", SDLK_TAB},
    {"backspace", SDLK_BACKSPACE},
    {"f1", SDLK_F1},
    {"lshift", SDLK_LSHIFT},
}};

// The handheld's buttons as joystick 0 numbers them, named after what the
// input screen shows for each; 1, 3, 5 and 7 have no name and go by number.
constexpr std::array<NamedKey, 15> kNamedButtons = {{
    {"up", 0},
    {"left", 2},
    {"down", 4},
    {"right", 6},
    {"start", 8},
    {"select", 9},
    {"r", 10},
    {"l", 11},
    {"a", 12},
    {"b", 13},
    {"y", 14},
    {"x", 15},
    {"volup", 16},
    {"voldown", 17},
    {"stick", 18},
}};

template <std::size_t N>
std::string Names(const std::array<NamedKey, N> &table) {
  std::string names;
  for (const NamedKey &k : table) names += (names.empty() ? "" : " ") + std::string(k.name);
  return names;
}

// Accepts only text that is a decimal number to its very end: "12x" stops strtol at the x and
// fails. Empty text is refused first, because strtol would leave end on the terminator and pass it
// as 0. A minus sign gets through, so callers check the range themselves.
bool ParseNumber(const std::string &text, long &value) {
  if (text.empty()) return false;
  char *end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return *end == '\0';
}

}  // namespace

int KeyByName(const std::string &name) {
  for (const NamedKey &k : kNamedKeys)
    if (name == k.name) return k.sym;
  // Runs before the numeric reading, so "5" is the digit key, symbol 53, and not symbol 5.
  // Capitals match nothing here and end as -1. The casts keep a negative char out of the ctype
  // calls, where it would be undefined.
  if (name.size() == 1 &&
      (std::islower(static_cast<unsigned char>(name[0])) || std::isdigit(static_cast<unsigned char>(name[0]))))
    return name[0];  // SDL 1.2 key symbols of letters and digits are their ASCII codes
  long value = 0;
  if (ParseNumber(name, value) && value > 0 && value < SDLK_LAST) return static_cast<int>(value);
  return -1;
}

int ButtonByName(const std::string &name) {
  for (const NamedKey &b : kNamedButtons)
    if (name == b.name) return b.sym;
  long value = 0;
  // Unlike a key symbol, 0 is valid here: it is the "up" button. The upper bound is what fits the
  // Uint8 button field of SDL's event, to which the player narrows the code.
  if (ParseNumber(name, value) && value >= 0 && value <= 255) return static_cast<int>(value);
  return -1;
}

std::string KeyNames() { return Names(kNamedKeys); }

std::string ButtonNames() {
  std::string names;
  for (const NamedKey &b : kNamedButtons)
    names += (names.empty() ? "" : " ") + std::string(b.name) + "=" + std::to_string(b.sym);
  return names;
}

// Steps are appended to whatever the vector already holds, and parsing stops at the first bad
// line, so after a failure the steps of earlier lines are still there.
bool ParseScript(const std::string &source, std::vector<ScriptStep> &steps, std::string &error) {
  std::istringstream lines(source);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Blank and comment lines count too, so that the number in an error or a step matches the
    // script as an editor shows it.
    ++number;
    // Without a '#', find gives npos and substr keeps the whole line. A '#' inside a word also
    // cuts: "mark:a#b" becomes "mark:a".
    std::string text = line.substr(0, line.find('#'));
    std::istringstream tokens(text);
    std::string token;
    ScriptStep step;
    step.line = number;
    bool any = false;
    while (tokens >> token) {
      any = true;
      // Only the first colon splits, so "mark:a:b" has the argument "a:b". A word without a colon
      // is all verb, with an empty argument.
      std::size_t colon = token.find(':');
      std::string verb = token.substr(0, colon);
      std::string arg = colon == std::string::npos ? "" : token.substr(colon + 1);
      long value = 0;
      auto fail = [&](const std::string &why) {
        error = "line " + std::to_string(number) + ": " + why + " in '" + token + "'";
        return false;
      };
      if (verb == "wait") {
        if (!ParseNumber(arg, value) || value < 0) return fail("wait needs milliseconds");
        // A repeated wait, mark or shot on one line replaces the earlier one, while key and button
        // events add up in the order written.
        step.wait_ms = value;
      } else if (verb == "mark") {
        if (arg.empty()) return fail("mark needs a name");
        step.mark = arg;
      } else if (verb == "shot") {
        // The name becomes a file name in the shots folder, so a slash would point into another
        // folder.
        if (arg.empty() || arg.find('/') != std::string::npos) return fail("shot needs a plain name");
        step.shot = arg;
      } else if (verb == "key" || verb == "keyup") {
        int sym = KeyByName(arg);
        if (sym < 0) return fail("unknown key");
        step.events.push_back({static_cast<Uint8>(verb == "key" ? SDL_KEYDOWN : SDL_KEYUP), sym});
      } else if (verb == "btn" || verb == "btnup") {
        int button = ButtonByName(arg);
        if (button < 0) return fail("button needs a name or 0 to 255");
        step.events.push_back({static_cast<Uint8>(verb == "btn" ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP), button});
      } else {
        return fail("unknown word");
      }
    }
    // Past this point the text holds at least one word, so neither search in the trimming below
    // can return npos.
    if (!any) continue;
    if (step.events.size() > kQueueEvents) {
      error = "line " + std::to_string(number) + ": " + std::to_string(step.events.size()) +
              " events in one step, more than SDL's queue holds (" + std::to_string(kQueueEvents) + ")";
      return false;
    }
    std::size_t first = text.find_first_not_of(" \t");
    // The '\r' drops the line ending of a script saved with CRLF.
    std::size_t last = text.find_last_not_of(" \t\r");
    step.text = text.substr(first, last - first + 1);
    steps.push_back(std::move(step));
  }
  return true;
}

}  // namespace qvdriver
