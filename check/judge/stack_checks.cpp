// Checks of the stack as a whole, read from the records of every run.
#include "check/judge/stack_checks.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "check/audio/audio_checks.h"
#include "check/registry.h"
#include "expected/screens.h"
#include "results/bound.h"
#include "results/numbers.h"

namespace qvcheck {
namespace {

struct Point {
  double ms;
  long flips, frames;
};

std::vector<Point> Points(const RunFolder &run) {
  std::vector<Point> points;
  for (const qvrecords::Step &s : run.records.steps) points.push_back({s.ms, s.flips, s.frames});
  return points;
}

constexpr double kMinIntervalMs = 300;  // a redraw rate is read over at least this long
// The headless runs mix through SDL's dummy driver, which SDL paces: a
// buffer of 128 frames (5.8 ms) and then SDL_Delay(5), about 1.14 x real
// time on an idle machine (sdl12-compat's 1.38 x). A busy machine wakes the
// audio thread late, down to 0.45 x under a heavily loaded one: only a
// mixer that makes half of real time while the machine was not short fails;
// 0.90 x and more is keeping up.
const Bound kMixerSpeed = Bound::AtLeast(0.50, "x real time", 2).GoalAtLeast(0.90).WallClock();
// A figure: headless it is thousands of frames a second; the goal is the
// handheld's display, 60 Hz.
const Bound kRedrawRate = Bound::Figure("frames/s").GoalAtLeast(60).WallClock();
using Runs = std::vector<const RunFolder *>;

// A machine is short when some task waited for a CPU a tenth of the last
// minute or more, or its load is a whole task a CPU (measured on 15 CPUs
// with six checks and other suites at once: 74-92 %, 2.8 a CPU).
constexpr double kShortPressure = 0.10, kShortLoad = 1.0;

// The machine's words for a figure that missed: why it is not the library's.
std::string MachineNote(const MachineShare &machine) {
  return machine.Short()
             ? "; the machine was short of CPU (" + machine.Describe() + "): a busy machine's figure, not the library's"
             : "";
}

const RunFolder *FirstWith(const Runs &runs, bool (*has)(const RunFolder &)) {
  for (const RunFolder *run : runs)
    if (has(*run)) return run;
  return nullptr;
}

std::string Join(const std::vector<std::string> &parts, const char *by = ", ") {
  std::string joined;
  for (const std::string &p : parts) joined += (joined.empty() ? "" : by) + p;
  return joined;
}

// The versions linked, and the file of each library as the program mapped it.
void JudgeVersions(const Runs &runs, std::vector<Check> &checks) {
  const RunFolder *run = FirstWith(runs, [](const RunFolder &r) { return r.records.stack.has_value(); });
  for (const qvrecords::StackLibrary &l : qvrecords::kStackLibraries) {
    Check c = MakeCheck(std::string("stack.") + l.id + ".version", l.name, "stack", "version linked");
    if (run == nullptr) {
      Judge(c, false, "-", "-", "no run recorded its libraries (the program did not open audio)");
      checks.push_back(c);
      continue;
    }
    const qvrecords::StackSheet &stack = *run->records.stack;
    const std::string file = stack.FileOf(l.file);
    const std::string version = l.version != nullptr ? stack.*l.version : "-";
    // SDL_gfx has no version call; its file name carries its library version.
    bool pass = !file.empty() && (l.version == nullptr || version != "-");
    Judge(c, pass, (l.version ? version + " " : std::string()) + (file.empty() ? "(not mapped)" : file),
          "a version and a mapped file",
          pass           ? ""
          : file.empty() ? std::string("the program has no ") + l.file + " mapped"
                         : "no version call");
    checks.push_back(c);
  }
  Check decoders = MakeCheck("stack.sdl_mixer.decoders", "SDL_mixer", "stack", "decoders present");
  if (run == nullptr) {
    Judge(decoders, false, "-", "-", "no run recorded its libraries");
  } else {
    const std::vector<std::string> &music = run->records.stack->music_decoders,
                                   &chunk = run->records.stack->chunk_decoders;
    auto has = [](const std::vector<std::string> &list, std::initializer_list<const char *> names) {
      for (const std::string &n : list)
        for (const char *want : names)
          if (n == want) return true;
      return false;
    };
    std::vector<std::string> missing;
    if (!has(chunk, {"WAVE"})) missing.push_back("WAVE samples");
    if (!has(music, {"OGG"})) missing.push_back("Ogg music");
    if (!has(music, {"MP3", "MAD", "SMPEG", "MPG123"})) missing.push_back("MP3 music");
    if (!has(music, {"MIKMOD", "MODPLUG", "XMP"})) missing.push_back("module music");
    Judge(decoders, missing.empty(), "music " + Join(music, " ") + "; samples " + Join(chunk, " "),
          "WAVE samples; Ogg, MP3 and module music", missing.empty() ? "" : "missing: " + Join(missing));
  }
  checks.push_back(decoders);
}

// The display mode the program asked for and the surface it got.
void JudgeMode(const Runs &runs, std::vector<Check> &checks) {
  Check c = MakeCheck("stack.sdl.video-mode", "SDL", "stack", "video mode");
  const RunFolder *run = FirstWith(runs, [](const RunFolder &r) { return !r.records.video_modes.empty(); });
  if (run == nullptr) {
    Judge(c, false, "-", "-", "no run set a video mode");
    checks.push_back(c);
    return;
  }
  const qvrecords::VideoMode &m = run->records.video_modes.front();
  const long w = m.w, h = m.h, bpp = m.bpp;
  const unsigned long flags = m.flags;
  if (!m.got) {
    Judge(c, false, "no surface", "320x240x16", "SDL_SetVideoMode gave no surface");
    checks.push_back(c);
    return;
  }
  const long gw = m.got_w, gh = m.got_h, gbpp = m.got_bpp;
  const unsigned long gflags = m.got_flags, r = m.rmask, g = m.gmask, b = m.bmask;
  char got[160];
  std::snprintf(got, sizeof got, "asked %ldx%ldx%ld flags 0x%lx; got %ldx%ldx%ld flags 0x%lx masks %lx/%lx/%lx", w, h,
                bpp, flags, gw, gh, gbpp, gflags, r, g, b);
  const bool read = run->records.ok();
  bool pass = read && w == 320 && h == 240 && bpp == 16 && flags == 0x40000001 && gw == 320 && gh == 240 &&
              gbpp == 16 && r == 0xF800 && g == 0x07E0 && b == 0x001F;
  Judge(c, pass, got, "320x240x16 HWSURFACE|DOUBLEBUF asked, a 320x240 RGB565 surface got",
        pass   ? ""
        : read ? std::string("the display is not what was asked for: ") + got
               : run->records.error);
  checks.push_back(c);
}

}  // namespace

bool MachineShare::Short() const { return known && (pressure >= kShortPressure || load_per_cpu >= kShortLoad); }

std::string MachineShare::Describe() const {
  if (!known) return "the machine's load is not known";
  std::string said;
  if (pressure >= 0) said = Format("some task waited for a CPU %.0f %% of the last minute", pressure * 100);
  if (load_per_cpu >= 0) said += (said.empty() ? "" : ", ") + Format("load %.1f a CPU", load_per_cpu);
  return said;
}

MachineShare ReadMachine() {
  MachineShare m;
  std::ifstream pressure("/proc/pressure/cpu");
  for (std::string line; std::getline(pressure, line);) {
    const std::size_t at = line.find("avg60=");
    if (line.rfind("some ", 0) == 0 && at != std::string::npos) {
      m.pressure = std::atof(line.c_str() + at + 6) / 100, m.known = true;
    }
  }
  std::ifstream loadavg("/proc/loadavg");
  double one = -1;
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  if (loadavg >> one && cpus > 0) m.load_per_cpu = one / double(cpus), m.known = true;
  return m;
}

std::vector<Check> JudgeStack(const Runs &runs) { return JudgeStack(runs, ReadMachine()); }

std::vector<Check> JudgeStack(const Runs &runs, const MachineShare &machine) {
  std::vector<Check> checks;
  JudgeMode(runs, checks);
  JudgeVersions(runs, checks);
  // The audio format, as the first run that opened audio obtained it.
  Check format = MakeCheck("stack.sdl_mixer.format", "SDL_mixer", "stack", "audio format obtained");
  bool found = false;
  for (const RunFolder *each : runs) {
    const RunFolder &run = *each;
    if (!run.records.audio) continue;
    const qvrecords::AudioFormat &obtained = run.records.audio->obtained;
    const std::string got = DescribeAudioFormat(obtained.rate, obtained.format, obtained.channels);
    const bool read = run.records.ok();
    bool pass = read && obtained.rate == expected::kAudioRate && obtained.format == expected::kAudioFormat &&
                obtained.channels == expected::kAudioChannels;
    Judge(format, pass, got,
          DescribeAudioFormat(expected::kAudioRate, expected::kAudioFormat, expected::kAudioChannels),
          pass   ? ""
          : read ? "the mixer opened " + got + " (run " + run.plan.name + ")"
                 : run.records.error);
    found = true;
    break;
  }
  if (!found) Judge(format, false, "-", "-", "no run opened the audio device");
  checks.push_back(format);

  for (const RunFolder *each : runs) {
    const RunFolder &run = *each;
    std::vector<Point> points = Points(run);
    // The redraw rate: the best over the intervals between two steps that
    // are long enough to count frames over (a screen that does not redraw
    // by itself has none).
    double best = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
      double ms = points[i].ms - points[i - 1].ms;
      if (ms >= kMinIntervalMs) best = std::max(best, (points[i].flips - points[i - 1].flips) * 1000.0 / ms);
    }
    if (run.row->redraws && best > 0) {
      // The font screen's run redraws the menu while it waits.
      Check c = MakeCheck(run.plan.name + ".redraw-rate", "SDL", run.plan.name,
                          run.row->screen.id == expected::ScreenId::kFont ? "menu redraw rate" : "redraw rate");
      JudgeBy(c, kRedrawRate, best, "the screen redraws more slowly than the display's 60 Hz" + MachineNote(machine));
      checks.push_back(c);
    }
    // The mixer: frames mixed against the monotonic clock, from the first
    // step to the last.
    const long rate = run.records.audio ? run.records.audio->obtained.rate : 0;
    if (run.row->plays_audio && rate > 0 && points.size() >= 2) {
      const Point &a = points.front(), &b = points.back();
      double seconds = (b.ms - a.ms) / 1000.0, mixed = double(b.frames - a.frames) / rate;
      Check c = MakeCheck(run.plan.name + ".mixer-speed", "SDL_mixer", run.plan.name, "mixer keeps up with real time");
      c.wall_clock = kMixerSpeed.wall_clock;
      if (seconds < 0.5) {
        c.verdict = Verdict::kSkip;
        c.detail = "the run's steps span less than 0.5 s";
      } else {
        const double ratio = mixed / seconds;
        JudgeBy(c, kMixerSpeed, ratio,
                Format("the mixer produced only %.2f s of sound a second", ratio) + MachineNote(machine));
        // Short of its bound on a short machine: the machine's, a warning.
        if (c.verdict == Verdict::kFail && machine.Short()) c.verdict = Verdict::kWarning;
      }
      checks.push_back(c);
    }
  }
  return checks;
}

}  // namespace qvcheck
