// One check of the stack check: which library it judges, what it measured,
// the bound it was held to, and its verdict. Every part of the check hands
// its findings over in this shape; the terminal lines, results.xml and
// report.html are all written from it.
#pragma once

#include <cstring>
#include <string>
#include <vector>

namespace qvcheck {

// Ordered by severity: a screen's or a library's verdict is its worst check's.
// A warning is a figure that missed its goal; an error is a run that crashed,
// hung or left records that cannot be read, so nothing could be judged.
enum class Verdict { kPass, kSkip, kWarning, kFail, kError };

inline bool Failed(Verdict v) { return v == Verdict::kFail || v == Verdict::kError; }

struct Check {
  std::string id;       // stable and unique in a run, e.g. "image.png.keyed", "stack.sdl.version"
  std::string library;  // "SDL", "SDL_ttf", "SDL_image", "SDL_gfx", "SDL_mixer" or "device"
  std::string screen;   // the screen run it comes from ("font", "ogg", ...), or "stack"
  std::string name;     // short and unique within the screen, e.g. "pause is silent"
  Verdict verdict = Verdict::kFail;
  std::string measured;             // the figure measured, with its unit
  std::string bound;                // what it was held to
  std::string detail;               // what differed (a failure) or why it was skipped
  std::vector<std::string> images;  // files, relative to the output folder, shown beside it
  bool wall_clock = false;          // its bound runs on the wall clock: a busy machine moves it
  // A figure compared across runs (the bench's): a change within its noise,
  // a share of the value but at least noise_floor in its unit, is no change;
  // worse says which way is worse (+1 higher, -1 lower, 0 neither).
  double noise = 0, noise_floor = 0;
  int worse = 0;
};

// A check of a library, before it is judged.
Check MakeCheck(const std::string &id, const std::string &library, const std::string &screen, const std::string &name);
// Passes or fails a check with what was measured, the bound and, for a failure, what differed.
void Judge(Check &check, bool pass, const std::string &measured, const std::string &bound,
           const std::string &detail = "");

}  // namespace qvcheck
