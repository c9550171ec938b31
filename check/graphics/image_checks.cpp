// The image screen's run: its text, and each picture against the data
// generator's definition (exact for PNG and BMP, within bounds for the JPEG
// and the rotated and zoomed copy), with the colour key.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "check/graphics/graphics_checks.h"
#include "check/references/picture_reference.h"
#include "check/references/text_frame.h"
#include "results/numbers.h"

namespace qvcheck {
namespace {

using expected::PictureKind;
using Picture = expected::Placement;

constexpr const std::array<Picture, 6> &ImagePictures() { return expected::kPictures; }

// The page under the image screen's text: each picture where it is drawn.
Frame PicturePage() {
  Frame f = WhitePage();
  const Frame picture = PictureFrame();
  const std::vector<bool> keyed = PictureKeyed();
  const Frame zoomed = RotatedZoomedFrame();
  for (const Picture &p : ImagePictures()) {
    const Frame &src = p.kind == PictureKind::kZoomed ? zoomed : picture;
    for (int y = 0; y < src.h; ++y)
      for (int x = 0; x < src.w; ++x) {
        if (p.kind == PictureKind::kKeyed && keyed[std::size_t(y) * src.w + x]) continue;
        if (f.Holds(p.x + x, p.y + y)) f.At(p.x + x, p.y + y) = src.At(x, y);
      }
  }
  return f;
}

// The image screen's pictures.

constexpr double kJpegMeanBound = 8.0;  // mean channel difference, 8-bit units
constexpr int kJpegFarUnits = 64;       // a pixel this far off in a channel is wrong
constexpr double kJpegFarBound = 0.03;  // share of such pixels
constexpr int kZoomFarUnits = 64;       // likewise for the rotated and zoomed copy
// A correct stack: 7.0-7.1 % far at its best shift, (0,+1) on classic SDL and
// (-1,+1) on sdl12-compat (HACKING.md's spread).
constexpr double kZoomFarBound = 0.10;      // share of its 64 x 64 pixels, at the best shift
constexpr int kZoomShift = 1;               // pixels of shift allowed in each direction
constexpr double kZoomMagentaBound = 0.25;  // of the reference's magenta pixels, seen near the copy

int ChannelDistance(std::uint16_t a, std::uint16_t b) {
  int ar, ag, ab, br, bg, bb;
  Unpack565(a, ar, ag, ab);
  Unpack565(b, br, bg, bb);
  return std::max(std::abs(ar - br), std::max(std::abs(ag - bg), std::abs(ab - bb)));
}

std::uint16_t SwapRedBlue(std::uint16_t p) {
  return static_cast<std::uint16_t>(((p & 0x1F) << 11) | (p & 0x07E0) | (p >> 11));
}

// The zoomed copy as rotozoomSurfaceXY returned it, where the run recorded
// its calls: whether it has per-pixel alpha (an alpha mask and SDL_SRCALPHA),
// which decides whether SDL 1.2 applies the key in its blit. Empty when
// nothing was recorded.
std::string ZoomedFormat(const RunFolder &run, bool &per_pixel) {
  per_pixel = true;
  const qvrecords::CallLog &log = run.records.calls;
  if (log.rotozooms.empty()) return "";
  for (const qvrecords::CallSurface &s : log.surfaces)
    if (s.id == log.rotozooms.front().out) {
      per_pixel = s.format.amask != 0 && (s.flags & 0x10000) != 0;  // SDL_SRCALPHA
      char text[96];
      std::snprintf(text, sizeof text, "%ld bpp A 0x%x, flags 0x%x", s.format.bpp, s.format.amask, s.flags);
      return text;
    }
  return "";
}

void JudgePictures(const RunFolder &run, std::vector<Check> &checks) {
  const std::string &screen = run.plan.name;
  Shot shot = ReadShot(run, "image");
  const Frame picture = PictureFrame();
  const std::vector<bool> keyed = PictureKeyed();
  const Frame zoomed = RotatedZoomedFrame();
  for (const Picture &p : ImagePictures()) {
    std::string where = " at " + At(p.x, p.y);
    if (p.kind == PictureKind::kZoomed) {
      Check c = MakeCheck(screen + "." + p.id, "SDL_gfx", screen, p.what + where);
      Check key = MakeCheck(screen + "." + p.id + ".key", "SDL", screen,
                            "colour key of the zoomed copy ignored (per-pixel alpha)");
      if (!shot.ok) {
        Judge(c, false, "-", "-", shot.error);
        Judge(key, false, "-", "-", shot.error);
        checks.push_back(c);
        checks.push_back(key);
        continue;
      }
      int best = 1 << 30, best_dx = 0, best_dy = 0, magenta_seen = 0, magenta_total = 0;
      for (int dy = -kZoomShift; dy <= kZoomShift; ++dy)
        for (int dx = -kZoomShift; dx <= kZoomShift; ++dx) {
          int far = 0;
          for (int y = 0; y < zoomed.h; ++y)
            for (int x = 0; x < zoomed.w; ++x) {
              int sx = p.x + x + dx, sy = p.y + y + dy;
              std::uint16_t want = zoomed.At(x, y);
              if (!shot.frame.Holds(sx, sy)) {
                ++far;
                continue;
              }
              std::uint16_t got = shot.frame.At(sx, sy);
              int d = ChannelDistance(got, want);
              // A stack that applies the key to the zoomed copy shows the page
              // there; that is judged on its own below.
              if (want == Pack565(255, 0, 255)) d = std::min(d, ChannelDistance(got, kWhite565));
              if (d > kZoomFarUnits) ++far;
            }
          if (far < best) best = far, best_dx = dx, best_dy = dy;
        }
      // Whether the magenta shows at all: counted anywhere near the copy, so
      // that a copy of the wrong size or place is SDL_gfx's failure alone.
      for (int y = 0; y < zoomed.h; ++y)
        for (int x = 0; x < zoomed.w; ++x) magenta_total += zoomed.At(x, y) == Pack565(255, 0, 255);
      for (int y = p.y - kZoomShift; y < p.y + zoomed.h + kZoomShift; ++y)
        for (int x = p.x - kZoomShift; x < p.x + zoomed.w + kZoomShift; ++x)
          if (shot.frame.Holds(x, y) && ChannelDistance(shot.frame.At(x, y), Pack565(255, 0, 255)) <= 32)
            ++magenta_seen;
      double share = double(best) / (zoomed.w * zoomed.h);
      Judge(c, share <= kZoomFarBound,
            Format("%.1f %% px off by >%.0f at shift (%+.0f,%+.0f)", share * 100, double(kZoomFarUnits),
                   double(best_dx), double(best_dy)),
            Format("<= %.0f %% within +-%.0f px", kZoomFarBound * 100, double(kZoomShift)),
            share <= kZoomFarBound ? ""
                                   : Format("%.0f of 4096 px differ from the definition turned 90 degrees "
                                            "anticlockwise and zoomed by 2 (best shift %+.0f,%+.0f)",
                                            double(best), double(best_dx), double(best_dy)));
      double magenta_share = magenta_total ? double(magenta_seen) / magenta_total : 0;
      bool per_pixel = true;
      const std::string recorded = ZoomedFormat(run, per_pixel);
      Judge(key, magenta_share >= kZoomMagentaBound, Format("%.0f %% of the magenta shown", magenta_share * 100),
            Format(">= %.0f %%", kZoomMagentaBound * 100),
            magenta_share >= kZoomMagentaBound ? ""
            : recorded.empty()
                ? "the colour key was applied to the zoomed copy; SDL_gfx gives it per-pixel alpha, and classic "
                  "SDL 1.2 ignores a key on such a surface and shows the magenta"
                : "the colour key was applied to the zoomed copy, which carries per-pixel alpha as rotozoomSurfaceXY "
                  "returned it (" +
                      recorded + "); classic SDL 1.2 ignores a key on such a surface and shows the magenta");
      if (!per_pixel) {
        // A copy without per-pixel alpha is SDL_gfx's fault (its format check),
        // and SDL rightly applies the key on it: not SDL's to answer for here.
        key.verdict = Verdict::kSkip;
        key.detail = "not judged: the zoomed copy as rotozoomSurfaceXY returned it has no per-pixel alpha (" +
                     recorded + "; image.calls.rotozoom.format), so SDL applies its key rightly";
      }
      checks.push_back(c);
      checks.push_back(key);
      continue;
    }
    Check c = MakeCheck(screen + "." + p.id, "SDL_image", screen, p.what + where);
    Check key = MakeCheck(screen + "." + p.id + ".key", "SDL", screen,
                          "colour key: " + std::string(p.what) + where + " shows the page through magenta");
    if (!shot.ok) {
      Judge(c, false, "-", "-", shot.error);
      checks.push_back(c);
      if (p.kind == PictureKind::kKeyed) Judge(key, false, "-", "-", shot.error), checks.push_back(key);
      continue;
    }
    int differ = 0, swapped = 0, blank = 0, key_wrong = 0, key_total = 0, compared = 0, far = 0, fx = -1, fy = -1;
    double sum = 0;
    for (int y = 0; y < picture.h; ++y)
      for (int x = 0; x < picture.w; ++x) {
        std::uint16_t got = shot.frame.At(p.x + x, p.y + y), want = picture.At(x, y);
        if (p.kind == PictureKind::kKeyed && keyed[std::size_t(y) * picture.w + x]) {
          ++key_total;
          if (got != kWhite565) ++key_wrong;
          continue;
        }
        ++compared;
        if (got == kWhite565) ++blank;
        if (got != want) {
          if (differ == 0) fx = x, fy = y;
          ++differ;
          if (SwapRedBlue(got) == want) ++swapped;
        }
        int d = ChannelDistance(got, want);
        sum += d;
        if (d > kJpegFarUnits) ++far;
      }
    std::string why;
    if (blank == compared)
      why = "nothing was drawn there: the picture did not load";
    else if (swapped * 2 > differ)
      why = "red and blue are swapped";
    if (p.kind == PictureKind::kJpeg) {
      double mean = sum / compared / 1.0, far_share = double(far) / compared;
      bool pass = mean <= kJpegMeanBound && far_share <= kJpegFarBound;
      Judge(c, pass, Format("mean %.2f, %.1f %% px off by >%.0f", mean, far_share * 100, double(kJpegFarUnits)),
            Format("mean <= %.0f and <= %.0f %% px off by >64 (8-bit units)", kJpegMeanBound, kJpegFarBound * 100),
            pass ? "" : (why.empty() ? "the decoded JPEG is far from the picture's definition" : why));
    } else {
      std::string detail;
      if (differ)
        detail = std::to_string(differ) + " of " + std::to_string(compared) +
                 " px differ from the definition, first at " + At(fx, fy) + ": " +
                 Rgb(shot.frame.At(p.x + fx, p.y + fy)) + " instead of " + Rgb(picture.At(fx, fy)) +
                 (why.empty() ? "" : "; " + why);
      Judge(c, differ == 0, std::to_string(differ) + " px differ", "0 px (exact)", detail);
    }
    checks.push_back(c);
    if (p.kind == PictureKind::kKeyed) {
      Judge(key, key_wrong == 0,
            std::to_string(key_wrong) + " of " + std::to_string(key_total) + " magenta px not the page", "0 px",
            key_wrong ? "magenta pixels of the keyed copy were drawn instead of left out" : "");
      checks.push_back(key);
    }
  }
}

std::vector<Rect> PictureBoxes() {
  std::vector<Rect> boxes;
  for (const Picture &p : ImagePictures()) boxes.push_back({p.x, p.y, p.side, p.side});
  return boxes;
}

}  // namespace

std::string ImageScript() { return "key:down\nkey:s\nshot:image key:space\nshot:menu-after key:escape\n"; }

std::vector<Check> JudgeImage(const RunFolder &run, const JudgeContext &context) {
  std::vector<Check> checks;
  JudgeTextFrame(run, context, "image", LinesOf(expected::kImageScreen), PictureBoxes(), PicturePage(), checks);
  JudgePictures(run, checks);
  return checks;
}

}  // namespace qvcheck
