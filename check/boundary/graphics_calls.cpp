// The picture and text path judged call by call (see graphics_calls.h).
#include "check/boundary/graphics_calls.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>

#include "check/boundary/blend.h"
#include "check/boundary/frame_calls.h"
#include "check/references/frame.h"
#include "check/references/text_reference.h"
#include "check/references/zoom_model.h"
#include "datagen/picture.h"
#include "expected/screens.h"
#include "results/numbers.h"

namespace qvcheck {

// Every screen draws text with SDL_ttf and SDL's blit; the first of each
// distinct call is recorded, so a screen that redraws flat out pays a hash a
// call after its first frame.
namespace {

std::string Rgb(int r, int g, int b) {
  return "(" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ")";
}
std::string At(int x, int y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }
// A shift in pixels, right and down: "(+0.5, 0)".
std::string ShiftText(double x, double y) {
  const auto one = [](double v) { return v == 0 ? std::string("0") : Format("%+g", v); };
  return "(" + one(x) + ", " + one(y) + ")";
}
std::string Base(const std::string &path) { return path.substr(path.rfind('/') + 1); }

// A text as part of an id: lower-case letters and digits, the rest '-'.
std::string Slug(const std::string &text) {
  std::string slug;
  for (unsigned char c : text) {
    char k = std::isalnum(c) ? static_cast<char>(std::tolower(c)) : '-';
    if (k != '-' || (!slug.empty() && slug.back() != '-')) slug += k;
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug.empty() ? "blank" : slug;
}

// A surface of no pixels in a call's format, to pack colours into.
Surface FormatSurface(const qvrecords::CallFormat &f) {
  Surface s;
  s.bpp = static_cast<int>(f.bpp), s.rmask = f.rmask, s.gmask = f.gmask, s.bmask = f.bmask, s.amask = f.amask;
  return s;
}

// ---------------------------------------------------------------------------
// SDL_image: the decoded surface against the picture's definition, 8-bit
// channels. PNG and BMP are lossless: exact. JPEG is lossy: bounded, with the
// bounds of the frame check before it (mean channel difference and the share
// of pixels far off), which a correct libjpeg meets with room.
constexpr double kJpegMean = 8.0;
constexpr int kJpegFar = 64;
constexpr double kJpegFarShare = 0.03;

struct PictureDiff {
  int differ = 0, swapped = 0, compared = 0, far = 0, fx = -1, fy = -1;
  double sum = 0, signed_sum[3] = {0, 0, 0};
};

PictureDiff ComparePicture(const Surface &s, int shift_x, int shift_y) {
  PictureDiff d;
  for (int y = 0; y < datagen::kPictureHeight; ++y)
    for (int x = 0; x < datagen::kPictureWidth; ++x) {
      const int gx = x + shift_x, gy = y + shift_y;
      if (gx < 0 || gy < 0 || gx >= s.w || gy >= s.h) continue;
      int r, g, b, a;
      s.Rgba(gx, gy, r, g, b, a);
      const datagen::Rgb want = datagen::PictureColour(x, y);
      ++d.compared;
      const int dr = r - want.r, dg = g - want.g, db = b - want.b;
      d.signed_sum[0] += dr, d.signed_sum[1] += dg, d.signed_sum[2] += db;
      const int m = std::max(std::abs(dr), std::max(std::abs(dg), std::abs(db)));
      d.sum += (std::abs(dr) + std::abs(dg) + std::abs(db)) / 3.0;
      if (m > kJpegFar) ++d.far;
      if (m != 0) {
        if (d.differ == 0) d.fx = gx, d.fy = gy;
        ++d.differ;
        if (r == want.b && b == want.r && g == want.g) ++d.swapped;
      }
    }
  return d;
}

// Blockiness: how much the error (decoded minus definition) steps across the
// edges of JPEG's 8 x 8 blocks against how much it steps between neighbours
// inside them. None of the picture's own edges lies on a block edge, so a
// correct decode's error steps no more there (measured here: 1.3 units at the
// block edges against 1.6 inside, 0.8 x) and a decode whose blocks come out
// flat or cut apart (a broken IDCT: 26 against 9, 2.9 x) steps far more.
constexpr double kBlockyRatio = 1.5, kBlockyUnits = 4;

struct Blockiness {
  double edges = 0, inside = 0;
};

Blockiness BlockinessOf(const Surface &s) {
  const int w = std::min(s.w, datagen::kPictureWidth), h = std::min(s.h, datagen::kPictureHeight);
  const auto error = [&](int x, int y, int k) {
    int c[4];
    s.Rgba(x, y, c[0], c[1], c[2], c[3]);
    const datagen::Rgb want = datagen::PictureColour(x, y);
    return c[k] - (k == 0 ? want.r : k == 1 ? want.g : want.b);
  };
  double sum[2] = {0, 0};
  int n[2] = {0, 0};
  const auto step = [&](int x0, int y0, int x1, int y1, bool edge) {
    double d = 0;
    for (int k = 0; k < 3; ++k) d += std::abs(error(x1, y1, k) - error(x0, y0, k));
    sum[edge] += d / 3, ++n[edge];
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x + 1 < w; ++x) step(x, y, x + 1, y, x % 8 == 7);
  for (int y = 0; y + 1 < h; ++y)
    for (int x = 0; x < w; ++x) step(x, y, x, y + 1, y % 8 == 7);
  return {n[1] ? sum[1] / n[1] : 0, n[0] ? sum[0] / n[0] : 0};
}

// Each channel as a line of the definition's, clipped to 0..255: for each
// level the definition uses, the median of what was decoded there (the
// median passes over a lossy decode's ringing at the edges), and the slope
// and offset that fit those medians best (the least absolute error, ties to
// the plain slope 1 and offset 0). A correct decode fits slope 1.00 and
// offset 0 here; a level fault moves the offset, a range fault the slope,
// alike in every channel, and a clipped level (a lost level shift) fits too.
struct ChannelFit {
  double slope = 1, offset = 0;
};

std::array<ChannelFit, 3> FitChannels(const Surface &s) {
  std::array<ChannelFit, 3> fits;
  for (int k = 0; k < 3; ++k) {
    std::map<int, std::vector<int>> decoded;  // the definition's level -> what came out there
    for (int y = 0; y < std::min(s.h, datagen::kPictureHeight); ++y)
      for (int x = 0; x < std::min(s.w, datagen::kPictureWidth); ++x) {
        int c[4];
        s.Rgba(x, y, c[0], c[1], c[2], c[3]);
        const datagen::Rgb want = datagen::PictureColour(x, y);
        decoded[k == 0 ? want.r : k == 1 ? want.g : want.b].push_back(c[k]);
      }
    std::vector<std::array<double, 3>> points;  // level, median, count
    for (auto &[level, got] : decoded) {
      std::nth_element(got.begin(), got.begin() + got.size() / 2, got.end());
      points.push_back({double(level), double(got[got.size() / 2]), double(got.size())});
    }
    double best = -1, best_away = 0;
    for (int a = 50; a <= 150; ++a)
      for (int b = -160; b <= 160; ++b) {
        double error = 0;
        for (const auto &p : points) error += p[2] * std::fabs(std::clamp(a / 100.0 * p[0] + b, 0.0, 255.0) - p[1]);
        const double away = std::abs(a - 100) + std::abs(b);
        if (best < 0 || error < best - 1e-9 || (std::fabs(error - best) <= 1e-9 && away < best_away))
          best = error, best_away = away, fits[k] = {a / 100.0, double(b)};
      }
  }
  return fits;
}

// What kind of difference a decoded picture shows, in its own terms: red and
// blue exchanged, the picture shifted, blocky, its levels or range moved in
// every channel alike, or its colour off (the channels apart).
std::string PictureKind(const Surface &s, const PictureDiff &d, bool lossy) {
  if (d.compared > 0 && d.swapped * 2 > d.differ) return "red and blue are swapped";
  // Placement: a shift of a pixel or two that matches far better.
  int best = d.differ, bx = 0, by = 0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      if (dx == 0 && dy == 0) continue;
      PictureDiff o = ComparePicture(s, dx, dy);
      int score = lossy ? o.far : o.differ;
      if (score * 4 < (lossy ? d.far : d.differ) && score < best) best = score, bx = dx, by = dy;
    }
  if (bx != 0 || by != 0) return "the picture is placed " + At(bx, by) + " off within the surface";
  const Blockiness blocks = BlockinessOf(s);
  if (blocks.edges >= kBlockyUnits && blocks.edges > kBlockyRatio * blocks.inside)
    return Format(
        "the picture is blocky: its error steps %.1f units across the edges of the 8 x 8 blocks against "
        "%.1f inside them (%.1f x; blocks decoded flat or apart)",
        blocks.edges, blocks.inside, blocks.edges / std::max(blocks.inside, 0.1));
  const std::array<ChannelFit, 3> fit = FitChannels(s);
  const auto apart = [&](double ChannelFit::*f, double by) {
    return std::max({fit[0].*f, fit[1].*f, fit[2].*f}) - std::min({fit[0].*f, fit[1].*f, fit[2].*f}) > by;
  };
  const double slope = (fit[0].slope + fit[1].slope + fit[2].slope) / 3;
  const double offset = (fit[0].offset + fit[1].offset + fit[2].offset) / 3;
  if (!apart(&ChannelFit::slope, 0.05) && !apart(&ChannelFit::offset, 8)) {
    if (std::fabs(slope - 1) > 0.05)
      return Format("the range is off: every channel maps 0..255 onto %.0f..%.0f (slope %.2f)", offset,
                    offset + 255 * slope, slope);
    if (std::fabs(offset) > 4)
      return Format("the level is off: every channel %+.0f (the range kept, slope %.2f)", offset, slope);
  }
  const double n = std::max(1, d.compared);
  const double mr = d.signed_sum[0] / n, mg = d.signed_sum[1] / n, mb = d.signed_sum[2] / n;
  if (apart(&ChannelFit::slope, 0.05) || apart(&ChannelFit::offset, 8) ||
      std::max({mr, mg, mb}) - std::min({mr, mg, mb}) > 8)
    return Format("the colour is off: the channels differ, mean differences R %+.0f G %+.0f B %+.0f", mr, mg, mb);
  return lossy ? "pixels far off in places, with no shift, block pattern, level or colour cast" : "pixels differ";
}

// What SDL_image gives for each of the project's files, which the generator
// writes as 8-bit RGB without transparency (datagen/pictures.cpp: three
// channels, no PNG tRNS chunk, no BMP alpha): 24 bits a pixel in the byte
// order its decoder keeps, no SDL_SRCALPHA, no colour key. IMG_LoadPNG keeps
// PNG's R, G, B byte order, SDL_LoadBMP BMP's B, G, R, IMG_LoadJPG libjpeg's
// R, G, B; the masks follow from the bytes' order in memory, so they are
// mirrored on a big-endian machine.
struct LoadedFormat {
  const char *extension;
  const char *decoder;
  int rbyte, gbyte, bbyte;  // each channel's byte in the pixel's memory
};
constexpr LoadedFormat kLoadedFormats[] = {
    {".png", "IMG_LoadPNG", 0, 1, 2},
    {".bmp", "SDL_LoadBMP", 2, 1, 0},
    {".jpg", "IMG_LoadJPG", 0, 1, 2},
};

// The mask of byte `index` of a pixel `bytes` wide, as this machine reads the
// pixel as one number.
constexpr std::uint32_t ByteMask(int index, int bytes) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return 0xFFu << (8 * (bytes - 1 - index));
#else
  (void)bytes;
  return 0xFFu << (8 * index);
#endif
}

const LoadedFormat *LoadedFormatOf(const std::string &file) {
  for (const LoadedFormat &f : kLoadedFormats) {
    const std::size_t n = std::char_traits<char>::length(f.extension);
    if (file.size() > n && file.compare(file.size() - n, n, f.extension) == 0) return &f;
  }
  return nullptr;
}

std::string Hex(std::uint32_t v) {
  char t[16];
  std::snprintf(t, sizeof t, "0x%x", v);
  return t;
}

// IMG_Load's surface: the format, flags and key SDL_image gives that file.
void JudgeLoadFormat(const std::string &screen, const std::string &file, const Surface *s, std::vector<Check> &checks) {
  const LoadedFormat *f = LoadedFormatOf(file);
  if (f == nullptr) return;
  const std::uint32_t rmask = ByteMask(f->rbyte, 3), gmask = ByteMask(f->gbyte, 3), bmask = ByteMask(f->bbyte, 3);
  Check c = MakeCheck(screen + ".calls.load." + Slug(file) + ".format", "SDL_image", screen,
                      "IMG_Load(" + file + ") gives " + f->decoder + "'s 24-bit surface, no alpha and no colour key");
  const std::string want = "24 bpp R " + Hex(rmask) + " G " + Hex(gmask) + " B " + Hex(bmask) +
                           " A 0x0, no SDL_SRCALPHA or SDL_SRCCOLORKEY, key 0x0";
  if (s == nullptr) {
    Judge(c, false, "NULL", want, "IMG_Load returned NULL");
    checks.push_back(c);
    return;
  }
  const std::string got = std::to_string(s->bpp) + " bpp R " + Hex(s->rmask) + " G " + Hex(s->gmask) + " B " +
                          Hex(s->bmask) + " A " + Hex(s->amask) + ", flags " + Hex(s->flags) + ", key " +
                          Hex(s->colorkey) + ", alpha " + std::to_string(s->alpha);
  std::string kind;
  const auto add = [&kind](const std::string &k) { kind += (kind.empty() ? "" : "; ") + k; };
  if (s->bpp != 24)
    add("the surface is " + std::to_string(s->bpp) + " bits a pixel where " + f->decoder + " gives 24 for an RGB file");
  if (s->amask != 0) add("the surface has an alpha channel (A " + Hex(s->amask) + ") that the RGB file does not have");
  if (s->bpp == 24 && (s->rmask != rmask || s->gmask != gmask || s->bmask != bmask))
    add(s->rmask == bmask && s->bmask == rmask && s->gmask == gmask
            ? "red and blue masks exchanged (R " + Hex(s->rmask) + ", B " + Hex(s->bmask) + "): not " + f->decoder +
                  "'s channel order"
            : "the masks are R " + Hex(s->rmask) + " G " + Hex(s->gmask) + " B " + Hex(s->bmask) + ", not " +
                  f->decoder + "'s");
  if (s->flags & kSrcAlpha) add("SDL_SRCALPHA is set on a picture with no transparency (flags " + Hex(s->flags) + ")");
  if (s->flags & kSrcColorKey)
    add("a colour key " + Hex(s->colorkey) + " is set (flags " + Hex(s->flags) +
        ") though the file has no transparent colour");
  else if (s->colorkey != 0)
    add("the colour key is " + Hex(s->colorkey) + " where none was set");
  if (s->alpha != 255) add("the surface alpha is " + std::to_string(s->alpha) + ", not 255");
  Judge(c, kind.empty(), got, want, kind.empty() ? "" : "IMG_Load(" + file + "): " + kind);
  checks.push_back(c);
}

void JudgeLoads(const std::string &screen, const Calls &calls, std::vector<Check> &checks) {
  std::map<std::string, int> seen;
  for (const qvrecords::ImgLoadCall &r : calls.log.loads) {
    const std::string file = Base(r.file);
    if (seen[file]++) continue;  // the BMP is loaded twice; its second load is the same call
    const bool lossy = file.size() > 4 && file.compare(file.size() - 4, 4, ".jpg") == 0;
    Check c = MakeCheck(screen + ".calls.load." + Slug(file), "SDL_image", screen,
                        "IMG_Load(" + file + ") decodes the picture");
    const Surface *s = calls.Find(r.out);
    JudgeLoadFormat(screen, file, s, checks);
    if (s == nullptr) {
      Judge(c, false, "NULL", "a 32 x 32 surface", "IMG_Load returned NULL: the picture did not load");
    } else if (s->w != datagen::kPictureWidth || s->h != datagen::kPictureHeight) {
      Judge(c, false, std::to_string(s->w) + " x " + std::to_string(s->h), "32 x 32",
            "the decoded surface is " + s->Describe() + ", not the picture's 32 x 32");
    } else {
      PictureDiff d = ComparePicture(*s, 0, 0);
      if (lossy) {
        const double mean = d.sum / std::max(1, d.compared), share = double(d.far) / std::max(1, d.compared);
        const bool pass = mean <= kJpegMean && share <= kJpegFarShare;
        Judge(c, pass, Format("mean %.2f, %.1f %% px off by >%.0f", mean, share * 100, double(kJpegFar)),
              Format("mean <= %.0f and <= %.0f %% px off by >64 (8-bit units)", kJpegMean, kJpegFarShare * 100),
              pass ? "" : "the decoded JPEG is far from the picture's definition: " + PictureKind(*s, d, true));
      } else {
        int r, g, b, a;
        if (d.differ) s->Rgba(d.fx, d.fy, r, g, b, a);
        const datagen::Rgb want = d.differ ? datagen::PictureColour(d.fx, d.fy) : datagen::Rgb{0, 0, 0};
        Judge(c, d.differ == 0, std::to_string(d.differ) + " px differ", "0 px (exact)",
              d.differ ? std::to_string(d.differ) + " of 1024 px of the decoded surface (" + s->Describe() +
                             ") differ from the definition, first at " + At(d.fx, d.fy) + ": " + Rgb(r, g, b) +
                             " instead of " + Rgb(want.r, want.g, want.b) + ": " + PictureKind(*s, d, false)
                       : "");
      }
    }
    checks.push_back(c);
  }
}

// ---------------------------------------------------------------------------
// SDL: conversions, colour mapping, fills and blits, each from its own inputs.

void JudgeConversions(const std::string &screen, const Calls &calls, std::vector<Check> &checks) {
  int index = 0;
  for (const qvrecords::ConvertCall &r : calls.log.conversions) {
    const Surface *in = calls.Find(r.in), *out = calls.Find(r.out);
    Check c = MakeCheck(screen + ".calls.convert." + std::to_string(index + 1), "SDL", screen,
                        r.call + " #" + std::to_string(index + 1) + " converts its input");
    ++index;
    // No target known (no video surface yet): no format, which no output has.
    const Surface target = FormatSurface(r.target);
    if (in == nullptr || out == nullptr) {
      Judge(c, false, "NULL", "a converted surface", "the conversion returned NULL");
      checks.push_back(c);
      continue;
    }
    if (out->w != in->w || out->h != in->h || out->bpp != target.bpp || out->rmask != target.rmask ||
        out->gmask != target.gmask || out->bmask != target.bmask || out->amask != target.amask) {
      Judge(c, false, out->Describe(), "the asked format at the input's size",
            "the output is " + out->Describe() + " where " + std::to_string(in->w) + " x " + std::to_string(in->h) +
                ", " + std::to_string(target.bpp) + " bpp with the asked masks was asked");
      checks.push_back(c);
      continue;
    }
    int differ = 0, swapped = 0, alpha_lost = 0, alpha_made = 0, fx = -1, fy = -1;
    std::uint32_t first_got = 0, first_want = 0;
    for (int y = 0; y < in->h; ++y)
      for (int x = 0; x < in->w; ++x) {
        int r0, g0, b0, a0;
        in->Rgba(x, y, r0, g0, b0, a0);
        const std::uint32_t want = PackInto(target, r0, g0, b0, in->amask ? a0 : 255);
        const std::uint32_t got = out->Pixel(x, y);
        if (got == want) continue;
        if (differ == 0) fx = x, fy = y, first_got = got, first_want = want;
        ++differ;
        if (got == PackInto(target, b0, g0, r0, in->amask ? a0 : 255)) ++swapped;
        if (target.amask && (got & target.amask) != (want & target.amask)) {
          if ((want & target.amask) != target.amask && (got & target.amask) == target.amask)
            ++alpha_lost;
          else
            ++alpha_made;
        }
      }
    std::string kind = swapped * 2 > differ      ? "two channels exchanged (red and blue)"
                       : alpha_lost * 2 > differ ? "the alpha is dropped (made opaque)"
                       : alpha_made * 2 > differ ? "alpha invented where the input has none"
                                                 : "pixels differ";
    char first[96];
    std::snprintf(first, sizeof first, "first at (%d,%d): 0x%x instead of 0x%x", fx, fy, first_got, first_want);
    Judge(c, differ == 0, std::to_string(differ) + " px differ from the check's own conversion", "0 px (exact)",
          differ ? std::to_string(differ) + " of " + std::to_string(in->w * in->h) + " px of " + in->Describe() +
                       " converted wrongly: " + kind + "; " + first
                 : "");
    checks.push_back(c);
  }
}

void JudgeMapping(const std::string &screen, const Calls &calls, std::vector<Check> &checks) {
  std::vector<std::string> wrong;
  int judged = 0;
  for (const qvrecords::MapRgbCall &r : calls.log.mappings) {
    const Surface f = FormatSurface(r.format);
    if (f.bpp <= 8) continue;  // palettes: the nearest colour, not modelled
    const int cr = r.r, cg = r.g, cb = r.b;
    const std::uint32_t want = PackInto(f, cr, cg, cb, 255), got = r.result;
    ++judged;
    if (got != want) {
      char text[128];
      std::snprintf(text, sizeof text, "%s in %d bpp gave 0x%x, not 0x%x", Rgb(cr, cg, cb).c_str(), f.bpp, got, want);
      wrong.push_back(text);
    }
  }
  Check c = MakeCheck(screen + ".calls.maprgb", "SDL", screen, "SDL_MapRGB values");
  std::string detail;
  for (const std::string &w : wrong) detail += (detail.empty() ? "" : "; ") + w;
  Judge(c, judged > 0 && wrong.empty(), std::to_string(wrong.size()) + " of " + std::to_string(judged) + " wrong",
        "0 wrong, the channels' high bits", judged == 0 ? "no SDL_MapRGB call was recorded" : detail);
  checks.push_back(c);
}

// SDL_SetColorKey: the surface afterwards carries the flag and the key asked.
void JudgeColorKeys(const std::string &screen, const Calls &calls, std::vector<Check> &checks) {
  const std::vector<qvrecords::SetColorKeyCall> &keys = calls.log.colour_keys;
  if (keys.empty()) return;
  int wrong = 0;
  std::string first;
  for (const qvrecords::SetColorKeyCall &r : keys) {
    const std::uint32_t flag = r.flag, key = r.key, flags = r.flags, held = r.colorkey;
    const bool on = flag & kSrcColorKey;
    const bool ok = r.result == 0 && ((flags & kSrcColorKey) != 0) == on && (!on || held == key);
    if (ok) continue;
    if (wrong++ == 0) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "SDL_SetColorKey(flag 0x%x, key 0x%x) returned %d and left flags 0x%x, key 0x%x: the key %s", flag,
                    key, r.result, flags, held,
                    on && !(flags & kSrcColorKey) ? "is not set"
                    : on                          ? "is another colour"
                                                  : "is not cleared");
      first = text;
    }
  }
  Check c = MakeCheck(screen + ".calls.colorkey", "SDL", screen, "SDL_SetColorKey sets the key asked");
  Judge(c, wrong == 0, std::to_string(wrong) + " of " + std::to_string(keys.size()) + " calls wrong",
        "0 wrong: the flag and key asked", wrong ? first : "");
  checks.push_back(c);
}

