// The composition and the flip of the frames judged (see frame_calls.h).
#include "check/boundary/frame_calls.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace qvcheck {

using qvrecords::BlitCall;
using qvrecords::FillRectCall;
using qvrecords::FlipCall;

namespace {

std::string At(long x, long y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }
std::string FlipName(const FlipCall &r) {
  return "SDL_Flip #" + std::to_string(r.index) + (r.shot.empty() ? "" : " (the shot '" + r.shot + "')");
}
std::string Box(const qvrecords::CallBox &b) {
  return At(b.x, b.y) + " " + std::to_string(b.w) + " x " + std::to_string(b.h);
}

// The pictures the driver saved of a judged flip that went wrong, as the
// output folder holds them (the run's folder is runs/SCREEN there).
void AddPictures(const std::string &screen, const Calls &calls, const FlipCall &flip, Check &c) {
  for (const char *what : {"given", "drawn", "left"}) {
    const std::string file = qvrecords::FlipPicture(flip.index, what);
    if (access(qvrecords::In(calls.dir, file.c_str()).c_str(), R_OK) == 0)
      c.images.push_back("runs/" + screen + "/" + file);
  }
}

// A fill or blit that changed pixels outside the rectangle it may draw.
std::string Spill(const FillRectCall &r) {
  const std::string rect =
      r.w < 0 ? "the whole surface" : At(r.x, r.y) + " " + std::to_string(r.w) + " x " + std::to_string(r.h);
  return "SDL_FillRect of " + rect + " changed " + std::to_string(r.outside.pixels) + " px outside it, within " +
         Box(r.outside.box);
}
std::string Spill(const Calls &calls, const BlitCall &r) {
  const Surface *src = calls.Find(r.src);
  return "SDL_UpperBlit of " + (src != nullptr ? src->Describe() : std::string("a surface")) + " asked at " +
         At(r.dx, r.dy) + " changed " + std::to_string(r.outside.pixels) + " px outside the rectangle it may draw (" +
         At(r.rx, r.ry) + " " + std::to_string(r.rw) + " x " + std::to_string(r.rh) + "), within " + Box(r.outside.box);
}

bool RowsEqual(const Surface &a, int ya, const Surface &b, int yb) {
  const std::size_t row = std::size_t(a.w) * a.BytesPerPixel();
  return std::equal(a.bytes.begin() + row * ya, a.bytes.begin() + row * (ya + 1), b.bytes.begin() + row * yb);
}

// What a flip changed in the frame it was given, in the frame's own terms:
// a row lost or repeated (the rows below moved), the frame moved sideways,
// each pixel's bytes exchanged, or so many pixels changed.
std::string FlipKind(const Surface &given, const Surface &left) {
  if (given.w != left.w || given.h != left.h || given.bpp != left.bpp || given.bytes.size() != left.bytes.size())
    return "the surface changed its size or format";
  const int h = given.h, w = given.w;
  int first = 0;
  while (first < h && RowsEqual(left, first, given, first)) ++first;
  if (first == h) return "no pixel changed";
  // Most of the rows below the first changed one moved up (a row lost) or down (one repeated).
  int up = 0, down = 0, rows = 0;
  for (int y = first; y < h; ++y) {
    ++rows;
    up += y + 1 < h && RowsEqual(left, y, given, y + 1);
    down += y > 0 && RowsEqual(left, y, given, y - 1);
  }
  if (rows > 1 && up * 10 >= (rows - 1) * 9)
    return "row " + std::to_string(first) + " was dropped: the rows below it moved up one";
  if (rows > 1 && down * 10 >= (rows - 1) * 9)
    return "row " + std::to_string(first) + " was repeated: the rows below it moved down one";
  int changed = 0, sideways[5] = {0, 0, 0, 0, 0}, swapped = 0, fx = -1, fy = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t got = left.Pixel(x, y), was = given.Pixel(x, y);
      if (got == was) continue;
      if (changed++ == 0) fx = x, fy = y;
      for (int k = -2; k <= 2; ++k)
        if (k != 0 && x - k >= 0 && x - k < w) sideways[k + 2] += got == given.Pixel(x - k, y);
      swapped += given.bpp == 16 && got == (((was & 0xFF) << 8) | (was >> 8 & 0xFF));
    }
  for (int k = -2; k <= 2; ++k)
    if (k != 0 && sideways[k + 2] * 10 >= changed * 9)
      return "the frame moved " + std::to_string(k < 0 ? -k : k) + " px " + (k < 0 ? "left" : "right");
  if (swapped * 10 >= changed * 9) return "each changed pixel has its two bytes exchanged";
  char text[160];
  std::snprintf(text, sizeof text, "%d px changed, first at (%d,%d): 0x%x instead of 0x%x", changed, fx, fy,
                left.Pixel(fx, fy), given.Pixel(fx, fy));
  return text;
}

}  // namespace

