// Frames: shots loaded and saved, reference screens drawn, pixels compared.
#include "tests/support/frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace qv {

// Turns saved shots, SDL surfaces and text drawn by the test into Frame values, then counts the
// pixels that differ or match. ReferenceScreen makes a white surface, draws its lines on it with
// the shared font, copies the pixels out and frees the surface. The counters share one clipped
// loop and differ only in the test they pass to it.
Frame LoadFrame(const std::string &png_path) {
  Frame f;
  bool exact = true;
  std::string error;
  if (!qvframe::LoadPng(png_path, f, exact, error)) ADD_FAILURE() << error;
  return f;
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
  // Rows are copied one at a time because the pitch may exceed the 2 bytes per pixel in use, 640
  // for a width of 320. The surface must be 16-bit with NewScreen's masks.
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
  // A zero width selects the whole frame, whatever the other three fields hold.
  if (box.w == 0) box = {0, 0, f.w, f.h};
  long n = 0;
  // The box is clipped to the frame: y 230 with h 20 on a frame 240 high visits rows 230 to 239.
  for (int y = std::max(0, box.y); y < std::min(f.h, box.y + box.h); ++y)
    for (int x = std::max(0, box.x); x < std::min(f.w, box.x + box.w); ++x)
      if (test(x, y)) ++n;
  return n;
}
}  // namespace

long CountDiff(const Frame &a, const Frame &b, Box box) {
  // SameFrame relies on -1 to tell a size mismatch from a pixel count.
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
