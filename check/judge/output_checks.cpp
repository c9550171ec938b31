// The display checks: the driver's read-back of the display at every flip
// (display.txt) and the video mode the run got (steps.txt), judged per
// screen run. The display must equal the frame exactly in the 565 domain:
// on a 16-bit display every pixel; on a deeper one each channel's top 5, 6
// and 5 bits, its low bits being the runtime's widening (classic SDL fills
// them with zeros, up to 7 off a channel; SDL2 under sdl12-compat by a
// table, up to 1), which is shown as a figure and not judged. On an emulated
// board the emulator's own dump of its display at each shot is held against
// the shot too, read from outside the board.
#include "check/judge/output_checks.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "check/judge/card_speaker.h"
#include "check/registry.h"
#include "records/frame565.h"
#include "records/records.h"

namespace qvcheck {

namespace {

constexpr unsigned long kHwSurface = 0x00000001, kDoubleBuf = 0x40000000;

std::string Flags(unsigned long flags) {
  std::string words;
  words += flags & kHwSurface ? "hardware" : "software";
  if (flags & kDoubleBuf) words += ", double-buffered";
  return words;
}

void JudgeMode(const RunFolder &run, const OutputDrivers &drivers, std::vector<Check> &checks) {
  const std::string &s = run.plan.name;
  Check c = MakeCheck(s + ".sdl.display.mode", "SDL", s, "the video mode got is the one asked");
  const std::vector<qvrecords::VideoMode> &modes = run.records.video_modes;
  if (modes.empty() || !modes.front().got) {
    Judge(c, false, "no surface", "the mode asked", "SDL_SetVideoMode gave no surface through " + drivers.video);
    checks.push_back(c);
    return;
  }
  const qvrecords::VideoMode &m = modes.front();
  const long w = m.w, h = m.h, bpp = m.bpp, gw = m.got_w, gh = m.got_h, gbpp = m.got_bpp;
  const unsigned long flags = m.flags, got = m.got_flags;
  const bool read = run.records.ok();
  // Only the framebuffer console gives a hardware surface; a window system's
  // surface is the program's memory, flipped by a copy.
  const bool hardware_driver = drivers.video == "fbcon" || drivers.video == "device";
  const unsigned long wanted = hardware_driver ? flags & (kHwSurface | kDoubleBuf) : 0;
  char measured[200];
  std::snprintf(measured, sizeof measured, "asked %ldx%ldx%ld (%s); got %ldx%ldx%ld (%s, flags 0x%lx)", w, h, bpp,
                Flags(flags).c_str(), gw, gh, gbpp, Flags(got).c_str(), got);
  const bool pass = read && gw == w && gh == h && gbpp == bpp && (got & wanted) == wanted;
  Judge(c, pass, measured,
        hardware_driver ? "the size and depth asked, hardware and double-buffered where asked"
                        : "the size and depth asked (" + drivers.video + " gives a software surface)",
        pass   ? ""
        : read ? std::string("the driver gave another mode: ") + measured
               : run.records.error);
  checks.push_back(c);
}

void JudgeDisplay(const RunFolder &run, const OutputDrivers &drivers, std::vector<Check> &checks) {
  const std::string &s = run.plan.name;
  Check shows = MakeCheck(s + ".sdl.display.frame", "SDL", s, "the display shows the frame");
  Check holds = MakeCheck(s + ".sdl.display.next", "SDL", s, "the display still shows it at the next flip");
  if (!run.records.display) {
    const std::string why = "no read-back of the display (" + std::string(qvrecords::kDisplayFile) +
                            " missing): the program never flipped through " + drivers.video;
    Judge(shows, false, "-", "every flip", why);
    Judge(holds, false, "-", "every flip", why);
    checks.push_back(shows), checks.push_back(holds);
    return;
  }
  const qvrecords::DisplaySheet &sheet = *run.records.display;
  const std::string &source = sheet.readback, &driver = sheet.video_driver;
  const long depth = sheet.depth, compared = sheet.compared, exact = sheet.exact, worst = sheet.worst_pixels;
  const long first_bad = sheet.first_bad, next_compared = sheet.next_compared, next_exact = sheet.next_exact;
  const long next_worst = sheet.next_worst_pixels, widen = sheet.widen_max;
  const double ms = sheet.readback_ms;
  if (!run.records.ok()) {
    Judge(shows, false, "-", "every flip", run.records.error);
    Judge(holds, false, "-", "every flip", run.records.error);
    checks.push_back(shows), checks.push_back(holds);
    return;
  }
  if (source == "none") {
    for (Check *c : {&shows, &holds}) {
      c->verdict = Verdict::kSkip;
      c->detail = "SDL's " + driver + " video driver has no read-back of its display";
    }
    checks.push_back(shows), checks.push_back(holds);
    return;
  }
  const std::string bound =
      depth > 16 ? "every flip exact at 565 (a " + std::to_string(depth) +
                       "-bit display: each channel's top 5, 6 and 5 bits; its low bits are the runtime's widening)"
                 : "every flip exact";
  char figure[240];
  std::snprintf(figure, sizeof figure,
                "%ld of %ld flips exact through %s (%ld-bit display%s), read-back %.2f ms a flip", exact, compared,
                source.c_str(), depth,
                depth > 16 ? (", widened up to " + std::to_string(widen) + " off a channel").c_str() : "",
                compared > 0 ? ms / compared : 0.0);
  const bool shown = compared > 0 && exact == compared;
  Judge(shows, shown, figure, bound,
        shown ? ""
        : compared == 0
            ? "the display was never read back after a flip"
            : "the display differed from the frame at " + std::to_string(compared - exact) + " flips, from flip " +
                  std::to_string(first_bad) + ", in up to " + std::to_string(worst) + " pixels");
  if (!shown) {
    for (const char *image : {qvrecords::kDisplayFrame, qvrecords::kDisplayShown})
      shows.images.push_back("runs/" + s + "/" + image);
  }
  checks.push_back(shows);

  if (next_compared == 0) {
    holds.verdict = Verdict::kSkip;
    holds.detail = "the run made a single flip";
  } else {
    std::snprintf(figure, sizeof figure, "%ld of %ld flips still shown at the next", next_exact, next_compared);
    const bool held = next_exact == next_compared;
    Judge(holds, held, figure, bound,
          held ? ""
               : "the display changed before the next flip at " + std::to_string(next_compared - next_exact) +
                     " flips, in up to " + std::to_string(next_worst) + " pixels");
  }
  checks.push_back(holds);
}

// What the board's screen showed after each shot's flip, as its emulator
// dumped it (screen/NAME.png, 24-bit), against the shot (shots/NAME.png),
// at 565: the emulator shows a deeper display's channels as they are, and
// their top 5, 6 and 5 bits are the frame's.
void JudgeScreen(const RunFolder &run, const OutputDrivers &drivers, std::vector<Check> &checks) {
  const std::string &s = run.plan.name;
  Check c = MakeCheck(s + ".sdl.display.screen", "SDL", s,
                      "the board's screen shows each shot (" + drivers.board + "'s screendump)");
  const std::vector<qvrecords::ShotSaved> &shots = run.records.shots_saved;
  if (shots.empty()) {
    c.verdict = Verdict::kSkip;
    c.detail = "the run took no shots";
    checks.push_back(c);
    return;
  }
  long exact = 0;
  std::string detail, bad;
  const auto note = [&](const std::string &shot, const std::string &what) {
    if (bad.empty()) bad = shot;
    if (detail.size() < 400) detail += (detail.empty() ? "" : "; ") + std::string("shot ") + shot + ": " + what;
  };
  for (const qvrecords::ShotSaved &shot : shots) {
    const std::string frame_file = std::string(qvrecords::kShotsDir) + "/" + shot.shot + ".png";
    const std::string screen_file = std::string(qvrecords::kScreenDir) + "/" + shot.shot + ".png";
    qvframe::Frame frame, screen;
    bool widened = false;
    std::string error;
    if (!qvframe::LoadPng(qvrecords::In(run.dir, frame_file.c_str()), frame, widened, error)) {
      note(shot.shot, error);
      continue;
    }
    if (!qvframe::LoadPng(qvrecords::In(run.dir, screen_file.c_str()), screen, widened, error)) {
      note(shot.shot, "no screendump (the run's stderr.txt says why)");
      continue;
    }
    if (screen.w != frame.w || screen.h != frame.h) {
      note(shot.shot, "the screen is " + std::to_string(screen.w) + "x" + std::to_string(screen.h) + ", the frame " +
                          std::to_string(frame.w) + "x" + std::to_string(frame.h));
      continue;
    }
    long differing = 0, first_row = -1;
    for (std::size_t i = 0; i < frame.px.size(); ++i)
      if (frame.px[i] != screen.px[i]) {
        if (first_row < 0) first_row = static_cast<long>(i) / frame.w;
        ++differing;
      }
    if (differing == 0) {
      ++exact;
      continue;
    }
    if (bad.empty()) {
      c.images.push_back("runs/" + s + "/" + frame_file);
      c.images.push_back("runs/" + s + "/" + screen_file);
    }
    note(shot.shot, std::to_string(differing) + " pixels differ, from row " + std::to_string(first_row));
  }
  const long taken = static_cast<long>(shots.size());
  Judge(c, exact == taken,
        std::to_string(exact) + " of " + std::to_string(taken) + " shots exact in " + drivers.board + "'s screendump",
        "every shot exact at 565 (the screen's channels narrowed to their top 5, 6 and 5 bits)", detail);
  checks.push_back(c);
}

// Stereo S16 frames of a raw file.
// 16-bit little-endian stereo frames (the mix and the recordings are, on
// every machine), left in the low half, read so on any host.
std::vector<std::uint32_t> Frames(const std::string &path) {
  std::string bytes;
  qvrecords::ReadText(path, bytes);
  std::vector<std::uint32_t> frames(bytes.size() / 4);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto byte = [&](std::size_t at) { return std::uint32_t(static_cast<unsigned char>(bytes[4 * i + at])); };
    frames[i] = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
  }
  return frames;
}

double Rms(const std::vector<std::uint32_t> &frames, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) {
    const auto left = static_cast<std::int16_t>(frames[i] & 0xFFFF), right = static_cast<std::int16_t>(frames[i] >> 16);
    sum += double(left) * left + double(right) * right;
  }
  return to > from ? std::sqrt(sum / (2.0 * (to - from))) : 0;
}

