// Frames as the program shows them (RGB565), and reference frames that a test
// draws itself with the same font and the same SDL calls.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <string>
#include <vector>

#include "expected/screens.h"
#include "records/frame565.h"

namespace qv {

using qvframe::DifferenceImage;  // differing pixels red, the others the expected frame's, faded
using qvframe::Frame;
using qvframe::Pack565;
using qvframe::SavePng;
constexpr std::uint16_t kWhite = qvframe::kWhite565;
constexpr std::uint16_t kMagenta = qvframe::kMagenta565;

// A saved shot; narrowing 8-bit channels back to 5/6/5 bits is exact. One
// that does not read fails the test.
Frame LoadFrame(const std::string &png_path);

// A 320 x 240 RGB565 surface like the program's display, filled white.
SDL_Surface *NewScreen();
Frame FrameOf(SDL_Surface *surface);

// The program's font ("quorvet/arial.ttf" of the build at 12 points), opened once.
TTF_Font *ReferenceFont();

// Draws text as the program's DrawText does.
void DrawReferenceText(SDL_Surface *screen, const std::string &text, int x, int y, Uint8 r = 0, Uint8 g = 0,
                       Uint8 b = 0);

using Line = expected::Line;

// A white screen with these lines drawn in order.
Frame ReferenceScreen(const std::vector<Line> &lines);

struct Box {
  int x, y, w, h;
};

// Pixels that differ, within the box (the whole frame when w is 0).
long CountDiff(const Frame &a, const Frame &b, Box box = {0, 0, 0, 0});
// Pixels that are not white, within the box.
long CountInk(const Frame &f, Box box);
// Pixels of exactly this colour, within the box.
long CountColour(const Frame &f, std::uint16_t colour, Box box);

}  // namespace qv
