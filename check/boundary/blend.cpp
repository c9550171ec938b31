// SDL 1.2's pixel arithmetic as the check models it (see blend.h).
#include "check/boundary/blend.h"

namespace qvcheck {

namespace {

// Predicts the pixels a blit should leave in a 565 destination. ModelBlit picks one rule for the
// whole blit from the source's flags and masks, then walks the drawn rectangle: it reads a source
// pixel, skips, blends or copies it, and writes two bytes into a copy of the destination. The
// helpers pack 8-bit channels into a format's masks by dropping low bits.
std::uint32_t Pack(std::uint32_t mask, int v) {
  if (mask == 0) return 0;
  int shift = __builtin_ctz(mask), bits = __builtin_popcount(mask);
  return (static_cast<std::uint32_t>(v) >> (8 - bits) << shift) & mask;
}

int Generic(int s, int d, int a) { return d + (((s - d) * a) >> 8); }

}  // namespace

std::uint32_t PackInto(const Surface &format, int r, int g, int b, int a) {
  return Pack(format.rmask, r) | Pack(format.gmask, g) | Pack(format.bmask, b) |
         (format.amask ? Pack(format.amask, a) : 0);
}

std::uint16_t BlendArgbOnto565(std::uint16_t d16, int r, int g, int b, int a) {
  const unsigned a5 = static_cast<unsigned>(a) >> 3;
  if (a5 == 0) return d16;
  const std::uint32_t s32 = (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
  if (a5 == 31) return static_cast<std::uint16_t>((s32 >> 8 & 0xF800) + (s32 >> 5 & 0x7E0) + (s32 >> 3 & 0x1F));
  // Green moves up to bits 21 to 26 while red and blue stay in place. The gaps this leaves above
  // each channel hold the five-bit product, so one multiplication blends all three.
  std::uint32_t s = ((s32 & 0xFC00) << 11) + (s32 >> 8 & 0xF800) + (s32 >> 3 & 0x1F);
  std::uint32_t d = (std::uint32_t(d16) | std::uint32_t(d16) << 16) & 0x07E0F81F;
  // Where s is below d the unsigned difference wraps, and the mask below cuts off the stray bits.
  // Blue 0 over 31 at a5 = 16 adds -496 >> 5 = -16 and leaves 15.
  d += (s - d) * a5 >> 5;
  d &= 0x07E0F81F;
  return static_cast<std::uint16_t>(d | d >> 16);
}

Surface ModelBlit(const Surface &src, int sx, int sy, const Surface &before, int rx, int ry, int gx, int gy, int gw,
                  int gh, int &tolerance, std::string &rule) {
  Surface out = before;
  const bool per_pixel = (src.flags & kSrcAlpha) && src.amask != 0;
  const bool keyed = (src.flags & kSrcColorKey) && !per_pixel;
  const bool argb = src.bpp == 32 && src.rmask == 0x00FF0000 && src.gmask == 0x0000FF00 && src.bmask == 0x000000FF;
  const bool surface_alpha = (src.flags & kSrcAlpha) && src.amask == 0 && src.alpha != 255;
  tolerance = 0;
  if (per_pixel && argb) {
    rule = "per-pixel alpha onto 565, five bits of alpha";
  } else if (per_pixel || surface_alpha) {
    rule = per_pixel ? "per-pixel alpha, SDL's generic blender" : "surface alpha, SDL's generic blender";
    tolerance = 1;
  } else {
    rule = keyed ? "colour key, the rest copied" : "copy";
  }
  // Rule and tolerance are already set, so the caller gets them along with an unchanged copy of
  // the destination.
  if (!before.Is565()) {
    rule += " (destination not 565: not modelled)";
    return out;
  }
  for (int y = 0; y < gh; ++y)
    for (int x = 0; x < gw; ++x) {
      // The copy holds only the region at (rx, ry), so destination coordinates are shifted into
      // it: gx = 12 with rx = 10 starts at column 2.
      const int ox = gx - rx + x, oy = gy - ry + y, px = sx + x, py = sy + y;
      if (ox < 0 || oy < 0 || ox >= out.w || oy >= out.h || px < 0 || py < 0 || px >= src.w || py >= src.h) continue;
      const std::uint32_t p = src.Pixel(px, py);
      if (keyed && p == src.colorkey) continue;
      int r, g, b, a;
      src.Rgba(px, py, r, g, b, a);
      std::uint16_t d = static_cast<std::uint16_t>(out.Pixel(ox, oy));
      std::uint16_t v;
      if (per_pixel && argb) {
        v = BlendArgbOnto565(d, r, g, b, a);
      } else if (per_pixel || surface_alpha) {
        const int alpha = per_pixel ? a : src.alpha;
        if (alpha == 0) continue;
        // Widened by shifting alone, as Surface::Rgba does for a 565 source, so that equal colours
        // blend to themselves: a red of 31 is 248 on both sides.
        const int dr = (d >> 11) << 3, dg = (d >> 5 & 0x3F) << 2, db = (d & 0x1F) << 3;
        v = static_cast<std::uint16_t>(
            PackInto(before, Generic(r, dr, alpha), Generic(g, dg, alpha), Generic(b, db, alpha), 255));
      } else {
        v = src.Is565() ? static_cast<std::uint16_t>(p) : static_cast<std::uint16_t>(PackInto(before, r, g, b, a));
      }
      const std::size_t at = (std::size_t(oy) * out.w + ox) * 2;
      out.bytes[at] = static_cast<std::uint8_t>(v & 0xFF);
      out.bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  return out;
}

}  // namespace qvcheck
