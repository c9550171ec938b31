// The image screen: PNG, BMP and JPEG pictures, plain and keyed, and a
// rotated, zoomed copy of the BMP.
#include <SDL_image.h>
#include <SDL_rotozoom.h>

#include <array>
#include <cstdio>

#include "graphics/screens.h"
#include "kit/kit.h"

namespace {

// One row of the screen for each of the first three loads: the picture's plain
// copy, and beside it, for PNG and BMP, a copy with magenta as the transparent
// colour. The uneven positions (keyed PNG at x 39, keyed BMP at x 40, plain
// copies at x 4 and 5) are the screen's layout as it has always been.
struct PictureRow {
  const char *path;
  const char *label;
  Sint16 label_x, label_y;
  Sint16 plain_x, plain_y;
  bool keyed;
  Sint16 keyed_x, keyed_y;
};

constexpr std::array<PictureRow, 3> kPictureRows = {{
    {"quorvet/quorvet.png", "PNG Image: Normal/Transparent", 85, 16, 4, 5, true, 39, 5},
    {"quorvet/quorvet.bmp", "BMP Image: Normal/Transparent", 85, 50, 4, 40, true, 40, 40},
    {"quorvet/quorvet.jpg", "JPG Image: Normal", 85, 86, 5, 75, false, 0, 0},
}};

constexpr const char *kZoomPath = "quorvet/quorvet.bmp";
constexpr const char *kZoomLabel = "BMP Image: RotoZoom";
constexpr Sint16 kZoomLabelX = 85, kZoomLabelY = 135;
constexpr Sint16 kZoomX = 5, kZoomY = 110;

// A decoded picture is drawn only when each side is 1 to 8192 pixels. SDL 1.2
// accepts nonsense from a file's header (a BMP of height -2^31 loads) and its
// blitter then reads far outside the pixels; its blit rectangles are 16-bit,
// and 8192 leaves room for any offset on the 320 x 240 screen while keeping a
// converted copy within 256 MiB.
constexpr int kMaxPictureSide = 8192;

bool SizeIsSane(const char *path, const SDL_Surface *picture) {
  if (picture->w >= 1 && picture->h >= 1 && picture->w <= kMaxPictureSide && picture->h <= kMaxPictureSide) return true;
  char why[128];
  std::snprintf(why, sizeof why, "decoded as %d x %d pixels; a side must be 1 to %d, so it is not drawn", picture->w,
                picture->h, kMaxPictureSide);
  ReportFailure(path, "IMG_Load", why);
  return false;
}

// SDL_image hands on what a file's header claims: a BMP with an odd bit count
// gives a surface of 0 or 9 bits a pixel, of 33 to 255 bits in up to 32 bytes,
// or of 1 bit with no palette (a count of 257 or 8193), and SDL_ConvertSurface
// crashes on the last. A picture is converted only when its format is one SDL
// can read: 1 to 4 bytes a pixel, as many as its bits need, and a palette with
// colours when it has 8 bits or fewer.
bool FormatIsSane(const char *path, const SDL_Surface *picture) {
  const SDL_PixelFormat *format = picture->format;
  const int bits = format != nullptr ? format->BitsPerPixel : 0;
  const int bytes = format != nullptr ? format->BytesPerPixel : 0;
  const bool paletted = format != nullptr && format->palette != nullptr && format->palette->ncolors > 0 &&
                        format->palette->colors != nullptr;
  if (bits >= 1 && bits <= 32 && bytes == (bits + 7) / 8 && (bits > 8 || paletted)) return true;
  char why[160];
  std::snprintf(why, sizeof why,
                "decoded as %d bits in %d bytes a pixel%s, which SDL cannot convert, so it is not drawn", bits, bytes,
                bits <= 8 && !paletted ? " with no palette" : "");
  ReportFailure(path, "IMG_Load", why);
  return false;
}

// The decoded picture, or NULL, named, when the file is no regular file,
// cannot be decoded, or decodes to an impossible size or format.
SDL_Surface *DecodePicture(const char *path) {
  if (!IsRegularDataFile(path, "IMG_Load")) return nullptr;
  SDL_ClearError();
  SDL_Surface *picture = IMG_Load(path);
  if (picture == nullptr) {
    ReportFailure(path, "IMG_Load");
    return nullptr;
  }
  if (SizeIsSane(path, picture) && FormatIsSane(path, picture)) return picture;
  SDL_FreeSurface(picture);
  return nullptr;
}

// Loads a picture and stores its copy in the screen's format in g_image,
// releasing what g_image held. A picture that is not decoded or cannot be
// converted leaves g_image empty, never holding a stale surface, and is named
// on standard error. Returns the unconverted picture (NULL when the load
// failed); the caller releases it at the end of the test.
SDL_Surface *LoadPicture(const char *path) {
  SDL_Surface *picture = DecodePicture(path);
  SDL_Surface *converted = nullptr;
  if (picture != nullptr) {
    SDL_ClearError();
    converted = SDL_ConvertSurface(picture, g_screen->format, SDL_HWSURFACE);
    if (converted == nullptr) ReportFailure(path, "SDL_ConvertSurface");
  }
  SDL_FreeSurface(g_image);
  g_image = converted;
  return picture;
}

// Magenta becomes transparent, mapped through the surface's own format (the
// zoomed copy's format is not the screen's). SDL faults on a NULL surface here.
void KeyMagenta(SDL_Surface *surface) {
  if (surface == nullptr) return;
  SDL_SetColorKey(surface, SDL_SRCCOLORKEY, SDL_MapRGB(surface->format, 255, 0, 255));
}

void BlitWhole(SDL_Surface *surface, Sint16 x, Sint16 y) {
  if (surface == nullptr) return;
  BlitAt(surface, g_screen, 0, 0, x, y, surface->w, surface->h);
}

}  // namespace

