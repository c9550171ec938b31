// The audio screens of the stack check: the script each is played with, and
// the judging of what the mixer mixed (the driver's post-mix tap) against an
// independent decode of the same data file, tied to the script's steps by the
// frames mixed before each step.
//
// The judging builds the sound the screen should have mixed: the reference
// placed where the capture shows it started, cut where the pause and the
// rewind were heard, scaled by the music volume set, silent while paused.
// Every check then compares the capture with that expected sound over the
// stretches where the expectation is exact (between a control and the step
// after it the moment of the change is not known to the frame).
#include "check/audio/audio_checks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "check/audio/plots.h"
#include "check/audio/references.h"
#include "check/audio/sound.h"
#include "driver/records.h"
#include "expected/screens.h"

namespace qvcheck {
namespace {

// ---- what each screen is --------------------------------------------------------

struct ScreenInfo {
  AudioScreen screen;
  const char *name;
  int entry;  // menu entry
  const char *file;
  Decoder decoder;
  long rewind_within;  // frames after the rewind by which the piece's start must be heard
};

constexpr ScreenInfo Of(AudioScreen screen, const expected::AudioScreen &s, Decoder decoder) {
  return {screen, s.name, s.entry, s.file, decoder, s.rewind_within};
}

constexpr ScreenInfo kScreens[] = {
    Of(AudioScreen::kWav, expected::kWavAudio, Decoder::kSndfile),
    Of(AudioScreen::kOgg, expected::kOggAudio, Decoder::kStbVorbis),
    Of(AudioScreen::kMp3, expected::kMp3Audio, Decoder::kMpg123),
    Of(AudioScreen::kMod, expected::kModAudio, Decoder::kXmp),
};

const ScreenInfo &Info(AudioScreen screen) { return kScreens[static_cast<int>(screen)]; }

bool IsMusic(AudioScreen s) { return s == AudioScreen::kOgg || s == AudioScreen::kMp3; }

// The mixer as the program opens it.
constexpr int kRate = expected::kAudioRate;
constexpr int kFormat = expected::kAudioFormat;
constexpr int kChannels = expected::kAudioChannels;

// ---- tolerances (measured on this machine's classic SDL 1.2.15 and on sdl12-compat 1.2.60) ----

// First frame of the sound after the step that started it; the module is placed by 5 ms envelopes.
constexpr double kLagMinMs = -5, kLagMaxMs = 100;
constexpr double kLengthMin = 0.97, kLengthMax = 1.03;  // audible length, captured over expected
constexpr double kPitchMin = 0.98, kPitchMax = 1.02;    // dominant-pitch ratio
constexpr double kEnvelopeMin = 0.95;                   // 20 ms RMS envelope correlation
constexpr double kChannelDb = 1.0;                      // each channel's level against the expected
constexpr double kResidualMinDb = 40;                   // sample-exact formats
constexpr double kAudibleMinDb = -20;                   // level over the expected stretches
constexpr double kSilentPeak = 1;                       // largest sample allowed while silent
constexpr long kResumeFrames = 128;                     // one mixer buffer
constexpr double kVolumeDb = 0.5;                       // each volume step's level against volume / 128
constexpr double kMatch = 0.99;                         // correlation that says "this is that stretch of the piece"
// The module: SDL_mixer's MikMod and libxmp render differently (panning, interpolation, mixing level;
// MikMod runs about 1 % sharp), so it is judged on the mono mix with windows of its own.
constexpr double kModPitchMin = 0.98, kModPitchMax = 1.03;
constexpr double kModLevelMinDb = -6, kModLevelMaxDb = 1;
constexpr double kModEnvelopeMin = 0.90;
constexpr long kModStopFrames = 2048;  // after the key's step, the module must be silent

constexpr long kSideLag = 1103;   // 50 ms: how far one side is searched for against the reference
constexpr long kApartMin = 4;     // frames one side must lead the other by to be called late
constexpr double kDcMax = 50;     // mean difference (of 32768) that is a DC offset, not noise
constexpr long kProbe = 2048;     // frames of a stretch searched for
constexpr long kEnvWindow = 441;  // 20 ms at 22050 Hz

// ---- scripts --------------------------------------------------------------------

std::string OpenLine(int entry) {
  std::string s = "mark:open";
  for (int i = 1; i < entry; ++i) s += " key:down";
  return s + " key:s\n";
}

std::string Repeat(const std::string &word, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += " " + word;
  return s;
}

// The music screens: play, pause, resume, rewind while playing, then volume
// steps down to 110, 60 and 0 and back up to 120, then x back to the menu.
// Each control is followed by a step at the next flip, after which the
// control has been handled.
std::string MusicScript(const ScreenInfo &info) {
  const int after_rewind = info.screen == AudioScreen::kMp3 ? 1700 : 500;
  return OpenLine(info.entry) +
         "mark:entry\n"
         "wait:700 mark:pause key:s\n"
         "mark:pause-set\n"
         "wait:300 mark:resume key:s\n"
         "mark:resume-set\n"
         "wait:500 mark:rewind key:d\n"
         "mark:rewind-set\n"
         "wait:" +
         std::to_string(after_rewind) +
         " mark:vol110 key:c\n"
         "mark:vol110-set\n"
         "wait:400 mark:vol60" +
         Repeat("key:c", 5) +
         "\n"
         "mark:vol60-set\n"
         "wait:400 mark:vol0" +
         Repeat("key:c", 6) +
         "\n"
         "mark:vol0-set\n"
         "wait:300 mark:vol120" +
         Repeat("key:v", 12) +
         "\n"
         "mark:vol120-set\n"
         "wait:600 mark:quit key:x\n"
         "mark:menu\n"
         "wait:100 key:escape\n";
}

// ---- the run as read back -------------------------------------------------------

struct Capture {
  int rate = 0, channels = 0, format = 0;
  Sound sound;
  std::map<std::string, long> at;  // frames mixed before each marked step
  std::string error;               // why the run cannot be judged
};

Capture ReadRun(const std::string &dir) {
  Capture c;
  qvrecords::Record sheet;
  if (!qvrecords::LoadSheet(qvrecords::In(dir, qvrecords::kAudioFile), sheet)) {
    c.error = "no audio format recorded (" + std::string(qvrecords::kAudioFile) + "): the mixer did not open";
    return c;
  }
  qvrecords::Reader audio(qvrecords::kAudioFile);
  c.rate = static_cast<int>(audio.Int(sheet, qvrecords::keys::kRate));
  c.channels = static_cast<int>(audio.Int(sheet, qvrecords::keys::kChannels));
  c.format = static_cast<int>(audio.Int(sheet, qvrecords::keys::kFormat));
  if (!audio.ok()) return c.error = audio.error(), c;

  std::vector<qvrecords::Record> log;
  if (!qvrecords::LoadLog(qvrecords::In(dir, qvrecords::kStepsFile), log)) return c.error = "no steps.txt", c;
  qvrecords::Reader steps(qvrecords::kStepsFile);
  for (const qvrecords::Record &r : log) {
    if (r.kind != qvrecords::steps::kStep) continue;
    const std::string &mark = steps.Text(r, qvrecords::keys::kMark);
    const long frames = static_cast<long>(steps.Int(r, qvrecords::keys::kFrames));
    if (!mark.empty() && mark != "-") c.at[mark] = frames;
  }
  if (!steps.ok()) return c.error = steps.error(), c;

  if (c.format != kFormat || c.channels < 1 || c.channels > 2 || c.rate <= 0) {
    c.error = "the mix is not 16-bit little-endian mono or stereo (format " + std::to_string(c.format) + ", " +
              std::to_string(c.channels) + " channels): it cannot be read";
    return c;
  }
  std::string raw;
  qvrecords::ReadText(qvrecords::In(dir, qvrecords::kAudioRaw), raw);
  const long frames = static_cast<long>(raw.size()) / (2 * c.channels);
  c.sound.rate = c.rate;
  c.sound.Resize(frames);
  const auto *s = reinterpret_cast<const unsigned char *>(raw.data());
  for (long i = 0; i < frames; ++i)
    for (int ch = 0; ch < 2; ++ch) {
      const long k = (i * c.channels + (ch < c.channels ? ch : 0)) * 2;
      const auto v = static_cast<std::int16_t>(s[k] | (s[k + 1] << 8));
      (ch == 0 ? c.sound.l : c.sound.r)[static_cast<std::size_t>(i)] = v;
    }
  return c;
}

std::string LastLine(const std::string &path) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return last;
}

// ---- the expected sound -------------------------------------------------------------

// A stretch of the capture that should hold the reference from ref_from on, at a gain.
struct Segment {
  long from, to;
  long ref_from;
  double gain;
};

Sound Expected(const Sound &ref, long frames, const std::vector<Segment> &segments) {
  Sound e;
  e.rate = ref.rate;
  e.Resize(frames);
  for (const Segment &s : segments)
    for (long f = std::max(0L, s.from); f < std::min(s.to, frames); ++f) {
      const long k = s.ref_from + (f - s.from);
      if (k < 0 || k >= ref.Frames()) continue;
      e.l[static_cast<std::size_t>(f)] = static_cast<float>(s.gain * ref.l[static_cast<std::size_t>(k)]);
      e.r[static_cast<std::size_t>(f)] = static_cast<float>(s.gain * ref.r[static_cast<std::size_t>(k)]);
    }
  return e;
}

Sound MonoOf(const Sound &s) {
  Sound m = s;
  for (long i = 0; i < s.Frames(); ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    m.l[k] = m.r[k] = 0.5f * (s.l[k] + s.r[k]);
  }
  return m;
}

// ---- verdicts -------------------------------------------------------------------

std::string Ms(long frames, int rate) { return Fixed(1000.0 * frames / rate, 1) + " ms"; }
std::string Db(double db) { return Fixed(db, 2) + " dB"; }

// Each check's bound, the one statement of it, known before anything is
// measured, so that a run that could not be judged still shows what its
// checks hold to.
std::string BoundOf(const ScreenInfo &info, const std::string &name) {
  const bool mod = info.screen == AudioScreen::kMod;
  if (name == "audio format") return DescribeAudioFormat(kRate, kFormat, kChannels);
  if (name == "audible") return ">= " + Db(kAudibleMinDb);
  if (name == "lag") return Fixed(kLagMinMs, 0) + " to " + Fixed(kLagMaxMs, 0) + " ms";
  if (name == "length") return Fixed(kLengthMin, 2) + " to " + Fixed(kLengthMax, 2);
  if (name == "pitch")
    return mod ? Fixed(kModPitchMin, 3) + " to " + Fixed(kModPitchMax, 3)
               : Fixed(kPitchMin, 3) + " to " + Fixed(kPitchMax, 3);
  if (name == "envelope") return ">= " + Fixed(mod ? kModEnvelopeMin : kEnvelopeMin, 2);
  if (name == "left level" || name == "right level")
    return mod ? Fixed(kModLevelMinDb, 1) + " to " + Fixed(kModLevelMaxDb, 1) + " dB"
               : Fixed(-kChannelDb, 1) + " to " + Fixed(kChannelDb, 1) + " dB";
  if (name == "residual") return ">= " + Db(kResidualMinDb);
  if (name == "pause is silent" || name == "stops at the key") return "<= " + Fixed(kSilentPeak, 0);
  if (name == "resume continues") return "within " + std::to_string(kResumeFrames) + " frames";
  if (name == "rewind to start") return "within " + Ms(info.rewind_within, kRate);
  if (name == "volume steps") return "each within " + Db(kVolumeDb) + " (0 silent)";
  return "";
}

// The id of each audio check, after the screen's name.
std::string IdOf(const std::string &name) {
  static const std::pair<const char *, const char *> ids[] = {{"audio format", "format"},
                                                              {"audible", "audible"},
                                                              {"length", "length"},
                                                              {"lag", "lag"},
                                                              {"pitch", "pitch"},
                                                              {"envelope", "envelope"},
                                                              {"left level", "level.left"},
                                                              {"right level", "level.right"},
                                                              {"residual", "residual"},
                                                              {"pause is silent", "pause"},
                                                              {"resume continues", "resume"},
                                                              {"rewind to start", "rewind"},
                                                              {"volume steps", "volume"},
                                                              {"stops at the key", "stop"}};
  for (const auto &[n, id] : ids)
    if (name == n) return id;
  return name;
}

class Verdicts {
 public:
  Verdicts(const ScreenInfo &info, const std::vector<std::string> &names) {
    for (const std::string &n : names) {
      Check c;
      c.id = std::string(info.name) + "." + IdOf(n);
      c.library = "SDL_mixer";
      c.screen = info.name;
      c.name = n;
      c.bound = BoundOf(info, n);
      c.detail = "not measured";
      checks_.push_back(c);
    }
  }
  // A name that is not one of the screen's checks is the check's own fault: it stops there.
  Check &operator[](const std::string &name) {
    for (Check &c : checks_)
      if (c.name == name) return c;
    std::fprintf(stderr, "quorvet-check: no audio check named '%s'\n", name.c_str());
    std::abort();
  }
  // Judged against the bound the check was made with.
  void Set(const std::string &name, bool pass, const std::string &measured, const std::string &detail) {
    Check &c = (*this)[name];
    c.verdict = pass ? Verdict::kPass : Verdict::kFail;
    c.measured = measured;
    c.detail = pass ? "" : detail;
  }
  // A check that this run cannot judge (a busy machine mixed too little between two steps).
  void Skip(const std::string &name, const std::string &why) {
    Check &c = (*this)[name];
    c.verdict = Verdict::kSkip;
    c.measured = "not measured", c.detail = why;
  }
  // Fails every check not yet judged with the reason.
  void FailRest(const std::string &why) {
    for (Check &c : checks_)
      if (c.detail == "not measured") c.verdict = Verdict::kFail, c.detail = why;
  }
  void FailAll(const std::string &why) {
    for (Check &c : checks_) c.verdict = Verdict::kFail, c.detail = why, c.measured.clear();
  }
  void AddImages(const std::vector<std::string> &images) {
    for (Check &c : checks_) c.images = images;
  }
  std::vector<Check> Take() { return checks_; }

