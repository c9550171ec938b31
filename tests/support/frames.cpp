// Frames: shots loaded and saved, reference screens drawn, pixels compared.
#include "tests/support/frames.h"

#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace qv {

Frame LoadFrame(const std::string &png_path) {
  Frame f;
  SDL_Surface *loaded = IMG_Load(png_path.c_str());
  if (loaded == nullptr) {
    ADD_FAILURE() << "cannot load " << png_path << ": " << IMG_GetError();
    return f;
  }
  f.w = loaded->w;
  f.h = loaded->h;
  f.px.resize(static_cast<std::size_t>(f.w) * f.h);
  SDL_LockSurface(loaded);
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w; ++x) {
      Uint32 p = 0;
      const Uint8 *at =
          static_cast<const Uint8 *>(loaded->pixels) + y * loaded->pitch + x * loaded->format->BytesPerPixel;
      std::memcpy(&p, at, loaded->format->BytesPerPixel);
      Uint8 r, g, b;
      SDL_GetRGB(p, loaded->format, &r, &g, &b);
      f.px[static_cast<std::size_t>(y) * f.w + x] = Rgb565(r, g, b);
    }
  SDL_UnlockSurface(loaded);
  SDL_FreeSurface(loaded);
  return f;
}

bool SaveFrame(const Frame &frame, const std::string &png_path) {
  if (frame.Empty()) return false;
  std::vector<unsigned char> rgb(frame.px.size() * 3);
  for (std::size_t i = 0; i < frame.px.size(); ++i) {
    const std::uint16_t p = frame.px[i];
    const int r5 = p >> 11, g6 = (p >> 5) & 0x3F, b5 = p & 0x1F;
    rgb[3 * i] = static_cast<unsigned char>((r5 << 3) | (r5 >> 2));
    rgb[3 * i + 1] = static_cast<unsigned char>((g6 << 2) | (g6 >> 4));
    rgb[3 * i + 2] = static_cast<unsigned char>((b5 << 3) | (b5 >> 2));
  }
  return stbi_write_png(png_path.c_str(), frame.w, frame.h, 3, rgb.data(), frame.w * 3) != 0;
}

Frame DifferenceImage(const Frame &got, const Frame &expected) {
  Frame d = expected;
  if (got.w != expected.w || got.h != expected.h) return d;
  for (std::size_t i = 0; i < d.px.size(); ++i) {
    if (got.px[i] != expected.px[i]) {
      d.px[i] = Rgb565(255, 0, 0);
    } else {
      // three quarters of the way to white, so that the red stands out
      const std::uint16_t p = expected.px[i];
      const int r = (p >> 11) << 3, g = ((p >> 5) & 0x3F) << 2, b = (p & 0x1F) << 3;
      d.px[i] = Rgb565(r / 4 + 191, g / 4 + 191, b / 4 + 191);
    }
  }
  return d;
}

SDL_Surface *NewScreen() {
  SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 255, 255, 255));
  return s;
}

Frame FrameOf(SDL_Surface *surface) {
  Frame f;
  f.w = surface->w;
  f.h = surface->h;
  f.px.resize(static_cast<std::size_t>(f.w) * f.h);
  SDL_LockSurface(surface);
  for (int y = 0; y < f.h; ++y)
    std::memcpy(&f.px[static_cast<std::size_t>(y) * f.w], static_cast<Uint8 *>(surface->pixels) + y * surface->pitch,
                f.w * 2);
  SDL_UnlockSurface(surface);
  return f;
}

TTF_Font *ReferenceFont() {
  static TTF_Font *font = [] {
    if (!TTF_WasInit()) TTF_Init();
    TTF_Font *f = TTF_OpenFont(QV_RUN_DIR "/quorvet/arial.ttf", 12);
    if (f == nullptr) ADD_FAILURE() << "cannot open the build's font: " << TTF_GetError();
    return f;
  }();
  return font;
}

void DrawReferenceText(SDL_Surface *screen, const std::string &text, int x, int y, Uint8 r, Uint8 g, Uint8 b) {
  TTF_Font *font = ReferenceFont();
  if (font == nullptr) return;
  SDL_Color colour = {r, g, b, 0};
  SDL_Surface *rendered = TTF_RenderText_Blended(font, text.c_str(), colour);
  SDL_Rect at = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
  SDL_UpperBlit(rendered, nullptr, screen, &at);
  SDL_FreeSurface(rendered);
}

Frame ReferenceScreen(const std::vector<Line> &lines) {
  SDL_Surface *screen = NewScreen();
  for (const Line &l : lines) DrawReferenceText(screen, l.text, l.x, l.y, l.r, l.g, l.b);
  Frame f = FrameOf(screen);
  SDL_FreeSurface(screen);
  return f;
}

namespace {
template <typename Test>
long CountIn(const Frame &f, Box box, Test test) {
  if (box.w == 0) box = {0, 0, f.w, f.h};
  long n = 0;
  for (int y = std::max(0, box.y); y < std::min(f.h, box.y + box.h); ++y)
    for (int x = std::max(0, box.x); x < std::min(f.w, box.x + box.w); ++x)
      if (test(x, y)) ++n;
  return n;
}
}  // namespace

long CountDiff(const Frame &a, const Frame &b, Box box) {
  if (a.w != b.w || a.h != b.h) return -1;
  return CountIn(a, box, [&](int x, int y) { return a.At(x, y) != b.At(x, y); });
}

long CountInk(const Frame &f, Box box) {
  return CountIn(f, box, [&](int x, int y) { return f.At(x, y) != kWhite; });
}

long CountColour(const Frame &f, std::uint16_t colour, Box box) {
  return CountIn(f, box, [&](int x, int y) { return f.At(x, y) == colour; });
}

}  // namespace qv