// The key the screen sets, as SDL holds it when it blits: each copy the
// image screen keys (expected::kPictures) is blitted with SDL_SRCCOLORKEY and
// magenta mapped in the source's own format (SDL_MapRGB: every alpha bit
// set), each plain copy with no key at all.
void JudgeKeyedBlits(const std::string &screen, const Calls &calls, std::vector<Check> &checks) {
  Check c = MakeCheck(screen + ".calls.keyed", "SDL", screen,
                      "each picture is blitted with the colour key the screen set, and only the keyed ones");
  int judged = 0, wrong = 0;
  std::string first;
  for (const expected::Placement &p : expected::kPictures) {
    const qvrecords::BlitCall *blit = nullptr;
    for (const qvrecords::BlitCall &r : calls.log.blits)
      if (blit == nullptr && r.dx == p.x && r.dy == p.y) blit = &r;
    const Surface *src = blit != nullptr ? calls.Find(blit->src) : nullptr;
    if (src == nullptr) continue;
    ++judged;
    const bool keyed = p.kind == expected::PictureKind::kKeyed || p.kind == expected::PictureKind::kZoomed;
    const std::uint32_t magenta = PackInto(*src, datagen::kMagenta.r, datagen::kMagenta.g, datagen::kMagenta.b, 255);
    const bool has = (src->flags & kSrcColorKey) != 0;
    std::string kind;
    if (keyed && !has)
      kind = "the key is not set (flags " + Hex(src->flags) + ")";
    else if (keyed && src->colorkey != magenta)
      kind = "the key is " + Hex(src->colorkey) + ", not the screen's magenta " + Hex(magenta);
    else if (!keyed && has)
      kind = "a key " + Hex(src->colorkey) + " is set on a copy the screen never keyed (flags " + Hex(src->flags) + ")";
    if (kind.empty()) continue;
    if (wrong++ == 0)
      first = "the " + std::string(p.what) + " copy (" + src->Describe() + ") blitted at " + At(p.x, p.y) + ": " + kind;
  }
  if (judged == 0) return;  // the plan skips it
  Judge(c, wrong == 0, std::to_string(wrong) + " of " + std::to_string(judged) + " copies wrong",
        "keyed copies: SDL_SRCCOLORKEY and magenta in their format; plain copies: no key",
        wrong == 0   ? ""
        : wrong == 1 ? first
                     : std::to_string(wrong) + " copies differ; the first, " + first);
  checks.push_back(c);
}

