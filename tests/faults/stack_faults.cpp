// Planted faults of the video, text, picture, timer and device parts of the
// stack, for the stack check's own tests: preloaded in front of the driver,
// each breaks one library feature the way a faulty port would, chosen by
// QV_FAULT=<name>. Without QV_FAULT (or with another name) every call passes
// straight through.
//   jpeg-missing   IMG_Load fails on JPEG files, as on a stack without JPEG support
//   jpeg-blocky    JPEG pictures come back with each 8 x 8 block flat (its mean), as from an IDCT that keeps only DC
//   jpeg-studio-range  JPEG pictures come back with every channel squeezed into 16..235 (studio levels as full range)
//   png-red-blue   PNG pictures come back with red and blue swapped (a wrong pixel format)
//   text-shift     blended text is drawn one pixel to the right
//   text-opaque    blended text loses its anti-aliasing (a broken blend: coverage taken as all or nothing)
//   zoom-factor    rotozoomSurfaceXY zooms by 1.5 where 2 is asked
//   zoom-truncate  rotozoomSurfaceXY's output is a pixel short in each direction (its size truncated, not rounded up)
//   key-ignored    SDL_SetColorKey does nothing
//   ticks-fast     SDL_GetTicks runs 25 % fast
//   ticks-stall    SDL_GetTicks stands still for 150 ms of every 600, then catches up
//   device-fail    the handheld's device command ioctl fails (the display faults of
//                  display_faults.cpp spoil a framebuffer's pan in this ioctl too, and
//                  device_faults.cpp changes the device command's argument on its way)
//   image-crash    the process dies (SIGSEGV) loading the JPEG
//   image-hang     loading the JPEG never returns
// Crashes and hangs inside one library call, each at the call's first use: the
// crash hands the library an object it cannot read, so it dies in its own code.
//   load-crash / load-hang       IMG_Load (SDL_image)
//   render-crash / render-hang   TTF_RenderText_Blended (SDL_ttf)
//   zoom-crash / zoom-hang       rotozoomSurfaceXY (SDL_gfx)
//   fill-crash / fill-hang       SDL_FillRect (SDL)
// And one that is no fault of the stack's:
//   start-slow     the program sleeps 7 s before main, as on a machine slow to start it
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_rotozoom.h>
#include <SDL_ttf.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "device_faults.h"
#include "display_faults.h"
#include "fault.h"

