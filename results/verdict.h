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
// not-supported is a stack's stated lack (a runtime without a driver asked
// for, a decoder not built in), a skip a check not judged for a reason of the
// run; a warning is a figure that missed its goal. The last three say why
// nothing could be judged: the run crashed, it hung past its bound, or the
// check's own inputs or the run's records did not read.
enum class Verdict { kPass, kNotSupported, kSkip, kWarning, kFail, kCrash, kTimeout, kError };
inline constexpr Verdict kAllVerdicts[] = {Verdict::kPass, Verdict::kNotSupported, Verdict::kSkip,    Verdict::kWarning,
                                           Verdict::kFail, Verdict::kCrash,        Verdict::kTimeout, Verdict::kError};

inline bool Failed(Verdict v) { return v >= Verdict::kFail; }
// Not judged, for a stated lack or a reason of the run.
inline bool Unjudged(Verdict v) { return v == Verdict::kSkip || v == Verdict::kNotSupported; }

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
