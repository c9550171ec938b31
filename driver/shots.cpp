// The driver's shots: the screen surface saved as shots/NAME.png at the flip
// a script step names, while the program's clock stands still and its audio
// is held.
#include <SDL.h>

#include <cstring>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "driver/driver.h"

namespace qvdriver {

namespace {

// RGB565 widened to 8 bits per channel so that the narrowing back is exact.
void SaveShot(Driver &d, SDL_Surface *surface, const std::string &name) {
  if (surface == nullptr) return;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  const int w = surface->w, h = surface->h;
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    const Uint8 *row = static_cast<const Uint8 *>(surface->pixels) + y * surface->pitch;
    for (int x = 0; x < w; ++x) {
      Uint8 r, g, b;
      const SDL_PixelFormat *f = surface->format;
      if (f->BytesPerPixel == 2 && f->Rmask == 0xF800 && f->Gmask == 0x07E0 && f->Bmask == 0x001F) {
        Uint16 p;
        std::memcpy(&p, row + x * 2, 2);
        Uint8 r5 = p >> 11, g6 = (p >> 5) & 0x3F, b5 = p & 0x1F;
        r = (r5 << 3) | (r5 >> 2);
        g = (g6 << 2) | (g6 >> 4);
        b = (b5 << 3) | (b5 >> 2);
      } else {
        Uint32 p = 0;
        std::memcpy(&p, row + x * f->BytesPerPixel, f->BytesPerPixel);
        SDL_GetRGB(p, surface->format, &r, &g, &b);
      }
      unsigned char *o = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      o[0] = r, o[1] = g, o[2] = b;
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  std::string path = qvrecords::In(d.out, qvrecords::kShotsDir) + "/" + name + ".png";
  if (!stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3))
    Log(d, Kind(kinds::kShotFailed).Add(keys::kPath, path));
}

}  // namespace

bool SavePng(const std::string &path, int w, int h, const std::vector<unsigned char> &rgb) {
  return stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3) != 0;
}

void TakeShot(Driver &d, SDL_Surface *surface, const std::string &name) {
  SDL_LockAudio();
  const long frames_before = d.frames.load();
  const Uint32 ticks_before = SDL_GetTicks();
  const Uint32 begin = RealTicks();
  SaveShot(d, surface, name);
  const Uint32 spent = RealTicks() - begin;
  PauseClock(spent);
  const long mixed = d.frames.load() - frames_before;
  SDL_UnlockAudio();
  Log(d, Kind(kinds::kShotSaved)
             .Add(keys::kShot, name)
             .Add(keys::kSpent, spent)
             .Add(keys::kMixed, mixed)
             .Add(keys::kPassed, SDL_GetTicks() - ticks_before));
  WriteDisplay(d);
}

}  // namespace qvdriver