namespace {

using qvfaults::Fault;
using qvfaults::Next;

bool EndsWith(const char *text, const char *end) {
  std::size_t n = std::strlen(text), m = std::strlen(end);
  return n >= m && std::strcmp(text + n - m, end) == 0;
}

constexpr unsigned long kDeviceCommand = 0x80047600;

// A pixel of a surface without a palette, as 8-bit channels.
Uint8 *PixelAt(SDL_Surface *s, int x, int y) {
  return static_cast<Uint8 *>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
}
SDL_Color GetPixel(SDL_Surface *s, int x, int y) {
  Uint32 p = 0;
  std::memcpy(&p, PixelAt(s, x, y), s->format->BytesPerPixel);  // little-endian: the low bytes are the pixel
  SDL_Color c{};
  SDL_GetRGB(p, s->format, &c.r, &c.g, &c.b);
  return c;
}
void SetPixel(SDL_Surface *s, int x, int y, SDL_Color c) {
  const Uint32 p = SDL_MapRGB(s->format, c.r, c.g, c.b);
  std::memcpy(PixelAt(s, x, y), &p, s->format->BytesPerPixel);
}

// Each 8 x 8 block made its mean colour.
void FlattenBlocks(SDL_Surface *s) {
  if (s->format->palette != nullptr) return;
  SDL_LockSurface(s);
  for (int by = 0; by < s->h; by += 8)
    for (int bx = 0; bx < s->w; bx += 8) {
      const int w = std::min(8, s->w - bx), h = std::min(8, s->h - by);
      int sum[3] = {0, 0, 0};
      for (int y = by; y < by + h; ++y)
        for (int x = bx; x < bx + w; ++x) {
          const SDL_Color c = GetPixel(s, x, y);
          sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
        }
      const int n = w * h;
      const SDL_Color mean{static_cast<Uint8>((sum[0] + n / 2) / n), static_cast<Uint8>((sum[1] + n / 2) / n),
                           static_cast<Uint8>((sum[2] + n / 2) / n), 0};
      for (int y = by; y < by + h; ++y)
        for (int x = bx; x < bx + w; ++x) SetPixel(s, x, y, mean);
    }
  SDL_UnlockSurface(s);
}

// Every channel mapped from 0..255 onto 16..235.
void StudioRange(SDL_Surface *s) {
  if (s->format->palette != nullptr) return;
  SDL_LockSurface(s);
  const auto squeeze = [](Uint8 v) { return static_cast<Uint8>(16 + v * 219 / 255); };
  for (int y = 0; y < s->h; ++y)
    for (int x = 0; x < s->w; ++x) {
      const SDL_Color c = GetPixel(s, x, y);
      SetPixel(s, x, y, SDL_Color{squeeze(c.r), squeeze(c.g), squeeze(c.b), 0});
    }
  SDL_UnlockSurface(s);
}

// Red and blue of every pixel exchanged, in the pixels themselves (a format
// whose masks were swapped would do the same on classic SDL, but sdl12-compat
// converts through a format of its own).
void SwapRedBlue(SDL_Surface *s) {
  if (s->format->palette != nullptr) {
    for (int i = 0; i < s->format->palette->ncolors; ++i) {
      SDL_Color &c = s->format->palette->colors[i];
      std::swap(c.r, c.b);
    }
    return;
  }
  const int bpp = s->format->BytesPerPixel;
  SDL_LockSurface(s);
  for (int y = 0; y < s->h; ++y)
    for (int x = 0; x < s->w; ++x) {
      Uint8 *at = static_cast<Uint8 *>(s->pixels) + y * s->pitch + x * bpp;
      Uint32 p = 0;
      std::memcpy(&p, at, bpp);  // little-endian: the low bytes are the pixel
      Uint8 r, g, b, a;
      SDL_GetRGBA(p, s->format, &r, &g, &b, &a);
      p = SDL_MapRGBA(s->format, b, g, r, a);
      std::memcpy(at, &p, bpp);
    }
  SDL_UnlockSurface(s);
}

}  // namespace

