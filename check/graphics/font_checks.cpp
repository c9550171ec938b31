// The font screen's run: the menu as it first shows, and the font screen's
// lines in white, red, green and blue.
#include "check/graphics/graphics_checks.h"
#include "check/references/text_frame.h"

namespace qvcheck {

// A shot is saved at the flip at which its step is delivered, before
// the step's own input is pushed: each shot shows what the step before did.
std::string FontScript() {
  return "shot:menu\n"
         "wait:600 mark:menu-idle key:s\n"
         "shot:font key:space\n"
         "shot:menu-after key:escape\n";
}

std::vector<Check> JudgeFont(const RunFolder &run, const JudgeContext &context) {
  std::vector<Check> checks;
  JudgeTextFrame(run, context, "menu", MenuLines(1), {}, WhitePage(), checks);
  JudgeTextFrame(run, context, "font", LinesOf(expected::kFontScreen), {}, WhitePage(), checks);
  return checks;
}

}  // namespace qvcheck
