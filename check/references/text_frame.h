// What the check's screen judges share: the shot of a run read as a 565
// frame, the expected frame drawn from text lines over a page, and the
// judging of a frame's text lines and of the white clear around them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/judge/run_folder.h"
#include "check/references/frame.h"
#include "check/references/text_reference.h"
#include "expected/screens.h"
#include "results/verdict.h"

namespace qvcheck {

constexpr int kTextOffBound = 8;  // pixels per line off by more than 1 unit

TextLine LineOf(const expected::Line &line);
template <typename Lines>
std::vector<TextLine> LinesOf(const Lines &lines) {
  std::vector<TextLine> out;
  for (const expected::Line &l : lines) out.push_back(LineOf(l));
  return out;
}

// The menu's lines with its cursor at an entry (1 to 10).
std::vector<TextLine> MenuLines(int cursor);

std::string Rgb(std::uint16_t p);
std::string At(int x, int y);

struct Shot {
  bool ok = false;
  bool exact = true;
  Frame frame;
  std::string error;
};

Shot ReadShot(const RunFolder &run, const std::string &name);

// The white page of every screen.
Frame WhitePage();
// The lines drawn over the page.
Frame ExpectedFrame(const std::vector<TextLine> &lines, const Frame &page);

// The captured and expected frames and their difference, saved below the output folder.
void SaveFrames(const JudgeContext &context, const std::string &screen, const std::string &name, const Frame &got,
                const Frame &expected, std::vector<std::string> &images);

Rect Grow(Rect r, int by);

// Text lines, the white clear around everything and the display's format,
// for one frame; picture_boxes are what the page holds besides the text.
void JudgeTextFrame(const RunFolder &run, const JudgeContext &context, const std::string &frame_name,
                    const std::vector<TextLine> &lines, const std::vector<Rect> &picture_boxes, const Frame &page,
                    std::vector<Check> &checks);

}  // namespace qvcheck
