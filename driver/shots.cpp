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
#include "records/frame565.h"

namespace qvdriver {

namespace {

// RGB565 widened to 8 bits per channel so that the narrowing back is exact.
void SaveShot(Driver &d, SDL_Surface *surface, const std::string &name) {
  if (surface == nullptr) return;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  const int w = surface->w, h = surface->h;
  // The cast comes first so that the whole product is computed in size_t rather than int.
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    // Rows are stepped by pitch, which counts bytes and may exceed w times the pixel size when
    // rows are padded.
    const Uint8 *row = static_cast<const Uint8 *>(surface->pixels) + y * surface->pitch;
    for (int x = 0; x < w; ++x) {
      Uint8 r, g, b;
      const SDL_PixelFormat *f = surface->format;
      // Only this exact mask layout takes the direct unpacking; any other format goes through
      // SDL_GetRGB.
      if (f->BytesPerPixel == 2 && f->Rmask == 0xF800 && f->Gmask == 0x07E0 && f->Bmask == 0x001F) {
        Uint16 p;
        std::memcpy(&p, row + x * 2, 2);
        const qvframe::Rgb c = qvframe::Unpack565(p);
        r = static_cast<Uint8>(c.r), g = static_cast<Uint8>(c.g), b = static_cast<Uint8>(c.b);
      } else {
        SDL_GetRGB(qvframe::PixelAt(row + x * f->BytesPerPixel, f->BytesPerPixel), surface->format, &r, &g, &b);
      }
      // The output has no row padding: with w = 320, pixel x = 5 of row y = 2 starts at (640 + 5)
      // * 3 = 1935.
      unsigned char *o = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      o[0] = r, o[1] = g, o[2] = b;
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  std::string path = qvrecords::In(d.out, qvrecords::kShotsDir) + "/" + name + ".png";
  if (!stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3)) Log(d, ToRecord(qvrecords::ShotFailed{path}));
}

}  // namespace

// rgb must hold at least w * h * 3 bytes, rows packed top to bottom, as ReadPpm leaves them for
// DumpScreen.
bool SavePng(const std::string &path, int w, int h, const std::vector<unsigned char> &rgb) {
  return stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3) != 0;
}

void TakeShot(Driver &d, SDL_Surface *surface, const std::string &name) {
  // Taken before the first readings, since holding the lock keeps SDL's audio callback from
  // running until the shot is done.
  SDL_LockAudio();
  const long frames_before = d.frames.load();
  const Uint32 ticks_before = SDL_GetTicks();
  const Uint32 begin = RealTicks();
  SaveShot(d, surface, name);
  // Unsigned subtraction stays right across a wrap of the counter: from 0xFFFFFFF0 to 0x10 gives
  // 32.
  const Uint32 spent = RealTicks() - begin;
  PauseClock(spent);
  // Read before the unlock, so that audio resumed afterwards is not counted against the shot.
  const long mixed = d.frames.load() - frames_before;
  SDL_UnlockAudio();
  Log(d, ToRecord(qvrecords::ShotSaved{name, static_cast<long>(spent), mixed,
                                       static_cast<long>(SDL_GetTicks() - ticks_before)}));
  WriteDisplay(d);
}

}  // namespace qvdriver