void JudgeFills(const std::string &screen, const Calls &calls, std::vector<Check> &checks) {
  long unfilled = 0, fills = 0;
  for (const qvrecords::FillRectCall &r : calls.log.fills) ++fills, unfilled += r.unfilled;
  Check c = MakeCheck(screen + ".calls.fill", "SDL", screen, "SDL_FillRect fills its rectangle");
  Judge(c, fills > 0 && unfilled == 0, std::to_string(unfilled) + " px not the fill colour", "0 px",
        fills == 0 ? "no SDL_FillRect call was recorded"
        : unfilled ? std::to_string(unfilled) + " px of the filled rectangles kept another colour"
                   : "");
  checks.push_back(c);
}

// What a blit got wrong, in its own terms.
std::string BlitKind(const Surface &src, const Surface &got, const Surface &want, const Surface &before, int sx, int sy,
                     int rx, int ry, int gx, int gy, int gw, int gh) {
  int key_drawn = 0, key_skipped = 0, partial_off = 0, partial = 0;
  const bool per_pixel = (src.flags & kSrcAlpha) && src.amask != 0;
  for (int y = 0; y < gh; ++y)
    for (int x = 0; x < gw; ++x) {
      const int ox = gx - rx + x, oy = gy - ry + y, px = sx + x, py = sy + y;
      if (px >= src.w || py >= src.h || ox >= got.w || oy >= got.h) continue;
      const std::uint32_t p = src.Pixel(px, py);
      const bool differs = got.Pixel(ox, oy) != want.Pixel(ox, oy);
      int r, g, b, a;
      src.Rgba(px, py, r, g, b, a);
      if ((src.flags & kSrcColorKey) && p == src.colorkey) {
        if (differs && got.Pixel(ox, oy) != before.Pixel(ox, oy)) ++key_drawn;
        if (differs && got.Pixel(ox, oy) == before.Pixel(ox, oy)) ++key_skipped;
      }
      if (per_pixel && a > 7 && a < 248) ++partial, partial_off += differs;
    }
  if (key_skipped > 0 && per_pixel)
    return std::to_string(key_skipped) +
           " px equal to the colour key were left out of a surface with per-pixel alpha (classic SDL 1.2 ignores "
           "the key on such a surface and blends them)";
  if (key_drawn > 0 && !per_pixel)  // with per-pixel alpha SDL ignores the key: drawn is right
    return std::to_string(key_drawn) + " px equal to the colour key were drawn (the key is not applied)";
  // The source's channels read in another order, or its colour multiplied
  // by its coverage before the blend: the call's own inputs modelled so, and
  // nine in ten of the pixels that differ from SDL's blend on that model.
  const auto matches = [&](const Surface &as) {
    int tolerance = 0, differ = 0, match = 0;
    std::string rule;
    const Surface other = ModelBlit(as, sx, sy, before, rx, ry, gx, gy, gw, gh, tolerance, rule);
    for (int y = 0; y < got.h; ++y)
      for (int x = 0; x < got.w; ++x) {
        const auto g = static_cast<std::uint16_t>(got.Pixel(x, y));
        const auto w = static_cast<std::uint16_t>(want.Pixel(x, y)), o = static_cast<std::uint16_t>(other.Pixel(x, y));
        if (Units565(g, w) <= tolerance) continue;
        // A difference the other model explains: it is off SDL's where the call is, and the call is on it.
        ++differ, match += Units565(o, w) > tolerance && Units565(g, o) <= tolerance;
      }
    return differ > 0 && match * 10 >= differ * 9;
  };
  if (src.bpp >= 24 && src.rmask != src.bmask) {
    Surface swapped = src;
    std::swap(swapped.rmask, swapped.bmask);
    if (matches(swapped))
      return "the channel order is exchanged: red and blue of the source (R " + Hex(src.rmask) + ", B " +
             Hex(src.bmask) + ") are drawn the other way round";
  }
  if (per_pixel) {
    Surface premultiplied = src;
    for (int y = 0; y < src.h; ++y)
      for (int x = 0; x < src.w; ++x) {
        int r, g, b, a;
        src.Rgba(x, y, r, g, b, a);
        const std::uint32_t p = PackInto(src, r * a / 255, g * a / 255, b * a / 255, a);
        const std::size_t at = (std::size_t(y) * src.w + x) * src.BytesPerPixel();
        for (int k = 0; k < src.BytesPerPixel(); ++k)
          premultiplied.bytes[at + k] = static_cast<std::uint8_t>(p >> (8 * k));
      }
    if (matches(premultiplied))
      return "premultiplied coverage: the source's colour is multiplied by its alpha and then blended by it again "
             "(coverage applied twice; partly covered pixels come out dark)";
  }
  if (partial > 0 && partial_off * 2 > partial)
    return std::to_string(partial_off) + " of " + std::to_string(partial) +
           " partly transparent source px are not blended by their alpha (alpha lost or taken as all or nothing)";
  // Placement: the expected drawing one or two pixels away.
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      if (dx == 0 && dy == 0) continue;
      int match = 0, n = 0;
      for (int y = 0; y < got.h; ++y)
        for (int x = 0; x < got.w; ++x) {
          if (x - dx < 0 || y - dy < 0 || x - dx >= got.w || y - dy >= got.h) continue;
          ++n, match += got.Pixel(x, y) == want.Pixel(x - dx, y - dy);
        }
      if (n > 0 && match == n) return "the source is drawn " + At(dx, dy) + " away from where it was asked";
    }
  return "the blended pixels differ from the check's own blend of the call's inputs";
}

