// The library calls a run recorded at the boundary (calls.txt and the raw
// surfaces in calls/), read back: each call's typed record and the surfaces
// it names.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "records/run_records.h"
#include "results/verdict.h"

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

// A run's recorded calls, typed as the run folder's reader read them, and
// the surfaces they name by id with their pixels.
struct Calls {
  std::string dir;        // the run folder
  bool recorded = false;  // the run left calls.txt
  std::string error;      // a record or surface that did not read: no call check may pass
  qvrecords::CallLog log;
  std::map<long, Surface> surfaces;
  // The surface of this id (nullptr for -1 or one not recorded).
  const Surface *Find(long id) const;
};

// The calls of a run folder read whole (ReadRunFolder), with their surfaces' pixels.
Calls LoadCalls(const qvrecords::RunFolder &run);

// A run whose calls did not read all: every check of its calls that did not
// fail is an error naming what did not read.
void MarkUnreadable(const Calls &calls, std::vector<Check> &checks);

}  // namespace qvcheck
