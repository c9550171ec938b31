// Recorded calls of the picture and text path: IMG_Load, SDL's conversions,
// colour keys and alpha, SDL_MapRGB, SDL_FillRect, SDL_UpperBlit, SDL_ttf's
// renders, SDL_gfx's rotozoom and SDL_Flip at a shot. Each hook calls the
// next library in the preload order (a library preloaded behind the driver,
// then the stack) and records what that returned. Beside the records, the
// screen as its blits and fills left it (each one's rectangle copied after
// it), to tell at a shot's flip what else changed the frame.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_rotozoom.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "driver/record_log.h"
#include "records/frame565.h"

namespace {

using qvrecord::Hash;
using qvrecord::Inside;
using qvrecord::Real;
using qvrecords::ToRecord;

unsigned long Ptr(const void *p) { return reinterpret_cast<unsigned long>(p); }

// Several scalars into h at once, each widened to 64 bits: a hash call
// apiece was a good part of a recorded call's own cost.
template <typename... T>
void Values(Hash &h, T... v) {
  const std::array<std::uint64_t, sizeof...(T)> words{static_cast<std::uint64_t>(v)...};
  h.Bytes(words.data(), sizeof words);
}

// Whether every pixel of r in s is the same value (rows compared with
// memcmp, far cheaper than hashing them): a cleared screen, or the page
// under a text. The first row against itself a pixel along, the others
// against the first.
bool Uniform(const SDL_Surface *s, const SDL_Rect &r) {
  if (s->pixels == nullptr || r.w == 0 || r.h == 0) return false;
  const int bpp = s->format->BytesPerPixel;
  const std::size_t row = static_cast<std::size_t>(r.w) * bpp;
  const auto *first = static_cast<const Uint8 *>(s->pixels) + r.y * s->pitch + r.x * bpp;
  // Rows end to end (the whole width of a packed surface): one compare, each pixel against the one before.
  if (static_cast<std::size_t>(s->pitch) == row) return std::memcmp(first, first + bpp, row * r.h - bpp) == 0;
  if (std::memcmp(first, first + bpp, row - bpp) != 0) return false;
  for (int y = 1; y < r.h; ++y)
    if (std::memcmp(first + y * s->pitch, first, row) != 0) return false;
  return true;
}

// The region's pixels into h: a uniform region as its one pixel, another
// as its bytes. Two regions of one rectangle give the same as before: the
// same pixels.
void RegionInto(Hash &h, const SDL_Surface *s, const SDL_Rect &r) {
  if (s == nullptr || !Uniform(s, r)) {
    Values(h, 0);
    h.Region(s, r);
    return;
  }
  const int bpp = s->format->BytesPerPixel;
  Values(h, 1, r.x, r.y, r.w, r.h);
  h.Bytes(static_cast<const Uint8 *>(s->pixels) + r.y * s->pitch + r.x * bpp, static_cast<std::size_t>(bpp));
}

// The digest of a surface's pixels that a text render has just taken, kept
// for the blit that draws the text next: its pixels are not hashed twice.
// Any other recorded picture call in between (a load, conversion, fill,
// blit, render, rotozoom, colour key or alpha), a lock or a free drops it;
// a program writing into a rendered text's pixels without SDL_LockSurface
// before it blits the text would go unseen by it.
struct Rendered {
  const SDL_Surface *s = nullptr;
  const void *pixels = nullptr;
  int w = 0, h = 0, pitch = 0;
  std::uint64_t digest = 0;
};

Rendered &LastRendered() {
  static Rendered r;
  return r;
}

void Forget(const SDL_Surface *s) {
  if (s == nullptr || s == LastRendered().s) LastRendered() = Rendered();
}

std::uint64_t PixelsDigest(const SDL_Surface *s) {
  Hash pixels;
  pixels.Region(s, SDL_Rect{0, 0, static_cast<Uint16>(s->w), static_cast<Uint16>(s->h)});
  return pixels.h;
}

// The digest of a surface's pixels: a text's just rendered taken as it was.
std::uint64_t DigestOf(const SDL_Surface *s) {
  const Rendered &r = LastRendered();
  const bool known = r.s == s && r.pixels == s->pixels && r.w == s->w && r.h == s->h && r.pitch == s->pitch;
  return known ? r.digest : PixelsDigest(s);
}

// Hash::Surface with the pixels as their digest.
void SurfaceInto(Hash &h, const SDL_Surface *s, std::uint64_t digest) {
  if (s == nullptr) {
    h.Value(0);
    return;
  }
  const SDL_PixelFormat *f = s->format;
  Values(h, s->w, s->h, s->flags, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, f->Amask, f->colorkey, f->alpha,
         digest);
}

// The last render of each text and colour with its pixels, rows packed: a
// menu renders the same texts at every redraw, and comparing a render with
// the last one reads its pixels several times faster than hashing them. The
// same pixels, the same digest. At most kKeptBytes are kept.
struct KnownRender {
  int w = 0, h = 0, bpp = 0;
  std::vector<Uint8> pixels;
  std::uint64_t digest = 0;
};

constexpr std::size_t kKeptBytes = 8u << 20;

std::uint64_t TextDigest(std::uint64_t key, const SDL_Surface *s) {
  static auto &known = *new std::unordered_map<std::uint64_t, KnownRender>;
  static std::size_t kept = 0;
  if (s->pixels == nullptr) return PixelsDigest(s);
  const int bpp = s->format->BytesPerPixel;
  const std::size_t row = static_cast<std::size_t>(s->w) * bpp;
  const auto *first = static_cast<const Uint8 *>(s->pixels);
  auto found = known.find(key);
  if (found != known.end() && found->second.w == s->w && found->second.h == s->h && found->second.bpp == bpp) {
    const std::vector<Uint8> &was = found->second.pixels;
    bool same = true;
    if (static_cast<std::size_t>(s->pitch) == row)
      same = std::memcmp(first, was.data(), row * s->h) == 0;
    else
      for (int y = 0; y < s->h && same; ++y) same = std::memcmp(first + y * s->pitch, &was[row * y], row) == 0;
    if (same) return found->second.digest;
  }
  const std::uint64_t digest = PixelsDigest(s);
  if (found == known.end() && kept + row * s->h > kKeptBytes) return digest;
  KnownRender &k = known[key];
  kept = kept - k.pixels.size() + row * s->h;
  k.w = s->w, k.h = s->h, k.bpp = bpp, k.digest = digest;
  k.pixels.resize(row * s->h);
  for (int y = 0; y < s->h; ++y) std::memcpy(&k.pixels[row * y], first + y * s->pitch, row);
  return digest;
}

SDL_Surface *Converted(const char *call, SDL_Surface *in, const SDL_PixelFormat *target, Uint32 flags,
                       SDL_Surface *out) {
  Forget(nullptr);
  Hash h;
  h.Surface(in).Value(flags).Bytes(call, std::char_traits<char>::length(call));
  if (target != nullptr) h.Value(target->BitsPerPixel).Value(target->Rmask).Value(target->Gmask).Value(target->Bmask);
  h.Surface(out);
  if (!qvrecord::FirstTime(h.h)) return out;
  qvrecords::ConvertCall c;
  c.call = call, c.in = qvrecord::SaveSurface(in);
  if (target != nullptr) c.targeted = true, c.target = qvrecord::FormatOf(target);
  c.flags = flags, c.out = qvrecord::SaveSurface(out), c.ms = qvrecord::NowMs();
  qvrecord::Log(ToRecord(c));
  return out;
}

// The part of the destination a blit may write: the asked rectangle within
// the destination's clip.
SDL_Rect Reach(const SDL_Surface *src, const SDL_Rect *srcrect, const SDL_Surface *dst, const SDL_Rect *dstrect) {
  int w = srcrect != nullptr ? srcrect->w : src->w, h = srcrect != nullptr ? srcrect->h : src->h;
  int x = dstrect != nullptr ? dstrect->x : 0, y = dstrect != nullptr ? dstrect->y : 0;
  const SDL_Rect &c = dst->clip_rect;
  int x0 = std::max(x, int(c.x)), y0 = std::max(y, int(c.y));
  int x1 = std::min(x + w, c.x + c.w), y1 = std::min(y + h, c.y + c.h);
  if (x1 <= x0 || y1 <= y0) return SDL_Rect{0, 0, 0, 0};
  return SDL_Rect{static_cast<Sint16>(x0), static_cast<Sint16>(y0), static_cast<Uint16>(x1 - x0),
                  static_cast<Uint16>(y1 - y0)};
}

// A surface's pixels, rows packed (w * bytes-per-pixel each).
std::vector<Uint8> Packed(SDL_Surface *s) {
  const std::size_t row = static_cast<std::size_t>(s->w) * s->format->BytesPerPixel;
  std::vector<Uint8> bytes(row * s->h);
  if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
  for (int y = 0; y < s->h && s->pixels != nullptr; ++y)
    std::memcpy(&bytes[row * y], static_cast<const Uint8 *>(s->pixels) + y * s->pitch, row);
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  return bytes;
}

// The pixels of s that differ from packed (s's size and format), outside
// `except` when given, and their box.
long Differing(SDL_Surface *s, const std::vector<Uint8> &packed, const SDL_Rect *except, SDL_Rect &box) {
  const int bpp = s->format->BytesPerPixel;
  const std::size_t row = static_cast<std::size_t>(s->w) * bpp;
  long n = 0;
  int x0 = s->w, y0 = s->h, x1 = -1, y1 = -1;
  if (packed.size() != row * s->h || s->pixels == nullptr) return 0;
  if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
  for (int y = 0; y < s->h; ++y) {
    const Uint8 *got = static_cast<const Uint8 *>(s->pixels) + y * s->pitch, *was = &packed[row * y];
    if (std::memcmp(got, was, row) == 0) continue;
    for (int x = 0; x < s->w; ++x) {
      if (std::memcmp(got + x * bpp, was + x * bpp, bpp) == 0) continue;
      if (except != nullptr && x >= except->x && y >= except->y && x < except->x + except->w &&
          y < except->y + except->h)
        continue;
      ++n, x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  box = n ? SDL_Rect{static_cast<Sint16>(x0), static_cast<Sint16>(y0), static_cast<Uint16>(x1 - x0 + 1),
                     static_cast<Uint16>(y1 - y0 + 1)}
          : SDL_Rect{0, 0, 0, 0};
  return n;
}

qvrecords::CallBox BoxOf(const SDL_Rect &box) { return {box.x, box.y, box.w, box.h}; }

// The screen as its drawing calls left it. It follows the video surface
// from its first drawing call (or shot) on, and again after every flip that
// turns a page (the surface then is the other page).
struct Drawn {
  const SDL_Surface *screen = nullptr;
  const void *pixels = nullptr;
  std::vector<Uint8> px;
  // At a judged flip (a shot's, and the first): the frame SDL_Flip was given.
  long flips = 0;
  bool judged = false;
  std::string shot;
  const void *given_pixels = nullptr;
  std::vector<Uint8> given;
  long stray = 0;
  SDL_Rect stray_box{0, 0, 0, 0};
};

// A 565 frame, rows packed, as the judged flip's picture `what`.
void SavePicture(const SDL_Surface *like, const std::vector<Uint8> &packed, long index, const char *what) {
  const SDL_PixelFormat *f = like->format;
  if (f->BytesPerPixel != 2 || f->Rmask != 0xF800 || f->Gmask != 0x07E0 || f->Bmask != 0x001F) return;
  std::vector<unsigned char> rgb(static_cast<std::size_t>(like->w) * like->h * 3);
  for (std::size_t i = 0; i * 2 + 1 < packed.size() && i * 3 + 2 < rgb.size(); ++i) {
    const qvframe::Rgb c = qvframe::Unpack565(static_cast<std::uint16_t>(qvframe::PixelAt(&packed[i * 2], 2)));
    rgb[i * 3] = static_cast<unsigned char>(c.r), rgb[i * 3 + 1] = static_cast<unsigned char>(c.g);
    rgb[i * 3 + 2] = static_cast<unsigned char>(c.b);
  }
  qvdriver::SavePng(qvrecords::In(qvdriver::D().out, qvrecords::FlipPicture(index, what).c_str()), like->w, like->h,
                    rgb);
}

Drawn &Screen() {
  static Drawn *d = new Drawn;
  return *d;
}

bool Follows(const SDL_Surface *s) {
  const Drawn &d = Screen();
  return s != nullptr && s == d.screen && s->pixels == d.pixels &&
         d.px.size() == static_cast<std::size_t>(s->w) * s->h * s->format->BytesPerPixel;
}

void Follow(SDL_Surface *s) {
  Drawn &d = Screen();
  d.screen = s, d.pixels = s->pixels, d.px = Packed(s);
}

// Before a drawing call: the screen followed from here if it was not yet.
void WillDraw(SDL_Surface *dst) {
  if (dst == SDL_GetVideoSurface() && !Follows(dst)) Follow(dst);
}

// After it: the rectangle it may draw, as it left it.
void DrewIn(SDL_Surface *dst, const SDL_Rect &r) {
  if (!Follows(dst) || r.w == 0 || r.h == 0) return;
  Drawn &d = Screen();
  const int bpp = dst->format->BytesPerPixel;
  const std::size_t row = static_cast<std::size_t>(dst->w) * bpp;
  if (SDL_MUSTLOCK(dst)) SDL_LockSurface(dst);
  for (int y = r.y; y < r.y + r.h; ++y)
    std::memcpy(&d.px[row * y + r.x * bpp], static_cast<const Uint8 *>(dst->pixels) + y * dst->pitch + r.x * bpp,
                static_cast<std::size_t>(r.w) * bpp);
  if (SDL_MUSTLOCK(dst)) SDL_UnlockSurface(dst);
}

// The destination before a blit or fill, to find what it changed outside
// its rectangle; kept for the first of a kind of call only.
struct Outside {
  bool on = false;
  std::vector<Uint8> before;
  void Take(SDL_Surface *dst) { on = true, before = Packed(dst); }
  void Into(qvrecords::CallSpill &spill, SDL_Surface *dst, const SDL_Rect &reach) {
    if (!on) return;
    SDL_Rect box;
    spill.checked = true, spill.pixels = Differing(dst, before, &reach, box);
    if (spill.pixels > 0) spill.boxed = true, spill.box = BoxOf(box);
  }
};

}  // namespace

extern "C" {

SDL_Surface *IMG_Load(const char *file) {
  static auto next = Real<SDL_Surface *(*)(const char *)>("IMG_Load");
  if (!qvrecord::Recording()) return next(file);
  Forget(nullptr);
  SDL_Surface *out;
  {
    Inside inside("IMG_Load", qvrecords::kSdlImage);
    out = next(file);
  }
  qvrecords::ImgLoadCall c;
  c.file = file != nullptr ? file : "", c.out = qvrecord::SaveSurface(out), c.ms = qvrecord::NowMs();
  qvrecord::Log(ToRecord(c));
  return out;
}

SDL_Surface *SDL_ConvertSurface(SDL_Surface *src, SDL_PixelFormat *fmt, Uint32 flags) {
  static auto next = Real<SDL_Surface *(*)(SDL_Surface *, SDL_PixelFormat *, Uint32)>("SDL_ConvertSurface");
  if (!qvrecord::Recording() || src == nullptr) return next(src, fmt, flags);
  SDL_Surface *out;
  {
    Inside inside("SDL_ConvertSurface", qvrecords::kSdl);
    out = next(src, fmt, flags);
  }
  return Converted("SDL_ConvertSurface", src, fmt, flags, out);
}

SDL_Surface *SDL_DisplayFormat(SDL_Surface *src) {
  static auto next = Real<SDL_Surface *(*)(SDL_Surface *)>("SDL_DisplayFormat");
  if (!qvrecord::Recording() || src == nullptr) return next(src);
  SDL_Surface *out;
  {
    Inside inside("SDL_DisplayFormat", qvrecords::kSdl);
    out = next(src);
  }
  const SDL_Surface *screen = SDL_GetVideoSurface();
  return Converted("SDL_DisplayFormat", src, screen != nullptr ? screen->format : nullptr, 0, out);
}

SDL_Surface *SDL_DisplayFormatAlpha(SDL_Surface *src) {
  static auto next = Real<SDL_Surface *(*)(SDL_Surface *)>("SDL_DisplayFormatAlpha");
  if (!qvrecord::Recording() || src == nullptr) return next(src);
  SDL_Surface *out;
  {
    Inside inside("SDL_DisplayFormatAlpha", qvrecords::kSdl);
    out = next(src);
  }
  return Converted("SDL_DisplayFormatAlpha", src, out != nullptr ? out->format : nullptr, 0, out);
}

int SDL_SetColorKey(SDL_Surface *surface, Uint32 flag, Uint32 key) {
  static auto next = Real<int (*)(SDL_Surface *, Uint32, Uint32)>("SDL_SetColorKey");
  if (!qvrecord::Recording() || surface == nullptr) return next(surface, flag, key);
  Forget(nullptr);
  int result;
  {
    Inside inside("SDL_SetColorKey", qvrecords::kSdl);
    result = next(surface, flag, key);
  }
  qvrecord::Log(
      ToRecord(qvrecords::SetColorKeyCall{Ptr(surface), flag, key, result, surface->flags, surface->format->colorkey}));
  return result;
}

int SDL_SetAlpha(SDL_Surface *surface, Uint32 flag, Uint8 value) {
  static auto next = Real<int (*)(SDL_Surface *, Uint32, Uint8)>("SDL_SetAlpha");
  if (!qvrecord::Recording() || surface == nullptr) return next(surface, flag, value);
  Forget(nullptr);
  int result;
  {
    Inside inside("SDL_SetAlpha", qvrecords::kSdl);
    result = next(surface, flag, value);
  }
  qvrecord::Log(ToRecord(qvrecords::SetAlphaCall{Ptr(surface), flag, value, result, surface->flags}));
  return result;
}

Uint32 SDL_MapRGB(const SDL_PixelFormat *format, Uint8 r, Uint8 g, Uint8 b) {
  static auto next = Real<Uint32 (*)(const SDL_PixelFormat *, Uint8, Uint8, Uint8)>("SDL_MapRGB");
  if (!qvrecord::Recording() || format == nullptr) return next(format, r, g, b);
  Uint32 result;
  {
    Inside inside("SDL_MapRGB", qvrecords::kSdl);
    result = next(format, r, g, b);
  }
  Hash h;
  h.Value(format->BitsPerPixel).Value(format->Rmask).Value(format->Gmask).Value(format->Bmask).Value(format->Amask);
  h.Value(r).Value(g).Value(b).Value(result);
  if (qvrecord::FirstTime(h.h)) {
    qvrecord::Log(ToRecord(qvrecords::MapRgbCall{qvrecord::FormatOf(format), r, g, b, result}));
  }
  return result;
}

int SDL_FillRect(SDL_Surface *dst, SDL_Rect *rect, Uint32 colour) {
  static auto next = Real<int (*)(SDL_Surface *, SDL_Rect *, Uint32)>("SDL_FillRect");
  if (!qvrecord::Recording() || dst == nullptr) return next(dst, rect, colour);
  Forget(nullptr);
  SDL_Rect asked = rect != nullptr ? *rect : SDL_Rect{0, 0, 0, 0};
  // What it may fill: the rectangle within the clip, the clip for NULL.
  const SDL_Rect reach = rect != nullptr ? Reach(dst, rect, dst, rect) : dst->clip_rect;
  WillDraw(dst);
  Outside outside;
  if (reach.w != dst->w || reach.h != dst->h) outside.Take(dst);
  int result;
  {
    Inside inside("SDL_FillRect", qvrecords::kSdl);
    result = next(dst, rect, colour);
  }
  DrewIn(dst, reach);
  // The rectangle SDL filled (it clips rect in place); the whole surface for NULL.
  SDL_Rect filled = rect != nullptr ? *rect : dst->clip_rect;
  Hash h;
  Values(h, Ptr(dst), asked.x, asked.y, asked.w, asked.h, rect != nullptr, colour);
  RegionInto(h, dst, filled);
  if (qvrecord::FirstTime(h.h)) {
    long unfilled = 0;
    const int bpp = dst->format->BytesPerPixel;
    if (SDL_MUSTLOCK(dst)) SDL_LockSurface(dst);
    for (int y = 0; y < filled.h && dst->pixels != nullptr; ++y)
      for (int x = 0; x < filled.w; ++x) {
        const Uint32 p = qvframe::PixelAt(
            static_cast<const Uint8 *>(dst->pixels) + (filled.y + y) * dst->pitch + (filled.x + x) * bpp, bpp);
        unfilled += p != colour;
      }
    if (SDL_MUSTLOCK(dst)) SDL_UnlockSurface(dst);
    qvrecords::FillRectCall c;
    c.ptr = Ptr(dst);
    if (rect != nullptr) c.x = asked.x, c.y = asked.y, c.w = asked.w, c.h = asked.h;
    c.colour = colour, c.unfilled = unfilled, c.result = result;
    outside.Into(c.outside, dst, reach);
    qvrecord::Log(ToRecord(c));
  }
  return result;
}

int SDL_UpperBlit(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect) {
  static auto next = Real<int (*)(SDL_Surface *, SDL_Rect *, SDL_Surface *, SDL_Rect *)>("SDL_UpperBlit");
  if (!qvrecord::Recording() || src == nullptr || dst == nullptr) return next(src, srcrect, dst, dstrect);
  const SDL_Rect asked_src = srcrect != nullptr ? *srcrect : SDL_Rect{0, 0, 0, 0};
  const SDL_Rect asked_dst = dstrect != nullptr ? *dstrect : SDL_Rect{0, 0, 0, 0};
  const SDL_Rect reach = Reach(src, srcrect, dst, dstrect);
  Hash h;
  SurfaceInto(h, src, DigestOf(src));
  Forget(nullptr);
  Values(h, asked_src.x, asked_src.y, asked_src.w, asked_src.h, srcrect != nullptr, asked_dst.x, asked_dst.y,
         asked_dst.w, asked_dst.h, Ptr(dst));
  RegionInto(h, dst, reach);
  const bool first = qvrecord::FirstTime(h.h);
  long before = first ? qvrecord::SaveRegion(dst, reach) : -1;
  long source = first ? qvrecord::SaveSurface(src) : -1;
  WillDraw(dst);
  Outside outside;
  if (first) outside.Take(dst);
  int result;
  {
    qvrecord::Inside inside("SDL_UpperBlit", qvrecords::kSdl);
    result = next(src, srcrect, dst, dstrect);
  }
  DrewIn(dst, reach);
  if (!first) return result;
  const SDL_Rect got = dstrect != nullptr ? *dstrect : SDL_Rect{0, 0, 0, 0};
  qvrecords::BlitCall c;
  c.src = source, c.sx = asked_src.x, c.sy = asked_src.y;
  if (srcrect != nullptr) c.sw = asked_src.w, c.sh = asked_src.h;
  c.dx = asked_dst.x, c.dy = asked_dst.y;
  c.rx = reach.x, c.ry = reach.y, c.rw = reach.w, c.rh = reach.h;
  c.before = before, c.after = qvrecord::SaveRegion(dst, reach);
  c.got_x = got.x, c.got_y = got.y, c.got_w = got.w, c.got_h = got.h;
  c.result = result, c.ptr = Ptr(dst);
  outside.Into(c.outside, dst, reach);
  qvrecord::Log(ToRecord(c));
  return result;
}

// A text's digest kept for its blit is dropped when the text is freed or
// locked (its pixels about to be written).
void SDL_FreeSurface(SDL_Surface *surface) {
  static auto next = Real<void (*)(SDL_Surface *)>("SDL_FreeSurface");
  if (qvrecord::Recording()) Forget(surface);
  next(surface);
}

int SDL_LockSurface(SDL_Surface *surface) {
  static auto next = Real<int (*)(SDL_Surface *)>("SDL_LockSurface");
  if (qvrecord::Recording()) Forget(surface);
  return next(surface);
}

SDL_Surface *TTF_RenderText_Blended(TTF_Font *font, const char *text, SDL_Color fg) {
  static auto next = Real<SDL_Surface *(*)(TTF_Font *, const char *, SDL_Color)>("TTF_RenderText_Blended");
  if (!qvrecord::Recording() || text == nullptr) return next(font, text, fg);
  SDL_Surface *out;
  {
    Inside inside("TTF_RenderText_Blended", qvrecords::kSdlTtf);
    out = next(font, text, fg);
  }
  Forget(nullptr);
  Hash h;
  h.Bytes(text, std::char_traits<char>::length(text));
  Values(h, fg.r, fg.g, fg.b);
  // The last render of the same text, colour and font is what this one is compared with.
  const std::uint64_t digest = out != nullptr ? TextDigest(Hash(h).Value(Ptr(font)).h, out) : 0;
  SurfaceInto(h, out, digest);
  if (out != nullptr) LastRendered() = Rendered{out, out->pixels, out->w, out->h, out->pitch, digest};
  if (qvrecord::FirstTime(h.h)) {
    qvrecord::Log(ToRecord(qvrecords::RenderCall{"blended", text, fg.r, fg.g, fg.b, qvrecord::SaveSurface(out)}));
  }
  return out;
}

SDL_Surface *rotozoomSurfaceXY(SDL_Surface *src, double angle, double zoomx, double zoomy, int smooth) {
  static auto next = Real<SDL_Surface *(*)(SDL_Surface *, double, double, double, int)>("rotozoomSurfaceXY");
  if (!qvrecord::Recording() || src == nullptr) return next(src, angle, zoomx, zoomy, smooth);
  Forget(nullptr);
  long in = qvrecord::SaveSurface(src);
  SDL_Surface *out;
  {
    Inside inside("rotozoomSurfaceXY", qvrecords::kSdlGfx);
    out = next(src, angle, zoomx, zoomy, smooth);
  }
  qvrecord::Log(ToRecord(qvrecords::RotozoomCall{in, angle, zoomx, zoomy, smooth, qvrecord::SaveSurface(out)}));
  return out;
}

}  // extern "C"

namespace qvrecord {

void BeforeFlip(SDL_Surface *screen, const std::string &shot) {
  if (!Recording() || screen == nullptr) return;
  Drawn &d = Screen();
  d.shot = shot, d.given_pixels = screen->pixels, d.judged = !shot.empty() || d.flips == 0;
  ++d.flips;
  if (!d.judged) return;
  // Drawn by no recorded call yet: what the screen holds is where it starts.
  if (!Follows(screen)) Follow(screen);
  d.stray = Differing(screen, d.px, nullptr, d.stray_box);
  d.given = Packed(screen);
  if (d.stray > 0) {
    SavePicture(screen, d.given, d.flips, "given");
    SavePicture(screen, d.px, d.flips, "drawn");
  }
}

void AfterFlip(SDL_Surface *screen, int result) {
  if (!Recording() || screen == nullptr) return;
  Drawn &d = Screen();
  // A turned page: the surface is now the other page, followed from here.
  const bool paged = screen->pixels != d.given_pixels;
  if (paged && d.screen == screen) Follow(screen);
  if (!d.judged) return;
  qvrecords::FlipCall c;
  c.index = d.flips, c.shot = d.shot, c.result = result, c.stray = d.stray, c.box = BoxOf(d.stray_box);
  c.paged = paged;
  if (!paged) {
    SDL_Rect box;
    c.changed = Differing(screen, d.given, nullptr, box);
    if (c.changed > 0) {
      const SDL_PixelFormat *f = screen->format;
      if (SDL_Surface *given =
              SDL_CreateRGBSurfaceFrom(d.given.data(), screen->w, screen->h, f->BitsPerPixel,
                                       screen->w * f->BytesPerPixel, f->Rmask, f->Gmask, f->Bmask, f->Amask)) {
        c.before = SaveSurface(given);
        SDL_FreeSurface(given);
      }
      c.after = SaveSurface(screen);
      if (d.stray == 0) SavePicture(screen, d.given, d.flips, "given");
      SavePicture(screen, Packed(screen), d.flips, "left");
      // What the flip left is its own doing, not a later drawing call's.
      Follow(screen);
    }
  }
  Log(ToRecord(c));
  d.judged = false;
  d.given.clear();
}

}  // namespace qvrecord
