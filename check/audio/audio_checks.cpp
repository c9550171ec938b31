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

#include "check/audio/module_file.h"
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

// First frame of the sound against the call that started it: between the frames mixed before the call
// and by its return, give or take one mixer buffer (128 frames, 5.8 ms).
constexpr double kLagMinMs = -2, kLagMaxMs = 6;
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
// The module, against libxmp's rendering mixed as MikMod mixes (references.cpp). The two players
// agree sample for sample only while every note sounding is a C: ProTracker's periods of the other
// notes are rounded, and MikMod plays its own, 0.1-0.2 % apart, so from the first other note on the
// two drift apart by 5-6 frames a row (residual 5-15 dB a row). The residual is held over the rows
// before that note (the first beat, 480 ms): 19-31 dB a row, 22-25 dB a side over the beat, on
// classic SDL and sdl12-compat alike.
constexpr double kModResidualMinDb = 15;
constexpr long kModStopFrames = 2048;  // after Mix_HaltMusic, the module must be silent
// The module's note rows against its own rows and tempo (its Fxx speed and BPM): the onsets found in
// the mix, fitted to a line, give its tempo; each must lie near that line.
constexpr double kTempoMin = 0.99, kTempoMax = 1.01;
constexpr double kOnsetMaxMs = 10;       // farthest an onset may lie from the fitted line
constexpr double kOnsetsFoundMin = 0.9;  // of the note rows played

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

// One Mix_* call of the program (calls.txt): what it asked, what it gave,
// and the frames mixed before it and by its return.
struct MixCall {
  std::string call;
  std::vector<std::string> args;
  std::string result;
  double ms = 0;
  long frames = 0, until = 0;
  long Arg(std::size_t i) const { return i < args.size() ? std::atol(args[i].c_str()) : 0; }
};

struct Capture {
  int rate = 0, channels = 0, format = 0;
  Sound sound;
  std::map<std::string, long> at;  // frames mixed before each marked step
  std::vector<MixCall> calls;      // the program's Mix_* calls, in order
  std::string error;               // why the run cannot be judged

  std::vector<const MixCall *> CallsOf(const char *name) const {
    std::vector<const MixCall *> found;
    for (const MixCall &c : calls)
      if (c.call == name) found.push_back(&c);
    return found;
  }
  const MixCall *First(const char *name) const {
    for (const MixCall &c : calls)
      if (c.call == name) return &c;
    return nullptr;
  }
};

std::vector<std::string> SplitArgs(const std::string &text) {
  std::vector<std::string> args;
  std::size_t from = 0;
  while (!text.empty() && from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    args.push_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  return args;
}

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

  std::vector<qvrecords::Record> calls;
  if (!qvrecords::LoadLog(qvrecords::In(dir, qvrecords::kCallsFile), calls))
    return c.error = std::string("no Mix_* calls recorded (") + qvrecords::kCallsFile + "): the run was not recorded",
           c;
  qvrecords::Reader mix(qvrecords::kCallsFile);
  namespace ck = qvrecords::callkeys;
  for (const qvrecords::Record &r : calls) {
    if (r.kind != qvrecords::calls::kMix) continue;
    MixCall m;
    m.call = mix.Text(r, ck::kCall);
    m.args = SplitArgs(mix.Text(r, ck::kArgs));
    m.result = mix.Text(r, ck::kResult);
    m.ms = mix.Real(r, ck::kMs);
    m.frames = static_cast<long>(mix.Int(r, ck::kFrames));
    m.until = static_cast<long>(mix.Int(r, ck::kUntil));
    c.calls.push_back(m);
  }
  if (!mix.ok()) return c.error = mix.error(), c;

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

// ---- verdicts -------------------------------------------------------------------

std::string Ms(long frames, int rate) { return Fixed(1000.0 * frames / rate, 1) + " ms"; }
std::string Db(double db) { return Fixed(db, 2) + " dB"; }

// Each check's bound, the one statement of it, known before anything is
// measured, so that a run that could not be judged still shows what its
// checks hold to.
std::string BoundOf(const ScreenInfo &info, const std::string &name) {
  if (name == "audio format") return DescribeAudioFormat(kRate, kFormat, kChannels);
  if (name == "audible") return ">= " + Db(kAudibleMinDb);
  if (name == "lag") return Fixed(kLagMinMs, 0) + " to " + Fixed(kLagMaxMs, 0) + " ms";
  if (name == "length") return Fixed(kLengthMin, 2) + " to " + Fixed(kLengthMax, 2);
  if (name == "pitch") return Fixed(kPitchMin, 3) + " to " + Fixed(kPitchMax, 3);
  if (name == "envelope") return ">= " + Fixed(kEnvelopeMin, 2);
  if (name == "left level" || name == "right level")
    return Fixed(-kChannelDb, 1) + " to " + Fixed(kChannelDb, 1) + " dB";
  if (name == "residual")
    return info.screen == AudioScreen::kMod
               ? ">= " + Db(kModResidualMinDb) + " each side over the first beat, where the renderers agree"
               : ">= " + Db(kResidualMinDb) + " each side";
  if (name == "tempo")
    return Fixed(kTempoMin, 3) + " to " + Fixed(kTempoMax, 3) + " of the module's, each note row's onset within " +
           Fixed(kOnsetMaxMs, 0) + " ms, " + Fixed(100 * kOnsetsFoundMin, 0) + " % found";
  if (name == "resolution") return "16 bits";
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
                                                              {"resolution", "resolution"},
                                                              {"tempo", "tempo"},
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
  std::vector<std::string> n = {"audio format", "audible",    "length",      "lag",       "pitch",
                                "envelope",     "left level", "right level", "resolution"};
  n.push_back("residual");
  if (IsMusic(screen))
    for (const char *m : {"pause is silent", "resume continues", "rewind to start", "volume steps"}) n.push_back(m);
  if (screen == AudioScreen::kMod)
    for (const char *m : {"tempo", "stops at the key"}) n.push_back(m);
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
  std::vector<Span> exact;           // stretches where the expectation holds sample for sample (or as well as it can)
  std::vector<Span> agree;           // where the residual is held, when not all of `exact` (the module's first beat)
  long from = 0, to = 0;             // the screen's span, for the envelope and the length
  long start = -1;                   // capture frame of the reference's first frame
  const MixCall *started = nullptr;  // the call that started it
  std::string placed;                // how the start was found
  bool sample_placed = true;         // found sample for sample, not by its onset
};

// One side of a capture against one side of the reference over the spans:
// residual in dB, mean difference (DC) and the shift with the best match.
struct SideMatch {
  double residual_db = 0, dc = 0;
  long lag = 0;      // frames the capture's side comes after the reference's
  double match = 0;  // the correlation at that shift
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
    if (corr > best) best = corr, m.lag = lag, m.match = corr;
  }
  return m;
}

