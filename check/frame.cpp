// Reading and writing frames; stb does the PNG coding.
#include "check/frame.h"

#include <algorithm>
#include <cstdlib>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace qvcheck {

// Repeats each channel's top bits in its low ones, so that the full 8-bit range is reached: a
// 5-bit 31 becomes 248 | 7 = 255, and 0 stays 0.
void Unpack565(std::uint16_t p, int &r, int &g, int &b) {
  int r5 = p >> 11, g6 = (p >> 5) & 0x3F, b5 = p & 0x1F;
  r = (r5 << 3) | (r5 >> 2);
  g = (g6 << 2) | (g6 >> 4);
  b = (b5 << 3) | (b5 >> 2);
}

// The largest of the three channel distances, not their sum, in 565 steps: one step of green is
// about half as wide in 8 bits as one of red or blue.
int Units565(std::uint16_t a, std::uint16_t b) {
  int dr = std::abs((a >> 11) - (b >> 11));
  int dg = std::abs(((a >> 5) & 0x3F) - ((b >> 5) & 0x3F));
  int db = std::abs((a & 0x1F) - (b & 0x1F));
  return std::max(dr, std::max(dg, db));
}

bool LoadShot(const std::string &path, Frame &frame, bool &exact, std::string &error) {
  int w = 0, h = 0, n = 0;
  // The last argument makes stb deliver three channels whatever the file holds, so the loop can
  // step by 3; n only receives the file's own count.
  unsigned char *rgb = stbi_load(path.c_str(), &w, &h, &n, 3);
  if (rgb == nullptr) {
    error = "cannot read " + path + ": " + (stbi_failure_reason() ? stbi_failure_reason() : "?");
    return false;
  }
  frame = Frame(w, h, 0);
  exact = true;
  for (int i = 0; i < w * h; ++i) {
    const unsigned char *p = rgb + 3 * i;
    std::uint16_t v = Pack565(p[0], p[1], p[2]);
    int r, g, b;
    Unpack565(v, r, g, b);
    // A pixel that does not survive the trip through 565 clears the flag but does not fail the
    // load, so the caller has to look at it. Red 1 is such a value, as unpacked reds go 0, 8, 16.
    if (r != p[0] || g != p[1] || b != p[2]) exact = false;
    frame.px[i] = v;
  }
  stbi_image_free(rgb);
  return true;
}

bool SavePng(const Frame &frame, const std::string &path) {
  std::vector<unsigned char> rgb(std::size_t(frame.w) * frame.h * 3);
  for (std::size_t i = 0; i < frame.px.size(); ++i) {
    int r, g, b;
    Unpack565(frame.px[i], r, g, b);
    rgb[3 * i] = r, rgb[3 * i + 1] = g, rgb[3 * i + 2] = b;
  }
  return stbi_write_png(path.c_str(), frame.w, frame.h, 3, rgb.data(), frame.w * 3) != 0;
}

// The mask takes the size of the expected frame: a pixel that the other frame lacks is red, and
// whatever that frame has beyond this size is not shown.
Frame DifferenceMask(const Frame &got, const Frame &expected) {
  Frame mask(expected.w, expected.h, kWhite565);
  for (int y = 0; y < expected.h; ++y)
    for (int x = 0; x < expected.w; ++x) {
      bool differs = !got.Holds(x, y) || got.At(x, y) != expected.At(x, y);
      if (differs) {
        // A unit of a channel is within every frame check's tolerance.
        const bool tolerated = got.Holds(x, y) && Units565(got.At(x, y), expected.At(x, y)) <= 1;
        mask.At(x, y) = tolerated ? Pack565(255, 184, 0) : Pack565(255, 0, 0);
      } else {
        // Matching pixels keep a quarter of their contrast: a channel of 0 becomes 192, and 255
        // becomes 192 + 63 = 255.
        int r, g, b;
        Unpack565(expected.At(x, y), r, g, b);
        // fade towards white so that the red stands out
        mask.At(x, y) = Pack565(192 + r / 4, 192 + g / 4, 192 + b / 4);
      }
    }
  return mask;
}

}  // namespace qvcheck