// The mix as tapped, found in what a sound card at another rate played (a
// USB card's 48000 Hz on the booted board, as QEMU recorded it): through the
// kernel's rate conversion, at the card's level, within one unit a frame.
void JudgeCardSpeaker(const std::vector<std::uint32_t> &tap, const std::vector<std::uint32_t> &rec, int card_rate,
                      Check &got, Check &gaps, std::vector<Check> &checks) {
  constexpr int kRate = 22050;
  const CardWalk walk = WalkCard(tap, kRate, rec, card_rate);
  const bool whole = Whole(walk);
  char measured[400];
  std::snprintf(measured, sizeof measured,
                "%zu of %zu frames through the card's conversion (%d to %d Hz, linear), %zu lost (%.2f %%), %zu of %zu "
                "card frames off, %zu steps of the conversion, level %+.2f dB",
                walk.wanted - std::min(walk.lost, walk.wanted), walk.wanted, kRate, card_rate, walk.lost,
                100.0 * walk.lost / std::max<std::size_t>(walk.wanted, 1), walk.off, walk.compared, walk.steps,
                20 * std::log10(std::max(walk.gain, 1e-9)));
  std::string why;
  if (!walk.started)
    why = walk.why;
  else if (walk.lost > kCardLostShare * walk.wanted)
    why = std::to_string(walk.lost) + " frames of the mix never reached the card, from " +
          std::to_string(1000 * walk.lost_at / kRate) + " ms into it";
  else if (walk.off > kCardOffShare * walk.compared)
    why = std::to_string(walk.off) + " card frames fit no alignment of the mix";
  Judge(got, whole, walk.started ? measured : "-",
        "every frame of the mix as the kernel's rate conversion gives it, within 1 at the card's level, in order; "
        "at most 0.5 % lost, 0.05 % of card frames off",
        why);
  checks.push_back(got);
  std::snprintf(measured, sizeof measured, "%zu gaps, %.1f ms of silence inserted; the card's frames moved %zu times",
                walk.gaps, 1000.0 * walk.gap_frames / card_rate, walk.moves);
  gaps.verdict = walk.gaps == 0 && walk.moves == 0 ? Verdict::kPass : Verdict::kWarning;
  gaps.measured = measured;
  gaps.bound = "no gap and no move (a warning: the card ran dry or over)";
  checks.push_back(gaps);
}

