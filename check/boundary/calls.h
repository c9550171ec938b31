// The library calls a run recorded at the boundary (calls.txt and the raw
// surfaces in calls/), read back: each call's record and the surfaces it names.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "driver/records.h"

namespace qvcheck {

struct Surface {
  long id = -1;
  int w = 0, h = 0, bpp = 0;
  std::uint32_t rmask = 0, gmask = 0, bmask = 0, amask = 0, flags = 0, colorkey = 0;
  int alpha = 255;
  std::vector<std::uint8_t> bytes;     // rows packed
  std::vector<std::uint32_t> palette;  // 0xRRGGBB
  int BytesPerPixel() const { return (bpp + 7) / 8; }
  std::uint32_t Pixel(int x, int y) const;
  // The channels at 8 bits, as SDL 1.2 reads them (a channel of fewer bits
  // shifted up; no alpha mask: 255).
  void Rgba(int x, int y, int &r, int &g, int &b, int &a) const;
  bool Is565() const { return bpp == 16 && rmask == 0xF800 && gmask == 0x07E0 && bmask == 0x001F; }
  std::string Describe() const;  // "32 x 32, 24 bpp R 0xff G 0xff00 B 0xff0000"
};

constexpr std::uint32_t kSrcColorKey = 0x1000;  // SDL_SRCCOLORKEY
constexpr std::uint32_t kSrcAlpha = 0x10000;    // SDL_SRCALPHA

struct Calls {
  std::string dir;        // the run folder
  bool recorded = false;  // the run left calls.txt
  std::string error;      // a record or surface that did not read
  std::vector<qvrecords::Record> log;
  std::map<long, Surface> surfaces;
  // The surface a call names under key (nullptr for -1 or a missing one).
  const Surface *Find(const qvrecords::Record &r, const char *key) const;
  std::vector<const qvrecords::Record *> Of(const char *kind) const;
};

Calls LoadCalls(const std::string &run_dir);

}  // namespace qvcheck
