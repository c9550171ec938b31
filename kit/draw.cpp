// The drawing helpers: the font, clearing, text, numbers and blits.
#include <cstdio>
#include <set>
#include <string>

#include "kit/kit.h"

namespace {

constexpr const char *kFontPath = "quorvet/arial.ttf";

// A font that opens may still render nothing, and then every screen is
// blank: no surface ("Text has zero width", from a damaged font), or a
// surface without ink (a font cut short, its glyphs gone). Each such text is
// named once on standard error with the font, not at every redraw, and past
// this many different texts once more for all the rest.
constexpr std::size_t kNamedTexts = 32;

void ReportUnrendered(const char *text, const char *reason) {
  static std::set<std::string> named;
  if (named.size() > kNamedTexts || !named.insert(text).second) return;
  if (named.size() > kNamedTexts) {
    ReportFailure(kFontPath, "TTF_RenderText_Blended", "more texts render nothing; they are not named");
    return;
  }
  const std::string subject = std::string(kFontPath) + ": text \"" + text + "\"";
  ReportFailure(subject.c_str(), "TTF_RenderText_Blended", reason);
}

// A text with a character that draws ink: one of spaces alone draws none.
bool HasInkCharacters(const char *text) {
  for (; *text != '\0'; ++text)
    if (*text != ' ' && *text != '\t') return true;
  return false;
}

// Whether a rendered text has a pixel that is not fully transparent.
bool HasInk(SDL_Surface *rendered) {
  const Uint32 alpha = rendered->format->Amask;
  if (alpha == 0 || rendered->format->BytesPerPixel != 4) return true;  // not SDL_ttf's blended surface: not judged
  if (SDL_MUSTLOCK(rendered) && SDL_LockSurface(rendered) != 0) return true;
  bool ink = false;
  for (int y = 0; y < rendered->h && !ink; ++y) {
    const Uint32 *row = reinterpret_cast<const Uint32 *>(static_cast<const Uint8 *>(rendered->pixels) +
                                                         static_cast<long>(y) * rendered->pitch);
    for (int x = 0; x < rendered->w && !ink; ++x) ink = (row[x] & alpha) != 0;
  }
  if (SDL_MUSTLOCK(rendered)) SDL_UnlockSurface(rendered);
  return ink;
}

}  // namespace

TTF_Font *LoadFont(Uint8 size) {
  if (!IsRegularDataFile(kFontPath, "TTF_OpenFont")) {
    g_font = nullptr;
    return g_font;
  }
  g_font = TTF_OpenFont(kFontPath, size);
  if (g_font == nullptr) ReportFailure(kFontPath, "TTF_OpenFont");
  return g_font;
}

void ClearScreen() { SDL_FillRect(g_screen, nullptr, SDL_MapRGB(g_screen->format, 255, 255, 255)); }

void DrawText(SDL_Surface *surface, const char *text, Sint16 x, Sint16 y, Uint8 red, Uint8 green, Uint8 blue) {
  // SDL_ttf dereferences a NULL font, so without a font there is nothing to draw.
  if (g_font == nullptr) return;
  SDL_Color colour = {red, green, blue, 0};
  SDL_ClearError();
  SDL_Surface *rendered = TTF_RenderText_Blended(g_font, text, colour);
  // An empty text renders to nothing, and that is no failure.
  if (text != nullptr && *text != '\0') {
    if (rendered == nullptr)
      ReportUnrendered(text, nullptr);
    else if (HasInkCharacters(text) && !HasInk(rendered))
      ReportUnrendered(text, "the text renders without ink (the font's glyphs are missing)");
  }
  SDL_Rect rectangle = {x, y, 0, 0};
  SDL_UpperBlit(rendered, nullptr, surface, &rectangle);
  SDL_FreeSurface(rendered);
}

void DrawNumber(SDL_Surface *surface, int value, Sint16 x, Sint16 y, Uint8 red, Uint8 green, Uint8 blue) {
  char buffer[16];  // INT_MIN takes 11 characters and the NUL
  std::snprintf(buffer, sizeof buffer, "%d", value);
  DrawText(surface, buffer, x, y, red, green, blue);
}

int BlitAt(SDL_Surface *source, SDL_Surface *destination, Sint16 sx, Sint16 sy, Sint16 dx, Sint16 dy, Uint16 width,
           Uint16 height) {
  SDL_Rect from = {sx, sy, width, height};
  SDL_Rect to = {dx, dy, width, height};
  return SDL_UpperBlit(source, &from, destination, &to);
}
