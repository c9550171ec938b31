// Frames as the display holds them (RGB565): reading the driver's shots,
// writing frames and difference masks as PNG files, and the 565 arithmetic the
// references are drawn with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvcheck {

constexpr int kScreenW = 320;
constexpr int kScreenH = 240;

struct Frame {
  int w = 0, h = 0;
  std::vector<std::uint16_t> px;
  Frame() = default;
  Frame(int width, int height, std::uint16_t fill) : w(width), h(height), px(std::size_t(width) * height, fill) {}
  std::uint16_t At(int x, int y) const { return px[std::size_t(y) * w + x]; }
  std::uint16_t &At(int x, int y) { return px[std::size_t(y) * w + x]; }
  bool Holds(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
  bool Empty() const { return px.empty(); }
};

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Holds(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

constexpr std::uint16_t kWhite565 = 0xFFFF;

// SDL 1.2 packs 8-bit channels into 565 by dropping the low bits.
constexpr std::uint16_t Pack565(int r, int g, int b) {
  return static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
// The channels as 8-bit values with the low bits repeated (what the shots hold).
void Unpack565(std::uint16_t p, int &r, int &g, int &b);

// Largest difference of one channel between two pixels, in units of that
// channel's own 5 or 6 bits.
int Units565(std::uint16_t a, std::uint16_t b);

// A shot saved by the driver. Sets `exact` false when a pixel is not a widened
// 565 value (the display was then not 16-bit 565); the pixel is rounded.
bool LoadShot(const std::string &path, Frame &frame, bool &exact, std::string &error);

bool SavePng(const Frame &frame, const std::string &path);

// Pixels off by more than a unit red, by one unit amber (tolerated), the
// others the expected frame faded.
Frame DifferenceMask(const Frame &got, const Frame &expected);

}  // namespace qvcheck
