// The comparisons of the audio judging: the capture against the expected sound.
#include "check/audio/audio_figures.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <optional>
#include <utility>

#include "check/audio/audio_bounds.h"
#include "check/audio/plots.h"
#include "results/numbers.h"

namespace qvcheck {
namespace {

constexpr long kSideLag = 1103;  // 50 ms: how far one side is searched for against the reference
constexpr long kApartMin = 4;    // frames one side must lead the other by to be called late
constexpr double kDcMax = 50;    // mean difference (of 32768) that is a DC offset, not noise

std::string Db(double db) { return Fixed(db, 2) + " dB"; }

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

// Where a stretch of the capture, from `at` on, lies in the reference, and
// from which frame of the capture on it has been that continuation: where
// the music landed (before `earliest` when it never jumped). False when the
// stretch is not the piece.
bool Landing(const AudioRun &run, const Sound &ref, long earliest, long at, long *landed_frame, long *position) {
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

// The stretch of the capture outside the sound's span (before its start, or
// `after` its end) against the expected there; what is heard over it searched
// for in the sound as expected.
Outside MeasureOutside(const Sound &got, const Sound &expected, const std::optional<Span> &known, bool after) {
  constexpr long kRepeatMin = 256;  // frames heard it takes to tell a stretch of the sound
  Outside o;
  if (!known) return o;
  const Span span = *known;
  o.known = true, o.span = span;
  const long from = std::max(0L, span.from), to = std::min({span.to, got.Frames(), expected.Frames()});
  o.heard_from = o.heard_to = from;
  bool heard = false;
  for (long i = from; i < to; ++i) {
    const std::size_t j = static_cast<std::size_t>(i);
    const double d = std::max(std::fabs(double(got.l[j]) - expected.l[j]), std::fabs(double(got.r[j]) - expected.r[j]));
    o.peak = std::max(o.peak, d);
    if (d <= kSilentPeak) continue;
    if (!heard) o.heard_from = i, heard = true;
    o.heard_to = i + 1;
  }
  // Searched for in the sound's own frames only, on its side of the stretch.
  const long len = std::min(o.heard_to - o.heard_from, kProbe);
  if (len >= kRepeatMin) {
    double corr = 0;
    FindStretch(expected, after ? 0 : span.to, after ? span.from - len + 1 : expected.Frames(), got, o.heard_from, len,
                &corr);
    o.repeated = corr >= kMatch;
  }
  return o;
}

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

// The script's steps within [from, to], in seconds, for the plots.
std::vector<PlotMark> Marks(const AudioRun &run, long from, long to) {
  const double rate = run.sound.rate;
  std::vector<PlotMark> marks;
  for (const auto &[mark, frames] : run.at)
    if (mark.find("-set") == std::string::npos && frames >= from && frames <= to)
      marks.push_back({frames / rate, mark});
  std::sort(marks.begin(), marks.end(), [](const PlotMark &a, const PlotMark &b) { return a.x < b.x; });
  return marks;
}

// The screen's folder under out_root, made when missing.
std::string PlotFolder(const ScreenInfo &info, const std::string &out_root) {
  const std::string dir = out_root + "/" + info.name;
  mkdir(out_root.c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  return dir;
}

}  // namespace

std::string FewerBits(int bits) {
  return "the samples carry only " + std::to_string(bits) + " bits (every sample a multiple of " +
         std::to_string(1 << (16 - bits)) + ")";
}

CommonFigures CompareCommon(const ScreenInfo &info, const AudioRun &run, const Expectation &e) {
  const Sound &got = run.sound;
  CommonFigures f;
  f.level_db = LevelDb(got, e.expected, e.exact);
  f.peak = Peak(got, e.from, e.to);
  const long from = e.started->frames, to = e.started->until;
  f.lag = e.start < from ? e.start - from : e.start > to ? e.start - to : 0;

  // Pitch: the worst of the stretches long enough to measure, each measured
  // on a thread of its own (the spectra are most of the comparison's work).
  std::vector<std::future<std::pair<double, double>>> pitches;
  for (const Span &s : e.exact) {
    if (s.Length() < 4096 || Rms(e.expected, s.from, s.to) < 100) continue;
    pitches.push_back(std::async(std::launch::async, [&got, &e, s] {
      const double pw = DominantPitch(e.expected, s.from, s.to);
      return std::make_pair(pw, DominantPitch(got, s.from, s.to, 4096, pw));
    }));
  }

  // Length: audible 20 ms windows, captured over expected.
  const long count = (e.to - e.from) / kEnvWindow;
  const std::vector<double> eg = Envelope(got, e.from, count, kEnvWindow),
                            ew = Envelope(e.expected, e.from, count, kEnvWindow);
  for (std::size_t i = 0; i < eg.size(); ++i) f.heard += eg[i] > 100, f.meant += ew[i] > 100;

  // Envelope, over the stretches where the expectation is known.
  std::vector<double> sg, sw;
  for (const Span &s : e.exact) {
    const long n = s.Length() / kEnvWindow;
    const std::vector<double> a = Envelope(got, s.from, n, kEnvWindow), b = Envelope(e.expected, s.from, n, kEnvWindow);
    sg.insert(sg.end(), a.begin(), a.end()), sw.insert(sw.end(), b.begin(), b.end());
  }
  f.envelope = Correlation(sg, sw);

  for (int ch = 0; ch < 2; ++ch) f.side_db[ch] = LevelDb(got, e.expected, e.exact, ch);
  f.bits = SampleBits(got, e.exact, &f.loud);

  // Residual, each side, where the expectation holds sample for sample.
  const std::vector<Span> &spans = e.agree.empty() ? e.exact : e.agree;
  const double least = info.screen == AudioScreen::kMod ? kModResidualMinDb : kResidualMinDb;
  for (int ch = 0; ch < 2; ++ch) f.residual[ch] = MatchSide(got, ch, e.expected, ch, spans, false).residual_db;
  if (std::min(f.residual[0], f.residual[1]) < least) f.difference = DescribeDifference(got, e.expected, spans, least);
  f.before = MeasureOutside(got, e.expected, e.before, false), f.after = MeasureOutside(got, e.expected, e.after, true);
  // The pitches taken in the stretches' order.
  for (std::future<std::pair<double, double>> &pitch : pitches) {
    const auto [pw, pg] = pitch.get();
    const double ratio = pw > 0 ? pg / pw : 0;
    const double r = std::max(ratio, 1e-6);
    if (++f.pitch_measured == 1 || std::fabs(std::log(r)) > std::fabs(std::log(f.pitch)))
      f.pitch = r, f.pitch_got = pg, f.pitch_want = pw;
  }
  return f;
}

WavFigures CompareWav(const AudioRun &run, const Sound &ref, const Expectation &e) {
  WavFigures f;
  const MixCall *play = run.First("Mix_PlayChannelTimed");
  f.sound_end = e.sample_placed ? e.start + ref.Frames() : EndOfSound(run.sound, play->frames, run.sound.Frames());
  for (const MixCall *c : run.CallsOf("Mix_Playing")) {
    if (c->frames < play->frames) continue;
    if (c->result == "0") {
      f.reported = true, f.until = c->until;
      break;
    }
    f.still_playing = c->frames;
  }
  return f;
}

MusicFigures CompareMusic(const ScreenInfo &info, const AudioRun &run, const Sound &ref, const Expectation &e,
                          const MusicEvents &m) {
  MusicFigures f;
  f.pause_peak = Peak(run.sound, m.paused_from, m.resume);
  // Resume: the sound after it found in the piece near where it paused.
  const long found = FindStretch(ref, m.pause_position - 8192, m.pause_position + 8192, run.sound, m.resumed_at + 256,
                                 m.resume_probe, &f.resume_match);
  f.resume_found = found >= 0 && f.resume_match >= kMatch;
  f.resume_error = found - 256 - m.pause_position;
  // Rewind: where it went instead of the start, the piece as heard just before the next change followed back
  // to where it landed.
  if (m.rewind_judged && m.rewound < 0)
    f.landing_known = Landing(run, ref, m.rewind, m.after_rewind - kProbe - 256, &f.landed, &f.position);
  (void)info;
  // The volume steps: each level against the volume Mix_VolumeMusic was given.
  for (std::size_t i = 0; i < m.levels.size(); ++i) {
    MusicFigures::LevelFigure l;
    l.volume = m.levels[i].volume;
    const long from = i == 0 ? e.start : m.levels[i].from + kMixInFlight;
    const long to = i == 0 ? m.paused_at : i + 1 < m.levels.size() ? m.levels[i + 1].from : m.halt;
    if (to > m.judged_to) break;
    l.frames = std::max(0L, to - from);
    // A busy machine may mix too little between two calls to measure a level on.
    l.measured = to - from >= 512;
    if (l.measured && l.volume == 0) l.peak = Peak(run.sound, from, to);
    if (l.measured && l.volume != 0) l.db = LevelDb(run.sound, e.expected, {{from, to}});
    f.levels.push_back(l);
  }
  return f;
}

ModuleFigures CompareModule(const AudioRun &run, const ModuleFile &module, const Expectation &e, long stop) {
  ModuleFigures f;
  f.tempo = MeasureTempo(run.sound, module, e.start, stop);
  f.speed = module.rows.front().speed, f.bpm = module.rows.front().bpm;
  f.stop_peak = Peak(run.sound, stop + kModStopFrames, run.sound.Frames());
  f.stop_end = EndOfSound(run.sound, stop, run.sound.Frames()) - stop;
  f.menu_mixed = run.at.at("menu") <= run.sound.Frames();
  return f;
}

std::vector<std::string> WritePlots(const ScreenInfo &info, const std::string &out_root, const AudioRun &run,
                                    const Expectation &e) {
  const Sound &expected = e.expected;
  const long from = std::max(0L, e.from), to = e.plot_to;
  const std::string dir = PlotFolder(info, out_root);
  const double rate = run.sound.rate;
  const std::vector<PlotMark> marks = Marks(run, from, to);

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
  // The pitch track in a few blocks on threads of their own: a spectrum for each window of each sound.
  PlotSeries pg{"captured", "#1f5fbf", {}, {}}, pw{want.name, "#d03030", {}, {}};
  constexpr long kPitchWindow = 2048, kHop = 1102;  // 50 ms
  for (long f = from; f + kPitchWindow <= to; f += kHop) {
    const double t = (f + kPitchWindow / 2) / rate;
    pg.x.push_back(t), pw.x.push_back(t);
  }
  pg.y.assign(pg.x.size(), NAN), pw.y.assign(pw.x.size(), NAN);
  constexpr std::size_t kBlocks = 4;
  std::vector<std::future<void>> blocks;
  for (std::size_t b = 0; b < kBlocks; ++b)
    blocks.push_back(std::async(std::launch::async, [&, b] {
      for (std::size_t i = b * pg.x.size() / kBlocks; i < (b + 1) * pg.x.size() / kBlocks; ++i) {
        const long f = from + static_cast<long>(i) * kHop;
        if (Rms(run.sound, f, f + kPitchWindow) > 100)
          pg.y[i] = DominantPitch(run.sound, f, f + kPitchWindow, kPitchWindow);
        if (Rms(expected, f, f + kPitchWindow) > 100)
          pw.y[i] = DominantPitch(expected, f, f + kPitchWindow, kPitchWindow);
      }
    }));

  std::vector<std::string> images;
  const std::string title = std::string(info.name) + ": 20 ms RMS envelope of the mix";
  if (WritePlot(dir + "/envelope.svg", title, "RMS (16-bit units)", {want, got}, marks))
    images.push_back(std::string(info.name) + "/envelope.svg");
  for (std::future<void> &b : blocks) b.get();
  if (WritePlot(dir + "/pitch.svg", std::string(info.name) + ": dominant pitch of the mix", "Hz", {pw, pg}, marks))
    images.push_back(std::string(info.name) + "/pitch.svg");
  return images;
}

std::vector<std::string> WriteFailurePlots(const ScreenInfo &info, const std::string &out_root, const AudioRun &run,
                                           const Expectation &e) {
  const Sound &got = run.sound, &expected = e.expected;
  const long from = std::max(0L, e.from), to = e.plot_to;
  const std::string dir = PlotFolder(info, out_root);
  const double rate = got.rate;
  const std::vector<PlotMark> marks = Marks(run, from, to);
  const long count = (to - from) / kEnvWindow;
  const std::string decoder = DecoderName(info.decoder);
  std::vector<std::string> images;

  const char *sides[2] = {"left", "right"};
  for (int ch = 0; ch < 2; ++ch) {
    PlotSeries g{"captured", "#1f5fbf", {}, {}}, w{"expected (" + decoder + ")", "#d03030", {}, {}};
    for (long k = 0; k < count; ++k) {
      const long f = from + k * kEnvWindow;
      const double t = (f + 0.5 * kEnvWindow) / rate;
      g.x.push_back(t), w.x.push_back(t);
      g.y.push_back(Rms(got, f, f + kEnvWindow, ch)), w.y.push_back(Rms(expected, f, f + kEnvWindow, ch));
    }
    const std::string file = std::string(sides[ch]) + ".svg";
    if (WritePlot(dir + "/" + file, std::string(info.name) + ": the " + sides[ch] + " channel's 20 ms RMS",
                  "RMS (16-bit units)", {w, g}, marks))
      images.push_back(std::string(info.name) + "/" + file);
  }

  // The residual only where the expectation holds sample for sample: elsewhere a gap.
  const std::vector<Span> &spans = e.agree.empty() ? e.exact : e.agree;
  auto held = [&](long f) {
    for (const Span &s : spans)
      if (f >= s.from && f + kEnvWindow <= s.to) return true;
    return false;
  };
  PlotSeries level{"expected level", "#bbbbbb", {}, {}}, left{"left residual", "#1f5fbf", {}, {}},
      right{"right residual", "#2a9d3a", {}, {}, "6,4"};
  for (long k = 0; k < count; ++k) {
    const long f = from + k * kEnvWindow;
    const double t = (f + 0.5 * kEnvWindow) / rate;
    double sum[2] = {0, 0};
    const bool known = held(f) && f + kEnvWindow <= got.Frames() && f + kEnvWindow <= expected.Frames();
    for (long i = f; known && i < f + kEnvWindow; ++i)
      for (int ch = 0; ch < 2; ++ch) {
        const std::size_t j = static_cast<std::size_t>(i);
        const double d = double(Side(got, ch)[j]) - Side(expected, ch)[j];
        sum[ch] += d * d;
      }
    level.x.push_back(t), left.x.push_back(t), right.x.push_back(t);
    level.y.push_back(Rms(expected, f, f + kEnvWindow));
    left.y.push_back(known ? std::sqrt(sum[0] / kEnvWindow) : NAN);
    right.y.push_back(known ? std::sqrt(sum[1] / kEnvWindow) : NAN);
  }
  if (WritePlot(dir + "/residual.svg", std::string(info.name) + ": captured less expected, 20 ms RMS",
                "RMS (16-bit units)", {level, left, right}, marks))
    images.push_back(std::string(info.name) + "/residual.svg");
  return images;
}

}  // namespace qvcheck
