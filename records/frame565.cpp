// Loading and saving 565 frames as PNG files (stb does the coding) and the
// difference image.
#include "records/frame565.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace qvframe {

bool LoadPng(const std::string &path, Frame &frame, bool &exact, std::string &error) {
  int w = 0, h = 0, n = 0;
  unsigned char *rgb = stbi_load(path.c_str(), &w, &h, &n, 3);
  // The final 3 makes stb deliver RGB whatever channels the file has, so the loop below can step
  // three bytes a pixel.
  if (rgb == nullptr) {
    error = "cannot read " + path + ": " + (stbi_failure_reason() ? stbi_failure_reason() : "?");
    return false;
  }
  // Assigned only after the decode succeeds: a failed load leaves the caller's frame and exact as
  // they were.
  frame = Frame(w, h, 0);
  exact = true;
  for (std::size_t i = 0; i < frame.px.size(); ++i) {
    const unsigned char *p = rgb + 3 * i;
    const std::uint16_t v = Pack565(p[0], p[1], p[2]);
    const Rgb widened = Unpack565(v);
    // A red of 200 packs to 25, which widens to 206, so the picture is not exact; 206 comes back
    // as 206.
    if (widened.r != p[0] || widened.g != p[1] || widened.b != p[2]) exact = false;
    frame.px[i] = v;
  }
  stbi_image_free(rgb);
  return true;
}

bool SavePng(const Frame &frame, const std::string &path) {
  if (frame.Empty()) return false;
  std::vector<unsigned char> rgb(frame.px.size() * 3);
  for (std::size_t i = 0; i < frame.px.size(); ++i) {
    const Rgb c = Unpack565(frame.px[i]);
    rgb[3 * i] = static_cast<unsigned char>(c.r);
    rgb[3 * i + 1] = static_cast<unsigned char>(c.g);
    rgb[3 * i + 2] = static_cast<unsigned char>(c.b);
  }
  // The last argument is the row stride in bytes; rows are packed without padding.
  return stbi_write_png(path.c_str(), frame.w, frame.h, 3, rgb.data(), frame.w * 3) != 0;
}

Frame DifferenceImage(const Frame &got, const Frame &expected, int tolerated) {
  Frame image(expected.w, expected.h, kWhite565);
  for (int y = 0; y < expected.h; ++y)
    for (int x = 0; x < expected.w; ++x) {
      const std::uint16_t want = expected.At(x, y);
      // Holds must come first, since At checks no bounds and got may be smaller than expected.
      if (got.Holds(x, y) && got.At(x, y) == want) {
        // faded so that the red stands out
        const Rgb c = Unpack565(want);
        // Each channel lands in 192 to 255: black turns light grey, white stays white.
        image.At(x, y) = Pack565(192 + c.r / 4, 192 + c.g / 4, 192 + c.b / 4);
      } else {
        // With tolerated at 0 nothing turns amber, because unequal pixels differ by at least one
        // unit.
        const bool within = got.Holds(x, y) && Units565(got.At(x, y), want) <= tolerated;
        image.At(x, y) = within ? Pack565(255, 184, 0) : kRed565;
      }
    }
  return image;
}

}  // namespace qvframe
