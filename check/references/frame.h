// Frames as the display holds them (RGB565), as the check names them: the
// shared frame and its 565 arithmetic (records/frame565.h), the screen's size
// and rectangles of it.
#pragma once

#include "records/frame565.h"

namespace qvcheck {

constexpr int kScreenW = 320;
constexpr int kScreenH = 240;

using qvframe::DifferenceImage;
using qvframe::Frame;
using qvframe::kWhite565;
using qvframe::LoadPng;
using qvframe::Pack565;
using qvframe::SavePng;
using qvframe::Units565;
using qvframe::Unpack565;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Holds(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

}  // namespace qvcheck