// Blits by their source: text (SDL_ttf's ARGB with per-pixel alpha), pictures
// (copies and colour keys) and other sources with per-pixel alpha (SDL_gfx's
// RGBA copy), each family a check of its own.
enum class BlitFamily { kText, kPicture, kAlpha };

BlitFamily FamilyOf(const Surface &src) {
  const bool per_pixel = (src.flags & kSrcAlpha) && src.amask != 0;
  if (!per_pixel) return BlitFamily::kPicture;
  return src.bpp == 32 && src.rmask == 0x00FF0000 && src.gmask == 0x0000FF00 && src.bmask == 0x000000FF
             ? BlitFamily::kText
             : BlitFamily::kAlpha;
}

void JudgeBlits(const std::string &screen, const Calls &calls, std::vector<Check> &checks, BlitFamily family) {
  struct Worst {
    int differ = 0, units = 0;
    std::string what;
  };
  int blits = 0, failed = 0;
  Worst worst;
  std::map<std::string, int> rules;
  for (const qvrecords::BlitCall &r : calls.log.blits) {
    const Surface *src = calls.Find(r.src), *before = calls.Find(r.before), *after = calls.Find(r.after);
    if (src == nullptr || before == nullptr || after == nullptr || FamilyOf(*src) != family) continue;
    const int sx = static_cast<int>(r.sx), sy = static_cast<int>(r.sy);
    const int dx = static_cast<int>(r.dx), dy = static_cast<int>(r.dy);
    const int rx = static_cast<int>(r.rx), ry = static_cast<int>(r.ry);
    const int gx = static_cast<int>(r.got_x), gy = static_cast<int>(r.got_y);
    const int gw = static_cast<int>(r.got_w), gh = static_cast<int>(r.got_h);
    const int sw = static_cast<int>(r.sw), sh = static_cast<int>(r.sh);
    const int rw = static_cast<int>(r.rw), rh = static_cast<int>(r.rh);
    // The rectangle SDL should draw: the asked source rectangle (the whole
    // source without one) within the source, placed at the asked corner and
    // cut to the destination's clip (the recorded region), the source corner
    // moved by as much as each cut moved the destination's.
    int ssx = sx, ssy = sy, ew = sw < 0 ? src->w : sw, eh = sh < 0 ? src->h : sh, ex = dx, ey = dy;
    if (ssx < 0) ew += ssx, ex -= ssx, ssx = 0;
    if (ssy < 0) eh += ssy, ey -= ssy, ssy = 0;
    ew = std::min(ew, src->w - ssx), eh = std::min(eh, src->h - ssy);
    const int x0 = std::max(ex, rx), y0 = std::max(ey, ry);
    const int x1 = std::min(ex + ew, rx + rw), y1 = std::min(ey + eh, ry + rh);
    ssx += x0 - ex, ssy += y0 - ey;
    const int want_w = std::max(0, x1 - x0), want_h = std::max(0, y1 - y0);
    int tolerance = 0;
    std::string rule;
    Surface want = ModelBlit(*src, ssx, ssy, *before, rx, ry, x0, y0, want_w, want_h, tolerance, rule);
    ++blits, ++rules[rule];
    const bool placed = want_w == 0 || (gx == x0 && gy == y0 && gw == want_w && gh == want_h);
    int differ = 0, units = 0;
    for (int y = 0; y < after->h; ++y)
      for (int x = 0; x < after->w; ++x) {
        int u = Units565(static_cast<std::uint16_t>(after->Pixel(x, y)), static_cast<std::uint16_t>(want.Pixel(x, y)));
        if (u > tolerance) ++differ;
        units = std::max(units, u);
      }
    if (differ == 0 && placed) continue;
    ++failed;
    if (!placed && worst.differ == 0)
      worst.what = "a blit of " + src->Describe() + " asked at " + At(dx, dy) + " drew " + At(gx, gy) + " " +
                   std::to_string(gw) + " x " + std::to_string(gh) + " by SDL's own account: it is misplaced by " +
                   At(gx - x0, gy - y0) + " (" + std::to_string(differ) + " px of the region differ)";
    if (differ > worst.differ && placed) {
      worst.differ = differ, worst.units = units;
      worst.what = "blit of " + src->Describe() + " (" + rule + ") to " + At(dx, dy) + ": " + std::to_string(differ) +
                   " px differ by up to " + std::to_string(units) +
                   " units: " + BlitKind(*src, *after, want, *before, ssx, ssy, rx, ry, x0, y0, want_w, want_h);
    }
  }
  static constexpr const char *kFamilies[][2] = {{"text", "each blit of text against the check's own blend"},
                                                 {"picture", "each blit of a picture against the check's own"},
                                                 {"alpha", "each blit with per-pixel alpha against the check's own"}};
  const auto *f = kFamilies[static_cast<int>(family)];
  if (blits == 0 && family != BlitFamily::kText) return;  // the plan says which screens make them
  Check c = MakeCheck(screen + ".calls.blit." + f[0], "SDL", screen, f[1]);
  std::string used;
  for (const auto &[rule, n] : rules) used += (used.empty() ? "" : ", ") + std::to_string(n) + " " + rule;
  Judge(c, blits > 0 && failed == 0,
        std::to_string(failed) + " of " + std::to_string(blits) + " blits wrong (" + used + ")",
        "0 wrong; exact, the generic blender within 1 unit",
        blits == 0 ? "no blit was recorded"
        : failed   ? std::to_string(failed) + " blits differ; the worst: " + worst.what
                   : "");
  checks.push_back(c);
}

