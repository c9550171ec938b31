// The frame judging the check's screens share: text lines against FreeType's
// rendering, and the white clear around everything drawn.
#include "check/references/text_frame.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace qvcheck {

std::string Rgb(std::uint16_t p) {
  int r, g, b;
  Unpack565(p, r, g, b);
  char text[32];
  std::snprintf(text, sizeof text, "(%d,%d,%d)", r, g, b);
  return text;
}

std::string At(int x, int y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }

TextLine LineOf(const expected::Line &line) { return {line.text, line.x, line.y, line.r, line.g, line.b}; }

// The cursor counts from 1 and is not checked here: entry 1 reads kMenu[0], so 0 or a number past
// the menu's end would read outside it. The cursor's own line takes its height from the chosen
// entry.
std::vector<TextLine> MenuLines(int cursor) {
  std::vector<TextLine> lines = {LineOf(expected::kTitle)};
  for (const expected::MenuEntry &e : expected::kMenu) lines.push_back({e.text, e.x, e.y, 0, 0, 0});
  lines.push_back({expected::kCursor, expected::kCursorX, expected::kMenu[cursor - 1].y, 0, 0, 0});
  return lines;
}

Shot ReadShot(const RunFolder &run, const std::string &name) {
  Shot shot;
  std::string path = run.dir + "/" + qvrecords::kShotsDir + "/" + name + ".png";
  shot.ok = LoadPng(path, shot.frame, shot.exact, shot.error);
  // The loader's message gives way to how the run ended, which the checks then pass on as their
  // detail.
  if (!shot.ok) shot.error = "no frame '" + name + "' was saved: " + run.outcome.Describe();
  return shot;
}

Frame WhitePage() { return Frame(kScreenW, kScreenH, kWhite565); }

Frame ExpectedFrame(const std::vector<TextLine> &lines, const Frame &page) {
  // The page is copied, so the caller's stays as it was, and the lines are blended in order, a
  // later one over an earlier.
  Frame f = page;
  for (const TextLine &line : lines) DrawReferenceText(f, line);
  return f;
}

void SaveFrames(const JudgeContext &context, const std::string &screen, const std::string &name, const Frame &got,
                const Frame &expected, std::vector<std::string> &images) {
  std::string folder = context.out_root + "/frames";
  // The result is not looked at: the folder is usually there from an earlier frame, and a real
  // failure shows in the saves below, which then list no image.
  mkdir(folder.c_str(), 0755);
  std::string base = "frames/" + screen + "-" + name;
  // The listed paths are relative to out_root, and an image is listed only once it has been
  // written.
  if (SavePng(got, context.out_root + "/" + base + "-captured.png")) images.push_back(base + "-captured.png");
  if (SavePng(expected, context.out_root + "/" + base + "-expected.png")) images.push_back(base + "-expected.png");
  if (SavePng(DifferenceImage(got, expected, 1), context.out_root + "/" + base + "-difference.png"))
    images.push_back(base + "-difference.png");
}

// Grows on all four sides, so the size gains twice the margin: {10, 20, 30, 14} by 2 becomes {8,
// 18, 34, 18}.
Rect Grow(Rect r, int by) { return {r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by}; }

void JudgeTextFrame(const RunFolder &run, const JudgeContext &context, const std::string &frame_name,
                    const std::vector<TextLine> &lines, const std::vector<Rect> &picture_boxes, const Frame &page,
                    std::vector<Check> &checks) {
  const std::string &screen = run.plan.name;
  Shot shot = ReadShot(run, frame_name);
  Frame expected = ExpectedFrame(lines, page);
  // Starts with the pictures and gains each line's text box in the loop; the white clear check
  // below needs the full list to know what may be coloured.
  std::vector<Rect> boxes = picture_boxes;
  // Ids name the frame and the line's place in it, never its coordinates.
  const std::string frame_id = screen + (frame_name == screen ? "" : "." + frame_name);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const TextLine &line = lines[index];
    Rect box = TextBox(line);
    boxes.push_back(box);
    bool white = line.r == 255 && line.g == 255 && line.b == 255;
    std::string name =
        white ? "white text '" + line.text + "' invisible" : "text '" + line.text + "' at " + At(line.x, line.y);
    if (frame_name != screen) name = frame_name + ": " + name;
    Check c = MakeCheck(frame_id + ".text." + std::to_string(index), "SDL_ttf", screen, name);
    // Without a shot each line still gets its own failed check, so the same ids appear in the
    // results whether or not the frame was saved.
    if (!shot.ok) {
      Judge(c, false, "-", "-", shot.error);
      checks.push_back(c);
      continue;
    }
    // Two counts with different weight: a pixel one unit away goes into differ alone, which is
    // only reported, while one two units away goes into off as well, which decides the check.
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
    // White text is judged on the captured frame alone and without tolerance: a single pixel in
    // its box that is not white fails it.
    if (white) {
      int shown = 0;
      for (int y = box.y; y < box.y + box.h; ++y)
        for (int x = box.x; x < box.x + box.w; ++x)
          if (shot.frame.Holds(x, y) && shot.frame.At(x, y) != kWhite565) ++shown;
      Judge(c, shown == 0, std::to_string(shown) + " px not white", "0 px",
            shown ? "the white copy shows on the white page" : "");
    } else {
      std::string detail;
      // The bound itself passes: 8 pixels off give no detail and a pass, 9 fail. Past it, first_x
      // and first_y are sure to be set.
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
    // The loops below use the fixed 320 x 240 coordinates, so a frame of another size fails here,
    // and no images are saved for it.
    Judge(clear, false, std::to_string(shot.frame.w) + "x" + std::to_string(shot.frame.h), "320x240",
          "the frame is not 320 x 240");
  } else {
    int stray = 0, fx = -1, fy = -1;
    for (int y = 0; y < kScreenH; ++y)
      for (int x = 0; x < kScreenW; ++x) {
        bool inside = false;
        // The margin lets drawing spill two pixels past its box: one at x 10, 30 wide, excuses
        // columns 8 to 41. An empty text has a 0 x 0 box, which still excuses 4 x 4 pixels around
        // its position.
        for (const Rect &b : boxes) inside = inside || Grow(b, 2).Holds(x, y);
        if (!inside && shot.frame.At(x, y) != kWhite565) {
          if (stray == 0) fx = x, fy = y;
          ++stray;
        }
      }
    // Passing takes both a clean surround and exact 565 colours. When both fail, the detail tells
    // of the stray pixels only.
    Judge(clear, stray == 0 && shot.exact, std::to_string(stray) + " px not white outside the drawn items",
          "0 px, every pixel a 565 value",
          stray ? std::to_string(stray) + " px outside every text and picture are not white, first at " + At(fx, fy) +
                      ": " + Rgb(shot.frame.At(fx, fy))
          : shot.exact ? ""
                       : "the frame holds colours that a 16-bit 565 display cannot show");
    // Saved on a pass as well as a failure, and attached to this check rather than to those of the
    // single lines.
    SaveFrames(context, screen, frame_name, shot.frame, expected, clear.images);
  }
  checks.push_back(clear);
}

}  // namespace qvcheck
