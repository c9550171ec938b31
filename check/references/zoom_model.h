// SDL_gfx's rotozoom drawn the way its RGBA transform is defined (16.16
// fixed point, its own centre and its own bilinear blend), with the centre
// moved by a part of a pixel when asked: the copy a stack should return, and
// the copies it returns when it rounds or misplaces that centre.
#pragma once

#include <array>
#include <vector>

namespace qvcheck {

using Rgba8 = std::array<int, 4>;  // r, g, b, a at 8 bits

struct ZoomModel {
  int w = 0, h = 0;
  std::vector<Rgba8> pixels;  // rows packed; a pixel not mapped is (0, 0, 0, 0)
  // Whether the pixel maps at least `margin` input pixels inside the input's
  // edge, where a shift of up to a pixel still samples the input.
  std::vector<bool> inside;
};

// The input (in_w x in_h, rows packed) turned by `angle` degrees
// anticlockwise, zoomed by zx x zy into an out_w x out_h copy, with the
// content moved by (shift_x, shift_y) output pixels (right and down).
ZoomModel ModelRotozoom(const std::vector<Rgba8> &in, int in_w, int in_h, double angle, double zx, double zy,
                        bool smooth, int out_w, int out_h, double shift_x, double shift_y, int margin = 2);

}  // namespace qvcheck