// ---------------------------------------------------------------------------
// SDL_ttf: each rendered surface against FreeType's coverage, before any
// blit: the size exact, the colour the asked one, the alpha the coverage.
// FreeType with SDL_ttf's placement reproduces the blended render exactly on
// this stack (field notes; measured at the call: every alpha byte equal). A
// line may still have up to 8 px whose alpha differs, as the frame check
// allows, for a FreeType build that rounds an edge otherwise.
constexpr int kAlphaSlack = 0, kAlphaOffBound = 8;
// A render off FreeType's coverage by more than the bound, and not by a
// whole pixel, is fitted to FreeType's glyphs moved by these parts of a pixel
// in x and y before they are rendered: the one within the bound names it.
constexpr std::array<double, 5> kTextFitShifts = {0, 0.25, -0.25, 0.5, -0.5};

void JudgeRenders(const std::string &screen, const Calls &calls, std::vector<Check> &checks) {
  std::map<std::string, bool> seen;
  for (const qvrecords::RenderCall &r : calls.log.renders) {
    const std::string &text = r.text;
    const int cr = r.r, cg = r.g, cb = r.b;
    const std::string label = "'" + text + "' in " + Rgb(cr, cg, cb);
    if (seen[label]) continue;
    seen[label] = true;
    Check c = MakeCheck(screen + ".calls.render." + Slug(text) + "." + std::to_string(cr) + "-" + std::to_string(cg) +
                            "-" + std::to_string(cb),
                        "SDL_ttf", screen, "TTF_RenderText_Blended " + label);
    const Surface *s = calls.Find(r.out);
    int w = 0, h = 0;
    const std::vector<std::uint8_t> coverage = ReferenceCoverage(text, w, h);
    if (s == nullptr) {
      Judge(c, false, "NULL", "a surface", "TTF_RenderText_Blended returned NULL");
    } else if (s->bpp != 32 || s->amask == 0) {
      Judge(c, false, s->Describe(), "32 bpp with alpha",
            "the rendered surface has no alpha channel: " + s->Describe());
    } else {
      int off = 0, opaque = 0, partial = 0, wrong_colour = 0, best = 1 << 30, bx = 0, by = 0;
      auto offAt = [&](int shift_x, int shift_y) {
        int n = 0;
        for (int y = 0; y < std::max(h, s->h); ++y)
          for (int x = 0; x < std::max(w, s->w); ++x) {
            const int gx = x + shift_x, gy = y + shift_y;
            int a = 0, want = 0, r, g, b;
            if (gx >= 0 && gy >= 0 && gx < s->w && gy < s->h) s->Rgba(gx, gy, r, g, b, a);
            if (x < w && y < h) want = coverage[std::size_t(y) * w + x];
            n += std::abs(a - want) > kAlphaSlack;
          }
        return n;
      };
      off = offAt(0, 0);
      for (int y = 0; y < std::min(h, s->h); ++y)
        for (int x = 0; x < std::min(w, s->w); ++x) {
          int r, g, b, a;
          s->Rgba(x, y, r, g, b, a);
          const int want = coverage[std::size_t(y) * w + x];
          if (want > 0 && want < 255) ++partial, opaque += a == 255;
          if (a > 0 && (r != cr || g != cg || b != cb)) ++wrong_colour;
        }
      if (off > kAlphaOffBound)
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -2; dx <= 2; ++dx) {
            int n = offAt(dx, dy);
            if (n < best) best = n, bx = dx, by = dy;
          }
      // The best of the renders moved by a part of a pixel, when no whole
      // pixel explains it.
      int fit_best = 1 << 30, fit_next = 1 << 30;
      double fx = 0, fy = 0, nx = 0, ny = 0;
      if (off > kAlphaOffBound && !((bx != 0 || by != 0) && best <= kAlphaOffBound))
        for (double sy : kTextFitShifts)
          for (double sx : kTextFitShifts) {
            if (sx == 0 && sy == 0) continue;
            int mw = 0, mh = 0;
            const std::vector<std::uint8_t> moved = ShiftedCoverage(text, sx, sy, mw, mh);
            int n = 0;
            for (int y = 0; y < std::max(mh, s->h); ++y)
              for (int x = 0; x < std::max(mw, s->w); ++x) {
                int a = 0, want = 0, r, g, b;
                if (x < s->w && y < s->h) s->Rgba(x, y, r, g, b, a);
                if (x < mw && y < mh) want = moved[std::size_t(y) * mw + x];
                n += std::abs(a - want) > kAlphaSlack;
              }
            if (n < fit_best)
              fit_next = fit_best, nx = fx, ny = fy, fit_best = n, fx = sx, fy = sy;
            else if (n < fit_next)
              fit_next = n, nx = sx, ny = sy;
          }
      std::string kind;
      if (wrong_colour > 0)
        kind = std::to_string(wrong_colour) + " inked px are not the asked colour " + Rgb(cr, cg, cb);
      else if (partial > 0 && opaque * 2 > partial)
        kind = std::to_string(opaque) + " of " + std::to_string(partial) +
               " partly covered px are opaque: the anti-aliasing is lost";
      else if ((bx != 0 || by != 0) && best <= kAlphaOffBound)
        kind = "the ink is drawn " + At(bx, by) + " from where FreeType places it";
      else if (fit_best <= kAlphaOffBound)
        kind = "the ink is shifted by " + ShiftText(fx, fy) + " pixel" +
               (std::fabs(fx) == 0.5 || std::fabs(fy) == 0.5 ? ": its pen position is rounded"
                                                             : ": its pen position is off by a part of a pixel") +
               Format(" (px alpha off FreeType's coverage: %.0f in place, %.0f at ", double(off), double(fit_best)) +
               ShiftText(fx, fy) + Format(", %.0f at ", double(fit_next)) + ShiftText(nx, ny) + ")";
      else
        kind = "the coverage differs from FreeType's";
      if (s->w != w || s->h != h)
        kind += "; the surface is " + std::to_string(s->w) + " x " + std::to_string(s->h) +
                " where FreeType's box is " + std::to_string(w) + " x " + std::to_string(h);
      const bool pass = off <= kAlphaOffBound && wrong_colour == 0 && s->w == w && s->h == h;
      Judge(c, pass,
            std::to_string(off) + " px alpha off by >" + std::to_string(kAlphaSlack) + ", " + std::to_string(s->w) +
                " x " + std::to_string(s->h),
            "<= " + std::to_string(kAlphaOffBound) + " px, the colour asked, " + std::to_string(w) + " x " +
                std::to_string(h),
            pass ? "" : "the rendered surface differs from FreeType's rendering: " + kind);
    }
    checks.push_back(c);
  }
}

