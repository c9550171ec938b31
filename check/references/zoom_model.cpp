// SDL_gfx's rotozoom as a model (see zoom_model.h).
#include "check/references/zoom_model.h"

#include <cmath>

namespace qvcheck {

ZoomModel ModelRotozoom(const std::vector<Rgba8> &in, int in_w, int in_h, double angle, double zx, double zy,
                        bool smooth, int out_w, int out_h, double shift_x, double shift_y, int margin) {
  ZoomModel m;
  m.w = out_w, m.h = out_h;
  m.pixels.assign(std::size_t(out_w) * out_h, Rgba8{0, 0, 0, 0});
  m.inside.assign(m.pixels.size(), false);
  // SDL_gfx steps through the input by the inverse zoom in 16.16, from the
  // output's integer half size, its sums rounded down to a pixel and the
  // remainder the blend's weight.
  const double rad = angle * M_PI / 180.0;
  const int isin = int(std::sin(rad) * 65536.0 / zx), icos = int(std::cos(rad) * 65536.0 / zy);
  const int cx = out_w / 2, cy = out_h / 2;
  const long xd = long(in_w - out_w) << 15, yd = long(in_h - out_h) << 15;
  const long ax = (long(cx) << 16) - long(icos) * cx, ay = (long(cy) << 16) - long(isin) * cx;
  // The content moved by (shift_x, shift_y): each output pixel reads where
  // the one that far up and left reads.
  const long sx0 = std::lround(-icos * shift_x + isin * shift_y), sy0 = std::lround(-isin * shift_x - icos * shift_y);
  const auto at = [&](int x, int y) -> const Rgba8 & { return in[std::size_t(y) * in_w + x]; };
  for (int y = 0; y < out_h; ++y) {
    long sdx = ax + long(isin) * (cy - y) + xd + sx0, sdy = ay - long(icos) * (cy - y) + yd + sy0;
    for (int x = 0; x < out_w; ++x, sdx += icos, sdy += isin) {
      const int dx = int(sdx >> 16), dy = int(sdy >> 16);
      Rgba8 &p = m.pixels[std::size_t(y) * out_w + x];
      m.inside[std::size_t(y) * out_w + x] =
          dx >= margin && dy >= margin && dx + 1 + margin < in_w && dy + 1 + margin < in_h;
      if (!smooth) {
        if (dx >= 0 && dy >= 0 && dx < in_w && dy < in_h) p = at(dx, dy);
        continue;
      }
      if (dx < 0 || dy < 0 || dx >= in_w - 1 || dy >= in_h - 1) continue;
      const long ex = sdx & 0xFFFF, ey = sdy & 0xFFFF;
      const Rgba8 &c00 = at(dx, dy), &c01 = at(dx + 1, dy), &c10 = at(dx, dy + 1), &c11 = at(dx + 1, dy + 1);
      for (int k = 0; k < 4; ++k) {
        const long t1 = ((((c01[k] - c00[k]) * ex) >> 16) + c00[k]) & 0xFF;
        const long t2 = ((((c11[k] - c10[k]) * ex) >> 16) + c10[k]) & 0xFF;
        p[k] = int((((t2 - t1) * ey) >> 16) + t1);
      }
    }
  }
  return m;
}

}  // namespace qvcheck