void JudgeFrameCalls(const std::string &screen, const Calls &calls, std::vector<Check> &checks) {
  const std::vector<FlipCall> &flips = calls.log.flips;

  // SDL_Flip: the frame it was given, left as given where the surface is the
  // frame shown; a screen that turns pages shows the other page, which the
  // display read-back judges.
  bool flip_failed = false;
  if (!flips.empty()) {
    Check c = MakeCheck(screen + ".calls.flip", "SDL", screen, "SDL_Flip leaves the frame as it was given");
    int judged = 0, failed = 0;
    std::string first;
    for (const FlipCall &r : flips) {
      if (r.paged) continue;
      ++judged;
      if (r.changed <= 0) continue;
      if (failed++ > 0) continue;
      AddPictures(screen, calls, r, c);
      const Surface *given = calls.Find(r.before), *left = calls.Find(r.after);
      first = FlipName(r) + " changed " + std::to_string(r.changed) + " px of the frame it was given" +
              (given != nullptr && left != nullptr ? ": " + FlipKind(*given, *left) : std::string());
    }
    if (judged == 0) {
      c.verdict = Verdict::kSkip;
      c.detail =
          "not judged: the screen turns pages (a hardware double buffer); the display read-back judges what "
          "each flip shows";
    } else {
      flip_failed = failed > 0;
      Judge(c, failed == 0, std::to_string(failed) + " of " + std::to_string(judged) + " flips changed the frame",
            "0 px changed", failed > 1 ? std::to_string(failed) + " flips changed it; the first, " + first : first);
    }
    checks.push_back(c);
  }

  // Composition: each blit and fill changed only the rectangle it may draw
  // (the first call of each kind, held against the whole destination), and
  // the frame at each judged flip is what the drawing calls left.
  if (calls.log.drawing.empty() && flips.empty()) return;
  int spills = 0;
  long spilled = 0;
  std::string spill;
  for (const qvrecords::CallLog::Drawing &d : calls.log.drawing) {
    const BlitCall *blit = d.blit ? &calls.log.blits[d.index] : nullptr;
    const FillRectCall *fill = d.blit ? nullptr : &calls.log.fills[d.index];
    const long outside = blit != nullptr ? blit->outside.pixels : fill->outside.pixels;
    if (outside <= 0) continue;
    spilled += outside;
    if (spills++ == 0) spill = blit != nullptr ? Spill(calls, *blit) : Spill(*fill);
  }
  long stray = 0;
  std::string strayed;
  Check c = MakeCheck(screen + ".calls.compose", "SDL", screen,
                      "each blit and fill draws only its rectangle, and the frame flipped is what they drew");
  for (const FlipCall &r : flips) {
    if (r.stray <= 0) continue;
    if (stray == 0) AddPictures(screen, calls, r, c);
    if (stray == 0)
      strayed = "the frame given to " + FlipName(r) + " holds " + std::to_string(r.stray) + " px, within " +
                Box(r.box) + ", that its drawing calls did not leave there";
    stray += r.stray;
  }
  std::string detail;
  if (spills > 0) {
    detail = (spills > 1 ? std::to_string(spills) +
                               " blits and fills changed pixels outside their rectangles; the "
                               "first, "
                         : std::string()) +
             spill;
    if (stray > 0) detail += "; " + strayed;
  } else if (stray > 0) {
    detail = strayed + ", and no recorded blit or fill changed pixels outside its rectangle: the screen changed " +
             (flip_failed ? std::string("at an earlier flip (see the flip's check) or ") : std::string()) +
             "between its drawing calls and the flip";
  }
  Judge(c, spills == 0 && stray == 0,
        std::to_string(spilled) + " px changed outside the calls' rectangles, " + std::to_string(stray) +
            " px at the flips not as the calls left them",
        "0 px", detail);
  checks.push_back(c);
}

}  // namespace qvcheck