void TestSDLImage() {
  std::puts("TestSDLImage function started.");
  ClearScreen();

  std::array<SDL_Surface *, kPictureRows.size() + 1> pictures{};
  for (std::size_t i = 0; i < kPictureRows.size(); ++i) {
    const PictureRow &row = kPictureRows[i];
    pictures[i] = LoadPicture(row.path);
    DrawText(g_screen, row.label, row.label_x, row.label_y, 0, 0, 0);
    BlitWhole(g_image, row.plain_x, row.plain_y);
    if (row.keyed) {
      KeyMagenta(g_image);
      BlitWhole(g_image, row.keyed_x, row.keyed_y);
    }
  }

  // The BMP again, keyed before the rotation; only its rotated, zoomed copy is shown.
  pictures[kPictureRows.size()] = LoadPicture(kZoomPath);
  DrawText(g_screen, kZoomLabel, kZoomLabelX, kZoomLabelY, 0, 0, 0);
  KeyMagenta(g_image);
  SDL_Surface *zoomed = nullptr;
  if (g_image != nullptr) {
    SDL_ClearError();
    zoomed = rotozoomSurfaceXY(g_image, 90.0, 2.0, 2.0, 1);
    if (zoomed == nullptr) ReportFailure(kZoomPath, "rotozoomSurfaceXY");
  }
  SDL_FreeSurface(g_zoomed);
  g_zoomed = zoomed;
  // The zoomed copy carries per-pixel alpha, and SDL 1.2 then ignores the key
  // in the blit; the key is set all the same.
  KeyMagenta(g_zoomed);
  BlitWhole(g_zoomed, kZoomX, kZoomY);

  DrawText(g_screen, "Press any key to continue", 0, 215, 0, 0, 0);
  SDL_Flip(g_screen);
  WaitForKey();
  std::puts("TestSDLImage function ended.");
  for (SDL_Surface *picture : pictures) SDL_FreeSurface(picture);
}