// The mix as tapped before the device, found in what the sink played: block
// by block in order, each either where the last one ended or after silence
// the server inserted (an underrun), within a second.
void JudgeSpeaker(const RunFolder &run, std::vector<Check> &checks) {
  const std::string &s = run.plan.name;
  Check got = MakeCheck(s + ".sdl.speaker.mix", "SDL", s, "the speaker got the mix");
  Check gaps = MakeCheck(s + ".sdl.speaker.gaps", "SDL", s, "the speaker played without gaps");
  constexpr std::size_t kBlock = 256, kRate = 22050;
  const std::vector<std::uint32_t> tap = Frames(qvrecords::In(run.dir, qvrecords::kAudioRaw));
  const std::vector<std::uint32_t> rec = Frames(qvrecords::In(run.dir, qvrecords::kSpeakerRaw));
  std::size_t first = 0, last = tap.size();
  while (first < tap.size() && tap[first] == 0) ++first;
  while (last > first && tap[last - 1] == 0) --last;
  if (first >= last || rec.empty()) {
    const std::string why = rec.empty() ? "the sink's monitor recorded nothing" : "the mix was silent";
    Judge(got, false, "-", "every frame of the mix bit for bit", why);
    Judge(gaps, false, "-", "no gap", why);
    checks.push_back(got), checks.push_back(gaps);
    return;
  }
  const int card_rate = run.records.speaker ? run.records.speaker->rate : int(kRate);
  if (card_rate != int(kRate)) return JudgeCardSpeaker(tap, rec, card_rate, got, gaps, checks);
  const auto same = [&](std::size_t t, std::size_t r, std::size_t n) {
    return r + n <= rec.size() && std::memcmp(&tap[t], &rec[r], n * 4) == 0;
  };
  // The mix's first frames, looked for with a shorter probe where a longer
  // one is not found: an underrun as the stream starts splits them.
  std::size_t r = 0, probe = 0;
  for (std::size_t length : {64, 32, 16}) {
    probe = std::min(length, last - first);
    for (r = 0; r + probe <= rec.size() && !same(first, r, probe);) ++r;
    if (r + probe <= rec.size()) break;
  }
  // Frames that match in order count as got; where the two part, the rest
  // is looked for within a second on (silence the server inserted: a gap);
  // a stretch not found there is lost, and the search goes on after it.
  constexpr std::size_t kProbe = 32, kGiveUp = 64;
  std::size_t found = 0, gap_count = 0, gap_frames = 0, lost = 0, lost_stretches = 0, lost_at = 0;
  const bool started = r + probe <= rec.size();
  if (started) {
    for (std::size_t t = first; t < last && lost_stretches < kGiveUp;) {
      const std::size_t n = std::min(kBlock, last - t);
      if (same(t, r, n)) {
        found += n, t += n, r += n;
        continue;
      }
      while (t < last && r < rec.size() && tap[t] == rec[r]) ++found, ++t, ++r;
      if (t >= last) break;
      const std::size_t rest = std::min(kProbe, last - t);
      std::size_t d = 1;
      while (d <= kRate && !same(t, r + d, rest)) ++d;
      if (d <= kRate) {
        ++gap_count, gap_frames += d, r += d;
        continue;
      }
      if (lost == 0) lost_at = t;
      lost += rest, t += rest, ++lost_stretches;
    }
  }
  const std::size_t wanted = last - first;
  const double level = 20 * std::log10(std::max(Rms(rec, 0, rec.size()), 1e-9) /
                                       std::max(Rms(tap, first, last) * std::sqrt(double(wanted) / rec.size()), 1e-9));
  char measured[200];
  std::snprintf(measured, sizeof measured, "%zu of %zu frames bit for bit, level %+.2f dB", found, wanted, level);
  lost_at = std::max(lost_at, first);
  Judge(got, found == wanted, measured, "every frame of the mix bit for bit, in order",
        found == wanted ? ""
        : !started      ? "the mix's first frames are nowhere in what the sink played (another rate or format?)"
                        : std::to_string(wanted - found) + " frames of the mix never reached the speaker, from " +
                         std::to_string(1000 * (lost_at - first) / kRate) + " ms into it");
  checks.push_back(got);
  std::snprintf(measured, sizeof measured, "%zu gaps, %.1f ms of silence inserted", gap_count,
                1000.0 * gap_frames / kRate);
  gaps.verdict = gap_count == 0 ? Verdict::kPass : Verdict::kWarning;
  gaps.measured = measured;
  gaps.bound = "no gap (a gap is a warning: a sound server's underrun, 3-12 ms seen in 16 of 40 runs)";
  checks.push_back(gaps);
}

}  // namespace

std::vector<std::string> OutputRunnerArgs(const OutputDrivers &drivers) {
  std::vector<std::string> args = {"--video", drivers.video, "--audio", drivers.audio};
  if (drivers.xvfb > 0) args.insert(args.end(), {"--xvfb", std::to_string(drivers.xvfb)});
  // The check hears PulseAudio through a null sink of each run's own, never the user's speakers.
  if (drivers.audio == "pulse") args.push_back("--null-sink");
  return args;
}

std::vector<Check> JudgeOutput(const RunFolder &run, const OutputDrivers &drivers) {
  std::vector<Check> checks;
  if (drivers.video != "dummy") {
    JudgeMode(run, drivers, checks);
    JudgeDisplay(run, drivers, checks);
    if (!drivers.board.empty()) JudgeScreen(run, drivers, checks);
  }
  // A sound server's sink, or on a board the sound card QEMU recorded.
  if ((drivers.audio == "pulse" || (!drivers.board.empty() && drivers.audio != "dummy")) && run.row->plays_audio)
    JudgeSpeaker(run, checks);
  return checks;
}

}  // namespace qvcheck