// ---------------------------------------------------------------------------
// SDL_gfx: the rotozoomed surface against the check's own turn and zoom of
// the call's input. The size is SDL_gfx's defined one: twice the rounded-up
// half extent of the turned and zoomed box. Each output pixel maps back to a
// point of the input (anticlockwise for a positive angle); nearest sampling
// takes one of the pixels around it, smoothing blends them, so a correct
// pixel lies within the colours of the input pixels within one pixel of that
// point, in each channel, give or take kZoomSlack: SDL widens the 565 input
// to 8 bits for SDL_gfx by its own rule, up to 7 units from the check's
// shifting (a correct SDL_gfx: 93 % of pixels off at slack 0, none at 8; at
// most 1 % allowed). Pixels that
// map outside the input, or onto its outer pixel, are its border, blended
// with transparency: not judged.
constexpr int kZoomSlack = 8;
constexpr double kZoomOffShare = 0.01;

// The copy fitted to SDL_gfx's own transform (zoom_model.h), pixel for pixel,
// each channel within kZoomSlack for the same widening; the centred fit must
// hold too (the neighbourhood above lets a copy a pixel off pass). A copy
// that differs is fitted again with its centre moved by these parts of a
// pixel in x and y; the one that explains it names the fault. A correct
// SDL_gfx, classic SDL and sdl12-compat alike: 0 of 2916 px off centred (at
// most 7 units in a channel), 241 to 585 px at every other shift.
constexpr std::array<double, 7> kZoomFitShifts = {0, 0.25, -0.25, 0.5, -0.5, 1, -1};

struct ZoomFit {
  double x = 0, y = 0;
  int off = 0;
};

// The fits of the copy at each shift, the centred one first, and the pixels
// judged (those that map inside the input at every shift).
std::vector<ZoomFit> FitRotozoom(const Surface &in, const Surface &out, double angle, double zx, double zy, bool smooth,
                                 int &judged) {
  std::vector<Rgba8> input(std::size_t(in.w) * in.h);
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      Rgba8 &p = input[std::size_t(y) * in.w + x];
      in.Rgba(x, y, p[0], p[1], p[2], p[3]);
    }
  std::vector<Rgba8> copy(std::size_t(out.w) * out.h);
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x) {
      Rgba8 &p = copy[std::size_t(y) * out.w + x];
      out.Rgba(x, y, p[0], p[1], p[2], p[3]);
    }
  const ZoomModel centred = ModelRotozoom(input, in.w, in.h, angle, zx, zy, smooth, out.w, out.h, 0, 0);
  judged = 0;
  for (bool b : centred.inside) judged += b;
  std::vector<ZoomFit> fits;
  for (double sy : kZoomFitShifts)
    for (double sx : kZoomFitShifts) {
      const ZoomModel m = ModelRotozoom(input, in.w, in.h, angle, zx, zy, smooth, out.w, out.h, sx, sy);
      ZoomFit f{sx, sy, 0};
      for (std::size_t i = 0; i < copy.size(); ++i) {
        if (!centred.inside[i]) continue;
        bool bad = false;
        for (int k = 0; k < 3; ++k) bad = bad || std::abs(copy[i][k] - m.pixels[i][k]) > kZoomSlack;
        f.off += bad;
      }
      fits.push_back(f);
    }
  // The smaller shift first among equal fits.
  std::stable_sort(fits.begin(), fits.end(), [](const ZoomFit &a, const ZoomFit &b) {
    return std::fabs(a.x) + std::fabs(a.y) < std::fabs(b.x) + std::fabs(b.y);
  });
  return fits;
}

// What the fits say of a copy that differs: the shift that explains it, with
// the pixels off at the centred fit, at that shift and at the next best;
// empty when no shift does.
std::string ShiftKind(const std::vector<ZoomFit> &fits, int judged) {
  const ZoomFit *best = &fits.front(), *next = nullptr;
  for (const ZoomFit &f : fits)
    if (f.off < best->off) best = &f;
  for (const ZoomFit &f : fits)
    if (&f != best && (next == nullptr || f.off < next->off)) next = &f;
  if (best == &fits.front() || double(best->off) / judged > kZoomOffShare) return "";
  const bool whole = best->x == std::round(best->x) && best->y == std::round(best->y);
  const bool half = !whole && std::fabs(best->x * 2 - std::round(best->x * 2)) < 1e-9 &&
                    std::fabs(best->y * 2 - std::round(best->y * 2)) < 1e-9;
  return "the copy is shifted by " + ShiftText(best->x, best->y) + " pixel" +
         (whole  ? ""
          : half ? ": its centre is rounded"
                 : ": its centre is off by a part of a pixel") +
         Format(" (px off SDL_gfx's transform of %.0f: %.0f centred, %.0f at ", double(judged),
                double(fits.front().off), double(best->off)) +
         ShiftText(best->x, best->y) + Format(", %.0f at ", double(next->off)) + ShiftText(next->x, next->y) + ")";
}

// SDL_gfx's format: rotozoomSurfaceXY turns an input of 8 bits into 8 bits
// (its palette), a 32-bit input into its own format and any other (the
// image screen's 565 copy) into 32 bits with R, G, B, A in that byte order
// (R 0xff G 0xff00 B 0xff0000 A 0xff000000 on a little-endian machine), each
// with SDL_SRCALPHA on: a copy with per-pixel alpha, whose turned-in corners
// are transparent.
void JudgeRotozoomFormat(const std::string &screen, const Surface &in, const Surface &out, double angle, double zx,
                         double zy, std::vector<Check> &checks) {
  Check c = MakeCheck(
      screen + ".calls.rotozoom.format", "SDL_gfx", screen,
      Format("rotozoomSurfaceXY(%.0f deg, %.1f x %.1f) gives a 32-bit copy with per-pixel alpha", angle, zx, zy));
  const bool paletted = in.bpp == 8;
  const bool same = in.bpp == 32;
  const std::uint32_t rmask = same ? in.rmask : ByteMask(0, 4), gmask = same ? in.gmask : ByteMask(1, 4);
  const std::uint32_t bmask = same ? in.bmask : ByteMask(2, 4), amask = same ? in.amask : ByteMask(3, 4);
  const std::string want = paletted ? "8 bpp, as its input"
                                    : "32 bpp R " + Hex(rmask) + " G " + Hex(gmask) + " B " + Hex(bmask) + " A " +
                                          Hex(amask) + ", SDL_SRCALPHA set";
  const std::string got = std::to_string(out.bpp) + " bpp R " + Hex(out.rmask) + " G " + Hex(out.gmask) + " B " +
                          Hex(out.bmask) + " A " + Hex(out.amask) + ", flags " + Hex(out.flags);
  std::string kind;
  const auto add = [&kind](const std::string &k) { kind += (kind.empty() ? "" : "; ") + k; };
  if (paletted) {
    if (out.bpp != 8) add("an 8-bit input gave " + std::to_string(out.bpp) + " bits a pixel, not 8");
  } else if (out.bpp != 32 || out.amask == 0) {
    add("the copy has no per-pixel alpha: " + std::to_string(out.bpp) + " bpp A " + Hex(out.amask) +
        " where SDL_gfx gives " + want + " (its transparent corners and blended edges cannot be)");
  } else {
    if (out.rmask != rmask || out.gmask != gmask || out.bmask != bmask || out.amask != amask)
      add(out.rmask == bmask && out.bmask == rmask
              ? "the channel order is exchanged: R " + Hex(out.rmask) + " B " + Hex(out.bmask) +
                    " where SDL_gfx keeps R " + Hex(rmask) + " B " + Hex(bmask)
              : "the masks are R " + Hex(out.rmask) + " G " + Hex(out.gmask) + " B " + Hex(out.bmask) + " A " +
                    Hex(out.amask) + ", not SDL_gfx's");
    if (!(out.flags & kSrcAlpha))
      add("SDL_SRCALPHA is off (flags " + Hex(out.flags) + "): its alpha channel would be blitted as opaque");
  }
  Judge(c, kind.empty(), got, want,
        kind.empty() ? ""
                     : Format("rotozoomSurfaceXY(%.0f deg, %.1f x %.1f) of ", angle, zx, zy) + "a " + in.Describe() +
                           " input: " + kind);
  checks.push_back(c);
}

