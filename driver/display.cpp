// The display read-back: at every flip, what the program drew (the screen
// surface before the flip) against what the display shows after it (the
// framebuffer page of the last pan, or SDL's X11 window), and at the next
// flip whether the display still shows it. Compared in the 565 domain: a
// deeper display's channels are narrowed to their top 5, 6 and 5 bits, and
// how far its low bits stray from the frame's widening is a figure of its
// own. The figures go to display.txt; the first frame the display did not
// show is saved beside what it showed instead.
#include <SDL.h>
#include <dlfcn.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if __has_include(<X11/Xlib.h>)
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Where the X11 header is absent this stays undefined, ReadX11 is not built, and ReadShown fails
// for an x11 driver, so Choose settles on kNone.
#define QV_X11_READBACK 1
#endif

#include "driver/driver.h"
#include "records/frame565.h"

namespace qvdriver {

namespace {

// kUnknown means no flip has yet made Choose run; kNone means it ran and found nothing readable,
// which is final, since Choose runs only from kUnknown.
enum class Source { kUnknown, kNone, kFbcon, kX11 };

constexpr int kLoggedDifferences = 8;
constexpr long kSheetEvery = 64;  // flips between rewrites of display.txt

// Rows of w pixels without padding, so pixel (x, y) is px[y * w + x] and equal sizes can be
// compared as one block of memory.
struct Image565 {
  int w = 0, h = 0;
  std::vector<Uint16> px;
};

// The figures come in two sets: compared, exact and worst for reads right after a flip, the next_
// ones for reads just before the following flip. The worst values count pixels; first_bad is a
// flip number, -1 while every read after a flip has matched.
struct Readback {
  Source source = Source::kUnknown;
  std::string driver;
  int depth = 0;
  Image565 frame;  // the last frame flipped
  Image565 shown;
  bool have_frame = false;
  long compared = 0, exact = 0, worst = 0, first_bad = -1;
  long next_compared = 0, next_exact = 0, next_worst = 0;
  // The largest distance, in 8-bit channel steps, between a displayed channel and the widening of
  // its narrowed value, over all reads since Choose.
  int widen_max = 0;
  double ms = 0;
  int logged = 0;
  bool saved = false;
};

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Allocated once and not freed, so the figures can still be written while the process is exiting
// and static objects are being destroyed.
Readback &R() {
  static Readback *r = new Readback;
  return *r;
}

// Copies the surface as 565. A surface already laid out that way is copied row by row, because its
// pitch may exceed w * 2; any other goes through SDL_GetRGB, so palettes work too. For example red
// 255, green 0, blue 0 gives 31 << 11, which is 0xF800.
void FromSurface(SDL_Surface *s, Image565 &out) {
  out.w = s->w, out.h = s->h;
  out.px.resize(static_cast<std::size_t>(s->w) * s->h);
  const SDL_PixelFormat *f = s->format;
  const bool packed = f->BytesPerPixel == 2 && f->Rmask == 0xF800 && f->Gmask == 0x07E0 && f->Bmask == 0x001F;
  // Such a surface's pixels pointer is valid only between lock and unlock, so it is read inside
  // the loop and not before.
  if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
  for (int y = 0; y < s->h; ++y) {
    const Uint8 *row = static_cast<const Uint8 *>(s->pixels) + y * s->pitch;
    Uint16 *o = &out.px[static_cast<std::size_t>(y) * s->w];
    if (packed) {
      std::memcpy(o, row, static_cast<std::size_t>(s->w) * 2);
      continue;
    }
    for (int x = 0; x < s->w; ++x) {
      const Uint32 p = qvframe::PixelAt(row + x * f->BytesPerPixel, f->BytesPerPixel);
      Uint8 r, g, b;
      SDL_GetRGB(p, s->format, &r, &g, &b);
      o[x] = static_cast<Uint16>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    }
  }
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
}

// One channel of a displayed pixel narrowed to `bits`, and how far its full
// value is off the frame's own widening of that narrowed value.
int Narrow(Uint32 value, int length, int bits, int &off) {
  // A channel no wider than the target is shifted up and has no low bits to judge: a 4-bit 15
  // becomes 30 in 5 bits.
  if (length <= bits) {
    off = 0;
    return static_cast<int>(value << (bits - length));
  }
  const int narrowed = static_cast<int>(value >> (length - bits));
  // The stray is measured for 8-bit channels only. A value of 200 narrowed to 5 bits is 25, and
  // off is the distance from 200 to Widen(25, 5).
  if (length == 8) {
    const int d = static_cast<int>(value) - qvframe::Widen(narrowed, bits);
    off = d < 0 ? -d : d;
  } else {
    off = 0;
  }
  return narrowed;
}

// widen is a running maximum that the caller keeps across pixels and frames; it is raised here but
// not reset.
Uint16 To565(Uint32 r, int rl, Uint32 g, int gl, Uint32 b, int bl, int &widen) {
  int o1, o2, o3;
  const int r5 = Narrow(r, rl, 5, o1), g6 = Narrow(g, gl, 6, o2), b5 = Narrow(b, bl, 5, o3);
  widen = std::max(widen, std::max(o1, std::max(o2, o3)));
  return static_cast<Uint16>((r5 << 11) | (g6 << 5) | b5);
}

Uint32 Field(Uint32 p, const fb_bitfield &f) { return (p >> f.offset) & ((1u << f.length) - 1); }

bool ReadFbcon(Readback &r, Image565 &out) {
  FbPage page;
  if (!FbconShown(page)) return false;
  r.depth = page.bytes * 8;
  out.w = page.w, out.h = page.h;
  out.px.resize(static_cast<std::size_t>(page.w) * page.h);
  const bool packed = page.bytes == 2 && page.red.offset == 11 && page.red.length == 5 && page.green.offset == 5 &&
                      page.green.length == 6 && page.blue.offset == 0 && page.blue.length == 5;
  for (int y = 0; y < page.h; ++y) {
    const unsigned char *row = page.data.data() + static_cast<std::size_t>(y) * page.pitch;
    if (packed) {
      std::memcpy(&out.px[static_cast<std::size_t>(y) * page.w], row, static_cast<std::size_t>(page.w) * 2);
      continue;
    }
    for (int x = 0; x < page.w; ++x) {
      const Uint32 p = qvframe::PixelAt(row + x * page.bytes, page.bytes);
      out.px[static_cast<std::size_t>(y) * page.w + x] =
          To565(Field(p, page.red), page.red.length, Field(p, page.green), page.green.length, Field(p, page.blue),
                page.blue.length, r.widen_max);
    }
  }
  return true;
}

#ifdef QV_X11_READBACK
// Number of zero bits below the mask's lowest set bit, 5 for 0x07E0. The test for zero is what
// ends the loop on an empty mask.
int Shift(unsigned long mask) {
  int s = 0;
  while (mask != 0 && (mask & 1) == 0) mask >>= 1, ++s;
  return s;
}
// Counts the run of ones from the lowest set bit, 6 for 0x07E0; an empty mask gives 0.
int Length(unsigned long mask) {
  int n = 0;
  for (mask >>= Shift(mask); mask & 1; mask >>= 1) ++n;
  return n;
}

// SDL's own window (not the X screen, whose memory holds the pointer), read
// through SDL's own connection; libX11 is taken from the process, never
// loaded by the driver.
bool ReadX11(Readback &r, Image565 &out, int w, int h) {
  static void *x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (x11 == nullptr) return false;
  static auto get_image =
      reinterpret_cast<XImage *(*)(Display *, Drawable, int, int, unsigned, unsigned, unsigned long, int)>(
          dlsym(x11, "XGetImage"));
  static auto sync = reinterpret_cast<int (*)(Display *, Bool)>(dlsym(x11, "XSync"));
  if (get_image == nullptr || sync == nullptr) return false;
  SDL_SysWMinfo info;
  // SDL_GetWMInfo checks the version the caller filled in, so this has to come first.
  SDL_VERSION(&info.version);
  if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11 || info.info.x11.display == nullptr) return false;
  // SDL's lock is held from the sync to the image fetch, as the connection is shared with SDL. The
  // image is then client memory and is read after the unlock.
  if (info.info.x11.lock_func != nullptr) info.info.x11.lock_func();
  // Waits until the server has handled the requests sent so far, so the flip's drawing is in the
  // window before it is fetched. False keeps the queued events for the program.
  sync(info.info.x11.display, False);
  XImage *image = get_image(info.info.x11.display, info.info.x11.window, 0, 0, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (info.info.x11.unlock_func != nullptr) info.info.x11.unlock_func();
  if (image == nullptr) return false;
  r.depth = image->depth;
  const unsigned long rm = image->red_mask, gm = image->green_mask, bm = image->blue_mask;
  const int rs = Shift(rm), gs = Shift(gm), bs = Shift(bm), rl = Length(rm), gl = Length(gm), bl = Length(bm);
  out.w = w, out.h = h;
  out.px.resize(static_cast<std::size_t>(w) * h);
  const bool packed = image->bits_per_pixel == 16 && image->byte_order == LSBFirst && rm == 0xF800 && gm == 0x07E0 &&
                      bm == 0x001F && image->width >= w && image->height >= h;
  for (int y = 0; y < h && packed; ++y)
    std::memcpy(&out.px[static_cast<std::size_t>(y) * w],
                image->data + static_cast<std::size_t>(y) * image->bytes_per_line, static_cast<std::size_t>(w) * 2);
  for (int y = 0; y < h && !packed; ++y)
    for (int x = 0; x < w; ++x) {
      // XGetPixel and XDestroyImage are macros calling through the image's own function pointers,
      // so they need no lookup in libX11.
      const unsigned long p = XGetPixel(image, x, y);
      out.px[static_cast<std::size_t>(y) * w + x] =
          To565((p & rm) >> rs, rl, (p & gm) >> gs, gl, (p & bm) >> bs, bl, r.widen_max);
    }
  XDestroyImage(image);
  return true;
}
#endif

bool ReadShown(Readback &r, Image565 &out, int w, int h) {
  if (r.source == Source::kFbcon) return ReadFbcon(r, out);
#ifdef QV_X11_READBACK
  if (r.source == Source::kX11) return ReadX11(r, out, w, h);
#endif
  (void)w, (void)h;
  return false;
}

// Picks the source by SDL's driver name, then proves it with one trial read; a failed trial turns
// the read-back off for the rest of the run.
void Choose(Readback &r, SDL_Surface *screen) {
  char name[64] = {};
  r.driver = SDL_VideoDriverName(name, sizeof name) != nullptr ? name : "";
  r.source = Source::kNone;
  Image565 probe;
  if (r.driver == "fbcon") {
    r.source = Source::kFbcon;
  } else if (r.driver == "x11") {
    r.source = Source::kX11;
  }
  if (r.source != Source::kNone && !ReadShown(r, probe, screen->w, screen->h)) r.source = Source::kNone;
  // The trial read what was on display before any frame was recorded, so its stray must not count.
  r.widen_max = 0;
}

long Differing(const Image565 &a, const Image565 &b) {
  // Images of different sizes count as wholly different, by the larger one: 320x240 against
  // 640x480 gives 307200.
  if (a.w != b.w || a.h != b.h) return static_cast<long>(std::max(a.px.size(), b.px.size()));
  if (std::memcmp(a.px.data(), b.px.data(), a.px.size() * sizeof(Uint16)) == 0) return 0;
  long n = 0;
  for (std::size_t i = 0; i < a.px.size(); ++i) n += a.px[i] != b.px[i];
  return n;
}

std::vector<unsigned char> Rgb(const Image565 &image) {
  std::vector<unsigned char> rgb(image.px.size() * 3);
  for (std::size_t i = 0; i < image.px.size(); ++i) {
    const qvframe::Rgb c = qvframe::Unpack565(image.px[i]);
    rgb[i * 3] = static_cast<unsigned char>(c.r);
    rgb[i * 3 + 1] = static_cast<unsigned char>(c.g);
    rgb[i * 3 + 2] = static_cast<unsigned char>(c.b);
  }
  return rgb;
}

void Differs(Driver &d, Readback &r, const char *at, long pixels, const Image565 &shown) {
  // The limit is shared by the "flip" and "next" differences; later ones still reach the sheet's
  // figures.
  if (r.logged < kLoggedDifferences) {
    ++r.logged;
    Log(d, ToRecord(qvrecords::DisplayDiffers{d.flips, at, pixels}));
  }
  // A size mismatch leaves saved unset, so a later difference of equal size can still provide the
  // pair of pictures.
  if (r.saved || shown.w != r.frame.w || shown.h != r.frame.h) return;
  r.saved = true;
  SavePng(qvrecords::In(d.out, qvrecords::kDisplayFrame), r.frame.w, r.frame.h, Rgb(r.frame));
  SavePng(qvrecords::In(d.out, qvrecords::kDisplayShown), shown.w, shown.h, Rgb(shown));
}

}  // namespace

// Runs before the real flip. The display is first checked against the previous frame, and only
// then does the new surface replace that frame; the other order would compare the display with a
// frame not yet flipped.
void DisplayBeforeFlip(Driver &d, SDL_Surface *screen) {
  Readback &r = R();
  if (screen == nullptr || d.in_set_video_mode) return;
  const double begin = NowMs();
  if (r.source == Source::kUnknown) Choose(r, screen);
  if (r.source == Source::kNone) return;
  if (r.have_frame && ReadShown(r, r.shown, screen->w, screen->h)) {
    const long pixels = Differing(r.frame, r.shown);
    ++r.next_compared;
    if (pixels == 0) ++r.next_exact;
    r.next_worst = std::max(r.next_worst, pixels);
    if (pixels != 0) Differs(d, r, "next", pixels, r.shown);
  }
  FromSurface(screen, r.frame);
  r.have_frame = true;
  r.ms += NowMs() - begin;
}

void DisplayAfterFlip(Driver &d, SDL_Surface *screen, int result) {
  Readback &r = R();
  if (screen == nullptr || (r.source != Source::kFbcon && r.source != Source::kX11) || !r.have_frame) return;
  const double begin = NowMs();
  // A failed flip is not compared, but its frame stays recorded and is checked at the next flip.
  if (result == 0 && ReadShown(r, r.shown, screen->w, screen->h)) {
    const long pixels = Differing(r.frame, r.shown);
    ++r.compared;
    if (pixels == 0) ++r.exact;
    // Differences found just before the next flip do not set this.
    if (pixels != 0 && r.first_bad < 0) r.first_bad = d.flips;
    r.worst = std::max(r.worst, pixels);
    if (pixels != 0) Differs(d, r, "flip", pixels, r.shown);
  }
  r.ms += NowMs() - begin;
  // True at comparisons 1, 65, 129 and so on, so the sheet exists from the first one and stays
  // fairly fresh if the program dies.
  if (r.compared % kSheetEvery == 1) WriteDisplay(d);
}

void WriteDisplay(Driver &d) {
  Readback &r = R();
  // Without a flip there is nothing to report; a source of kNone still writes a sheet, with "none"
  // and zero counts.
  if (!d.active || r.source == Source::kUnknown) return;
  const char *source = r.source == Source::kFbcon ? "fbcon" : r.source == Source::kX11 ? "x11" : "none";
  qvrecords::DisplaySheet sheet;
  sheet.readback = source;
  sheet.video_driver = r.driver;
  sheet.depth = r.depth;
  sheet.compared = r.compared, sheet.exact = r.exact, sheet.worst_pixels = r.worst, sheet.first_bad = r.first_bad;
  sheet.next_compared = r.next_compared, sheet.next_exact = r.next_exact, sheet.next_worst_pixels = r.next_worst;
  sheet.widen_max = r.widen_max;
  sheet.readback_ms = r.ms;
  qvrecords::WriteSheetOf(d.out, sheet);
}

}  // namespace qvdriver
