// Reading the recorded calls of a run.
#include "check/boundary/calls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "records/frame565.h"

namespace qvcheck {

// A position whose bytes would run past the buffer reads as 0. Only the buffer's end is tested, so
// the caller keeps x below w: a larger x lands in a later row.
std::uint32_t Surface::Pixel(int x, int y) const {
  const int n = BytesPerPixel();
  std::uint32_t p = 0;
  std::size_t at = (std::size_t(y) * w + x) * n;
  if (at + n <= bytes.size()) p = qvframe::LittleAt(&bytes[at], n);  // the records keep pixels little-endian
  return p;
}

namespace {

// Scales by shifting alone, so full intensity in a narrow channel stays below 255: mask 0xF800 has
// shift 11 and 5 bits, and its top value 31 becomes 248. The mask's bits must be contiguous.
int Channel(std::uint32_t p, std::uint32_t mask) {
  // __builtin_ctz is undefined for 0, so an absent channel leaves here.
  if (mask == 0) return 0;
  int shift = __builtin_ctz(mask), bits = __builtin_popcount(mask);
  int v = static_cast<int>((p & mask) >> shift);
  return bits >= 8 ? v >> (bits - 8) : v << (8 - bits);
}

}  // namespace

void Surface::Rgba(int x, int y, int &r, int &g, int &b, int &a) const {
  std::uint32_t p = Pixel(x, y);
  // An 8 bpp pixel is an index even with no palette recorded; an index past the palette's end
  // gives opaque black.
  if (!palette.empty() || bpp == 8) {
    std::uint32_t c = p < palette.size() ? palette[p] : 0;
    r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF, a = 255;
    return;
  }
  r = Channel(p, rmask), g = Channel(p, gmask), b = Channel(p, bmask);
  a = amask ? Channel(p, amask) : 255;
}

std::string Surface::Describe() const {
  char text[160];
  std::snprintf(text, sizeof text, "%d x %d, %d bpp R 0x%x G 0x%x B 0x%x A 0x%x", w, h, bpp, rmask, gmask, bmask,
                amask);
  return text;
}

const Surface *Calls::Find(long id) const {
  auto it = surfaces.find(id);
  return it == surfaces.end() ? nullptr : &it->second;
}

Calls LoadCalls(const qvrecords::RunFolder &run) {
  Calls calls;
  calls.dir = run.dir;
  calls.recorded = run.calls_log;
  calls.log = run.calls;
  std::string error = run.calls.error;
  // Failures are joined with "; " and loading goes on, so one pass names every surface that did
  // not read.
  const auto fail = [&error](const std::string &what) { error += (error.empty() ? "" : "; ") + what; };
  for (const qvrecords::CallSurface &r : calls.log.surfaces) {
    Surface s;
    s.id = r.id;
    s.w = static_cast<int>(r.w), s.h = static_cast<int>(r.h), s.bpp = static_cast<int>(r.format.bpp);
    s.rmask = r.format.rmask, s.gmask = r.format.gmask, s.bmask = r.format.bmask, s.amask = r.format.amask;
    s.flags = r.flags, s.colorkey = r.colorkey, s.alpha = r.alpha;
    // Six hex digits make one entry ("ff8000" gives 0xFF8000); a shorter tail is ignored.
    for (std::size_t i = 0; i + 6 <= r.palette.size(); i += 6)
      s.palette.push_back(static_cast<std::uint32_t>(std::strtoul(r.palette.substr(i, 6).c_str(), nullptr, 16)));
    std::string bytes;
    // Negative sizes are refused before the product is taken as unsigned. The length must match
    // exactly: 32 x 32 at 24 bpp needs 3072 bytes.
    if (s.w < 0 || s.h < 0 || !qvrecords::ReadText(qvrecords::In(run.dir, r.file.c_str()), bytes) ||
        bytes.size() != std::size_t(s.w) * s.h * s.BytesPerPixel()) {
      fail(std::string(qvrecords::kCallsFile) + ": surface " + std::to_string(s.id) + " (" + r.file +
           ") is missing or short");
      // The surface stays out of the map, so Find gives nullptr for its id.
      continue;
    }
    s.bytes.assign(bytes.begin(), bytes.end());
    calls.surfaces[s.id] = std::move(s);
  }
  calls.error = error;
  return calls;
}

// Only checks already in the list are marked, so this runs after they are added. Skipped ones
// become errors too, and their detail is replaced.
void MarkUnreadable(const Calls &calls, std::vector<Check> &checks) {
  if (calls.error.empty()) return;
  for (Check &c : checks)
    if (!Failed(c.verdict)) c.verdict = Verdict::kError, c.detail = "the recorded calls do not read: " + calls.error;
}

}  // namespace qvcheck
