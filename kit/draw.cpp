// The drawing helpers: the font, clearing, text, numbers and blits.
#include <cstdio>

#include "kit/kit.h"

namespace {

constexpr const char *kFontPath = "quorvet/arial.ttf";

}  // namespace

TTF_Font *LoadFont(Uint8 size) {
  g_font = TTF_OpenFont(kFontPath, size);
  if (g_font == nullptr) ReportFailure(kFontPath, "TTF_OpenFont");
  return g_font;
}

void ClearScreen() { SDL_FillRect(g_screen, nullptr, SDL_MapRGB(g_screen->format, 255, 255, 255)); }

void DrawText(SDL_Surface *surface, const char *text, Sint16 x, Sint16 y, Uint8 red, Uint8 green, Uint8 blue) {
  // SDL_ttf dereferences a NULL font, so without a font there is nothing to draw.
  if (g_font == nullptr) return;
  SDL_Color colour = {red, green, blue, 0};
  SDL_Surface *rendered = TTF_RenderText_Blended(g_font, text, colour);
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