void JudgeRotozoom(const std::string &screen, const Calls &calls, std::vector<Check> &checks) {
  for (const qvrecords::RotozoomCall &r : calls.log.rotozooms) {
    const Surface *in = calls.Find(r.in), *out = calls.Find(r.out);
    const double angle = r.angle, zx = r.zoomx, zy = r.zoomy;
    const bool smooth = r.smooth != 0;
    Check size = MakeCheck(screen + ".calls.rotozoom.size", "SDL_gfx", screen,
                           Format("rotozoomSurfaceXY(%.0f deg, %.1f x %.1f) output size", angle, zx, zy));
    Check content =
        MakeCheck(screen + ".calls.rotozoom.content", "SDL_gfx", screen,
                  Format("rotozoomSurfaceXY(%.0f deg, %.1f x %.1f) turns and zooms its input", angle, zx, zy) +
                      (smooth ? " (smoothed)" : " (nearest)"));
    if (in == nullptr || out == nullptr) {
      Judge(size, false, "NULL", "a surface", "rotozoomSurfaceXY returned NULL");
      Judge(content, false, "NULL", "a surface", "rotozoomSurfaceXY returned NULL");
      Check format = MakeCheck(
          screen + ".calls.rotozoom.format", "SDL_gfx", screen,
          Format("rotozoomSurfaceXY(%.0f deg, %.1f x %.1f) gives a 32-bit copy with per-pixel alpha", angle, zx, zy));
      Judge(format, false, "NULL", "a surface", "rotozoomSurfaceXY returned NULL");
      checks.push_back(size), checks.push_back(format), checks.push_back(content);
      continue;
    }
    JudgeRotozoomFormat(screen, *in, *out, angle, zx, zy, checks);
    const double rad = angle * M_PI / 180.0, s = std::sin(rad), co = std::cos(rad);
    const double hx = in->w / 2, hy = in->h / 2;
    const double cx = co * zx * hx, cy = co * zy * hy, sx = s * zx * hx, sy = s * zy * hy;
    const int half_w = std::max(1, int(std::ceil(std::max({std::fabs(cx + sy), std::fabs(cx - sy)}))));
    const int half_h = std::max(1, int(std::ceil(std::max({std::fabs(sx + cy), std::fabs(sx - cy)}))));
    const int want_w = 2 * half_w, want_h = 2 * half_h;
    const bool size_ok = out->w == want_w && out->h == want_h;
    std::string size_kind;
    if (!size_ok) {
      const double exact_w = 2 * std::max(std::fabs(cx + sy), std::fabs(cx - sy));
      size_kind = Format("the output is %.0f x %.0f where %.0f x %.0f is defined", double(out->w), double(out->h),
                         double(want_w), double(want_h));
      if (out->w < want_w && out->w >= int(exact_w) - 1 && out->w != want_w)
        size_kind += " (the size is cut short: truncated instead of rounded up)";
      else
        size_kind += Format(" (as if zoomed by %.2f)", zx * out->w / want_w);
    }
    Judge(size, size_ok, std::to_string(out->w) + " x " + std::to_string(out->h),
          std::to_string(want_w) + " x " + std::to_string(want_h), size_kind);
    checks.push_back(size);

    int judged = 0, off = 0, fx = -1, fy = -1;
    for (int y = 0; y < out->h; ++y)
      for (int x = 0; x < out->w; ++x) {
        const double u = x + 0.5 - out->w / 2.0, v = y + 0.5 - out->h / 2.0;
        const double px = in->w / 2.0 + (u * co - v * s) / zx, py = in->h / 2.0 + (u * s + v * co) / zy;
        const int ix = int(std::floor(px - 0.5)), iy = int(std::floor(py - 0.5));
        if (ix < 1 || iy < 1 || ix + 2 >= in->w || iy + 2 >= in->h) continue;
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (int ny = iy - 1; ny <= iy + 2; ++ny)
          for (int nx = ix - 1; nx <= ix + 2; ++nx) {
            int c[4];
            in->Rgba(nx, ny, c[0], c[1], c[2], c[3]);
            for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
          }
        int g[4];
        out->Rgba(x, y, g[0], g[1], g[2], g[3]);
        ++judged;
        bool bad = false;
        for (int k = 0; k < 3; ++k) bad = bad || g[k] < lo[k] - kZoomSlack || g[k] > hi[k] + kZoomSlack;
        if (bad) {
          if (off == 0) fx = x, fy = y;
          ++off;
        }
      }
    const double share = judged ? double(off) / judged : 1.0;
    int fitted = 0;
    const std::vector<ZoomFit> fits = FitRotozoom(*in, *out, angle, zx, zy, smooth, fitted);
    const double fit_share = fitted ? double(fits.front().off) / fitted : 1.0;
    const bool pass = judged > 0 && share <= kZoomOffShare && fit_share <= kZoomOffShare;
    std::string kind;
    if (judged == 0 || fitted == 0)
      kind = "no output pixel maps inside the input";
    else if (!pass) {
      kind = ShiftKind(fits, fitted);
      if (kind.empty())
        kind = share > kZoomOffShare
                   ? std::to_string(off) + " px of the output are not the input turned " + Format("%.0f", angle) +
                         " degrees anticlockwise and zoomed, first at " + At(fx, fy)
                   : Format(
                         "%.0f px of %.0f differ from SDL_gfx's transform of the input, and "
                         "no shift of up to a pixel explains them",
                         double(fits.front().off), double(fitted));
    }
    Judge(content, pass,
          Format("%.1f %% of %.0f px outside their input neighbourhood, %.1f %% of %.0f off SDL_gfx's transform",
                 share * 100, double(judged), fit_share * 100, double(fitted)),
          Format("<= %.0f %% each (each channel within %.0f of the input around the mapped point, and of the "
                 "transform)",
                 kZoomOffShare * 100, double(kZoomSlack)),
          kind);
    checks.push_back(content);
  }
}

// ---------------------------------------------------------------------------
// SDL_Delay against CLOCK_MONOTONIC: it never returns early (a few ms for the
// clocks' granularity); a busy machine makes it late, by up to 300 ms of a
// 500 ms pause under a parallel suite: twice as long as asked is a fault.
constexpr double kDelayEarlyMs = 2, kDelayLateShare = 1.0;

void JudgeDelays(const std::string &screen, const Calls &calls, std::vector<Check> &checks) {
  const std::vector<qvrecords::DelayCall> &delays = calls.log.delays;
  if (delays.empty()) return;
  int early = 0, late = 0;
  double worst_ratio = 1, worst_asked = 0, worst_slept = 0;
  std::string slept;
  for (const qvrecords::DelayCall &r : delays) {
    const double asked = static_cast<double>(r.asked), took = r.slept;
    if (took < asked - kDelayEarlyMs) ++early;
    if (took > asked * (1 + kDelayLateShare) + kDelayEarlyMs) ++late;
    const double ratio = asked > 0 ? took / asked : 1;
    if (std::fabs(ratio - 1) > std::fabs(worst_ratio - 1)) worst_ratio = ratio, worst_asked = asked, worst_slept = took;
    slept += (slept.empty() ? "" : ",") + Format("%.0f/%.0f", took, asked);
  }
  Check c = MakeCheck(screen + ".calls.delay", "SDL", screen, "SDL_Delay against the monotonic clock");
  c.wall_clock = true;  // a busy machine makes a pause late
  const bool pass = early == 0 && late == 0;
  Judge(c, pass, "slept/asked ms " + slept,
        Format("no earlier than %.0f ms before, at most %.0f x asked", kDelayEarlyMs, 1 + kDelayLateShare),
        pass ? ""
             : Format("%.0f of %.0f delays returned early, %.0f late; the worst: SDL_Delay(%.0f) took ", double(early),
                      double(delays.size()), double(late), double(worst_asked)) +
                   Format("%.1f ms (%.2f x asked)", worst_slept, worst_ratio) +
                   (early > 0 ? ": SDL_Delay returns before its time" : ": SDL_Delay oversleeps"));
  checks.push_back(c);
}

// SDL_GetTicks against CLOCK_MONOTONIC, from the samples of the counter as
// the program saw it (the driver's paused time added back): its rate over
// the run within 1 % (gettimeofday may be slewed, never by that much), no
// stretch of 60 ms or more over three samples or more where it stood still,
// no jump of 60 ms or more past the monotonic clock.
constexpr double kTicksRate = 0.01, kTicksStillMs = 60, kTicksJumpMs = 60;

