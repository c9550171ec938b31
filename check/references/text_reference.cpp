// FreeType rendering of a text line. The placement follows the definition of
// blended TrueType text: 72 dpi, default hinting, kerning by whole pixels,
// glyph boxes from the floor of the bearings and the ceiling of the advance,
// the ascent as the line's baseline, overlapping coverage combined by OR; the
// blit onto 565 takes five bits of alpha, skips 0, copies 31, and otherwise
// blends all three channels at once in a packed word.
#include "check/references/text_reference.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "check/boundary/blend.h"

namespace qvcheck {
namespace {

FT_Library g_library = nullptr;
FT_Face g_face = nullptr;
// A face is FreeType's to use from one thread at a time, and the screens are
// judged side by side: every use of the face, and the glyph cache, under it.
std::mutex g_face_use;
int g_ascent = 0, g_height = 0;

int Floor26(long v) { return static_cast<int>((v & -64) / 64); }
int Ceil26(long v) { return static_cast<int>(((v + 63) & -64) / 64); }

struct Glyph {
  FT_UInt index = 0;
  int minx = 0, maxx = 0, yoffset = 0, advance = 0;
  int rows = 0, width = 0, pitch = 0;
  int left = 0, top = 0;  // the bitmap's place, as FreeType gives it
  std::vector<std::uint8_t> coverage;
};

// The glyph of this character, its outline moved by (dx, dy) in 26.6 units
// (y up, as FreeType has it) before it is rendered.
bool LoadGlyph(unsigned char c, Glyph &g, long dx = 0, long dy = 0) {
  g.index = FT_Get_Char_Index(g_face, c);
  if (FT_Load_Glyph(g_face, g.index, FT_LOAD_DEFAULT) != 0) return false;
  if ((dx != 0 || dy != 0) && g_face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
    FT_Outline_Translate(&g_face->glyph->outline, dx, dy);
  const FT_Glyph_Metrics &m = g_face->glyph->metrics;
  g.minx = Floor26(m.horiBearingX);
  g.maxx = g.minx + Ceil26(m.width);
  g.yoffset = g_ascent - Floor26(m.horiBearingY);
  g.advance = Ceil26(m.horiAdvance);
  if (FT_Render_Glyph(g_face->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Bitmap &b = g_face->glyph->bitmap;
  g.left = g_face->glyph->bitmap_left, g.top = g_face->glyph->bitmap_top;
  g.rows = static_cast<int>(b.rows);
  g.width = static_cast<int>(b.width);
  g.pitch = g.width;
  g.coverage.resize(std::size_t(g.rows) * g.width);
  for (int r = 0; r < g.rows; ++r)
    for (int c2 = 0; c2 < g.width; ++c2) g.coverage[std::size_t(r) * g.width + c2] = b.buffer[r * b.pitch + c2];
  return true;
}

// Rendered once a character: the check draws the same lines many times.
std::vector<Glyph> Glyphs(const std::string &text) {
  static std::map<unsigned char, Glyph> cache;
  const std::lock_guard<std::mutex> hold(g_face_use);
  std::vector<Glyph> glyphs;
  for (unsigned char c : text) {
    auto it = cache.find(c);
    if (it == cache.end()) {
      Glyph g;
      if (!LoadGlyph(c, g)) continue;
      it = cache.emplace(c, std::move(g)).first;
    }
    glyphs.push_back(it->second);
  }
  return glyphs;
}

long Kerning(FT_UInt previous, FT_UInt index) {
  if (!FT_HAS_KERNING(g_face) || previous == 0 || index == 0) return 0;
  const std::lock_guard<std::mutex> hold(g_face_use);
  FT_Vector delta;
  if (FT_Get_Kerning(g_face, previous, index, FT_KERNING_DEFAULT, &delta) != 0) return 0;
  return delta.x >> 6;
}

int TextWidth(const std::vector<Glyph> &glyphs) {
  int x = 0, minx = 0, maxx = 0;
  FT_UInt previous = 0;
  for (const Glyph &g : glyphs) {
    x += static_cast<int>(Kerning(previous, g.index));
    if (x + g.minx < minx) minx = x + g.minx;
    int z = g.advance > g.maxx ? x + g.advance : x + g.maxx;
    if (z > maxx) maxx = z;
    x += g.advance;
    previous = g.index;
  }
  return maxx - minx;
}

}  // namespace

bool OpenReferenceFont(const std::string &path, std::string &error) {
  if (g_face != nullptr) return true;
  if (g_library == nullptr && FT_Init_FreeType(&g_library) != 0) {
    error = "FreeType does not start";
    return false;
  }
  if (FT_New_Face(g_library, path.c_str(), 0, &g_face) != 0) {
    error = "FreeType cannot open " + path;
    g_face = nullptr;
    return false;
  }
  FT_Set_Char_Size(g_face, 0, 12 * 64, 0, 0);
  FT_Fixed scale = g_face->size->metrics.y_scale;
  g_ascent = Ceil26(FT_MulFix(g_face->ascender, scale));
  int descent = Ceil26(FT_MulFix(g_face->descender, scale));
  g_height = g_ascent - descent + 1;
  return true;
}

std::string CharactersWithoutInk() {
  if (g_face == nullptr) return "all";
  const std::lock_guard<std::mutex> hold(g_face_use);
  std::string blank;
  for (int c = 0x21; c < 0x7F; ++c) {
    Glyph g;
    bool ink = false;
    if (LoadGlyph(static_cast<unsigned char>(c), g) && g.index != 0)
      for (std::uint8_t a : g.coverage) ink = ink || a != 0;
    if (!ink) blank += static_cast<char>(c);
  }
  return blank;
}

Rect TextBox(const TextLine &line) {
  if (g_face == nullptr || line.text.empty()) return {line.x, line.y, 0, 0};
  return {line.x, line.y, TextWidth(Glyphs(line.text)), g_height};
}

namespace {

// The line's glyphs laid out on the rendered surface of w x h.
std::vector<std::uint8_t> LayOut(const std::vector<Glyph> &glyphs, int w, int h) {
  // The rendered surface: one alpha byte a pixel, written row after row so
  // that a glyph running past a row's end goes on in the next row.
  std::vector<std::uint8_t> alpha(std::size_t(w) * h, 0);
  int xstart = 0;
  FT_UInt previous = 0;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const Glyph &g = glyphs[i];
    int width = g.width;
    if (width > g.maxx - g.minx) width = g.maxx - g.minx;
    xstart += static_cast<int>(Kerning(previous, g.index));
    if (i == 0 && g.minx < 0) xstart -= g.minx;
    for (int row = 0; row < g.rows; ++row) {
      int y = row + g.yoffset;
      if (y < 0 || y >= h) continue;
      long start = long(y) * w + xstart + g.minx;
      for (int col = 0; col < width; ++col) {
        long at = start + col;
        if (at < 0) continue;
        if (at >= long(alpha.size())) break;
        alpha[at] |= g.coverage[std::size_t(row) * g.pitch + col];
      }
    }
    xstart += g.advance;
    previous = g.index;
  }
  return alpha;
}

}  // namespace

std::vector<std::uint8_t> ReferenceCoverage(const std::string &text, int &w, int &h) {
  w = h = 0;
  if (g_face == nullptr || text.empty()) return {};
  const std::vector<Glyph> glyphs = Glyphs(text);
  w = TextWidth(glyphs), h = g_height;
  if (w <= 0) return {};
  return LayOut(glyphs, w, h);
}

std::vector<std::uint8_t> ShiftedCoverage(const std::string &text, double dx, double dy, int &w, int &h) {
  w = h = 0;
  if (g_face == nullptr || text.empty()) return {};
  std::vector<Glyph> glyphs = Glyphs(text);
  w = TextWidth(glyphs), h = g_height;
  if (w <= 0) return {};
  // Each glyph rendered again moved, its bitmap placed where the moved
  // bitmap lies against the one in place.
  std::unique_lock<std::mutex> hold(g_face_use);
  std::size_t i = 0;
  for (unsigned char c : text) {
    if (i == glyphs.size()) break;
    Glyph moved;
    if (!LoadGlyph(c, moved, std::lround(dx * 64), -std::lround(dy * 64)) || moved.index != glyphs[i].index) continue;
    Glyph &g = glyphs[i++];
    moved.minx = g.minx + moved.left - g.left;
    moved.maxx = moved.minx + std::max(moved.width, g.maxx - g.minx);  // a moved glyph may be a column wider
    moved.yoffset = g.yoffset - (moved.top - g.top);
    moved.advance = g.advance;
    g = std::move(moved);
  }
  hold.unlock();  // the layout's kerning takes the face again
  return LayOut(glyphs, w, h);
}

void DrawReferenceText(Frame &frame, const TextLine &line) {
  int w = 0, h = 0;
  const std::vector<std::uint8_t> alpha = ReferenceCoverage(line.text, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int fx = line.x + x, fy = line.y + y;
      if (!frame.Holds(fx, fy)) continue;
      std::uint16_t &d16 = frame.At(fx, fy);
      d16 = BlendArgbOnto565(d16, line.r, line.g, line.b, alpha[std::size_t(y) * w + x]);
    }
}

std::string FreeTypeVersion() {
  if (g_library == nullptr) return "?";
  FT_Int major, minor, patch;
  FT_Library_Version(g_library, &major, &minor, &patch);
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

}  // namespace qvcheck
