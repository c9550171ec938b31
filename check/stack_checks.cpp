// Checks of the stack as a whole: the audio format obtained, and its speed as
// figures (each screen's redraw rate, whether the mixer kept up).
#include <algorithm>
#include <cstdio>

#include "check/screens.h"

namespace qvcheck {
namespace {

struct Point {
  double ms;
  long flips, frames;
};

std::vector<Point> Points(const Run &run) {
  std::vector<Point> points;
  qvrecords::Reader reader(qvrecords::kStepsFile);
  for (const qvrecords::Record *r : StepsOf(run, qvrecords::steps::kStep))
    points.push_back({reader.Real(*r, "ms"), static_cast<long>(reader.Int(*r, "flips")),
                      static_cast<long>(reader.Int(*r, "frames"))});
  return points;
}

std::string Fixed(const char *format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

constexpr double kMinIntervalMs = 300;  // a redraw rate is read over at least this long
constexpr double kMixerBound = 0.90;    // of real time

}  // namespace

std::vector<Check> JudgeStack(const std::vector<Run> &runs, double) {
  std::vector<Check> checks;
  // The audio format, as the first run that opened audio obtained it.
  Check format = MakeCheck("SDL_mixer", "stack", "audio format obtained");
  bool found = false;
  for (const Run &run : runs) {
    if (run.audio.fields.empty()) continue;
    qvrecords::Reader reader(qvrecords::kAudioFile);
    long rate = reader.Int(run.audio, "rate"), channels = reader.Int(run.audio, "channels"),
         fmt = reader.Int(run.audio, "format");
    char got_text[96];
    std::snprintf(got_text, sizeof got_text, "%ld Hz, format 0x%lx, %ld channels", rate, fmt, channels);
    std::string got = got_text;
    bool pass = reader.ok() && rate == 22050 && fmt == 0x8010 && channels == 2;
    Judge(format, pass, got, "22050 Hz, format 0x8010 (S16LSB), 2 channels",
          pass ? "" : reader.ok() ? "the mixer opened " + got + " (run " + run.spec.name + ")" : reader.error());
    found = true;
    break;
  }
  if (!found) Judge(format, false, "-", "-", "no run opened the audio device");
  checks.push_back(format);

  for (const Run &run : runs) {
    std::vector<Point> points = Points(run);
    // The redraw rate: the best over the intervals between two steps that
    // are long enough to count frames over (a screen that does not redraw
    // by itself has none).
    double best = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
      double ms = points[i].ms - points[i - 1].ms;
      if (ms >= kMinIntervalMs) best = std::max(best, (points[i].flips - points[i - 1].flips) * 1000.0 / ms);
    }
    if (best >= 1) {
      Check c = MakeCheck("SDL", run.spec.name, "redraw rate");
      Judge(c, true, Fixed("%.0f frames/s", best), "figure only");
      checks.push_back(c);
    }
    // The mixer: frames mixed against the monotonic clock, from the first
    // step to the last.
    long rate = 0;
    if (const std::string *r = run.audio.Find("rate")) rate = std::atol(r->c_str());
    bool audio_screen = run.spec.name == "wav" || run.spec.name == "ogg" || run.spec.name == "mp3" ||
                        run.spec.name == "mod";
    if (audio_screen && rate > 0 && points.size() >= 2) {
      const Point &a = points.front(), &b = points.back();
      double seconds = (b.ms - a.ms) / 1000.0, mixed = double(b.frames - a.frames) / rate;
      Check c = MakeCheck("SDL_mixer", run.spec.name, "mixer keeps up with real time");
      if (seconds < 0.5) {
        c.verdict = Verdict::kSkip;
        c.detail = "the run's steps span less than 0.5 s";
      } else {
        double ratio = mixed / seconds;
        Judge(c, ratio >= kMixerBound, Fixed("%.2f x real time", ratio), Fixed(">= %.2f x", kMixerBound),
              ratio >= kMixerBound ? "" : Fixed("the mixer produced only %.2f s of sound a second", ratio));
      }
      checks.push_back(c);
    }
  }
  return checks;
}

}  // namespace qvcheck