 private:
  std::vector<Check> checks_;
};

std::vector<std::string> CheckNames(AudioScreen screen) {
  std::vector<std::string> n = {"audio format", "audible",  "length",     "lag",
                                "pitch",        "envelope", "left level", "right level"};
  if (screen != AudioScreen::kMod) n.push_back("residual");
  if (IsMusic(screen))
    for (const char *m : {"pause is silent", "resume continues", "rewind to start", "volume steps"}) n.push_back(m);
  if (screen == AudioScreen::kMod) n.push_back("stops at the key");
  return n;
}

std::string Starved(long frames, const char *from, const char *to) {
  return "the mixer mixed only " + std::to_string(frames) + " frames between the steps '" + from + "' and '" + to +
         "' (a busy machine: the mixer fell behind real time), too little to judge this";
}

// ---- plots ----------------------------------------------------------------------

std::vector<std::string> WritePlots(const ScreenInfo &info, const std::string &out_root, const Capture &run,
                                    const Sound &expected, long from, long to) {
  const std::string dir = out_root + "/" + info.name;
  mkdir(out_root.c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  const double rate = run.sound.rate;
  std::vector<PlotMark> marks;
  for (const auto &[mark, frames] : run.at)
    if (mark.find("-set") == std::string::npos && frames >= from && frames <= to)
      marks.push_back({frames / rate, mark});
  std::sort(marks.begin(), marks.end(), [](const PlotMark &a, const PlotMark &b) { return a.x < b.x; });

  const long count = (to - from) / kEnvWindow;
  PlotSeries got{"captured", "#1f5fbf", {}, {}},
      want{"expected (" + std::string(DecoderName(info.decoder)) + ")", "#d03030", {}, {}};
  const std::vector<double> eg = Envelope(run.sound, from, count, kEnvWindow);
  const std::vector<double> ew = Envelope(expected, from, count, kEnvWindow);
  for (long k = 0; k < count; ++k) {
    const double t = (from + (k + 0.5) * kEnvWindow) / rate;
    got.x.push_back(t), want.x.push_back(t);
    got.y.push_back(eg[static_cast<std::size_t>(k)]), want.y.push_back(ew[static_cast<std::size_t>(k)]);
  }
  std::vector<std::string> images;
  const std::string title = std::string(info.name) + ": 20 ms RMS envelope of the mix";
  if (WritePlot(dir + "/envelope.svg", title, "RMS (16-bit units)", {want, got}, marks))
    images.push_back(std::string(info.name) + "/envelope.svg");

  PlotSeries pg{"captured", "#1f5fbf", {}, {}}, pw{want.name, "#d03030", {}, {}};
  constexpr long kPitchWindow = 2048, kHop = 1102;  // 50 ms
  for (long f = from; f + kPitchWindow <= to; f += kHop) {
    const double t = (f + kPitchWindow / 2) / rate;
    const bool heard = Rms(run.sound, f, f + kPitchWindow) > 100, meant = Rms(expected, f, f + kPitchWindow) > 100;
    pg.x.push_back(t), pw.x.push_back(t);
    pg.y.push_back(heard ? DominantPitch(run.sound, f, f + kPitchWindow, kPitchWindow) : NAN);
    pw.y.push_back(meant ? DominantPitch(expected, f, f + kPitchWindow, kPitchWindow) : NAN);
  }
  if (WritePlot(dir + "/pitch.svg", std::string(info.name) + ": dominant pitch of the mix", "Hz", {pw, pg}, marks))
    images.push_back(std::string(info.name) + "/pitch.svg");
  return images;
}

// ---- judging ----------------------------------------------------------------------

// What the checks shared by every screen compare.
struct Comparison {
  Sound expected;
  std::vector<Span> exact;  // stretches where the expectation holds sample for sample (or as well as it can)
  long from = 0, to = 0;    // the screen's span, for the envelope and the length
  long start = -1;          // capture frame of the reference's first frame
  long started_by = 0;      // frames mixed before the step that started it
  std::string placed;       // how the start was found
};

// One side of a capture against one side of the reference over the spans:
// residual in dB, mean difference (DC) and the shift with the best match.
struct SideMatch {
  double residual_db = 0, dc = 0;
  long lag = 0;  // frames the capture's side comes after the reference's
};

const std::vector<float> &Side(const Sound &s, int ch) { return ch == 0 ? s.l : s.r; }

SideMatch MatchSide(const Sound &got, int got_ch, const Sound &want, int want_ch, const std::vector<Span> &spans,
                    bool shift) {
  const std::vector<float> &g = Side(got, got_ch), &w = Side(want, want_ch);
  SideMatch m;
  double signal = 0, noise = 0, diff = 0;
  long n = 0;
  for (const Span &s : spans)
    for (long i = std::max(0L, s.from); i < std::min({s.to, got.Frames(), want.Frames()}); ++i) {
      const double d = double(g[static_cast<std::size_t>(i)]) - w[static_cast<std::size_t>(i)];
      signal += double(w[static_cast<std::size_t>(i)]) * w[static_cast<std::size_t>(i)], noise += d * d, diff += d, ++n;
    }
  m.residual_db = signal <= 0 ? 0 : noise > 0 ? 10 * std::log10(signal / noise) : 200;
  m.dc = n > 0 ? diff / n : 0;
  // The shift within kSideLag frames that best matches, over at most one second of the spans.
  if (!shift) return m;
  double best = -1;
  for (long lag = -kSideLag; lag <= kSideLag; ++lag) {
    double dot = 0, gg = 0, ww = 0;
    long used = 0;
    for (const Span &s : spans)
      for (long i = std::max(kSideLag, s.from);
           i < std::min({s.to, got.Frames() - kSideLag, want.Frames()}) && used < got.rate; ++i, ++used) {
        const double a = g[static_cast<std::size_t>(i + lag)], b = w[static_cast<std::size_t>(i)];
        dot += a * b, gg += a * a, ww += b * b;
      }
    const double corr = gg > 0 && ww > 0 ? dot / std::sqrt(gg * ww) : 0;
    if (corr > best) best = corr, m.lag = lag;
  }
  return m;
}

// What kind of difference a failed residual is, in the capture's own terms:
// the sides exchanged, one side shifted against the reference, or a DC offset.
// Empty when it is none of these.
std::string DescribeDifference(const Sound &got, const Sound &want, const std::vector<Span> &spans) {
  const char *names[2] = {"left", "right"};
  SideMatch straight[2], crossed[2];
  for (int ch = 0; ch < 2; ++ch)
    straight[ch] = MatchSide(got, ch, want, ch, spans, true),
    crossed[ch] = MatchSide(got, ch, want, 1 - ch, spans, false);
  const double worst_straight = std::min(straight[0].residual_db, straight[1].residual_db);
  const double worst_crossed = std::min(crossed[0].residual_db, crossed[1].residual_db);
  if (worst_crossed >= kResidualMinDb && worst_crossed > worst_straight + 10)
    return "; the left and right channels are exchanged: each side matches the reference's other side (residual " +
           Db(worst_crossed) + " crossed, " + Db(worst_straight) + " as they stand)";
  // One side against the other: the capture is placed by its mono mix, so a
  // side that is late moves both sides' best shifts; their difference is the fault.
  std::string kinds;
  const long apart = straight[1].lag - straight[0].lag;
  if (std::labs(apart) >= kApartMin) {
    const double ms = 1000.0 * std::labs(apart) / got.rate;
    kinds += std::string("; the ") + (apart > 0 ? "right" : "left") + " channel is " + Fixed(ms, 1) +
             " ms late against the " + (apart > 0 ? "left" : "right");
  } else if (straight[0].lag != 0) {
    const double ms = 1000.0 * straight[0].lag / got.rate;
    kinds += "; both channels are " + Fixed(std::fabs(ms), 1) + " ms " + (ms > 0 ? "late" : "early") +
             " against where the sound was placed";
  }
  for (int ch = 0; ch < 2; ++ch) {
    if (std::fabs(straight[ch].dc) > kDcMax)
      kinds += std::string("; the ") + names[ch] + " channel carries a DC offset of " +
               (straight[ch].dc > 0 ? "+" : "") + Fixed(straight[ch].dc, 0) + " (" +
               Fixed(100 * std::fabs(straight[ch].dc) / 32768, 1) + " % of full scale)";
  }
  // The resolution: a mix whose samples all lie on a coarser grid than 16 bits.
  long loud = 0, off_grid = 0;
  for (const Span &sp : spans)
    for (long i = std::max(0L, sp.from); i < std::min(sp.to, got.Frames()); ++i)
      for (const float x : {got.l[static_cast<std::size_t>(i)], got.r[static_cast<std::size_t>(i)]}) {
        if (std::fabs(x) < 256) continue;
        ++loud, off_grid += static_cast<long>(x) % 256 != 0;
      }
  if (loud > 1000 && off_grid == 0) kinds += "; the samples carry only 8 bits (every sample a multiple of 256)";
  return kinds;
}

void JudgeCommon(const ScreenInfo &info, const Capture &run, const Comparison &c, Verdicts &v) {
  const bool mod = info.screen == AudioScreen::kMod;
  const Sound &got = mod ? MonoOf(run.sound) : run.sound;
  const int rate = run.sound.rate;

  // Audible.
  const double level = LevelDb(run.sound, c.expected, c.exact);
  v.Set("audible", level >= kAudibleMinDb && Peak(run.sound, c.from, c.to) > 100, Db(level) + " against expected",
        "the sound is not heard: its level is " + Db(level) + " of the expected");

  // Lag.
  const double lag_ms = 1000.0 * (c.start - c.started_by) / rate;
  v.Set("lag", lag_ms >= kLagMinMs && lag_ms <= kLagMaxMs, Fixed(lag_ms, 1) + " ms",
        "the sound's first frame came " + Fixed(lag_ms, 1) + " ms after the step that started it (" + c.placed + ")");

  // Length: audible 20 ms windows, captured over expected.
  const long count = (c.to - c.from) / kEnvWindow;
  const std::vector<double> eg = Envelope(got, c.from, count, kEnvWindow),
                            ew = Envelope(c.expected, c.from, count, kEnvWindow);
  long heard = 0, meant = 0;
  for (std::size_t i = 0; i < eg.size(); ++i) heard += eg[i] > 100, meant += ew[i] > 100;
  const double length = meant > 0 ? double(heard) / meant : 0;
  v.Set("length", length >= kLengthMin && length <= kLengthMax,
        Fixed(length, 3) + " (" + Ms(heard * kEnvWindow, rate) + " of " + Ms(meant * kEnvWindow, rate) + ")",
        "audible for " + Ms(heard * kEnvWindow, rate) + " where " + Ms(meant * kEnvWindow, rate) + " was expected");

  // Envelope, over the stretches where the expectation is known.
  std::vector<double> sg, sw;
  for (const Span &s : c.exact) {
    const long n = s.Length() / kEnvWindow;
    const std::vector<double> a = Envelope(got, s.from, n, kEnvWindow), b = Envelope(c.expected, s.from, n, kEnvWindow);
    sg.insert(sg.end(), a.begin(), a.end()), sw.insert(sw.end(), b.begin(), b.end());
  }
  const double envelope = Correlation(sg, sw);
  const double env_min = mod ? kModEnvelopeMin : kEnvelopeMin;
  v.Set("envelope", envelope >= env_min, Fixed(envelope, 4),
        "the loudness over time differs from the expected (correlation " + Fixed(envelope, 4) + ")");

  // Pitch: the worst of the stretches long enough to measure.
  double worst = 1, worst_got = 0, worst_want = 0;
  int measured = 0;
  for (const Span &s : c.exact) {
    if (s.Length() < 4096 || Rms(c.expected, s.from, s.to) < 100) continue;
    const double pw = DominantPitch(c.expected, s.from, s.to), pg = DominantPitch(got, s.from, s.to, 4096, pw);
    const double ratio = pw > 0 ? pg / pw : 0;
    const double r = std::max(ratio, 1e-6);
    if (++measured == 1 || std::fabs(std::log(r)) > std::fabs(std::log(worst)))
      worst = r, worst_got = pg, worst_want = pw;
  }
  const double pmin = mod ? kModPitchMin : kPitchMin, pmax = mod ? kModPitchMax : kPitchMax;
  if (measured == 0) {
    v.Set("pitch", false, "", "no stretch long and loud enough to measure");
  } else {
    v.Set("pitch", worst >= pmin && worst <= pmax,
          Fixed(worst, 4) + " (" + Fixed(worst_got, 1) + " Hz against " + Fixed(worst_want, 1) + " Hz)",
          "the dominant pitch is " + Fixed(worst_got, 1) + " Hz where " + Fixed(worst_want, 1) + " Hz was expected");
  }

  // Each channel's level; the module against its mono reference.
  for (int ch = 0; ch < 2; ++ch) {
    const double db = LevelDb(run.sound, c.expected, c.exact, ch);
    const double lo = mod ? kModLevelMinDb : -kChannelDb, hi = mod ? kModLevelMaxDb : kChannelDb;
    const std::string side = ch == 0 ? "left" : "right";
    v.Set(side + " level", db >= lo && db <= hi, Db(db),
          "the " + side + " channel is " + Db(db) + " against the expected" + (db < -100 ? " (silent)" : ""));
  }

  if (!mod) {
    const double residual = ResidualDb(run.sound, c.expected, c.exact);
    v.Set("residual", residual >= kResidualMinDb, Db(residual),
          "the samples differ from the reference decode: residual " + Db(residual) +
              DescribeDifference(run.sound, c.expected, c.exact));
  }
}

// The frame where the reference's stretch from `probe` begins in the capture,
// searched for in [from, to); -1 and the best correlation when not found.
long Locate(const Capture &run, long from, long to, const Sound &ref, long probe, double *correlation) {
  const long f = FindStretch(run.sound, from, to, ref, probe, kProbe, correlation);
  return f < 0 || *correlation < kMatch ? -1 : f - probe;
}

std::vector<std::string> JudgeWav(const ScreenInfo &info, const Capture &run, const Sound &ref,
                                  const std::string &out_root, Verdicts &v) {
  const long playing = run.at.at("playing"), finished = run.at.at("finished");
  const long probe = std::max(0L, FirstAudible(ref, 0, ref.Frames())) + 1024;
  Comparison c;
  double corr = 0;
  c.start = Locate(run, playing - 2048, finished, ref, probe, &corr);
  c.placed = "found sample for sample";
  if (c.start < 0) {
    // Not the reference's samples: place it by its first audible frame.
    c.start = FirstAudible(run.sound, playing - 2048, finished) - std::max(0L, FirstAudible(ref, 0, ref.Frames()));
    c.placed = "placed by its onset; no stretch of the capture matches the reference (best correlation " +
               Fixed(corr, 3) + ")";
  }
  c.started_by = playing;
  c.expected = Expected(ref, run.sound.Frames(), {{c.start, c.start + ref.Frames(), 0, 1.0}});
  c.exact = {{c.start, c.start + ref.Frames()}};
  c.from = c.start - 2048, c.to = std::max(finished, c.start + ref.Frames()) + 2048;
  JudgeCommon(info, run, c, v);
  return WritePlots(info, out_root, run, c.expected, std::max(0L, c.from), std::min(c.to, run.sound.Frames()));
}

std::vector<std::string> JudgeMusic(const ScreenInfo &info, const Capture &run, const Sound &ref,
                                    const std::string &out_root, Verdicts &v) {
  auto at = [&](const char *m) { return run.at.at(m); };
  const int rate = run.sound.rate;
  const long probe = std::max(0L, FirstAudible(ref, 0, ref.Frames(), 1000)) + 1024;
  Comparison c;
  c.started_by = at("open");
  double corr = 0;
  c.start = Locate(run, at("open") - 2048, at("pause") - kProbe, ref, probe, &corr);
  c.placed = "found sample for sample";
  if (c.start < 0) {
    c.start =
        FirstAudible(run.sound, at("open") - 2048, at("pause")) - std::max(0L, FirstAudible(ref, 0, ref.Frames()));
    c.placed = "placed by its onset; no stretch of the capture matches the reference (best correlation " +
               Fixed(corr, 3) + ")";
  }

  // Pause: from the last sound before the resume to the first after it. A
  // buffer the audio thread was already mixing when the pause step was
  // recorded lands after it (seen under an emulator), so the silence is held
  // to start within two buffers of that step.
  constexpr long kMixInFlight = 256;
  const long paused_at = EndOfSound(run.sound, at("pause"), at("resume"));
  const double pause_peak = Peak(run.sound, at("pause-set") + kMixInFlight, at("resume"));
  v.Set("pause is silent", pause_peak <= kSilentPeak && paused_at <= at("pause-set") + kMixInFlight,
        "peak " + Fixed(pause_peak, 0) + " while paused",
        "sound while paused: peak " + Fixed(pause_peak, 0) + " between the pause and the resume");
  const long pause_position = paused_at - c.start;
  long resumed_at = FirstNonZero(run.sound, at("resume"), at("rewind"));
  if (resumed_at < 0) resumed_at = at("resume");
  // The stretch searched for ends before the rewind; a busy machine may have mixed little in between.
  const long resume_probe = std::clamp(at("rewind") - resumed_at - 256, 256L, kProbe);
  const bool resume_heard = at("rewind") - resumed_at >= 256 + 512;
  double rc = 0;
  const long found =
      FindStretch(ref, pause_position - 8192, pause_position + 8192, run.sound, resumed_at + 256, resume_probe, &rc);
  const long resume_error = found - 256 - pause_position;
  if (!resume_heard)
    v.Skip("resume continues", Starved(at("rewind") - resumed_at, "resume", "rewind"));
  else
    v.Set("resume continues", found >= 0 && rc >= kMatch && std::labs(resume_error) <= kResumeFrames,
          found >= 0 && rc >= kMatch ? std::to_string(resume_error) + " frames from the pause position" : "not found",
          found >= 0 && rc >= kMatch
              ? "resumed " + Ms(resume_error, rate) + " away from where it paused (piece at " +
                    Ms(pause_position, rate) + ")"
              : "the sound after the resume is not the piece near where it paused (best correlation " + Fixed(rc, 3) +
                    ")");

  // Rewind: the piece's beginning heard again.
  double wc = 0;
  const long rewound = Locate(run, at("rewind") - 512, at("rewind") + info.rewind_within + kProbe, ref, probe, &wc);
  // The search needs the piece's beginning heard before the volume goes to 0.
  const bool rewind_room = at("vol0") - at("rewind") >= info.rewind_within + probe + kProbe;
  const bool rewind_judged = rewound >= 0 || rewind_room;
  if (!rewind_judged)
    v.Skip("rewind to start", Starved(at("vol0") - at("rewind"), "rewind", "vol0"));
  else
    v.Set("rewind to start", rewound >= 0,
          rewound >= 0 ? "heard " + Ms(rewound - at("rewind"), rate) + " after the rewind" : "not heard",
          "the piece's beginning was not heard within " + Ms(info.rewind_within, rate) +
              " of the rewind (best correlation " + Fixed(wc, 3) + ")");
  const long heard = rewound >= 0 ? rewound : at("vol110");

  // The volume steps: 120 from the entry until the first, then as set.
  struct Regime {
    const char *set;
    const char *next;
    int volume;
  };
  const Regime regimes[] = {
      {"vol110-set", "vol60", 110}, {"vol60-set", "vol0", 60}, {"vol0-set", "vol120", 0}, {"vol120-set", "quit", 120}};
  // The screen sets the volume it shows, 120, as it opens.
  constexpr double kEntryGain = 120 / 128.0;
  std::vector<Segment> segments = {{c.start, paused_at, 0, kEntryGain}};
  if (resume_heard) segments.push_back({resumed_at, heard, pause_position, kEntryGain});
  if (rewound >= 0) segments.push_back({rewound, at("vol110"), 0, kEntryGain});
  // From the rewind until the beginning is heard, libmad plays out its read-ahead, and not as the
  // piece's continuation; its first frames after the join differ too. Those frames are left out.
  constexpr long kJoinAfter = 1280;
  c.exact = {{c.start, paused_at}, {paused_at, at("resume")}};
  if (resume_heard) c.exact.push_back({resumed_at, std::min(heard, at("rewind"))});
  if (rewound >= 0) c.exact.push_back({rewound + kJoinAfter, at("vol110")});
  // Where the piece stands after the rewind is known only when the rewind was judged.
  for (std::size_t i = 0; i < std::size(regimes) && rewind_judged; ++i) {
    const Regime &r = regimes[i];
    // The new volume from the control's step on; the frames before the step after it are left out.
    const char *control = i == 0 ? "vol110" : regimes[i - 1].next;
    const long from = at(control), to = at(r.next);
    const long ref_from = rewound >= 0 ? from - rewound : pause_position + (from - resumed_at);
    segments.push_back({from, to, ref_from, r.volume / 128.0});
    c.exact.push_back({at(r.set), to});
  }
  c.expected = Expected(ref, run.sound.Frames(), segments);
  c.from = std::max(0L, c.start - 2048), c.to = rewind_judged ? at("quit") : at("rewind");
  JudgeCommon(info, run, c, v);

  std::string worst_detail;
  double worst = 0;
  std::string figures;
  std::vector<std::pair<Span, int>> levels = {{{c.start, paused_at}, 120}};
  int measured_levels = 0;
  if (rewind_judged)
    for (const Regime &r : regimes) levels.push_back({{at(r.set), at(r.next)}, r.volume});
  for (const auto &[s, volume] : levels) {
    const Regime r{"", "", volume};
    std::string figure;
    double off = 0;
    if (s.Length() < 512) {
      // A busy machine mixed too little between the two steps to measure a level on.
      figures += (figures.empty() ? "" : ", ") + std::to_string(r.volume) + ": not measured (" +
                 std::to_string(s.Length()) + " frames)";
      continue;
    }
    ++measured_levels;
    if (r.volume == 0) {
      const double peak = Peak(run.sound, s.from, s.to);
      off = peak <= kSilentPeak ? 0 : 99;
      figure = "0: peak " + Fixed(peak, 0);
    } else {
      const double db = LevelDb(run.sound, c.expected, {s});
      off = db;
      figure = std::to_string(r.volume) + ": " + (db >= 0 ? "+" : "") + Fixed(db, 2) + " dB";
    }
    figures += (figures.empty() ? "" : ", ") + figure;
    if (std::fabs(off) > std::fabs(worst)) worst = off, worst_detail = "at volume " + figure + " against volume/128";
  }
  if (measured_levels < 2)
    v.Skip("volume steps", "a busy machine mixed too little between the volume steps to measure them: " + figures);
  else
    v.Set("volume steps", std::fabs(worst) <= kVolumeDb, figures,
          "the level does not follow the volume: " + worst_detail);
  return WritePlots(info, out_root, run, c.expected, c.from, std::min(at("menu") + 4096, run.sound.Frames()));
}

std::vector<std::string> JudgeModule(const ScreenInfo &info, const Capture &run, const Sound &stereo_ref,
                                     const std::string &out_root, Verdicts &v) {
  const Sound ref = MonoOf(stereo_ref);
  const Sound mono = MonoOf(run.sound);
  const long open = run.at.at("open"), stop = run.at.at("stop"), menu = run.at.at("menu");
  // No sample-exact match: place it by the best fit of 5 ms envelopes over its first 2 s.
  constexpr long kHop = 110;
  const long onset_ref = std::max(0L, FirstAudible(ref, 0, ref.Frames()));
  const long onset = FirstAudible(mono, open, stop);
  Comparison c;
  c.started_by = open;
  c.placed = "placed by its envelope";
  c.start = onset < 0 ? open : onset - onset_ref;
  const long span = std::min(2 * 22050L, stop - std::max(0L, c.start)) / kHop;
  const std::vector<double> er = Envelope(ref, 0, span, kHop);
  double best = -2;
  long best_start = c.start;
  for (long s = c.start - 2205; s <= c.start + 2205; s += 10) {
    const double corr = Correlation(Envelope(mono, s, span, kHop), er);
    if (corr > best) best = corr, best_start = s;
  }
  c.start = best_start;
  c.expected = Expected(ref, run.sound.Frames(), {{c.start, stop, 0, 1.0}});
  c.exact = {{c.start, stop}};
  c.from = std::max(0L, c.start - 2048), c.to = stop;
  JudgeCommon(info, run, c, v);
  const double after = Peak(run.sound, stop + kModStopFrames, run.sound.Frames());
  const long end = EndOfSound(run.sound, stop, run.sound.Frames());
  v.Set("stops at the key", after <= kSilentPeak && menu <= run.sound.Frames(),
        "peak " + Fixed(after, 0) + " from " + Ms(kModStopFrames, run.sound.rate) + " after the key",
        "the module played on after the key: sound until " + Ms(end - stop, run.sound.rate) + " after it (peak " +
            Fixed(after, 0) + ")");
  return WritePlots(info, out_root, run, c.expected, c.from, std::min(menu + 8192, run.sound.Frames()));
}

}  // namespace

std::string DescribeAudioFormat(long rate, long format, long channels) {
  char text[96];
  std::snprintf(text, sizeof text, "%ld Hz, format 0x%lx%s, %ld channels", rate, format,
                format == expected::kAudioFormat ? " (S16LSB)" : "", channels);
  return text;
}

ScreenPlan AudioPlan(AudioScreen screen) {
  const ScreenInfo &info = Info(screen);
  ScreenPlan plan;
  plan.name = info.name;
  plan.timeout_s = 60;
  switch (screen) {
    case AudioScreen::kWav:
      // Played whole: the step at the screen's first flip, then the one at the "Finished" flip.
      plan.script = OpenLine(info.entry) + "mark:playing\nmark:finished key:a\nwait:100 key:escape\n";
      break;
    case AudioScreen::kOgg:
    case AudioScreen::kMp3:
      plan.script = MusicScript(info);
      break;
    case AudioScreen::kMod:
      plan.script = OpenLine(info.entry) + "mark:playing\nwait:3000 mark:stop key:a\nmark:menu\nwait:400 key:escape\n";
      break;
  }
  return plan;
}

std::vector<Check> JudgeAudio(AudioScreen screen, const std::string &run_dir, const std::string &data_dir,
                              const std::string &out_root, const RunOutcome &outcome) {
  const ScreenInfo &info = Info(screen);
  Verdicts v(info, CheckNames(screen));
  if (!outcome.Clean()) {
    std::string why = "the run " + outcome.Describe();
    const std::string last = LastLine(qvrecords::In(run_dir, qvrecords::kStderrFile));
    if (!last.empty()) why += "; its last word on stderr: '" + last + "'";
    // What the mixer had to do with the file is evidence for the cause (a resampler that writes past its buffer).
    Sound file;
    std::string ignored;
    const std::string path = data_dir + "/" + info.file;
    if (screen != AudioScreen::kMod && DecodeReference(info.decoder, path, 0, file, ignored) && file.rate != kRate)
      why += "; " + std::string(info.file) + " is " + std::to_string(file.rate) + " Hz, resampled by the mixer to " +
             std::to_string(kRate) + " Hz";
    v.FailAll(why);
    return v.Take();
  }
  const Capture run = ReadRun(run_dir);
  if (!run.error.empty()) {
    v.FailAll(run.error);
    return v.Take();
  }
  const bool format_ok = run.rate == kRate && run.format == kFormat && run.channels == kChannels;
  v.Set("audio format", format_ok, DescribeAudioFormat(run.rate, run.format, run.channels),
        "Mix_QuerySpec gave another format than the one asked for");

  for (const char *mark : {"open",       "playing",  "finished",   "entry",      "pause",      "pause-set", "resume",
                           "resume-set", "rewind",   "rewind-set", "vol110",     "vol110-set", "vol60",     "vol60-set",
                           "vol0",       "vol0-set", "vol120",     "vol120-set", "quit",       "menu",      "stop"}) {
    const std::string script = AudioPlan(screen).script;
    if (script.find(std::string("mark:") + mark + "\n") == std::string::npos &&
        script.find(std::string("mark:") + mark + " ") == std::string::npos)
      continue;
    if (run.at.count(mark) == 0) {
      v.FailRest(std::string("the step '") + mark + "' was never delivered (" + qvrecords::kStepsFile + ")");
      return v.Take();
    }
  }

  Sound ref;
  std::string error;
  const std::string path = data_dir + "/" + info.file;
  if (!DecodeReference(info.decoder, path, run.sound.rate, ref, error)) {
    v.FailRest("no reference: " + path + ": " + error);
    return v.Take();
  }
  std::vector<std::string> images;
  switch (screen) {
    case AudioScreen::kWav:
      images = JudgeWav(info, run, ref, out_root, v);
      break;
    case AudioScreen::kOgg:
    case AudioScreen::kMp3:
      images = JudgeMusic(info, run, ref, out_root, v);
      break;
    case AudioScreen::kMod:
      images = JudgeModule(info, run, ref, out_root, v);
      break;
  }
  v.AddImages(images);
  v.FailRest("not measured");
  return v.Take();
}

}  // namespace qvcheck
