// The check's own screens. Every expected frame is drawn here from the
// screens' defined texts and positions, the FreeType text reference and the
// picture definition; nothing of it comes from the library being judged.
#include "check/screens.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

#include "check/frame.h"
#include "check/picture_reference.h"
#include "check/text_reference.h"

namespace qvcheck {

Check MakeCheck(const std::string &id, const std::string &library, const std::string &screen,
                const std::string &name) {
  Check c;
  c.id = id;
  c.library = library;
  c.screen = screen;
  c.name = name;
  return c;
}

void Judge(Check &check, bool pass, const std::string &measured, const std::string &bound, const std::string &detail) {
  check.verdict = pass ? Verdict::kPass : Verdict::kFail;
  check.measured = measured;
  check.bound = bound;
  check.detail = detail;
}

namespace {

std::string Format(const char *format, double a, double b = 0, double c = 0, double d = 0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

std::string Rgb(std::uint16_t p) {
  int r, g, b;
  Unpack565(p, r, g, b);
  char text[32];
  std::snprintf(text, sizeof text, "(%d,%d,%d)", r, g, b);
  return text;
}

std::string At(int x, int y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }

// ---------------------------------------------------------------------------
// What the screens show: their defined texts and positions.

constexpr std::array<const char *, 10> kMenuEntries = {
    "Test SDL_TTF",       "Test SDL_Image",     "Test SDL Input",     "Test SDL_Mixer WAV",
    "Test SDL_Mixer OGG", "Test SDL_Mixer MP3", "Test SDL_Mixer MOD", "Test SDL Timer 5 second test",
    "New joystick stuff", "Quit"};
constexpr std::array<int, 10> kMenuY = {30, 42, 54, 66, 78, 90, 102, 114, 126, 136};
constexpr const char *kPrompt = "Press any key to continue";

std::vector<TextLine> MenuLines(int cursor) {
  std::vector<TextLine> lines = {{"SDL Test Program Wompet :) By Halbrenn", 0, 0, 0, 0, 0}};
  for (std::size_t i = 0; i < kMenuEntries.size(); ++i) lines.push_back({kMenuEntries[i], 20, kMenuY[i], 0, 0, 0});
  lines.push_back({">", 10, kMenuY[cursor - 1], 0, 0, 0});
  return lines;
}

std::vector<TextLine> FontLines() {
  return {{"SDL_TTF Test", 0, 0, 255, 255, 255},
          {"SDL_TTF Test", 0, 20, 255, 0, 0},
          {"SDL_TTF Test", 0, 32, 0, 255, 0},
          {"SDL_TTF Test", 0, 44, 0, 0, 255},
          {kPrompt, 0, 215, 0, 0, 0}};
}

std::vector<TextLine> ControlsLines(int cursor) {
  static constexpr std::array<int, 3> y = {30, 42, 54};
  return {{"New joystick stuff", 0, 0, 0, 0, 0},
          {"Backlight switch off for 3 seconds.", 20, 30, 0, 0, 0},
          {"Battery LED flash 3 times", 20, 42, 0, 0, 0},
          {"Quit", 20, 54, 0, 0, 0},
          {">", 10, y[cursor - 1], 0, 0, 0}};
}

enum class PictureKind { kExact, kKeyed, kJpeg, kZoomed };

struct Picture {
  std::string id;    // "png.plain"
  std::string what;  // "PNG plain"
  PictureKind kind;
  int x, y;
};

const std::vector<Picture> &ImagePictures() {
  static const std::vector<Picture> pictures = {
      {"png.plain", "PNG plain", PictureKind::kExact, 4, 5},
      {"png.keyed", "PNG keyed", PictureKind::kKeyed, 39, 5},
      {"bmp.plain", "BMP plain", PictureKind::kExact, 4, 40},
      {"bmp.keyed", "BMP keyed", PictureKind::kKeyed, 40, 40},
      {"jpeg", "JPEG", PictureKind::kJpeg, 5, 75},
      {"zoomed", "rotated and zoomed BMP", PictureKind::kZoomed, 5, 110}};
  return pictures;
}

std::vector<TextLine> ImageLines() {
  return {{"PNG Image: Normal/Transparent", 85, 16, 0, 0, 0},
          {"BMP Image: Normal/Transparent", 85, 50, 0, 0, 0},
          {"JPG Image: Normal", 85, 86, 0, 0, 0},
          {"BMP Image: RotoZoom", 85, 135, 0, 0, 0},
          {kPrompt, 0, 215, 0, 0, 0}};
}

struct Input {
  bool button;
  int code;
  const char *name;
};

// Every input the input screen names, but the two that leave it.
constexpr std::array<Input, 28> kInputs = {{
    {true, 0, "Joystick UP"},     {true, 2, "Joystick LEFT"},    {true, 4, "Joystick DOWN"},
    {true, 6, "Joystick RIGHT"},  {true, 9, "Button SELECT"},    {true, 10, "Button R"},
    {true, 11, "Button L"},       {true, 12, "Button A"},        {true, 13, "Button B"},
    {true, 14, "Button Y"},       {true, 15, "Button X"},        {true, 16, "Volume UP"},
    {true, 17, "Volume DOWN"},    {true, 18, "Joystick BUTTON"}, {false, 97, "Button A"},
    {false, 99, "Volume DOWN"},   {false, 100, "Button B"},      {false, 101, "Button R"},
    {false, 102, "Joystick BUTTON"}, {false, 113, "Button L"},   {false, 115, "Button X"},
    {false, 118, "Volume UP"},    {false, 119, "Button Y"},      {false, 122, "Button SELECT"},
    {false, 273, "Joystick UP"},  {false, 274, "Joystick DOWN"}, {false, 275, "Joystick RIGHT"},
    {false, 276, "Joystick LEFT"},
}};

std::vector<TextLine> InputLines(const std::string &shown) {
  return {{"Input Test", 0, 0, 0, 0, 0}, {shown, 0, 30, 0, 0, 0}, {"Press START to exit", 0, 215, 0, 0, 0}};
}

std::string InputWord(const Input &input) {
  return (input.button ? "btn:" : "key:") + std::to_string(input.code);
}

std::string InputLabel(const Input &input) {
  return (input.button ? "button " : "key ") + std::to_string(input.code);
}

// ---------------------------------------------------------------------------
// Scripts. A shot is saved at the flip at which its step is delivered, before
// the step's own input is pushed: each shot shows what the step before did.

std::string FontScript() {
  return "shot:menu\n"
         "wait:600 mark:menu-idle key:s\n"
         "shot:font key:space\n"
         "shot:menu-after key:escape\n";
}

std::string ImageScript() { return "key:down\nkey:s\nshot:image key:space\nshot:menu-after key:escape\n"; }

std::string InputScript() {
  std::string s = "key:down key:down\nkey:s\nwait:500 mark:input-idle shot:input-0 " + InputWord(kInputs[0]) + "\n";
  for (std::size_t i = 1; i < kInputs.size(); ++i)
    s += "shot:input-" + std::to_string(i) + " " + InputWord(kInputs[i]) + "\n";
  s += "shot:input-" + std::to_string(kInputs.size()) + " btn:8\n";  // START leaves
  s += "shot:menu-after key:s\n";                                      // in again
  s += "shot:input-again key:x\n";                                     // x leaves too
  s += "shot:menu-end key:escape\n";
  return s;
}

std::string TimerScript() {
  return "key:up key:up key:up\nkey:s\nshot:timer-counting\nshot:timer-counted key:space\n"
         "shot:menu-after key:escape\n";
}

std::string ControlsScript() {
  return "key:up key:up\nkey:s\n"
         "wait:500 mark:controls-idle shot:controls-1 btn:15\n"  // the backlight entry
         "shot:controls-after-backlight btn:4\n"
         "shot:controls-2 btn:15\n"  // the LED entry
         "shot:controls-after-led btn:4\n"
         "shot:controls-3 key:s\n"  // Quit
         "shot:menu-after key:escape\n";
}

// ---------------------------------------------------------------------------
// Frames.

struct Shot {
  bool ok = false;
  bool exact = true;
  Frame frame;
  std::string error;
};

Shot ReadShot(const Run &run, const std::string &name) {
  Shot shot;
  std::string path = run.dir + "/" + qvrecords::kShotsDir + "/" + name + ".png";
  shot.ok = LoadShot(path, shot.frame, shot.exact, shot.error);
  if (!shot.ok) shot.error = "no frame '" + name + "' was saved: " + run.outcome.Describe();
  return shot;
}

Frame ExpectedFrame(const std::vector<TextLine> &lines, bool with_pictures) {
  Frame f(kScreenW, kScreenH, kWhite565);
  if (with_pictures) {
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
  }
  for (const TextLine &line : lines) DrawReferenceText(f, line);
  return f;
}

void SaveFrames(const JudgeContext &context, const std::string &screen, const std::string &name, const Frame &got,
                const Frame &expected, std::vector<std::string> &images) {
  std::string folder = context.out_root + "/frames";
  mkdir(folder.c_str(), 0755);
  std::string base = "frames/" + screen + "-" + name;
  if (SavePng(got, context.out_root + "/" + base + "-captured.png")) images.push_back(base + "-captured.png");
  if (SavePng(expected, context.out_root + "/" + base + "-expected.png")) images.push_back(base + "-expected.png");
  if (SavePng(DifferenceMask(got, expected), context.out_root + "/" + base + "-difference.png"))
    images.push_back(base + "-difference.png");
}

Rect Grow(Rect r, int by) { return {r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by}; }

// Text lines, the white clear around everything and the display's format, for
// one frame.
constexpr int kTextOffBound = 8;  // pixels per line off by more than 1 unit

void JudgeTextFrame(const Run &run, const JudgeContext &context, const std::string &frame_name,
                    const std::vector<TextLine> &lines, const std::vector<Rect> &picture_boxes,
                    std::vector<Check> &checks) {
  const std::string &screen = run.plan.name;
  Shot shot = ReadShot(run, frame_name);
  Frame expected = ExpectedFrame(lines, !picture_boxes.empty());
  std::vector<Rect> boxes = picture_boxes;
  // Ids name the frame and the line's place in it, never its coordinates.
  const std::string frame_id = screen + (frame_name == screen ? "" : "." + frame_name);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const TextLine &line = lines[index];
    Rect box = TextBox(line);
    boxes.push_back(box);
    bool white = line.r == 255 && line.g == 255 && line.b == 255;
    std::string name = white ? "white text '" + line.text + "' invisible" : "text '" + line.text + "' at " +
                                                                               At(line.x, line.y);
    if (frame_name != screen) name = frame_name + ": " + name;
    Check c = MakeCheck(frame_id + ".text." + std::to_string(index), "SDL_ttf", screen, name);
    if (!shot.ok) {
      Judge(c, false, "-", "-", shot.error);
      checks.push_back(c);
      continue;
    }
    int off = 0, differ = 0, max_units = 0, first_x = -1, first_y = -1;
    for (int y = box.y; y < box.y + box.h; ++y)
      for (int x = box.x; x < box.x + box.w; ++x) {
        if (!expected.Holds(x, y)) continue;
        int u = Units565(shot.frame.At(x, y), expected.At(x, y));
        if (u > 0) ++differ;
        if (u > 1) {
          if (off == 0) first_x = x, first_y = y;
          ++off;
        }
        max_units = std::max(max_units, u);
      }
    if (white) {
      int shown = 0;
      for (int y = box.y; y < box.y + box.h; ++y)
        for (int x = box.x; x < box.x + box.w; ++x)
          if (shot.frame.Holds(x, y) && shot.frame.At(x, y) != kWhite565) ++shown;
      Judge(c, shown == 0, std::to_string(shown) + " px not white", "0 px",
            shown ? "the white copy shows on the white page" : "");
    } else {
      std::string detail;
      if (off > kTextOffBound)
        detail = std::to_string(off) + " px differ by more than 1 unit from FreeType's rendering, first at " +
                 At(first_x, first_y) + ": " + Rgb(shot.frame.At(first_x, first_y)) + " instead of " +
                 Rgb(expected.At(first_x, first_y));
      Judge(c, off <= kTextOffBound,
            std::to_string(off) + " px off >1 unit (" + std::to_string(differ) + " differ, max " +
                std::to_string(max_units) + " units)",
            "<= " + std::to_string(kTextOffBound) + " px off by >1 unit", detail);
    }
    checks.push_back(c);
  }

  Check clear = MakeCheck(frame_id + ".clear", "SDL", screen,
                          (frame_name == screen ? "" : frame_name + ": ") + std::string("white clear"));
  if (!shot.ok) {
    Judge(clear, false, "-", "-", shot.error);
  } else if (shot.frame.w != kScreenW || shot.frame.h != kScreenH) {
    Judge(clear, false, std::to_string(shot.frame.w) + "x" + std::to_string(shot.frame.h), "320x240",
          "the frame is not 320 x 240");
  } else {
    int stray = 0, fx = -1, fy = -1;
    for (int y = 0; y < kScreenH; ++y)
      for (int x = 0; x < kScreenW; ++x) {
        bool inside = false;
        for (const Rect &b : boxes) inside = inside || Grow(b, 2).Holds(x, y);
        if (!inside && shot.frame.At(x, y) != kWhite565) {
          if (stray == 0) fx = x, fy = y;
          ++stray;
        }
      }
    Judge(clear, stray == 0 && shot.exact, std::to_string(stray) + " px not white outside the drawn items",
          "0 px, every pixel a 565 value",
          stray ? std::to_string(stray) + " px outside every text and picture are not white, first at " + At(fx, fy) +
                      ": " + Rgb(shot.frame.At(fx, fy))
                : shot.exact ? ""
                             : "the frame holds colours that a 16-bit 565 display cannot show");
    SaveFrames(context, screen, frame_name, shot.frame, expected, clear.images);
  }
  checks.push_back(clear);
}

// ---------------------------------------------------------------------------
// The image screen's pictures.

constexpr double kJpegMeanBound = 8.0;     // mean channel difference, 8-bit units
constexpr int kJpegFarUnits = 64;          // a pixel this far off in a channel is wrong
constexpr double kJpegFarBound = 0.03;     // share of such pixels
constexpr int kZoomFarUnits = 64;          // likewise for the rotated and zoomed copy
constexpr double kZoomFarBound = 0.15;     // share of its 64 x 64 pixels, at the best shift
constexpr int kZoomShift = 2;              // pixels of shift allowed in each direction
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

void JudgePictures(const Run &run, std::vector<Check> &checks) {
  const std::string &screen = run.plan.name;
  Shot shot = ReadShot(run, "image");
  const Frame picture = PictureFrame();
  const std::vector<bool> keyed = PictureKeyed();
  const Frame zoomed = RotatedZoomedFrame();
  for (const Picture &p : ImagePictures()) {
    std::string where = " at " + At(p.x, p.y);
    if (p.kind == PictureKind::kZoomed) {
      Check c = MakeCheck(screen + "." + p.id, "SDL_gfx", screen, p.what + " at " + At(p.x, p.y));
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
          if (shot.frame.Holds(x, y) && ChannelDistance(shot.frame.At(x, y), Pack565(255, 0, 255)) <= 32) ++magenta_seen;
      double share = double(best) / (zoomed.w * zoomed.h);
      Judge(c, share <= kZoomFarBound,
            Format("%.1f %% px off by >%.0f at shift (%+.0f,%+.0f)", share * 100, kZoomFarUnits, best_dx, best_dy),
            Format("<= %.0f %% within +-%.0f px", kZoomFarBound * 100, kZoomShift),
            share <= kZoomFarBound ? ""
                                   : Format("%.0f of 4096 px differ from the definition turned 90 degrees "
                                            "anticlockwise and zoomed by 2 (best shift %+.0f,%+.0f)",
                                            best, best_dx, best_dy));
      double magenta_share = magenta_total ? double(magenta_seen) / magenta_total : 0;
      Judge(key, magenta_share >= kZoomMagentaBound, Format("%.0f %% of the magenta shown", magenta_share * 100),
            Format(">= %.0f %%", kZoomMagentaBound * 100),
            magenta_share >= kZoomMagentaBound ? ""
                                 : "the colour key was applied to the zoomed copy, which carries per-pixel alpha; "
                                   "classic SDL 1.2 ignores a key on such a surface and shows the magenta");
      checks.push_back(c);
      checks.push_back(key);
      continue;
    }
    Check c = MakeCheck(screen + "." + p.id, "SDL_image", screen, p.what + where);
    Check key = MakeCheck(screen + "." + p.id + ".key", "SDL", screen,
                          "colour key: " + p.what + where + " shows the page through magenta");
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
    if (blank == compared) why = "nothing was drawn there: the picture did not load";
    else if (swapped * 2 > differ) why = "red and blue are swapped";
    if (p.kind == PictureKind::kJpeg) {
      double mean = sum / compared / 1.0, far_share = double(far) / compared;
      bool pass = mean <= kJpegMeanBound && far_share <= kJpegFarBound;
      Judge(c, pass, Format("mean %.2f, %.1f %% px off by >%.0f", mean, far_share * 100, kJpegFarUnits),
            Format("mean <= %.0f and <= %.0f %% px off by >64 (8-bit units)", kJpegMeanBound, kJpegFarBound * 100),
            pass ? "" : (why.empty() ? "the decoded JPEG is far from the picture's definition" : why));
    } else {
      std::string detail;
      if (differ)
        detail = std::to_string(differ) + " of " + std::to_string(compared) + " px differ from the definition, first at " +
                 At(fx, fy) + ": " + Rgb(shot.frame.At(p.x + fx, p.y + fy)) + " instead of " + Rgb(picture.At(fx, fy)) +
                 (why.empty() ? "" : "; " + why);
      Judge(c, differ == 0, std::to_string(differ) + " px differ", "0 px (exact)", detail);
    }
    checks.push_back(c);
    if (p.kind == PictureKind::kKeyed) {
      Judge(key, key_wrong == 0, std::to_string(key_wrong) + " of " + std::to_string(key_total) + " magenta px not the page",
            "0 px", key_wrong ? "magenta pixels of the keyed copy were drawn instead of left out" : "");
      checks.push_back(key);
    }
  }
}

std::vector<Rect> PictureBoxes() {
  std::vector<Rect> boxes;
  for (const Picture &p : ImagePictures()) {
    int side = p.kind == PictureKind::kZoomed ? 64 : 32;
    boxes.push_back({p.x, p.y, side, side});
  }
  return boxes;
}

// ---------------------------------------------------------------------------
// Input names: which of the names (or none) the shown line is closest to.

// The line is read by shape, not by pixel values, so that a fault of the text
// renderer (an offset, a lost blend) does not make a right name unreadable: a
// name matches where the pixels its glyphs cover fully are dark on screen and
// the dark pixels on screen lie where its glyphs cover anything, at the best
// shift of up to 2 pixels. The distance counts the pixels that break either.
constexpr Rect kNameArea{0, 26, 220, 22};
constexpr int kNameShift = 2;

// Pixels darker than the limit (sum of the three 8-bit channels).
std::vector<bool> Mask(const Frame &f, int limit) {
  std::vector<bool> mask(std::size_t(kNameArea.w) * kNameArea.h);
  for (int y = 0; y < kNameArea.h; ++y)
    for (int x = 0; x < kNameArea.w; ++x) {
      int r, g, b;
      Unpack565(f.At(kNameArea.x + x, kNameArea.y + y), r, g, b);
      mask[std::size_t(y) * kNameArea.w + x] = r + g + b < limit;
    }
  return mask;
}

bool MaskAt(const std::vector<bool> &mask, int x, int y) {
  return x >= 0 && y >= 0 && x < kNameArea.w && y < kNameArea.h && mask[std::size_t(y) * kNameArea.w + x];
}

int NameDistance(const std::vector<bool> &shown, const std::string &name) {
  Frame reference(kScreenW, kScreenH, kWhite565);
  DrawReferenceText(reference, {name, 0, 30, 0, 0, 0});
  const std::vector<bool> core = Mask(reference, 3 * 64), covered = Mask(reference, 3 * 255);
  int best = 1 << 30;
  for (int sy = -kNameShift; sy <= kNameShift; ++sy)
    for (int sx = -kNameShift; sx <= kNameShift; ++sx) {
      int d = 0;
      for (int y = 0; y < kNameArea.h; ++y)
        for (int x = 0; x < kNameArea.w; ++x) {
          bool dark = MaskAt(shown, x + sx, y + sy);
          if (core[std::size_t(y) * kNameArea.w + x] && !dark) ++d;
          if (!covered[std::size_t(y) * kNameArea.w + x] && dark) ++d;
        }
      best = std::min(best, d);
    }
  return best;
}

void JudgeInputs(const Run &run, std::vector<Check> &checks) {
  const std::string &screen = run.plan.name;
  std::vector<std::string> names = {" "};
  for (const Input &i : kInputs)
    if (std::find(names.begin(), names.end(), i.name) == names.end()) names.push_back(i.name);
  for (std::size_t i = 0; i < kInputs.size(); ++i) {
    const Input &input = kInputs[i];
    Check c = MakeCheck(screen + "." + (input.button ? "btn." : "key.") + std::to_string(input.code), "SDL", screen,
                        InputLabel(input) + " shows '" + input.name + "'");
    Shot shot = ReadShot(run, "input-" + std::to_string(i + 1));
    if (!shot.ok) {
      Judge(c, false, "-", "-", shot.error);
      checks.push_back(c);
      continue;
    }
    std::string best;
    int best_d = 1 << 30, right_d = 0, other_d = 1 << 30;
    const std::vector<bool> shown = Mask(shot.frame, 3 * 128);
    for (const std::string &n : names) {
      int d = NameDistance(shown, n);
      if (d < best_d) best_d = d, best = n;
      if (n == input.name) right_d = d;
      else other_d = std::min(other_d, d);
    }
    bool pass = best == input.name && right_d < other_d;
    Judge(c, pass, "reads as '" + best + "' (" + std::to_string(right_d) + " px from it, " +
                       std::to_string(other_d) + " from the nearest other)",
          "closest to '" + std::string(input.name) + "'",
          pass ? "" : "the screen shows '" + (best == " " ? std::string("nothing") : best) + "' after " +
                          InputLabel(input));
    checks.push_back(c);
  }
  // START and x leave the screen; their names never reach the display.
  int ended = 0;
  for (const std::string &l : run.lines) ended += l == "TestInput function ended.";
  Check c = MakeCheck(screen + ".leave", "SDL", screen, "START button and x key leave the screen");
  Judge(c, ended == 2, std::to_string(ended) + " 'TestInput function ended.' lines", "2",
        ended == 2 ? "" : "the screen did not end on both inputs: " + run.outcome.Describe());
  checks.push_back(c);
}

// ---------------------------------------------------------------------------
// The timer, against the driver's monotonic clock at the two flips.

double StepMs(const Run &run, const char *key, const std::string &value, bool &found) {
  found = false;
  for (const qvrecords::Record &r : run.steps) {
    if (r.kind != qvrecords::steps::kStep) continue;
    const std::string *v = r.Find(key);
    if (v != nullptr && *v == value) {
      qvrecords::Reader reader(qvrecords::kStepsFile);
      double ms = reader.Real(r, "ms");
      found = reader.ok();
      return ms;
    }
  }
  return 0;
}

// SDL's ticks come from gettimeofday, which may be slewed against the
// monotonic clock: a count 1 % short is still a right count. A busy machine
// shows the second screen late, never early.
constexpr double kTimerLowMs = 4950, kTimerHighMs = 5250;

void JudgeTimer(const Run &run, std::vector<Check> &checks) {
  Check c = MakeCheck(run.plan.name + ".count", "SDL", run.plan.name, "5-second count against the monotonic clock");
  bool a = false, b = false;
  double counting = StepMs(run, "shot", "timer-counting", a);
  double counted = StepMs(run, "shot", "timer-counted", b);
  if (!a || !b) {
    Judge(c, false, "-", "-", "the two screens of the count were not both shown: " + run.outcome.Describe());
  } else {
    double gap = counted - counting;
    bool pass = gap >= kTimerLowMs && gap <= kTimerHighMs;
    Judge(c, pass, Format("%.1f ms", gap), Format("%.0f-%.0f ms", kTimerLowMs, kTimerHighMs),
          pass ? "" : Format("'Counted 5 seconds' came %.1f ms after 'Counting 5 seconds' by CLOCK_MONOTONIC: "
                             "the tick counter runs %.2f x real time",
                             gap, 5000.0 / std::max(gap, 1.0)));
  }
  checks.push_back(c);
}

// ---------------------------------------------------------------------------
// The device commands.

// SDL_Delay never returns early by its own clock (a few ms against the
// monotonic one); a busy machine makes it late, by up to 300 ms of a 500 ms
// pause on a shared machine under a parallel test suite: a pause twice as long
// as asked is a fault.
constexpr double kDelayEarlyMs = 5, kDelayLateShare = 1.0;

void JudgeControls(const Run &run, std::vector<Check> &checks) {
  const std::string &screen = run.plan.name;
  struct Sent {
    int value;
    unsigned long request;
    double ms;
  };
  std::vector<Sent> sent;
  qvrecords::Reader reader(qvrecords::kStepsFile);
  for (const qvrecords::Record *r : StepsOf(run, qvrecords::steps::kCommand))
    sent.push_back({static_cast<int>(reader.Int(*r, "value")), static_cast<unsigned long>(reader.Int(*r, "request", 16)),
                    reader.Real(*r, "ms")});
  std::string values;
  for (const Sent &s : sent) values += (values.empty() ? "" : ",") + std::to_string(s.value);

  Check order = MakeCheck(screen + ".commands", "device", screen, "backlight and LED commands");
  const std::vector<int> want = {0, 1, 2, 3, 2, 3, 2, 3};
  bool same = sent.size() == want.size();
  for (std::size_t i = 0; same && i < want.size(); ++i) same = sent[i].value == want[i] && sent[i].request == 0x80047600;
  std::string why = !reader.ok() ? reader.error()
                    : sent.empty() ? "no command reached the device: " +
                                         (run.outcome.ended ? std::string("the program sent none or its sends failed")
                                                            : run.outcome.Describe())
                                   : "the device got " + values;
  Judge(order, same, values.empty() ? "none" : values, "0,1,2,3,2,3,2,3 as ioctl 0x80047600", same ? "" : why);
  checks.push_back(order);

  Check spacing = MakeCheck(screen + ".spacing", "device", screen, "command spacing");
  if (!same) {
    Judge(spacing, false, "-", "-", "the commands were not the ones asked for");
  } else {
    std::string gaps;
    bool pass = true;
    double worst = 0;
    for (std::size_t i : {1, 3, 4, 5, 6, 7}) {
      double nominal = i == 1 ? 3000 : 500, gap = sent[i].ms - sent[i - 1].ms;
      gaps += (gaps.empty() ? "" : ",") + Format("%.0f", gap);
      worst = std::max(worst, std::fabs(gap - nominal));
      pass = pass && gap >= nominal - kDelayEarlyMs && gap <= nominal * (1 + kDelayLateShare);
    }
    Judge(spacing, pass, gaps + " ms",
          Format("3000 then 500 x5, -%.0f ms/+%.0f %%", kDelayEarlyMs, kDelayLateShare * 100),
          pass ? "" : Format("a pause was %.0f ms off its length", worst));
  }
  checks.push_back(spacing);
}

// ---------------------------------------------------------------------------
// Frames of the audio screens, whichever the audio scripts saved: each is
// read as the nearest of the frames its screen (or the menu) can show, and
// its text lines judged against that one.

struct Candidate {
  std::string what;
  std::vector<TextLine> lines;
};

std::vector<Candidate> Candidates(const std::string &screen) {
  std::vector<Candidate> all;
  for (int cursor = 1; cursor <= 10; ++cursor) all.push_back({"the menu at entry " + std::to_string(cursor), MenuLines(cursor)});
  if (screen == "wav") {
    all.push_back({"'Playing a WAV'", {{"Playing a WAV", 0, 0, 0, 0, 0}}});
    all.push_back({"'Finished playing WAV'", {{"Finished playing WAV", 0, 0, 0, 0, 0}, {kPrompt, 0, 215, 0, 0, 0}}});
  } else if (screen == "mod") {
    all.push_back({"'Playing a .MOD file'",
                   {{"Playing a .MOD file", 0, 0, 0, 0, 0}, {"Press any key to stop playing", 0, 215, 0, 0, 0}}});
  } else if (screen == "ogg" || screen == "mp3") {
    const char *title = screen == "ogg" ? "Playing an .OGG file" : "Playing a .MP3 file";
    for (int volume = 0; volume <= 120; volume += 10)
      for (const char *state : {"Playing", "Stopped"})
        all.push_back({"'" + std::string(title) + "', volume " + std::to_string(volume) + ", " + state,
                       {{title, 0, 0, 0, 0, 0},
                        {"X Button = Pause/Resume music", 0, 12, 0, 0, 0},
                        {"B Button = Rewind music to beginning", 0, 24, 0, 0, 0},
                        {"VOLUME UP/DOWN = Increase/Decrease Volume", 0, 36, 0, 0, 0},
                        {"START BUTTON = Quit Test", 0, 48, 0, 0, 0},
                        {"Volume: ", 0, 72, 0, 0, 0},
                        {std::to_string(volume), 60, 72, 0, 0, 0},
                        {"Music:", 0, 84, 0, 0, 0},
                        {state, 60, 84, 0, 0, 0}}});
  }
  return all;
}

int FrameDistance(const Frame &got, const Frame &expected) {
  int off = 0;
  for (std::size_t i = 0; i < expected.px.size() && i < got.px.size(); ++i) off += Units565(got.px[i], expected.px[i]) > 1;
  return off;
}

}  // namespace

std::vector<Check> JudgeShownFrames(const Run &run, const JudgeContext &context) {
  std::vector<Check> checks;
  std::vector<std::string> names;
  const std::string folder = run.dir + "/" + qvrecords::kShotsDir;
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0) names.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  const std::vector<Candidate> candidates = Candidates(run.plan.name);
  for (const std::string &name : names) {
    Shot shot = ReadShot(run, name);
    const std::string frame_id = run.plan.name + ".frame." + name;
    Check text = MakeCheck(frame_id + ".text", "SDL_ttf", run.plan.name, "frame '" + name + "': every text line");
    Check clear = MakeCheck(frame_id + ".clear", "SDL", run.plan.name, "frame '" + name + "': white clear");
    if (!shot.ok || shot.frame.w != kScreenW || shot.frame.h != kScreenH) {
      Judge(text, false, "-", "-", shot.ok ? "the frame is not 320 x 240" : shot.error);
      Judge(clear, false, "-", "-", text.detail);
      checks.push_back(text), checks.push_back(clear);
      continue;
    }
    const Candidate *best = nullptr;
    Frame best_frame;
    int best_d = 1 << 30;
    for (const Candidate &c : candidates) {
      Frame f = ExpectedFrame(c.lines, false);
      int d = FrameDistance(shot.frame, f);
      if (d < best_d) best_d = d, best = &c, best_frame = std::move(f);
    }
    int worst = 0;
    std::string worst_line, stray_detail;
    std::vector<Rect> boxes;
    for (const TextLine &line : best->lines) {
      Rect box = TextBox(line);
      boxes.push_back(Grow(box, 2));
      int off = 0;
      for (int y = box.y; y < box.y + box.h; ++y)
        for (int x = box.x; x < box.x + box.w; ++x)
          if (best_frame.Holds(x, y) && Units565(shot.frame.At(x, y), best_frame.At(x, y)) > 1) ++off;
      if (off > worst) worst = off, worst_line = line.text;
    }
    Judge(text, worst <= kTextOffBound,
          "read as " + best->what + "; worst line " + std::to_string(worst) + " px off >1 unit",
          "<= " + std::to_string(kTextOffBound) + " px a line off by >1 unit",
          worst <= kTextOffBound ? ""
                                 : "'" + worst_line + "' has " + std::to_string(worst) +
                                       " px that differ by more than 1 unit from FreeType's rendering");
    int stray = 0;
    for (int y = 0; y < kScreenH; ++y)
      for (int x = 0; x < kScreenW; ++x) {
        bool inside = false;
        for (const Rect &b : boxes) inside = inside || b.Holds(x, y);
        stray += !inside && shot.frame.At(x, y) != kWhite565;
      }
    Judge(clear, stray == 0 && shot.exact, std::to_string(stray) + " px not white outside the texts",
          "0 px, every pixel a 565 value",
          stray ? std::to_string(stray) + " px outside every text are not white"
                : shot.exact ? "" : "the frame holds colours that a 16-bit 565 display cannot show");
    SaveFrames(context, run.plan.name, name, shot.frame, best_frame, clear.images);
    checks.push_back(text), checks.push_back(clear);
  }
  if (!run.outcome.ended)
    for (Check &c : checks)
      if (c.verdict == Verdict::kPass) c.verdict = Verdict::kFail, c.detail = "the run " + run.outcome.Describe();
  return checks;
}

