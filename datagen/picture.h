// The test picture, as a colour for every pixel: a blue "L" with a red square
// beside its top and a yellow dot in its corner, on magenta. Magenta is the
// colour key of the image screen, so the keyed copy shows only the figure, and
// the figure has no symmetry, so a quarter turn or a mirror shows at a glance.
// The generator writes this picture; the tests compare the files with it.
#pragma once

#include <cstdint>

namespace datagen {

struct Rgb {
  std::uint8_t r, g, b;
};

constexpr bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
constexpr bool operator!=(Rgb a, Rgb b) { return !(a == b); }

constexpr int kPictureWidth = 32;
constexpr int kPictureHeight = 32;

constexpr Rgb kMagenta{255, 0, 255};
constexpr Rgb kBlue{0, 64, 255};
constexpr Rgb kRed{232, 32, 32};
constexpr Rgb kYellow{255, 224, 0};

// A box of pixels, both ends included.
struct Box {
  int x0, y0, x1, y1;
  constexpr bool Holds(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

constexpr Box kStem{4, 3, 11, 28};     // the upright of the L, at the left
constexpr Box kFoot{4, 21, 27, 28};    // its foot, along the bottom
constexpr Box kSquare{19, 3, 27, 11};  // the red square, top right
constexpr Box kDot{13, 17, 16, 20};    // the yellow dot, in the L's inner corner

constexpr Rgb PictureColour(int x, int y) {
  if (kDot.Holds(x, y)) return kYellow;
  if (kStem.Holds(x, y) || kFoot.Holds(x, y)) return kBlue;
  if (kSquare.Holds(x, y)) return kRed;
  return kMagenta;
}

}  // namespace datagen
