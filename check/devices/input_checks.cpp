// The input screen's run: the name shown after each button and key, read by
// shape against FreeType's rendering of every name, and the two that leave.
#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "check/devices/devices_checks.h"
#include "check/references/text_frame.h"

namespace qvcheck {
namespace {

using expected::Input;
using expected::kInputs;

std::vector<TextLine> InputLines(const std::string &shown) {
  return {LineOf(expected::kInputTitle), {shown, 0, expected::kInputNameY, 0, 0, 0}, LineOf(expected::kInputHint)};
}

std::string InputWord(const Input &input) { return (input.button ? "btn:" : "key:") + std::to_string(input.code); }

std::string InputLabel(const Input &input) { return (input.button ? "button " : "key ") + std::to_string(input.code); }

// Input names: which of the names (or none) the shown line is closest to.

// The line is read by shape, not by pixel values, so that a fault of the text
// renderer (an offset, a lost blend) does not make a right name unreadable: a
// name matches where the pixels its glyphs cover fully are dark on screen and
// the dark pixels on screen lie where its glyphs cover anything, at the best
// shift of up to 2 pixels. The distance counts the pixels that break either.
constexpr Rect kNameArea{0, 26, 220, 22};
constexpr int kNameShift = 2;

// Pixels darker than the limit (sum of the three 8-bit channels).
std::vector<bool> Mask(const Frame &f, int limit) {
  std::vector<bool> mask(std::size_t(kNameArea.w) * kNameArea.h);
  for (int y = 0; y < kNameArea.h; ++y)
    for (int x = 0; x < kNameArea.w; ++x) {
      int r, g, b;
      Unpack565(f.At(kNameArea.x + x, kNameArea.y + y), r, g, b);
      mask[std::size_t(y) * kNameArea.w + x] = r + g + b < limit;
    }
  return mask;
}

bool MaskAt(const std::vector<bool> &mask, int x, int y) {
  return x >= 0 && y >= 0 && x < kNameArea.w && y < kNameArea.h && mask[std::size_t(y) * kNameArea.w + x];
}

// A name's shape as the reference draws it: its core (dark) and what it covers at all.
struct NameShape {
  std::vector<bool> core, covered;
};

// Drawn once a name for the whole check: every shot is held to every name.
const NameShape &ShapeOf(const std::string &name) {
  static std::mutex lock;
  static std::map<std::string, NameShape> shapes;
  const std::lock_guard<std::mutex> hold(lock);
  auto found = shapes.find(name);
  if (found == shapes.end()) {
    Frame reference(kScreenW, kScreenH, kWhite565);
    DrawReferenceText(reference, {name, 0, 30, 0, 0, 0});
    found = shapes.emplace(name, NameShape{Mask(reference, 3 * 64), Mask(reference, 3 * 255)}).first;
  }
  return found->second;
}

int NameDistance(const std::vector<bool> &shown, const std::string &name) {
  const NameShape &shape = ShapeOf(name);
  const std::vector<bool> &core = shape.core, &covered = shape.covered;
  int best = 1 << 30;
  for (int sy = -kNameShift; sy <= kNameShift; ++sy)
    for (int sx = -kNameShift; sx <= kNameShift; ++sx) {
      int d = 0;
      for (int y = 0; y < kNameArea.h; ++y)
        for (int x = 0; x < kNameArea.w; ++x) {
          bool dark = MaskAt(shown, x + sx, y + sy);
          if (core[std::size_t(y) * kNameArea.w + x] && !dark) ++d;
          if (!covered[std::size_t(y) * kNameArea.w + x] && dark) ++d;
        }
      best = std::min(best, d);
    }
  return best;
}

void JudgeInputs(const RunFolder &run, std::vector<Check> &checks) {
  const std::string &screen = run.plan.name;
  std::vector<std::string> names = {" "};
  for (const Input &i : kInputs)
    if (std::find(names.begin(), names.end(), i.name) == names.end()) names.push_back(i.name);
  for (std::size_t i = 0; i < kInputs.size(); ++i) {
    const Input &input = kInputs[i];
    Check c = MakeCheck(screen + "." + (input.button ? "btn." : "key.") + std::to_string(input.code), "SDL", screen,
                        InputLabel(input) + " shows '" + input.name + "'");
    Shot shot = ReadShot(run, "input-" + std::to_string(i + 1));
    if (!shot.ok) {
      Judge(c, false, "-", "-", shot.error);
      checks.push_back(c);
      continue;
    }
    std::string best;
    int best_d = 1 << 30, right_d = 0, other_d = 1 << 30;
    const std::vector<bool> shown = Mask(shot.frame, 3 * 128);
    for (const std::string &n : names) {
      int d = NameDistance(shown, n);
      if (d < best_d) best_d = d, best = n;
      if (n == input.name)
        right_d = d;
      else
        other_d = std::min(other_d, d);
    }
    bool pass = best == input.name && right_d < other_d;
    Judge(c, pass,
          "reads as '" + best + "' (" + std::to_string(right_d) + " px from it, " + std::to_string(other_d) +
              " from the nearest other)",
          "closest to '" + std::string(input.name) + "'",
          pass ? ""
               : "the screen shows '" + (best == " " ? std::string("nothing") : best) + "' after " + InputLabel(input));
    checks.push_back(c);
  }
  // START and x leave the screen; their names never reach the display.
  int ended = 0;
  for (const std::string &l : run.lines()) ended += l == "TestInput function ended.";
  Check c = MakeCheck(screen + ".leave", "SDL", screen, "START button and x key leave the screen");
  Judge(c, ended == 2, std::to_string(ended) + " 'TestInput function ended.' lines", "2",
        ended == 2 ? "" : "the screen did not end on both inputs: " + run.outcome.Describe());
  checks.push_back(c);
}
}  // namespace

std::string InputScript() {
  std::string s = "key:down key:down\nkey:s\nwait:500 mark:input-idle shot:input-0 " + InputWord(kInputs[0]) + "\n";
  for (std::size_t i = 1; i < kInputs.size(); ++i)
    s += "shot:input-" + std::to_string(i) + " " + InputWord(kInputs[i]) + "\n";
  s += "shot:input-" + std::to_string(kInputs.size()) + " btn:8\n";  // START leaves
  s += "shot:menu-after key:s\n";                                    // in again
  s += "shot:input-again key:x\n";                                   // x leaves too
  s += "shot:menu-end key:escape\n";
  return s;
}

std::vector<Check> JudgeInput(const RunFolder &run, const JudgeContext &context) {
  std::vector<Check> checks;
  JudgeTextFrame(run, context, "input-0", InputLines(" "), {}, WhitePage(), checks);
  JudgeInputs(run, checks);
  return checks;
}

}  // namespace qvcheck
