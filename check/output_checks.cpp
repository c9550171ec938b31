// The display checks: the driver's read-back of the display at every flip
// (display.txt) and the video mode the run got (steps.txt), judged per
// screen run. The display must equal the frame exactly in the 565 domain:
// on a 16-bit display every pixel; on a deeper one each channel's top 5, 6
// and 5 bits, its low bits being the runtime's widening (classic SDL fills
// them with zeros, up to 7 off a channel; SDL2 under sdl12-compat by a
// table, up to 1), which is shown as a figure and not judged.
#include "check/output_checks.h"

#include <cstdio>
#include <string>

#include "driver/records.h"

namespace qvcheck {

namespace {

namespace keys = qvrecords::keys;

// The values of SDL 1.2's SDL_HWSURFACE and SDL_DOUBLEBUF, repeated because no SDL header is
// included here. They are tested against the flags recorded in the run's steps.
constexpr unsigned long kHwSurface = 0x00000001, kDoubleBuf = 0x40000000;

// Puts the two bits into words for the figure: 0x40000001 reads "hardware, double-buffered", and 0
// reads "software". Other bits are not named, which is why the figure prints the flags got in
// hexadecimal too.
std::string Flags(unsigned long flags) {
  std::string words;
  words += flags & kHwSurface ? "hardware" : "software";
  if (flags & kDoubleBuf) words += ", double-buffered";
  return words;
}

// Adds one check on every path. It compares the size, depth and flags asked with those got in the
// run's first video mode step; later mode changes are not looked at.
void JudgeMode(const Run &run, const OutputDrivers &drivers, std::vector<Check> &checks) {
  const std::string &s = run.plan.name;
  Check c = MakeCheck(s + ".sdl.display.mode", "SDL", s, "the video mode got is the one asked");
  std::vector<const qvrecords::Record *> modes = StepsOf(run, qvrecords::steps::kVideoMode);
  // A step without the width got is taken as a refused mode. Testing it before the reader is used
  // gives that reason and not one about an unreadable field.
  if (modes.empty() || modes.front()->Find(keys::kGotW) == nullptr) {
    Judge(c, false, "no surface", "the mode asked", "SDL_SetVideoMode gave no surface through " + drivers.video);
    checks.push_back(c);
    return;
  }
  const qvrecords::Record &m = *modes.front();
  // The fields are all read first and reader.ok() is asked once in the verdict, so no value counts
  // towards a pass unless the whole record could be read.
  qvrecords::Reader reader(qvrecords::kStepsFile);
  const long w = reader.Int(m, keys::kW), h = reader.Int(m, keys::kH), bpp = reader.Int(m, keys::kBpp);
  const unsigned long flags = static_cast<unsigned long>(reader.Int(m, keys::kFlags, 16));
  const long gw = reader.Int(m, keys::kGotW), gh = reader.Int(m, keys::kGotH), gbpp = reader.Int(m, keys::kGotBpp);
  const unsigned long got = static_cast<unsigned long>(reader.Int(m, keys::kGotFlags, 16));
  // Only the framebuffer console gives a hardware surface; a window system's
  // surface is the program's memory, flipped by a copy.
  const bool hardware_driver = drivers.video == "fbcon" || drivers.video == "device";
  // Keeps just the two judged bits of what was asked. With 0x40000001 asked of fbcon and 0x1 got,
  // got & wanted is 0x1 and the check fails; through x11 wanted is 0 and the flags cannot fail it.
  // Extra bits in got do no harm.
  const unsigned long wanted = hardware_driver ? flags & (kHwSurface | kDoubleBuf) : 0;
  char measured[200];
  std::snprintf(measured, sizeof measured, "asked %ldx%ldx%ld (%s); got %ldx%ldx%ld (%s, flags 0x%lx)", w, h, bpp,
                Flags(flags).c_str(), gw, gh, gbpp, Flags(got).c_str(), got);
  const bool pass = reader.ok() && gw == w && gh == h && gbpp == bpp && (got & wanted) == wanted;
  Judge(c, pass, measured,
        hardware_driver ? "the size and depth asked, hardware and double-buffered where asked"
                        : "the size and depth asked (" + drivers.video + " gives a software surface)",
        pass          ? ""
        : reader.ok() ? std::string("the driver gave another mode: ") + measured
                      : reader.error());
  checks.push_back(c);
}

// Adds both checks on every path, the frame's before the next flip's, so that a run's list keeps
// the same ids whatever happened. The comparing itself was done during the run; this judges the
// counts it left in the sheet.
void JudgeDisplay(const Run &run, const OutputDrivers &drivers, std::vector<Check> &checks) {
  const std::string &s = run.plan.name;
  Check shows = MakeCheck(s + ".sdl.display.frame", "SDL", s, "the display shows the frame");
  Check holds = MakeCheck(s + ".sdl.display.next", "SDL", s, "the display still shows it at the next flip");
  qvrecords::Record sheet;
  const std::string path = qvrecords::In(run.dir, qvrecords::kDisplayFile);
  // A missing sheet is a failure, unlike a driver without read-back further down, which is a skip.
  if (!qvrecords::LoadSheet(path, sheet)) {
    const std::string why = "no read-back of the display (" + std::string(qvrecords::kDisplayFile) +
                            " missing): the program never flipped through " + drivers.video;
    Judge(shows, false, "-", "every flip", why);
    Judge(holds, false, "-", "every flip", why);
    checks.push_back(shows), checks.push_back(holds);
    return;
  }
  qvrecords::Reader reader(qvrecords::kDisplayFile);
  const std::string source = reader.OneOf(sheet, keys::kReadback, {"fbcon", "x11", "none"});
  const std::string driver = reader.Text(sheet, keys::kVideoDriver);
  const long depth = reader.Int(sheet, keys::kDisplayDepth);
  const long compared = reader.Int(sheet, keys::kCompared), exact = reader.Int(sheet, keys::kExact);
  const long worst = reader.Int(sheet, keys::kWorstPixels), first_bad = reader.Int(sheet, keys::kFirstBad);
  const long next_compared = reader.Int(sheet, keys::kNextCompared), next_exact = reader.Int(sheet, keys::kNextExact);
  const long next_worst = reader.Int(sheet, keys::kNextWorstPixels), widen = reader.Int(sheet, keys::kWidenMax);
  const double ms = reader.Real(sheet, keys::kReadbackMs);
  if (!reader.ok()) {
    Judge(shows, false, "-", "every flip", reader.error());
    Judge(holds, false, "-", "every flip", reader.error());
    checks.push_back(shows), checks.push_back(holds);
    return;
  }
  // The run itself says that this driver's display cannot be read back. That is no fault of the
  // picture, so both checks are skipped, with the verdict set directly.
  if (source == "none") {
    for (Check *c : {&shows, &holds}) {
      c->verdict = Verdict::kSkip;
      c->detail = "SDL's " + driver + " video driver has no read-back of its display";
    }
    checks.push_back(shows), checks.push_back(holds);
    return;
  }
  // The depth changes only the wording of the bound and the figure; the verdict rests on the same
  // counts at any depth.
  const std::string bound =
      depth > 16 ? "every flip exact at 565 (a " + std::to_string(depth) +
                       "-bit display: each channel's top 5, 6 and 5 bits; its low bits are the runtime's widening)"
                 : "every flip exact";
  char figure[240];
  // The read-back time is a total over the flips: 450 ms over 300 flips prints 1.50 ms. The guard
  // avoids a division by zero when nothing was compared. The temporary string behind c_str() lives
  // until the call ends.
  std::snprintf(figure, sizeof figure,
                "%ld of %ld flips exact through %s (%ld-bit display%s), read-back %.2f ms a flip", exact, compared,
                source.c_str(), depth,
                depth > 16 ? (", widened up to " + std::to_string(widen) + " off a channel").c_str() : "",
                compared > 0 ? ms / compared : 0.0);
  // Without the first condition a run with nothing compared would pass as 0 of 0. With 118 exact
  // of 120 the check fails and names 2 flips.
  const bool shown = compared > 0 && exact == compared;
  Judge(shows, shown, figure, bound,
        shown ? ""
        : compared == 0
            ? "the display was never read back after a flip"
            : "the display differed from the frame at " + std::to_string(compared - exact) + " flips, from flip " +
                  std::to_string(first_bad) + ", in up to " + std::to_string(worst) + " pixels");
  // The pictures are attached to a failed check only, by paths that start at the runs folder.
  if (!shown) {
    for (const char *image : {qvrecords::kDisplayFrame, qvrecords::kDisplayShown})
      shows.images.push_back("runs/" + s + "/" + image);
  }
  checks.push_back(shows);

  // The last flip has no next one to be compared at, so zero here is a skip, while zero compared
  // flips above is a failure.
  if (next_compared == 0) {
    holds.verdict = Verdict::kSkip;
    holds.detail = "the run made a single flip";
  } else {
    std::snprintf(figure, sizeof figure, "%ld of %ld flips still shown at the next", next_exact, next_compared);
    // Needs no test for zero, which the branch above has taken.
    const bool held = next_exact == next_compared;
    Judge(holds, held, figure, bound,
          held ? ""
               : "the display changed before the next flip at " + std::to_string(next_compared - next_exact) +
                     " flips, in up to " + std::to_string(next_worst) + " pixels");
  }
  checks.push_back(holds);
}

}  // namespace

// A flat list of options each followed by its value, which PlanRuns hands to every screen's plan.
// A depth of 0 means no X server of the run's own, so --xvfb is left out.
std::vector<std::string> OutputRunnerArgs(const OutputDrivers &drivers) {
  std::vector<std::string> args = {"--video", drivers.video, "--audio", drivers.audio};
  if (drivers.xvfb > 0) args.insert(args.end(), {"--xvfb", std::to_string(drivers.xvfb)});
  return args;
}

// With the dummy driver there is no display to judge, so the list comes back empty and holds no
// skipped checks.
std::vector<Check> JudgeOutput(const Run &run, const OutputDrivers &drivers) {
  std::vector<Check> checks;
  if (drivers.video != "dummy") {
    JudgeMode(run, drivers, checks);
    JudgeDisplay(run, drivers, checks);
  }
  return checks;
}

}  // namespace qvcheck
