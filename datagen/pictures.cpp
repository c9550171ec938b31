// The test picture in PNG, BMP and JPEG. PNG and BMP are 24-bit RGB without a
// palette or an alpha channel, so every colour survives exactly and the image
// screen's colour key decides transparency alone.
#include <stb/stb_image_write.h>

#include <string>
#include <vector>

#include "datagen/datagen.h"
#include "datagen/picture.h"

namespace datagen {
namespace {

constexpr int kJpegQuality = 95;  // high enough that stb keeps full colour resolution

std::vector<unsigned char> Pixels() {
  std::vector<unsigned char> rgb;
  rgb.reserve(kPictureWidth * kPictureHeight * 3);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) {
      const Rgb c = PictureColour(x, y);
      rgb.push_back(c.r);
      rgb.push_back(c.g);
      rgb.push_back(c.b);
    }
  return rgb;
}

void Append(void *context, void *data, int size) {
  static_cast<std::string *>(context)->append(static_cast<const char *>(data), static_cast<std::size_t>(size));
}

}  // namespace

std::string MakePng() {
  std::string out;
  const std::vector<unsigned char> rgb = Pixels();
  if (!stbi_write_png_to_func(Append, &out, kPictureWidth, kPictureHeight, 3, rgb.data(), kPictureWidth * 3))
    out.clear();
  return out;
}

std::string MakeBmp() {
  std::string out;
  const std::vector<unsigned char> rgb = Pixels();
  if (!stbi_write_bmp_to_func(Append, &out, kPictureWidth, kPictureHeight, 3, rgb.data())) out.clear();
  return out;
}

std::string MakeJpeg() {
  std::string out;
  const std::vector<unsigned char> rgb = Pixels();
  if (!stbi_write_jpg_to_func(Append, &out, kPictureWidth, kPictureHeight, 3, rgb.data(), kJpegQuality)) out.clear();
  return out;
}

}  // namespace datagen