bool ScreenPlanFor(const std::string &name, ScreenPlan &plan) {
  plan.name = name;
  plan.runner_args = {"--gpio", "--fake-joystick"};
  // Bounds of a run: its screen's own waits with room for an emulator; the
  // two picture screens wait for nothing.
  plan.timeout_s = name == "font" || name == "image" ? 20 : 60;
  if (name == "font") plan.script = FontScript();
  else if (name == "image") plan.script = ImageScript();
  else if (name == "input") plan.script = InputScript();
  else if (name == "timer") plan.script = TimerScript();
  else if (name == "controls") plan.script = ControlsScript();
  else return false;
  return true;
}

std::vector<Check> JudgeScreen(const Run &run, const JudgeContext &context) {
  std::vector<Check> checks;
  const std::string &s = run.plan.name;
  if (s == "font") {
    JudgeTextFrame(run, context, "menu", MenuLines(1), {}, checks);
    JudgeTextFrame(run, context, "font", FontLines(), {}, checks);
  } else if (s == "image") {
    JudgeTextFrame(run, context, "image", ImageLines(), PictureBoxes(), checks);
    JudgePictures(run, checks);
  } else if (s == "input") {
    JudgeTextFrame(run, context, "input-0", InputLines(" "), {}, checks);
    JudgeInputs(run, checks);
  } else if (s == "timer") {
    JudgeTextFrame(run, context, "timer-counting", {{"Counting 5 seconds", 0, 0, 0, 0, 0}}, {}, checks);
    JudgeTextFrame(run, context, "timer-counted",
                   {{"Counted 5 seconds", 0, 0, 0, 0, 0}, {kPrompt, 0, 215, 0, 0, 0}}, {}, checks);
    JudgeTimer(run, checks);
  } else if (s == "controls") {
    for (int cursor = 1; cursor <= 3; ++cursor)
      JudgeTextFrame(run, context, "controls-" + std::to_string(cursor), ControlsLines(cursor), {}, checks);
    JudgeControls(run, checks);
  }
  if (!run.outcome.ended)
    for (Check &c : checks)
      if (c.verdict == Verdict::kPass) {
        c.verdict = Verdict::kFail;
        c.detail = "the run " + run.outcome.Describe();
      }
  return checks;
}

}  // namespace qvcheck
