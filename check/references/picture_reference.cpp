// The picture references, from datagen's definition (not from its files).
#include "check/references/picture_reference.h"

#include "datagen/picture.h"

namespace qvcheck {

Frame PictureFrame() {
  Frame f(datagen::kPictureWidth, datagen::kPictureHeight, 0);
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w; ++x) {
      datagen::Rgb c = datagen::PictureColour(x, y);
      f.At(x, y) = Pack565(c.r, c.g, c.b);
    }
  return f;
}

// Pushed row after row, so the pixel (x, y) stands at y * kPictureWidth + x.
std::vector<bool> PictureKeyed() {
  std::vector<bool> keyed;
  for (int y = 0; y < datagen::kPictureHeight; ++y)
    for (int x = 0; x < datagen::kPictureWidth; ++x) keyed.push_back(datagen::PictureColour(x, y) == datagen::kMagenta);
  return keyed;
}

// The result is whether error is still empty at the end, so the caller must pass it in empty: text
// left from before would count as a failure.
bool PictureReferenceUsable(std::string &error) {
  const Frame picture = PictureFrame();
  if (picture.w <= 0 || picture.h <= 0) {
    error = "the picture reference is " + std::to_string(picture.w) + " x " + std::to_string(picture.h) + " pixels";
    return false;
  }
  // One pixel unlike the top left one is enough to prove a second colour.
  bool colours = false;
  for (int y = 0; y < picture.h; ++y)
    for (int x = 0; x < picture.w; ++x) colours = colours || picture.At(x, y) != picture.At(0, 0);
  std::size_t keyed = 0;
  for (bool k : PictureKeyed()) keyed += k;
  if (!colours)
    error = "the picture reference is of one colour";
  else if (keyed == 0 || keyed == static_cast<std::size_t>(picture.w) * picture.h)
    error = "the picture reference has " + std::string(keyed ? "only" : "no") + " colour-keyed pixels";
  return error.empty();
}

Frame RotatedZoomedFrame() {
  const Frame picture = PictureFrame();
  // Width and height change places with the quarter turn. Halving the output coordinates doubles
  // each source pixel: for a picture 100 wide, output rows 0 and 1 read source column 99, and rows
  // 198 and 199 read column 0.
  Frame f(picture.h * 2, picture.w * 2, 0);
  // Anticlockwise: the source column x becomes the row w-1-x, the source row y
  // the column y.
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w; ++x) f.At(x, y) = picture.At(picture.w - 1 - y / 2, x / 2);
  return f;
}

}  // namespace qvcheck