// Judged where the program counts on it: the timer screen.
void JudgeTicks(const std::string &screen, const Calls &calls, std::vector<Check> &checks) {
  Check c = MakeCheck(screen + ".calls.ticks", "SDL", screen, "SDL_GetTicks against the monotonic clock");
  c.wall_clock = true;                        // a busy machine may hold the program between reading the two clocks
  std::vector<std::pair<double, double>> at;  // (monotonic ms, ticks + paused)
  for (const qvrecords::TicksCall &r : calls.log.ticks) at.push_back({r.ms, double(r.ticks) + double(r.paused)});
  if (at.size() < 3 || at.back().first - at.front().first < 1000) {
    c.verdict = Verdict::kSkip;
    c.detail = "not judged: too few samples of the tick counter";
    checks.push_back(c);
    return;
  }
  const double rate = (at.back().second - at.front().second) / (at.back().first - at.front().first);
  double longest_still = 0, still_from = at.front().first, biggest_jump = 0;
  int stills = 0, run = 0;
  for (std::size_t i = 1; i < at.size(); ++i) {
    const double dm = at[i].first - at[i - 1].first, dt = at[i].second - at[i - 1].second;
    if (dt == 0) {
      if (run++ == 0) still_from = at[i - 1].first;
      if (run >= 2 && at[i].first - still_from >= kTicksStillMs) {
        if (at[i].first - still_from > longest_still) longest_still = at[i].first - still_from;
        if (run == 2 || at[i].first - still_from - dm < kTicksStillMs) ++stills;
      }
    } else {
      run = 0;
    }
    // Ahead of where the counter's own rate would have it: a jump.
    biggest_jump = std::max(biggest_jump, dt - dm * rate);
  }
  std::string kind;
  if (longest_still > 0)
    kind = Format("the tick counter stood still %.0f times, the longest %.0f ms, while the monotonic clock ran",
                  double(stills), double(longest_still));
  if (biggest_jump >= kTicksJumpMs)
    kind += (kind.empty() ? "" : "; ") + Format("it jumped %.0f ms ahead of the monotonic clock", biggest_jump);
  if (std::fabs(rate - 1) > kTicksRate)
    kind += (kind.empty() ? "" : "; ") + Format("the tick counter runs %.2f x real time", rate);
  Judge(c, kind.empty(),
        Format("rate %.4f, longest still %.0f ms, largest jump %.0f ms", rate, longest_still, biggest_jump),
        Format("rate within %.0f %%, still and jumps under %.0f ms", kTicksRate * 100, kTicksStillMs), kind);
  checks.push_back(c);
}

}  // namespace

// The checks of one kind of call folded into one: a screen's checks are
// the same set whatever its run recorded.
void Fold(std::vector<Check> &checks, const std::string &prefix, const std::string &id, const std::string &library,
          const std::string &name) {
  Check folded = MakeCheck(id, library, "", name);
  int n = 0, failed = 0;
  std::vector<Check> kept;
  for (Check &c : checks) {
    if (c.id.rfind(prefix, 0) != 0) {
      kept.push_back(std::move(c));
      continue;
    }
    folded.screen = c.screen;
    ++n;
    if (Failed(c.verdict) && failed++ == 0) folded.detail = c.name + ": " + c.detail, folded.bound = c.bound;
    if (n == 1 && folded.bound.empty()) folded.bound = c.bound;
  }
  checks = std::move(kept);
  if (n == 0) return;
  folded.verdict = failed ? Verdict::kFail : Verdict::kPass;
  folded.measured = std::to_string(failed) + " of " + std::to_string(n) + " calls wrong";
  if (failed > 1) folded.detail = std::to_string(failed) + " calls differ; the first, " + folded.detail;
  checks.push_back(folded);
}

// The calls each screen makes, as checks: every screen clears, maps its
// colours, renders and blits text and takes events; the image screen loads,
// converts, keys and rotozooms pictures; the controls screen pauses.
struct Planned {
  const char *id;  // after "SCREEN.calls."
  const char *library;
  const char *name;
  const expected::Screen *screen;  // nullptr: every screen
};
constexpr const expected::Screen *kImage = &expected::ScreenOf(expected::ScreenId::kImage);
constexpr const expected::Screen *kControls = &expected::ScreenOf(expected::ScreenId::kControls);
constexpr Planned kPlanned[] = {
    {"maprgb", "SDL", "SDL_MapRGB values", nullptr},
    {"fill", "SDL", "SDL_FillRect fills its rectangle", nullptr},
    {"blit.text", "SDL", "each blit of text against the check's own blend", nullptr},
    {"blit.picture", "SDL", "each blit of a picture against the check's own", kImage},
    {"blit.alpha", "SDL", "each blit with per-pixel alpha against the check's own", kImage},
    {"compose", "SDL", "each blit and fill draws only its rectangle, and the frame flipped is what they drew", nullptr},
    {"flip", "SDL", "SDL_Flip leaves the frame as it was given", nullptr},
    {"render", "SDL_ttf", "each TTF_RenderText_Blended against FreeType", nullptr},
    {"load.quorvet-png", "SDL_image", "IMG_Load(quorvet.png) decodes the picture", kImage},
    {"load.quorvet-bmp", "SDL_image", "IMG_Load(quorvet.bmp) decodes the picture", kImage},
    {"load.quorvet-jpg", "SDL_image", "IMG_Load(quorvet.jpg) decodes the picture", kImage},
    {"load.quorvet-png.format", "SDL_image",
     "IMG_Load(quorvet.png) gives IMG_LoadPNG's 24-bit surface, no alpha and no colour key", kImage},
    {"load.quorvet-bmp.format", "SDL_image",
     "IMG_Load(quorvet.bmp) gives SDL_LoadBMP's 24-bit surface, no alpha and no colour key", kImage},
    {"load.quorvet-jpg.format", "SDL_image",
     "IMG_Load(quorvet.jpg) gives IMG_LoadJPG's 24-bit surface, no alpha and no colour key", kImage},
    {"convert", "SDL", "each conversion against the check's own", kImage},
    {"colorkey", "SDL", "SDL_SetColorKey sets the key asked", kImage},
    {"keyed", "SDL", "each picture is blitted with the colour key the screen set, and only the keyed ones", kImage},
    {"rotozoom.size", "SDL_gfx", "rotozoomSurfaceXY output size", kImage},
    {"rotozoom.format", "SDL_gfx", "rotozoomSurfaceXY gives a 32-bit copy with per-pixel alpha", kImage},
    {"rotozoom.content", "SDL_gfx", "rotozoomSurfaceXY turns and zooms its input", kImage},
    {"delay", "SDL", "SDL_Delay against the monotonic clock", kControls},
};

std::vector<Check> JudgeGraphicsCalls(const expected::Screen &run_screen, const Calls &calls) {
  const std::string screen = run_screen.name;  // the checks' ids
  std::vector<Check> checks;
  JudgeLoads(screen, calls, checks);
  JudgeConversions(screen, calls, checks);
  JudgeMapping(screen, calls, checks);
  JudgeColorKeys(screen, calls, checks);
  if (run_screen.id == expected::ScreenId::kImage) JudgeKeyedBlits(screen, calls, checks);
  JudgeFills(screen, calls, checks);
  JudgeBlits(screen, calls, checks, BlitFamily::kText);
  JudgeBlits(screen, calls, checks, BlitFamily::kPicture);
  JudgeBlits(screen, calls, checks, BlitFamily::kAlpha);
  JudgeFrameCalls(screen, calls, checks);
  JudgeRenders(screen, calls, checks);
  JudgeRotozoom(screen, calls, checks);
  JudgeDelays(screen, calls, checks);
  if (run_screen.id == expected::ScreenId::kTimer) JudgeTicks(screen, calls, checks);
  Fold(checks, screen + ".calls.convert.", screen + ".calls.convert", "SDL", "each conversion against the check's own");
  Fold(checks, screen + ".calls.render.", screen + ".calls.render", "SDL_ttf",
       "each TTF_RenderText_Blended against FreeType");
  for (const Planned &p : kPlanned) {
    if (p.screen != nullptr && p.screen->id != run_screen.id) continue;
    const std::string id = screen + ".calls." + p.id;
    bool found = false;
    for (const Check &c : checks) found = found || c.id == id;
    if (found) continue;
    Check c = MakeCheck(id, p.library, screen, p.name);
    c.verdict = Verdict::kSkip;
    c.detail = "not judged: the run recorded no such call";
    checks.push_back(c);
  }
  // In the plan's order, whatever the run recorded first.
  const auto rank = [&](const Check &c) {
    std::size_t i = 0;
    for (; i < std::size(kPlanned); ++i)
      if (c.id == screen + ".calls." + kPlanned[i].id) break;
    return i;
  };
  std::stable_sort(checks.begin(), checks.end(), [&](const Check &a, const Check &b) { return rank(a) < rank(b); });
  MarkUnreadable(calls, checks);
  return checks;
}

}  // namespace qvcheck
