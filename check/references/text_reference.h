// Text as the screens should show it, drawn with FreeType alone: the glyphs of
// the program's font at 12 points rendered, placed and blended onto a 565
// frame the way the stack's text renderer and alpha blit are defined to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/references/frame.h"

namespace qvcheck {

struct TextLine {
  std::string text;
  int x, y;
  int r, g, b;
};

// Opens the font file at 12 points; false (and why) when it cannot.
bool OpenReferenceFont(const std::string &path, std::string &error);

// The printable ASCII characters (which every text on the screens is made
// of) that the opened font draws with no ink: a reference drawn from such a
// font would be blank, and blank would match blank.
std::string CharactersWithoutInk();

// The box the rendered text covers, at the line's position.
Rect TextBox(const TextLine &line);

// The line's coverage as SDL_ttf's blended render should give it: one alpha
// byte a pixel, w x h (0 x 0 without a font or text).
std::vector<std::uint8_t> ReferenceCoverage(const std::string &text, int &w, int &h);
// The same box with every glyph moved by (dx, dy) pixels, right and down,
// before it is rendered: a render placed a part of a pixel off.
std::vector<std::uint8_t> ShiftedCoverage(const std::string &text, double dx, double dy, int &w, int &h);

// Blends the line onto the frame (clipped at its edges).
void DrawReferenceText(Frame &frame, const TextLine &line);

// The FreeType version the reference was made with, "2.12.1".
std::string FreeTypeVersion();

}  // namespace qvcheck
