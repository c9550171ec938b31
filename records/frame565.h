// A frame as the handheld's display holds it (RGB565), shared by the stack
// check and the tests: the 565 arithmetic, a frame of pixels, loading and
// saving the driver's PNG shots, and a picture of where two frames differ.
// The driver widens its shots with the same arithmetic; the program never
// includes this.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qvframe {

// SDL 1.2 packs 8-bit channels into 565 by dropping the low bits.
constexpr std::uint16_t Pack565(int r, int g, int b) {
  return static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// A 5- or 6-bit channel as 8 bits, its top bits repeated below it (what the
// shots hold): 0 stays 0 and the largest value becomes 255.
constexpr int Widen(int value, int bits) {
  return bits == 5 ? (value << 3) | (value >> 2) : (value << 2) | (value >> 4);
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// A pixel of 1 to 4 bytes as SDL 1.2 stores it in a surface: a native 16- or
// 32-bit word, or 3 bytes whose first is the low one on a little-endian
// machine and the high one on a big-endian machine. (Copying the bytes into the
// low end of a 32-bit word holds on little-endian machines only.)
inline std::uint32_t PixelAt(const unsigned char *at, int bytes) {
  constexpr bool kBig = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
  switch (bytes) {
    case 1:
      return at[0];
    case 2:
      return kBig ? std::uint32_t(at[0]) << 8 | at[1] : std::uint32_t(at[1]) << 8 | at[0];
    case 3:
      return kBig ? std::uint32_t(at[0]) << 16 | std::uint32_t(at[1]) << 8 | at[2]
                  : std::uint32_t(at[2]) << 16 | std::uint32_t(at[1]) << 8 | at[0];
    case 4:
      return kBig ? std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3]
                  : std::uint32_t(at[3]) << 24 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[1]) << 8 | at[0];
    default:
      return 0;
  }
}

// The records keep a surface's pixels little-endian on every machine, so that
// a run recorded on one machine is judged alike on another: a pixel's bytes,
// low first.
inline std::uint32_t LittleAt(const unsigned char *at, int bytes) {
  std::uint32_t p = 0;
  for (int i = bytes - 1; i >= 0; --i) p = p << 8 | at[i];
  return p;
}
inline void PutLittle(std::uint32_t p, int bytes, unsigned char *at) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(p >> (8 * i));
}

// The channels of a pixel in their own 5, 6 and 5 bits.
constexpr Rgb Channels565(std::uint16_t p) { return {p >> 11, (p >> 5) & 0x3F, p & 0x1F}; }

// The channels as 8-bit values, widened.
constexpr Rgb Unpack565(std::uint16_t p) {
  const Rgb c = Channels565(p);
  return {Widen(c.r, 5), Widen(c.g, 6), Widen(c.b, 5)};
}
inline void Unpack565(std::uint16_t p, int &r, int &g, int &b) {
  const Rgb c = Unpack565(p);
  r = c.r, g = c.g, b = c.b;
}

// Largest difference of one channel between two pixels, in units of that
// channel's own 5 or 6 bits.
constexpr int Units565(std::uint16_t a, std::uint16_t b) {
  const Rgb x = Channels565(a), y = Channels565(b);
  const int dr = x.r > y.r ? x.r - y.r : y.r - x.r;
  const int dg = x.g > y.g ? x.g - y.g : y.g - x.g;
  const int db = x.b > y.b ? x.b - y.b : y.b - x.b;
  return dr > dg ? (dr > db ? dr : db) : (dg > db ? dg : db);
}

constexpr std::uint16_t kWhite565 = 0xFFFF;
constexpr std::uint16_t kRed565 = Pack565(255, 0, 0);
constexpr std::uint16_t kMagenta565 = 0xF81F;

struct Frame {
  int w = 0, h = 0;
  std::vector<std::uint16_t> px;  // rows top to bottom, w pixels each

  Frame() = default;
  Frame(int width, int height, std::uint16_t fill) : w(width), h(height), px(std::size_t(width) * height, fill) {}
  Frame(int width, int height, std::vector<std::uint16_t> pixels) : w(width), h(height), px(std::move(pixels)) {}
  std::uint16_t At(int x, int y) const { return px[std::size_t(y) * w + x]; }
  std::uint16_t &At(int x, int y) { return px[std::size_t(y) * w + x]; }
  bool Holds(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
  bool Empty() const { return px.empty(); }
};

// A PNG (a shot the driver saved) as 565. `exact` is false when a pixel is not
// a widened 565 value (the picture was not drawn at 565); such a pixel loses
// its low bits. False with error set when the file does not read.
bool LoadPng(const std::string &path, Frame &frame, bool &exact, std::string &error);

// Writes a frame as a PNG, each channel widened; false when it cannot.
bool SavePng(const Frame &frame, const std::string &path);

// Where got differs from expected, on the expected frame's size: pixels off by
// more than `tolerated` units of a channel (or outside got) red, those off by
// at most that amber, the others the expected frame faded towards white.
Frame DifferenceImage(const Frame &got, const Frame &expected, int tolerated = 0);

}  // namespace qvframe