extern "C" {

SDL_Surface *IMG_Load(const char *file) {
  static auto next = Next<SDL_Surface *(*)(const char *)>("IMG_Load");
  if (Fault("load-crash")) return IMG_LoadTyped_RW(qvfaults::Unreadable<SDL_RWops>(), 0, const_cast<char *>("JPG"));
  if (Fault("load-hang")) qvfaults::Hang();
  if (file != nullptr && EndsWith(file, ".jpg")) {
    if (Fault("jpeg-missing")) {
      SDL_SetError("Unsupported image format");
      return nullptr;
    }
    if (Fault("image-crash")) raise(SIGSEGV);
    while (Fault("image-hang")) pause();
  }
  SDL_Surface *picture = next(file);
  if (picture != nullptr && file != nullptr && EndsWith(file, ".png") && Fault("png-red-blue")) SwapRedBlue(picture);
  if (picture != nullptr && file != nullptr && EndsWith(file, ".jpg")) {
    if (Fault("jpeg-blocky")) FlattenBlocks(picture);
    if (Fault("jpeg-studio-range")) StudioRange(picture);
  }
  return picture;
}

SDL_Surface *TTF_RenderText_Blended(TTF_Font *font, const char *text, SDL_Color fg) {
  static auto next = Next<SDL_Surface *(*)(TTF_Font *, const char *, SDL_Color)>("TTF_RenderText_Blended");
  if (Fault("render-crash")) return next(qvfaults::Unreadable<TTF_Font>(), text, fg);
  if (Fault("render-hang")) qvfaults::Hang();
  SDL_Surface *text_surface = next(font, text, fg);
  if (text_surface == nullptr) return nullptr;
  if (Fault("text-opaque")) {
    SDL_LockSurface(text_surface);
    for (int y = 0; y < text_surface->h; ++y) {
      Uint32 *row = reinterpret_cast<Uint32 *>(static_cast<Uint8 *>(text_surface->pixels) + y * text_surface->pitch);
      for (int x = 0; x < text_surface->w; ++x)
        if (row[x] & text_surface->format->Amask) row[x] |= text_surface->format->Amask;
    }
    SDL_UnlockSurface(text_surface);
  }
  if (Fault("text-shift")) {
    const SDL_PixelFormat *f = text_surface->format;
    SDL_Surface *shifted = SDL_CreateRGBSurface(SDL_SWSURFACE, text_surface->w + 1, text_surface->h, 32, f->Rmask,
                                                f->Gmask, f->Bmask, f->Amask);
    if (shifted != nullptr) {
      for (int y = 0; y < text_surface->h; ++y)
        std::memcpy(static_cast<Uint8 *>(shifted->pixels) + y * shifted->pitch + 4,
                    static_cast<Uint8 *>(text_surface->pixels) + y * text_surface->pitch, text_surface->w * 4);
      SDL_FreeSurface(text_surface);
      return shifted;
    }
  }
  return text_surface;
}

SDL_Surface *rotozoomSurfaceXY(SDL_Surface *src, double angle, double zoomx, double zoomy, int smooth) {
  static auto next = Next<SDL_Surface *(*)(SDL_Surface *, double, double, double, int)>("rotozoomSurfaceXY");
  if (Fault("zoom-crash")) return next(qvfaults::Unreadable<SDL_Surface>(), angle, zoomx, zoomy, smooth);
  if (Fault("zoom-hang")) qvfaults::Hang();
  if (Fault("zoom-factor")) zoomx *= 0.75, zoomy *= 0.75;
  SDL_Surface *out = next(src, angle, zoomx, zoomy, smooth);
  if (out == nullptr || !Fault("zoom-truncate") || out->w < 2 || out->h < 2) return out;
  const SDL_PixelFormat *f = out->format;
  SDL_Surface *cut = SDL_CreateRGBSurface(SDL_SWSURFACE, out->w - 1, out->h - 1, f->BitsPerPixel, f->Rmask, f->Gmask,
                                          f->Bmask, f->Amask);
  if (cut == nullptr) return out;
  for (int y = 0; y < cut->h; ++y)
    std::memcpy(static_cast<Uint8 *>(cut->pixels) + y * cut->pitch, static_cast<Uint8 *>(out->pixels) + y * out->pitch,
                static_cast<std::size_t>(cut->w) * f->BytesPerPixel);
  SDL_SetAlpha(cut, out->flags & SDL_SRCALPHA, f->alpha);
  SDL_FreeSurface(out);
  return cut;
}

int SDL_FillRect(SDL_Surface *dst, SDL_Rect *rect, Uint32 colour) {
  static auto next = Next<int (*)(SDL_Surface *, SDL_Rect *, Uint32)>("SDL_FillRect");
  if (Fault("fill-crash")) return next(qvfaults::Unreadable<SDL_Surface>(), rect, colour);
  if (Fault("fill-hang")) qvfaults::Hang();
  return next(dst, rect, colour);
}

int SDL_SetColorKey(SDL_Surface *surface, Uint32 flag, Uint32 key) {
  static auto next = Next<int (*)(SDL_Surface *, Uint32, Uint32)>("SDL_SetColorKey");
  if (Fault("key-ignored")) return 0;
  return next(surface, flag, key);
}

Uint32 SDL_GetTicks(void) {
  static auto next = Next<Uint32 (*)(void)>("SDL_GetTicks");
  if (Fault("ticks-stall")) {
    const Uint32 now = next();
    return now % 600 < 150 ? now - now % 600 : now;
  }
  if (!Fault("ticks-fast")) return next();
  static const Uint32 base = next();
  return base + (next() - base) / 4 * 5;
}

int ioctl(int fd, unsigned long request, ...) __THROW {
  static auto next = Next<int (*)(int, unsigned long, ...)>("ioctl");
  va_list ap;
  va_start(ap, request);
  unsigned long arg = va_arg(ap, unsigned long);
  va_end(ap);
  if (request == kDeviceCommand && Fault("device-fail")) {
    errno = EIO;
    return -1;
  }
  arg = qvfaults::DeviceArgument(request, arg);
  qvfaults::SpoilShownPage(request, arg);
  return next(fd, request, arg);
}

}  // extern "C"

// A program slow to start (a booted board's console, an emulated machine's
// loader): it sleeps before main, in the program alone (the library is
// preloaded into the check and its runner too).
__attribute__((constructor)) static void StartSlowly() {
  const char *name = program_invocation_short_name;
  if (qvfaults::Fault("start-slow") && (std::strcmp(name, "quorvet") == 0 || std::strcmp(name, "quorvet.gpe") == 0))
    sleep(7);
}
