// SDL 1.2's pixel arithmetic as the check models it, to judge each conversion
// and blit from that call's own inputs:
//  - packing 8-bit channels into a format drops the low bits (SDL_MapRGB and
//    every conversion into 565), and SDL_MapRGB sets every alpha bit;
//  - a 32-bit ARGB source with per-pixel alpha onto 565 (SDL's
//    BlitARGBto565PixelAlpha; field notes): a5 = A >> 3, 0 skips, 31 copies,
//    else d += (s - d) * a5 >> 5 on the three channels packed in one word;
//  - other per-pixel alpha sources (SDL_gfx's RGBA copy) go through SDL's
//    generic blender, 8-bit channels: d += (s - d) * A / 256, give or take one
//    unit of the 565 channel (SDL builds round it differently);
//  - a colour key skips the source pixels equal to it, unless the source has
//    SDL_SRCALPHA and an alpha channel: then SDL 1.2 ignores the key.
#pragma once

#include <cstdint>
#include <string>

#include "check/boundary/calls.h"

namespace qvcheck {

std::uint32_t PackInto(const Surface &format, int r, int g, int b, int a);
std::uint16_t BlendArgbOnto565(std::uint16_t d, int r, int g, int b, int a);

// What a blit of src should leave in the destination region `before` (of the
// same size, at (rx, ry) of the destination), drawing the rectangle `got`
// (destination coordinates) from the source at (sx, sy) onwards. `tolerance`
// is set to the 565 units the modelled rule allows; `rule` names the rule.
Surface ModelBlit(const Surface &src, int sx, int sy, const Surface &before, int rx, int ry, int gx, int gy, int gw,
                  int gh, int &tolerance, std::string &rule);

}  // namespace qvcheck
