// Planted faults of SDL's own pixel, blit, timer and event paths, of the kinds
// a port gets wrong, for the stack check's tests that each library is judged
// at its own boundary: preloaded behind the driver, each is switched on by
// QV_FAULT=<name>; otherwise every call passes straight through.
//   convert-red-blue  SDL_ConvertSurface into 565 packs red where blue goes and blue where red goes
//   blit-alpha-lost   per-pixel alpha blits draw a pixel whole from alpha 128 up and leave it out below
//   blit-shifted      blits of 16-bit surfaces land one pixel right of where they were asked
//   blit-spills       blits of 16-bit surfaces draw their rectangle right and its last row once more below it
//                     (a row count one too many)
//   flip-row-dropped  SDL_Flip loses row 120 of a frame that is not paged (the rows below move up one)
//   maprgb-green-low  SDL_MapRGB into 565 drops the lowest bit of green
//   delay-short       SDL_Delay sleeps half the time asked
//   key-down-lost     key presses of the down arrow never come out of the event queue
//   button-as-axis    the joystick's button 0 (up) comes out as motion of axis 1, as on a port that maps the stick
#include <SDL.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "display_faults.h"
#include "fault.h"

namespace {

using qvfaults::Fault;
using qvfaults::Next;

bool Is565(const SDL_PixelFormat *f) {
  return f != nullptr && f->BitsPerPixel == 16 && f->Rmask == 0xF800 && f->Gmask == 0x07E0 && f->Bmask == 0x001F;
}

}  // namespace

extern "C" {

SDL_Surface *SDL_ConvertSurface(SDL_Surface *src, SDL_PixelFormat *fmt, Uint32 flags) {
  static auto next = Next<SDL_Surface *(*)(SDL_Surface *, SDL_PixelFormat *, Uint32)>("SDL_ConvertSurface");
  SDL_Surface *out = next(src, fmt, flags);
  if (out == nullptr || !Fault("convert-red-blue") || !Is565(out->format)) return out;
  SDL_LockSurface(out);
  for (int y = 0; y < out->h; ++y) {
    Uint16 *row = reinterpret_cast<Uint16 *>(static_cast<Uint8 *>(out->pixels) + y * out->pitch);
    for (int x = 0; x < out->w; ++x)
      row[x] = static_cast<Uint16>(((row[x] & 0x1F) << 11) | (row[x] & 0x07E0) | (row[x] >> 11));
  }
  SDL_UnlockSurface(out);
  return out;
}

int SDL_UpperBlit(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect) {
  static auto next = Next<int (*)(SDL_Surface *, SDL_Rect *, SDL_Surface *, SDL_Rect *)>("SDL_UpperBlit");
  if (src == nullptr || dst == nullptr) return next(src, srcrect, dst, dstrect);
  if (Fault("blit-shifted") && src->format->BitsPerPixel == 16 && dstrect != nullptr) ++dstrect->x;
  if (Fault("blit-spills") && src->format->BitsPerPixel == 16 && dst->format->BitsPerPixel == 16) {
    SDL_Rect drawn = dstrect != nullptr ? *dstrect : SDL_Rect{0, 0, 0, 0};
    const int result = next(src, srcrect, dst, &drawn);
    if (dstrect != nullptr) *dstrect = drawn;
    const int below = drawn.y + drawn.h;
    if (result == 0 && drawn.h > 0 && below < dst->clip_rect.y + dst->clip_rect.h) {
      SDL_LockSurface(dst);
      Uint8 *row = static_cast<Uint8 *>(dst->pixels) + below * dst->pitch + drawn.x * 2;
      std::memcpy(row, row - dst->pitch, static_cast<std::size_t>(drawn.w) * 2);
      SDL_UnlockSurface(dst);
    }
    return result;
  }
  if (Fault("blit-alpha-lost") && src->format->Amask != 0 && (src->flags & SDL_SRCALPHA) &&
      src->format->BytesPerPixel == 4) {
    SDL_Surface *hard = SDL_CreateRGBSurface(SDL_SWSURFACE, src->w, src->h, 32, src->format->Rmask, src->format->Gmask,
                                             src->format->Bmask, src->format->Amask);
    if (hard != nullptr) {
      SDL_LockSurface(src);
      for (int y = 0; y < src->h; ++y) {
        const Uint32 *in = reinterpret_cast<const Uint32 *>(static_cast<Uint8 *>(src->pixels) + y * src->pitch);
        Uint32 *out = reinterpret_cast<Uint32 *>(static_cast<Uint8 *>(hard->pixels) + y * hard->pitch);
        for (int x = 0; x < src->w; ++x) {
          const Uint32 a = (in[x] & src->format->Amask) >> src->format->Ashift;
          out[x] = (in[x] & ~src->format->Amask) | (a >= 128 ? src->format->Amask : 0);
        }
      }
      SDL_UnlockSurface(src);
      int result = next(hard, srcrect, dst, dstrect);
      SDL_FreeSurface(hard);
      return result;
    }
  }
  return next(src, srcrect, dst, dstrect);
}

Uint32 SDL_MapRGB(const SDL_PixelFormat *format, Uint8 r, Uint8 g, Uint8 b) {
  static auto next = Next<Uint32 (*)(const SDL_PixelFormat *, Uint8, Uint8, Uint8)>("SDL_MapRGB");
  Uint32 pixel = next(format, r, g, b);
  if (Fault("maprgb-green-low") && Is565(format)) pixel &= ~0x20u;
  return pixel;
}

int SDL_Flip(SDL_Surface *screen) {
  static auto next = Next<int (*)(SDL_Surface *)>("SDL_Flip");
  const bool paged = screen != nullptr && (screen->flags & SDL_HWSURFACE) && (screen->flags & SDL_DOUBLEBUF);
  if (Fault("flip-row-dropped") && screen != nullptr && !paged && screen->h > 121) {
    SDL_LockSurface(screen);
    Uint8 *row = static_cast<Uint8 *>(screen->pixels) + 120 * screen->pitch;
    std::memmove(row, row + screen->pitch, static_cast<std::size_t>(screen->h - 121) * screen->pitch);
    SDL_UnlockSurface(screen);
  }
  const int result = next(screen);
  if (result == 0) qvfaults::SpoilUpdatedPage(paged);
  return result;
}

void SDL_Delay(Uint32 ms) {
  static auto next = Next<void (*)(Uint32)>("SDL_Delay");
  next(Fault("delay-short") ? ms / 2 : ms);
}

int SDL_PollEvent(SDL_Event *event) {
  static auto next = Next<int (*)(SDL_Event *)>("SDL_PollEvent");
  for (;;) {
    int result = next(event);
    if (result == 0 || event == nullptr) return result;
    if (Fault("button-as-axis") && (event->type == SDL_JOYBUTTONDOWN || event->type == SDL_JOYBUTTONUP) &&
        event->jbutton.button == 0) {
      const bool down = event->type == SDL_JOYBUTTONDOWN;
      event->type = SDL_JOYAXISMOTION;
      event->jaxis.which = 0;
      event->jaxis.axis = 1;
      event->jaxis.value = down ? -32768 : 0;
      return result;
    }
    if (!Fault("key-down-lost") || !(event->type == SDL_KEYDOWN && event->key.keysym.sym == SDLK_DOWN)) return result;
  }
}

}  // extern "C"