// The resolution of the mix over the spans: 16 less the most low bits that
// are zero in every loud sample (a mix made in 8 bits and widened: 8).
// `loud` gets how many samples were loud enough to tell.
constexpr long kLoudMin = 1000;
int SampleBits(const Sound &got, const std::vector<Span> &spans, long *loud) {
  *loud = 0;
  long any = 0;
  for (const Span &sp : spans)
    for (long i = std::max(0L, sp.from); i < std::min(sp.to, got.Frames()); ++i)
      for (const float x : {got.l[static_cast<std::size_t>(i)], got.r[static_cast<std::size_t>(i)]}) {
        if (std::fabs(x) < 256) continue;
        ++*loud, any |= static_cast<long>(x);
      }
  int zero = 0;
  while (zero < 15 && (any & (1L << zero)) == 0) ++zero;
  return 16 - zero;
}

std::string FewerBits(int bits) {
  return "the samples carry only " + std::to_string(bits) + " bits (every sample a multiple of " +
         std::to_string(1 << (16 - bits)) + ")";
}

// What kind of difference a failed residual is, in the capture's own terms:
// the sides exchanged, one side shifted against the reference, or a DC offset.
// Empty when it is none of these.
std::string DescribeDifference(const Sound &got, const Sound &want, const std::vector<Span> &spans, double least) {
  const char *names[2] = {"left", "right"};
  SideMatch straight[2], crossed[2];
  for (int ch = 0; ch < 2; ++ch)
    straight[ch] = MatchSide(got, ch, want, ch, spans, true),
    crossed[ch] = MatchSide(got, ch, want, 1 - ch, spans, false);
  const double worst_straight = std::min(straight[0].residual_db, straight[1].residual_db);
  const double worst_crossed = std::min(crossed[0].residual_db, crossed[1].residual_db);
  if (worst_crossed >= least && worst_crossed > worst_straight + 10)
    return "; the left and right channels are exchanged: each side matches the reference's other side (residual " +
           Db(worst_crossed) + " crossed, " + Db(worst_straight) + " as they stand)";
  // One side against the other: the capture is placed by its mono mix, so a
  // side that is late moves both sides' best shifts; their difference is the fault.
  std::string kinds;
  bool silent = false;
  for (int ch = 0; ch < 2; ++ch)
    if (LevelDb(got, want, spans, ch) < -100)
      kinds += std::string("; the ") + names[ch] + " channel is silent", silent = true;
  const long apart = straight[1].lag - straight[0].lag;
  if (silent || std::min(straight[0].match, straight[1].match) < kMatch) {
    // A silent side has no shift of its own, nor has a side that matches the reference at no shift.
  } else if (std::labs(apart) >= kApartMin) {
    const double ms = 1000.0 * std::labs(apart) / got.rate;
    kinds += std::string("; the ") + (apart > 0 ? "right" : "left") + " channel is " + Fixed(ms, 1) +
             " ms late against the " + (apart > 0 ? "left" : "right");
  } else if (std::labs(straight[0].lag) >= kApartMin) {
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
  long loud = 0;
  const int bits = SampleBits(got, spans, &loud);
  if (loud >= kLoudMin && bits < 16) kinds += "; " + FewerBits(bits);
  return kinds;
}

void JudgeCommon(const ScreenInfo &info, const Capture &run, const Comparison &c, Verdicts &v) {
  const Sound &got = run.sound;
  const int rate = run.sound.rate;

  // Audible.
  const double level = LevelDb(run.sound, c.expected, c.exact);
  v.Set("audible", level >= kAudibleMinDb && Peak(run.sound, c.from, c.to) > 100, Db(level) + " against expected",
        "the sound is not heard: its level is " + Db(level) + " of the expected");

  // Lag.
  const long from = c.started->frames, to = c.started->until;
  const long lag = c.start < from ? c.start - from : c.start > to ? c.start - to : 0;
  const double lag_ms = 1000.0 * lag / rate;
  if (!c.sample_placed)
    v.Skip("lag", "the sound's first frame is known only by its onset, not to the frame: it was " + c.placed);
  else
    v.Set("lag", lag_ms >= kLagMinMs && lag_ms <= kLagMaxMs, Fixed(lag_ms, 1) + " ms",
          "the sound's first frame came " + Fixed(lag_ms, 1) + " ms " + (lag < 0 ? "before " : "after ") +
              c.started->call + (lag < 0 ? " was called" : " returned") + " (" + c.placed + ")");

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
  v.Set("envelope", envelope >= kEnvelopeMin, Fixed(envelope, 4),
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
  const double pmin = kPitchMin, pmax = kPitchMax;
  if (measured == 0) {
    v.Set("pitch", false, "", "no stretch long and loud enough to measure");
  } else {
    v.Set("pitch", worst >= pmin && worst <= pmax,
          Fixed(worst, 4) + " (" + Fixed(worst_got, 1) + " Hz against " + Fixed(worst_want, 1) + " Hz)",
          "the dominant pitch is " + Fixed(worst_got, 1) + " Hz where " + Fixed(worst_want, 1) + " Hz was expected");
  }

  // Each channel's level.
  for (int ch = 0; ch < 2; ++ch) {
    const double db = LevelDb(run.sound, c.expected, c.exact, ch);
    const double lo = -kChannelDb, hi = kChannelDb;
    const std::string side = ch == 0 ? "left" : "right";
    v.Set(side + " level", db >= lo && db <= hi, Db(db),
          "the " + side + " channel is " + Db(db) + " against the expected" + (db < -100 ? " (silent)" : ""));
  }

  // Resolution: 16-bit samples, not a coarser grid widened.
  long loud = 0;
  const int bits = SampleBits(run.sound, c.exact, &loud);
  if (loud < kLoudMin)
    v.Set("resolution", false, std::to_string(loud) + " loud samples", "too little sound to tell its resolution");
  else
    v.Set("resolution", bits >= 16, std::to_string(bits) + " bits", FewerBits(bits));

  // Residual, each side, where the expectation holds sample for sample.
  const std::vector<Span> &spans = c.agree.empty() ? c.exact : c.agree;
  const bool mod = info.screen == AudioScreen::kMod;
  const double least = mod ? kModResidualMinDb : kResidualMinDb;
  const double left = MatchSide(run.sound, 0, c.expected, 0, spans, false).residual_db;
  const double right = MatchSide(run.sound, 1, c.expected, 1, spans, false).residual_db;
  const double worst_side = std::min(left, right);
  v.Set("residual", worst_side >= least, "left " + Db(left) + ", right " + Db(right),
        "the samples differ from the " + std::string(mod ? "reference rendering" : "reference decode") + ": residual " +
            Db(worst_side) + " on the " + (left <= right ? "left" : "right") + (mod ? " over the first beat" : "") +
            DescribeDifference(run.sound, c.expected, spans, least));
}

// The frame where the reference's stretch from `probe` begins in the capture,
// searched for in [from, to); -1 and the best correlation when not found.
long Locate(const Capture &run, long from, long to, const Sound &ref, long probe, double *correlation) {
  const long f = FindStretch(run.sound, from, to, ref, probe, kProbe, correlation);
  return f < 0 || *correlation < kMatch ? -1 : f - probe;
}

std::vector<std::string> JudgeWav(const ScreenInfo &info, const Capture &run, const Sound &ref,
                                  const std::string &out_root, Verdicts &v) {
  const MixCall *play = run.First("Mix_PlayChannelTimed");
  const long finished = run.at.at("finished");
  const long probe = std::max(0L, FirstAudible(ref, 0, ref.Frames())) + 1024;
  Comparison c;
  double corr = 0;
  c.start = Locate(run, play->frames - 2048, finished, ref, probe, &corr);
  c.placed = "found sample for sample";
  if (c.start < 0) {
    // Not the reference's samples: place it by its first audible frame.
    c.start = FirstAudible(run.sound, play->frames - 2048, finished) - std::max(0L, FirstAudible(ref, 0, ref.Frames()));
    c.sample_placed = false;
    c.placed = "placed by its onset; no stretch of the capture matches the reference (best correlation " +
               Fixed(corr, 3) + ")";
  }
  c.started = play;
  c.expected = Expected(ref, run.sound.Frames(), {{c.start, c.start + ref.Frames(), 0, 1.0}});
  c.exact = {{c.start, c.start + ref.Frames()}};
  c.from = c.start - 2048, c.to = std::max(finished, c.start + ref.Frames()) + 2048;
  JudgeCommon(info, run, c, v);
  return WritePlots(info, out_root, run, c.expected, std::max(0L, c.from), std::min(c.to, run.sound.Frames()));
}

// Where a stretch of the capture, from `at` on, lies in the reference, and
// from which frame of the capture on it has been that continuation: where
// the music landed (before `earliest` when it never jumped). False when the
// stretch is not the piece.
bool Landing(const Capture &run, const Sound &ref, long earliest, long at, long *landed_frame, long *position) {
  double corr = 0;
  const long p = FindStretch(ref, 0, ref.Frames(), run.sound, at, kProbe, &corr);
  if (p < 0 || corr < kMatch) return false;
  // Whether the capture's `len` frames from `f` are the piece where the stretch at `at` says.
  auto continues = [&](long f, long len) {
    double c = 0;
    const long q = p - (at - f);
    return q >= 0 && FindStretch(ref, q, q + 1, run.sound, f, len, &c) >= 0 && c >= kMatch;
  };
  // Back in blocks while the capture goes on being that stretch, then within the last block.
  constexpr long kBlock = 512, kFine = 32;
  const long floor = std::max(0L, earliest - 2 * kBlock);
  long j = at;
  while (j - kBlock >= floor && continues(j - kBlock, kBlock)) j -= kBlock;
  while (j - kFine >= floor && continues(j - kFine, kBlock / 2)) j -= kFine;
  *landed_frame = j, *position = p - (at - j);
  return true;
}

std::vector<std::string> JudgeMusic(const ScreenInfo &info, const Capture &run, const Sound &ref,
                                    const std::string &out_root, Verdicts &v) {
  const int rate = run.sound.rate;
  const MixCall *play = run.First("Mix_PlayMusic");
  const long pause = run.First("Mix_PauseMusic")->frames, resume = run.First("Mix_ResumeMusic")->frames;
  const long rewind = run.First("Mix_RewindMusic")->frames, halt = run.First("Mix_HaltMusic")->frames;
  // The music volume in force from each Mix_VolumeMusic call on (the last of those made at once).
  struct Level {
    long from;
    int volume;
  };
  std::vector<Level> levels;
  for (const MixCall *m : run.CallsOf("Mix_VolumeMusic")) {
    const long from = std::max(m->frames, play->frames);
    if (!levels.empty() && levels.back().from == from)
      levels.back().volume = static_cast<int>(m->Arg(0));
    else
      levels.push_back({from, static_cast<int>(m->Arg(0))});
  }
  if (levels.empty() || levels.front().from > play->frames) levels.insert(levels.begin(), {play->frames, 128});
  auto next_change = [&](long after) {
    for (const Level &l : levels)
      if (l.from > after) return std::min(l.from, halt);
    return halt;
  };
  // A buffer the audio thread was already mixing when a call was made lands after it (seen under an
  // emulator), so a change is held to show within two buffers of its call.
  constexpr long kMixInFlight = 256;

  const long probe = std::max(0L, FirstAudible(ref, 0, ref.Frames(), 1000)) + 1024;
  Comparison c;
  c.started = play;
  double corr = 0;
  c.start = Locate(run, play->frames - 2048, pause - kProbe, ref, probe, &corr);
  c.placed = "found sample for sample";
  if (c.start < 0) {
    c.start = FirstAudible(run.sound, play->frames - 2048, pause) - std::max(0L, FirstAudible(ref, 0, ref.Frames()));
    c.sample_placed = false;
    c.placed = "placed by its onset; no stretch of the capture matches the reference (best correlation " +
               Fixed(corr, 3) + ")";
  }

  // Pause: from the last sound before the resume to the first after it.
  const long paused_at = EndOfSound(run.sound, pause, resume);
  const double pause_peak = Peak(run.sound, pause + kMixInFlight, resume);
  v.Set("pause is silent", pause_peak <= kSilentPeak && paused_at <= pause + kMixInFlight,
        "peak " + Fixed(pause_peak, 0) + " while paused",
        "sound after Mix_PauseMusic: peak " + Fixed(pause_peak, 0) + " until Mix_ResumeMusic" +
            (paused_at > pause + kMixInFlight ? ", heard until " + Ms(paused_at - pause, rate) + " after the pause"
                                              : ""));
  const long pause_position = paused_at - c.start;
  long resumed_at = FirstNonZero(run.sound, resume, rewind);
  if (resumed_at < 0) resumed_at = resume;
  // The stretch searched for ends before the rewind; a busy machine may have mixed little in between.
  const long resume_probe = std::clamp(rewind - resumed_at - 256, 256L, kProbe);
  const bool resume_heard = rewind - resumed_at >= 256 + 512;
  double rc = 0;
  const long found =
      FindStretch(ref, pause_position - 8192, pause_position + 8192, run.sound, resumed_at + 256, resume_probe, &rc);
  const long resume_error = found - 256 - pause_position;
  if (!resume_heard)
    v.Skip("resume continues", Starved(rewind - resumed_at, "Mix_ResumeMusic", "Mix_RewindMusic"));
  else
    v.Set("resume continues", found >= 0 && rc >= kMatch && std::labs(resume_error) <= kResumeFrames,
          found >= 0 && rc >= kMatch ? std::to_string(resume_error) + " frames from the pause position" : "not found",
          found >= 0 && rc >= kMatch
              ? "Mix_ResumeMusic went on " + Ms(resume_error, rate) + " away from where it paused (piece at " +
                    Ms(pause_position, rate) + ")"
              : "the sound after Mix_ResumeMusic is not the piece near where it paused (best correlation " +
                    Fixed(rc, 3) + ")");

  // Rewind: the piece's beginning heard again, searched for up to the next volume change.
  const long after_rewind = next_change(rewind);
  double wc = 0;
  const long rewound =
      Locate(run, rewind - 512, std::min(rewind + info.rewind_within + kProbe, after_rewind), ref, probe, &wc);
  const bool rewind_room = after_rewind - rewind >= info.rewind_within + probe + kProbe;
  const bool rewind_judged = rewound >= 0 || rewind_room;
  if (!rewind_judged) {
    v.Skip("rewind to start", Starved(after_rewind - rewind, "Mix_RewindMusic", "Mix_VolumeMusic"));
  } else if (rewound >= 0) {
    v.Set("rewind to start", true, "heard " + Ms(rewound - rewind, rate) + " after Mix_RewindMusic", "");
  } else {
    // Where it went instead: the piece as heard just before the next change, followed back to where it landed.
    long landed = 0, position = 0;
    const bool known = Landing(run, ref, rewind, after_rewind - kProbe - 256, &landed, &position);
    const bool moved = known && landed >= rewind, late = moved && landed - rewind <= info.rewind_within;
    v.Set("rewind to start", false,
          !known  ? "not heard"
          : moved ? "landed " + Ms(position, rate) + " into the piece"
                  : "did not move",
          late ? "the rewind landed late: " + Ms(landed - rewind, rate) +
                     " after Mix_RewindMusic the piece goes on from " + Ms(position, rate) +
                     " into it, not from its start"
          : known && !moved ? "Mix_RewindMusic did not move the piece: it went on through the call, at " +
                                  Ms(position + (rewind - landed), rate) + " into it"
                            : "the piece's beginning was not heard within " + Ms(info.rewind_within, rate) +
                                  " of Mix_RewindMusic (best correlation " + Fixed(wc, 3) + ")");
  }
  const long heard = rewound >= 0 ? rewound : after_rewind;

  // The piece's position along the capture, then the music volume in force.
  // From the rewind until the beginning is heard, libmad plays out its
  // read-ahead, and not as the piece's continuation; its first frames after
  // the join differ too. Those frames are left out.
  constexpr long kJoinAfter = 1280;
  std::vector<Segment> pieces = {{c.start, paused_at, 0, 1}};
  if (resume_heard) pieces.push_back({resumed_at, rewound >= 0 ? heard : halt, pause_position, 1});
  if (rewound >= 0) pieces.push_back({rewound, halt, 0, 1});
  std::vector<Segment> segments;
  for (const Segment &p : pieces)
    for (std::size_t i = 0; i < levels.size(); ++i) {
      const long from = std::max(p.from, levels[i].from);
      const long to = std::min(p.to, i + 1 < levels.size() ? levels[i + 1].from : halt);
      if (from < to) segments.push_back({from, to, p.ref_from + (from - p.from), levels[i].volume / 128.0});
    }
  const long judged_to = rewind_judged ? halt : rewind;
  std::vector<Span> exact = {{c.start, paused_at}, {paused_at, resume}};
  if (resume_heard) exact.push_back({resumed_at, std::min(heard, rewind)});
  if (rewound >= 0)
    exact.push_back({rewound + kJoinAfter, halt});
  else if (rewind_judged)
    exact.push_back({after_rewind, halt});
  // Each volume change is left out for the buffers in flight at its call.
  for (const Span &e : exact) {
    long from = e.from;
    for (const Level &l : levels)
      if (l.from > from && l.from < e.to) {
        if (from < l.from) c.exact.push_back({from, l.from});
        from = l.from + kMixInFlight;
      }
    if (from < std::min(e.to, judged_to)) c.exact.push_back({from, std::min(e.to, judged_to)});
  }
  c.expected = Expected(ref, run.sound.Frames(), segments);
  c.from = std::max(0L, c.start - 2048), c.to = judged_to;
  JudgeCommon(info, run, c, v);

  // The volume steps: each level against the volume Mix_VolumeMusic was given.
  std::string worst_detail, figures;
  double worst = 0;
  int measured_levels = 0;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const int volume = levels[i].volume;
    const long from = i == 0 ? c.start : levels[i].from + kMixInFlight;
    const long to = i == 0 ? paused_at : i + 1 < levels.size() ? levels[i + 1].from : halt;
    if (to > judged_to) break;
    std::string figure;
    double off = 0;
    if (to - from < 512) {
      // A busy machine mixed too little between the two calls to measure a level on.
      figures += (figures.empty() ? "" : ", ") + std::to_string(volume) + ": not measured (" +
                 std::to_string(std::max(0L, to - from)) + " frames)";
      continue;
    }
    ++measured_levels;
    if (volume == 0) {
      const double peak = Peak(run.sound, from, to);
      off = peak <= kSilentPeak ? 0 : 99;
      figure = "0: peak " + Fixed(peak, 0);
    } else {
      const double db = LevelDb(run.sound, c.expected, {{from, to}});
      off = db;
      figure = std::to_string(volume) + ": " + (db >= 0 ? "+" : "") + Fixed(db, 2) + " dB";
    }
    figures += (figures.empty() ? "" : ", ") + figure;
    if (std::fabs(off) > std::fabs(worst))
      worst = off, worst_detail = "after Mix_VolumeMusic(" + std::to_string(volume) + ") the level is " +
                                  (volume == 0 ? figure.substr(3) : figure.substr(figure.find(' ') + 1)) + " against " +
                                  std::to_string(volume) + "/128";
  }
  if (measured_levels < 2)
    v.Skip("volume steps", "a busy machine mixed too little between the volume calls to measure them: " + figures);
  else
    v.Set("volume steps", std::fabs(worst) <= kVolumeDb, figures,
          "the level does not follow the volume: " + worst_detail);
  return WritePlots(info, out_root, run, c.expected, c.from, std::min(halt + 4096, run.sound.Frames()));
}

// A C's Amiga period is C-0's 1712 halved once an octave (856, 428, 214,
// 107): the one note whose period ProTracker's table gives unrounded, so
// that MikMod, which plays its own table, plays it alike.
bool IsPeriodOfC(int period) {
  for (int p = 1712; p > 0; p /= 2)
    if (period == p) return true;
  return false;
}

// The onsets of the module's note rows in the capture, against the rows'
// own times (the module's speed and tempo) from the module's first frame.
struct Tempo {
  int rows = 0, found = 0;  // note rows played before the halt, and those whose onset was found
  double ratio = 0;         // the module's tempo in the mix over its own
  double worst_ms = 0;      // farthest an onset lies from the fitted line
  int worst_row = -1;
};

Tempo MeasureTempo(const Sound &got, const ModuleFile &module, long start, long stop) {
  // Energy of the mono mix in 64-frame windows every 16 frames; an onset is
  // the steepest rise (over 64 frames) within 30 ms of the row's time.
  constexpr long kHop = 16, kWindow = 64, kRise = 4, kNear = 662;
  constexpr double kFloor = 1e4;  // a rise out of silence counts from an RMS of 100
  const long hops = got.Frames() / kHop;
  std::vector<double> energy(static_cast<std::size_t>(std::max(0L, hops)));
  for (long k = 0; k < hops; ++k) {
    double sum = 0;
    for (long i = std::max(1L, k * kHop); i < std::min(k * kHop + kWindow, got.Frames()); ++i) {
      const std::size_t j = static_cast<std::size_t>(i);
      const double d = 0.5 * (got.l[j] + got.r[j] - got.l[j - 1] - got.r[j - 1]);
      sum += d * d;
    }
    energy[static_cast<std::size_t>(k)] = sum / kWindow + kFloor;
  }
  std::vector<double> want, heard;
  std::vector<int> rows;
  Tempo t;
  // heard = a + b * want, least squares over the onsets found so far; the tempo is 1 / b.
  double a = 0, b = 1;
  auto fit = [&] {
    const double n = double(want.size());
    double sw = 0, sh = 0, sww = 0, swh = 0;
    for (std::size_t i = 0; i < want.size(); ++i)
      sw += want[i], sh += heard[i], sww += want[i] * want[i], swh += want[i] * heard[i];
    if (want.size() >= 2 && n * sww - sw * sw > 0) b = (n * swh - sw * sh) / (n * sww - sw * sw);
    a = n > 0 ? (sh - b * sw) / n : 0;
  };
  // Each row looked for where the onsets before it say it falls, so that a
  // module played off its tempo is followed rather than lost.
  for (const ModuleRow &r : module.rows) {
    const double own = r.start_s * got.rate;
    const long at = start + std::lround(want.empty() ? own : a + b * own);
    if (r.notes.empty() || at < 0) continue;
    if (at + kNear + kWindow >= stop) break;
    ++t.rows;
    double best = 0;
    long best_k = -1;
    for (long k = (at - kNear) / kHop; k <= (at + kNear) / kHop; ++k) {
      if (k - kRise < 0 || k >= hops) continue;
      const double rise = energy[static_cast<std::size_t>(k)] / energy[static_cast<std::size_t>(k - kRise)];
      if (rise > best) best = rise, best_k = k;
    }
    if (best < 2 || best_k < 0) continue;  // no rise of 3 dB: not found
    ++t.found;
    want.push_back(own), heard.push_back(double(best_k * kHop - start));
    rows.push_back(r.order * 64 + r.row);
    fit();
  }
  if (want.size() < 3) return t;
  t.ratio = b > 0 ? 1 / b : 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const double off = 1000.0 * (heard[i] - (a + b * want[i])) / got.rate;
    if (std::fabs(off) > std::fabs(t.worst_ms)) t.worst_ms = off, t.worst_row = rows[i];
  }
  return t;
}

std::vector<std::string> JudgeModule(const ScreenInfo &info, const Capture &run, const Sound &ref,
                                     const ModuleFile &module, const std::string &out_root, Verdicts &v) {
  const int rate = run.sound.rate;
  const MixCall *play = run.First("Mix_PlayMusic");
  const long stop = run.First("Mix_HaltMusic")->frames, menu = run.at.at("menu");
  // The rows before the first note that is not a C: there the two players agree sample for sample.
  long agree_to = ref.Frames();
  for (const ModuleRow &r : module.rows) {
    bool other = false;
    for (const ModuleNote &n : r.notes) other = other || !IsPeriodOfC(n.period);
    if (other) {
      agree_to = std::lround(r.start_s * rate);
      break;
    }
  }
  const long onset_ref = std::max(0L, FirstAudible(ref, 0, ref.Frames()));
  Comparison c;
  c.started = play;
  double corr = 0;
  c.start = Locate(run, play->frames - 2048, std::min(stop, play->until + 8192), ref, onset_ref, &corr);
  c.placed = "found sample for sample";
  if (c.start < 0) {
    // Not the reference's samples: place it by its first audible frame.
    // (in 64-frame windows: a module's attack is a few milliseconds)
    const long onset = FirstAudible(run.sound, play->frames - 2048, stop, 100, 64);
    c.start = onset < 0 ? play->frames : onset - std::max(0L, FirstAudible(ref, 0, ref.Frames(), 100, 64));
    c.sample_placed = false;
    c.placed = "placed by its onset; no stretch of the capture matches the reference (best correlation " +
               Fixed(corr, 3) + ")";
  }
  c.expected = Expected(ref, run.sound.Frames(), {{c.start, stop, 0, 1.0}});
  c.exact = {{c.start, stop}};
  c.agree = {{c.start, std::min(stop, c.start + agree_to)}};
  c.from = std::max(0L, c.start - 2048), c.to = stop;
  JudgeCommon(info, run, c, v);

  const Tempo t = MeasureTempo(run.sound, module, c.start, stop);
  const ModuleRow &first = module.rows.front();
  const std::string own = "speed " + std::to_string(first.speed) + " at " + std::to_string(first.bpm) + " BPM";
  const std::string measured = Fixed(t.ratio, 4) + " of the module's (" + own + "); " + std::to_string(t.found) +
                               " of " + std::to_string(t.rows) + " note rows found, the farthest " +
                               Fixed(std::fabs(t.worst_ms), 1) + " ms off";
  const bool found_enough = t.rows > 0 && t.found >= kOnsetsFoundMin * t.rows && t.found >= 3;
  const bool tempo_ok = t.ratio >= kTempoMin && t.ratio <= kTempoMax;
  v.Set("tempo", found_enough && tempo_ok && std::fabs(t.worst_ms) <= kOnsetMaxMs, measured,
        !found_enough ? "the module's notes are not heard where its rows fall: " + std::to_string(t.found) + " of " +
                            std::to_string(t.rows) + " note rows have an onset within 30 ms"
        : !tempo_ok ? "the module plays at " + Fixed(100 * t.ratio, 1) + " % of its own tempo (" + own + ")"
                    : "a note came " + Fixed(t.worst_ms, 1) + " ms off its row (row " + std::to_string(t.worst_row) +
                          ") against the module's tempo");

  const double after = Peak(run.sound, stop + kModStopFrames, run.sound.Frames());
  const long end = EndOfSound(run.sound, stop, run.sound.Frames());
  v.Set("stops at the key", after <= kSilentPeak && menu <= run.sound.Frames(),
        "peak " + Fixed(after, 0) + " from " + Ms(kModStopFrames, rate) + " after Mix_HaltMusic",
        "the module played on after Mix_HaltMusic: sound until " + Ms(end - stop, rate) + " after it (peak " +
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
  // The judging follows the Mix_* calls as the driver records them.
  plan.runner_args = {"--env", std::string(qvrecords::kEnvRecord) + "=1"};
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

  // The calls the screen makes, each made and each given what it needs: what
  // follows is judged from them.
  std::vector<const char *> needed = {"Mix_PlayMusic", "Mix_HaltMusic"};
  if (screen == AudioScreen::kWav) needed = {"Mix_LoadWAV_RW", "Mix_PlayChannelTimed"};
  if (IsMusic(screen))
    for (const char *call : {"Mix_PauseMusic", "Mix_ResumeMusic", "Mix_RewindMusic", "Mix_VolumeMusic"})
      needed.push_back(call);
  for (const char *call : needed)
    if (run.First(call) == nullptr) {
      v.FailRest(std::string("the program made no ") + call + " call (" + qvrecords::kCallsFile + ")");
      return v.Take();
    }
  const MixCall *load = run.First(screen == AudioScreen::kWav ? "Mix_LoadWAV_RW" : "Mix_LoadMUS");
  if (load != nullptr && load->result == "0") {
    const std::string file = load->call == "Mix_LoadMUS" && !load->args.empty() ? "(\"" + load->args[0] + "\")" : "";
    v.FailRest(load->call + file + " returned NULL: SDL_mixer did not load " + info.file);
    return v.Take();
  }
  const MixCall *play = run.First(screen == AudioScreen::kWav ? "Mix_PlayChannelTimed" : "Mix_PlayMusic");
  if (play->result == "-1") {
    v.FailRest(play->call + " returned -1: SDL_mixer played nothing");
    return v.Take();
  }

  Sound ref;
  std::string error;
  const std::string path = data_dir + "/" + info.file;
  if (!DecodeReference(info.decoder, path, run.sound.rate, ref, error)) {
    v.FailRest("no reference: " + path + ": " + error);
    return v.Take();
  }
  std::vector<std::string> images;
  ModuleFile module;
  switch (screen) {
    case AudioScreen::kWav:
      images = JudgeWav(info, run, ref, out_root, v);
      break;
    case AudioScreen::kOgg:
    case AudioScreen::kMp3:
      images = JudgeMusic(info, run, ref, out_root, v);
      break;
    case AudioScreen::kMod:
      if (!ReadModule(path, module, error)) {
        v.FailRest("the module cannot be read: " + path + ": " + error);
        return v.Take();
      }
      images = JudgeModule(info, run, ref, module, out_root, v);
      break;
  }
  v.AddImages(images);
  v.FailRest("not measured");
  return v.Take();
}

}  // namespace qvcheck
