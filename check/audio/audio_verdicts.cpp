// The audio checks' verdicts from the comparisons' figures.
#include "check/audio/audio_verdicts.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "check/audio/audio_bounds.h"
#include "results/bound.h"
#include "results/numbers.h"

namespace qvcheck {
namespace {

// Turns the figures of the audio comparisons into one verdict for each check of a screen. A
// Verdicts object is built first and lists the screen's checks, each with its id, its bound and
// the detail "not measured". The Judge functions then look checks up by name and fill them in
// through Set, Judge or Skip, where a later call on the same check replaces its verdict. FailRest
// and FailAll cover runs that stop early. Names are the only link between the parts, so a check
// renamed in CheckNames must be renamed in the bound and id lookups and in the function that
// judges it.
std::string Ms(long frames, int rate) { return Fixed(1000.0 * frames / rate, 1) + " ms"; }
std::string Db(double db) { return Fixed(db, 2) + " dB"; }

// The bound of each check that holds one figure: it judges the figure and
// says itself, so that the limit is stated once.
std::optional<Bound> FigureBound(const std::string &name) {
  // Judge fetches its limit here and BoundOf its text, so changing a limit in this list changes
  // both the verdict and what is displayed.
  if (name == "audible") return Bound::AtLeast(kAudibleMinDb, "dB", 2);
  if (name == "lag") return Bound::Range(kLagMinMs, kLagMaxMs, "ms", 1);
  if (name == "length") return Bound::Range(kLengthMin, kLengthMax, "", 3);
  if (name == "pitch") return Bound::Range(kPitchMin, kPitchMax, "", 4);
  if (name == "envelope") return Bound::AtLeast(kEnvelopeMin, "", 4);
  // The range is symmetric around 0 dB, so a side that is too loud fails just as one that is too
  // quiet.
  if (name == "left level" || name == "right level") return Bound::Range(-kChannelDb, kChannelDb, "dB", 2);
  if (name == "resolution") return Bound::AtLeast(16, "bits");
  if (name == "silent outside its span") return Bound::AtMost(kSilentPeak, "", 0);
  if (name == "channel ends with the sound") return Bound::Range(kPlayingEndMinMs, kPlayingEndMaxMs, "ms", 1);
  // No value means the check weighs more than one figure or has a limit of another form. BoundOf
  // then goes on to its own texts, while Judge aborts.
  return std::nullopt;
}

// Each check's bound as the check shows it, known before anything is
// measured, so that a run that could not be judged still shows what its
// checks hold to. The checks that weigh more than one figure say theirs here.
std::string BoundOf(const ScreenInfo &info, const std::string &name) {
  // Single-figure checks are answered first, from the same Bound that later judges them. The texts
  // below are separate from the comparisons, which sit in the Judge functions, so a changed rule
  // there needs its text changed here too.
  if (const std::optional<Bound> b = FigureBound(name)) return b->Describe();
  if (name == "audio format") return DescribeAudioFormat(kRate, kFormat, kChannels);
  if (name == "residual")
    return info.screen == AudioScreen::kMod
               ? ">= " + Db(kModResidualMinDb) + " each side over the first beat, where the renderers agree"
               : ">= " + Db(kResidualMinDb) + " each side";
  if (name == "tempo")
    return Fixed(kTempoMin, 3) + " to " + Fixed(kTempoMax, 3) + " of the module's, each note row's onset within " +
           Fixed(kOnsetMaxMs, 0) + " ms, " + Fixed(100 * kOnsetsFoundMin, 0) + " % found";
  if (name == "pause is silent" || name == "stops at the key") return "<= " + Fixed(kSilentPeak, 0);
  if (name == "resume continues") return "within " + std::to_string(kResumeFrames) + " frames";
  // The allowance is a count of frames. It is converted at kRate, the rate asked for, because this
  // text is made before any run's own rate is at hand.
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
                                                              {"silent outside its span", "outside"},
                                                              {"tempo", "tempo"},
                                                              {"channel ends with the sound", "playing"},
                                                              {"pause is silent", "pause"},
                                                              {"resume continues", "resume"},
                                                              {"rewind to start", "rewind"},
                                                              {"volume steps", "volume"},
                                                              {"stops at the key", "stop"}};
  for (const auto &[n, id] : ids)
    if (name == n) return id;
  // A check without an entry keeps its display name as its id, so renaming such a check would also
  // change its id.
  return name;
}

// The order here is the order of the checks in the finished list. A name added here must also be
// judged for that screen, or the check stays at "not measured" until FailRest fails it.
std::vector<std::string> CheckNames(AudioScreen screen) {
  std::vector<std::string> n = {"audio format", "audible",    "length",      "lag",       "pitch",
                                "envelope",     "left level", "right level", "resolution"};
  n.push_back("residual");
  n.push_back("silent outside its span");
  if (screen == AudioScreen::kWav) n.push_back("channel ends with the sound");
  if (IsMusic(screen))
    for (const char *m : {"pause is silent", "resume continues", "rewind to start", "volume steps"}) n.push_back(m);
  if (screen == AudioScreen::kMod)
    for (const char *m : {"tempo", "stops at the key"}) n.push_back(m);
  return n;
}

// Gives the reason for a skip when too few frames were mixed between two steps, which says
// something about the machine and nothing about the program under test.
std::string Starved(long frames, const char *from, const char *to) {
  return "the mixer mixed only " + std::to_string(frames) + " frames between the steps '" + from + "' and '" + to +
         "' (a busy machine: the mixer fell behind real time), too little to judge this";
}

// Each stretch outside the sound's span in the note, and what is heard there in the detail: a stretch
// of the sound itself is the sound repeated, not the sound audible longer.
void JudgeOutside(const Expectation &e, const CommonFigures &f, int rate, Verdicts &v) {
  const char *name = "silent outside its span";
  // Without a placement exact to the frame, the edges of the sound are uncertain, and part of the
  // sound itself could be counted as lying outside it. The check is therefore skipped, not failed.
  if (!e.sample_placed) {
    v.Skip(name, "the sound's span is known only by its onset, not to the frame: it was " + e.placed);
    return;
  }
  struct Side {
    const Outside &o;
    bool before;
  };
  std::string note, detail;
  // One check covers both stretches, so it is judged on the louder peak. If neither stretch was
  // looked at, the value stays 0 and the note stays empty.
  double worst = 0;
  for (const Side &s : {Side{f.before, true}, Side{f.after, false}}) {
    const Outside &o = s.o;
    if (!o.known) continue;  // not looked at here (the module's stop has its own check)
    note += std::string(note.empty() ? " (" : "; ") + (s.before ? "before its start" : "after its end") + ": peak " +
            Fixed(o.peak, 0) + " over " + Ms(o.span.Length(), rate);
    // The peak is taken into account before the quiet stretch is passed over, so a passing check
    // still reports the highest peak it saw.
    worst = std::max(worst, o.peak);
    // A peak exactly at kSilentPeak still counts as silence, as it does in the check's own bound.
    // Such a stretch appears in the note but adds nothing to the failure detail.
    if (o.peak <= kSilentPeak) continue;
    const std::string heard = Ms(o.heard_to - o.heard_from, rate), peak = ", peak " + Fixed(o.peak, 0);
    detail += detail.empty() ? "" : "; ";
    if (o.repeated)
      detail += "the sound repeated: " + heard + " of it played " +
                (s.before ? "before its aligned start" : "again after its end") + peak;
    else
      detail += heard + " of sound " + (s.before ? "before its aligned start" : "after its aligned end") + peak;
  }
  // The note was opened with " (" by the first known stretch, so the closing bracket is added only
  // if there was one.
  v.Judge(name, worst, note.empty() ? "" : note + ")", detail);
}

}  // namespace

// Only a reference to the ScreenInfo is kept, so it must outlive this object. The checks are all
// created here and the list does not grow afterwards, which keeps references handed out by
// operator[] valid.
Verdicts::Verdicts(const ScreenInfo &info) : info_(info) {
  for (const std::string &n : CheckNames(info.screen)) {
    Check c;
    c.id = std::string(info.name) + "." + IdOf(n);
    c.library = "SDL_mixer";
    c.screen = info.name;
    c.name = n;
    c.bound = BoundOf(info, n);
    // This exact text doubles as the mark of a check that nobody has judged yet: FailRest looks
    // for it. Changing it in one place only would break that.
    c.detail = "not measured";
    checks_.push_back(c);
  }
}

// A plain search by display name, not by id. An unknown name ends the process, because a mistyped
// name would otherwise leave the real check silently unjudged.
Check &Verdicts::operator[](const std::string &name) {
  for (Check &c : checks_)
    if (c.name == name) return c;
  std::fprintf(stderr, "quorvet-check: no audio check named '%s'\n", name.c_str());
  std::abort();
}

// Callers pass the failure text whatever the outcome, and it is dropped on a pass. That lets them
// build it without first testing the result themselves.
void Verdicts::Set(const std::string &name, bool pass, const std::string &measured, const std::string &detail) {
  Check &c = (*this)[name];
  c.verdict = pass ? Verdict::kPass : Verdict::kFail;
  c.measured = measured;
  c.detail = pass ? "" : detail;
}

void Verdicts::Judge(const std::string &name, double value, const std::string &note, const std::string &detail,
                     bool also_holds) {
  Check &c = (*this)[name];
  // Looked up by name again, since the check itself stores only the bound's text. A check such as
  // "residual" or "tempo", which has no single bound, must go through Set and would abort here.
  const std::optional<Bound> bound = FigureBound(name);
  if (!bound) {
    std::fprintf(stderr, "quorvet-check: the audio check '%s' holds no single figure\n", name.c_str());
    std::abort();
  }
  JudgeBy(c, *bound, value, detail, note);
  // Applied after JudgeBy so that the extra condition can turn a pass into a failure, but never a
  // failure into a pass.
  if (!also_holds) c.verdict = Verdict::kFail, c.detail = detail;
}

void Verdicts::Skip(const std::string &name, const std::string &why) {
  Check &c = (*this)[name];
  c.verdict = Verdict::kSkip;
  c.measured = "not measured", c.detail = why;
}

void Verdicts::FailRest(const std::string &why) {
  // Checks already passed, failed or skipped have another detail by now and are left alone. A skip
  // reason that read exactly "not measured" would be taken for an unjudged check.
  for (Check &c : checks_)
    if (c.detail == "not measured") c.verdict = Verdict::kFail, c.detail = why;
}

void Verdicts::FailAll(const std::string &why) {
  // Unlike FailRest, this overrides verdicts already given and clears their measured text, so no
  // figure is left beside a reason that does not concern it.
  for (Check &c : checks_) c.verdict = Verdict::kFail, c.detail = why, c.measured.clear();
}

void Verdicts::AddImages(const std::vector<std::string> &images) {
  for (Check &c : checks_) c.images = images;
}

void JudgeFormat(const AudioRun &run, Verdicts &v) {
  // Rate, sample format and channel count must all match exactly; there is no tolerance.
  const bool format_ok = run.rate == kRate && run.format == kFormat && run.channels == kChannels;
  v.Set("audio format", format_ok, DescribeAudioFormat(run.rate, run.format, run.channels),
        "Mix_QuerySpec gave another format than the one asked for");
}

void JudgeCommon(const AudioRun &run, const Expectation &e, const CommonFigures &f, Verdicts &v) {
  const int rate = run.sound.rate;
  // The level is relative to the expected sound, so it could look right when both are nearly
  // silent. The absolute peak must therefore also exceed 100.
  v.Judge("audible", f.level_db, " against expected",
          "the sound is not heard: its level is " + Db(f.level_db) + " of the expected", f.peak > 100);

  // Frames become milliseconds: at a rate of 44100, a lag of 441 frames is 10.0 ms and one of -441
  // is -10.0 ms, meaning the sound came before the call.
  const double lag_ms = 1000.0 * f.lag / rate;
  // The detail text is built even when the check passes, and it reads e.started. A placed
  // expectation must therefore come with the call that started the sound.
  if (!e.sample_placed)
    v.Skip("lag", "the sound's first frame is known only by its onset, not to the frame: it was " + e.placed);
  else
    v.Judge("lag", lag_ms, "",
            "the sound's first frame came " + Fixed(lag_ms, 1) + " ms " + (f.lag < 0 ? "before " : "after ") +
                e.started->call + (f.lag < 0 ? " was called" : " returned") + " (" + e.placed + ")");

  // Both counts are in envelope windows, so their ratio needs no rate: 95 windows heard of 100
  // meant gives 0.95. If nothing was meant to be heard, the ratio is set to 0 instead of dividing
  // by zero. The texts multiply by kEnvWindow to get back to frames.
  const double length = f.meant > 0 ? double(f.heard) / f.meant : 0;
  v.Judge(
      "length", length, " (" + Ms(f.heard * kEnvWindow, rate) + " of " + Ms(f.meant * kEnvWindow, rate) + ")",
      "audible for " + Ms(f.heard * kEnvWindow, rate) + " where " + Ms(f.meant * kEnvWindow, rate) + " was expected");

  v.Judge("envelope", f.envelope, "",
          "the loudness over time differs from the expected (correlation " + Fixed(f.envelope, 4) + ")");

  // Having no stretch to measure is a failure and not a skip, because the captured sound is then
  // itself too short or too quiet.
  if (f.pitch_measured == 0) {
    v.Set("pitch", false, "", "no stretch long and loud enough to measure");
  } else {
    v.Judge(
        "pitch", f.pitch, " (" + Fixed(f.pitch_got, 1) + " Hz against " + Fixed(f.pitch_want, 1) + " Hz)",
        "the dominant pitch is " + Fixed(f.pitch_got, 1) + " Hz where " + Fixed(f.pitch_want, 1) + " Hz was expected");
  }

  // Each side has its own check, so a loud left channel cannot make up for a quiet right one.
  // Index 0 is left in the figures as well.
  for (int ch = 0; ch < 2; ++ch) {
    const double db = f.side_db[ch];
    const std::string side = ch == 0 ? "left" : "right";
    v.Judge(side + " level", db, "",
            "the " + side + " channel is " + Db(db) + " against the expected" + (db < -100 ? " (silent)" : ""));
  }

  // Resolution: 16-bit samples, not a coarser grid widened.
  if (f.loud < kLoudMin)
    v.Set("resolution", false, std::to_string(f.loud) + " loud samples", "too little sound to tell its resolution");
  else
    v.Judge("resolution", f.bits, "", FewerBits(f.bits));

  // A module is held to its own residual limit, and its failure text speaks of a rendering over
  // the first beat. BoundOf makes the same choice by screen, and the two must stay in step.
  const bool mod = v.info().screen == AudioScreen::kMod;
  const double least = mod ? kModResidualMinDb : kResidualMinDb;
  // A higher residual figure is better here, so the lower side decides: 40 dB left and 12 dB right
  // are judged as 12 dB. On a tie the detail names the left side.
  const double left = f.residual[0], right = f.residual[1], worst_side = std::min(left, right);
  v.Set("residual", worst_side >= least, "left " + Db(left) + ", right " + Db(right),
        "the samples differ from the " + std::string(mod ? "reference rendering" : "reference decode") + ": residual " +
            Db(worst_side) + " on the " + (left <= right ? "left" : "right") + (mod ? " over the first beat" : "") +
            f.difference);
  JudgeOutside(e, f, rate, v);
}

void JudgeWav(const AudioRun &run, const WavFigures &f, Verdicts &v) {
  const int rate = run.sound.rate;
  // Early: the first call that said done returned before the end was mixed. Late: a call that began
  // after the end was mixed still said it played (a busy machine may only call late; that is no fault).
  const long early = f.sound_end - f.until, late = f.still_playing - f.sound_end;
  // The two errors are folded into one signed distance, with early taking precedence. With the
  // sound's end at frame 10000, a done report that returned at 9559 gives -441, or -10.0 ms at
  // 44100. A call begun at 10882 that still said playing gives 882, or 20.0 ms. If neither
  // happened the distance is 0.
  const long off = early > 0 ? -early : late > 0 ? late : 0;
  const double ms = 1000.0 * off / rate;
  if (!f.reported)
    v.Set("channel ends with the sound", false, "never 0", "Mix_Playing never reported the channel done");
  else
    v.Judge("channel ends with the sound", ms, " from the sound's end",
            off < 0 ? "Mix_Playing reported the channel done " + Ms(-off, rate) + " before its sound ended"
                    : "Mix_Playing still reported the channel playing " + Ms(off, rate) + " after its sound ended");
}

void JudgeMusic(const ScreenInfo &info, const AudioRun &run, const Expectation &e, const MusicEvents &m,
                const MusicFigures &f, Verdicts &v) {
  const int rate = run.sound.rate;
  // Two conditions must hold: the paused stretch is quiet, and the sound did not last beyond the
  // point from which silence is required. A quiet peak alone does not pass the check.
  v.Set(
      "pause is silent", f.pause_peak <= kSilentPeak && m.paused_at <= m.paused_from,
      "peak " + Fixed(f.pause_peak, 0) + " while paused",
      "sound after Mix_PauseMusic: peak " + Fixed(f.pause_peak, 0) + " until Mix_ResumeMusic" +
          (m.paused_at > m.paused_from ? ", heard until " + Ms(m.paused_at - m.pause, rate) + " after the pause" : ""));

  // Too little mixed between resume and rewind gives no verdict. Otherwise the piece must be
  // recognised and its position may be off by kResumeFrames either way, since skipping ahead is as
  // wrong as repeating.
  if (!m.resume_heard)
    v.Skip("resume continues", Starved(m.rewind - m.resumed_at, "Mix_ResumeMusic", "Mix_RewindMusic"));
  else
    v.Set("resume continues", f.resume_found && std::labs(f.resume_error) <= kResumeFrames,
          f.resume_found ? std::to_string(f.resume_error) + " frames from the pause position" : "not found",
          f.resume_found ? "Mix_ResumeMusic went on " + Ms(f.resume_error, rate) +
                               " away from where it paused (piece at " + Ms(m.pause_position, rate) + ")"
                         : "the sound after Mix_ResumeMusic is not the piece near where it paused (best correlation " +
                               Fixed(f.resume_match, 3) + ")");

  // The cases are tried in order: too little was mixed to judge, the piece's start was heard, or
  // it was not. In the last case the verdict is already a failure, and the rest only works out
  // which explanation to give.
  if (!m.rewind_judged) {
    v.Skip("rewind to start", Starved(m.after_rewind - m.rewind, "Mix_RewindMusic", "Mix_VolumeMusic"));
  } else if (m.rewound >= 0) {
    v.Set("rewind to start", true, "heard " + Ms(m.rewound - m.rewind, rate) + " after Mix_RewindMusic", "");
  } else {
    // A landing at or after the rewind call means the piece jumped. An earlier one means the same
    // stretch ran on through the call, so its position is carried forward to the call. For
    // example, position 44100 at frame 100000 with the rewind at 104410 gives 48510, or 1100.0 ms
    // at 44100. A jump later than the allowance gets the general "not heard" text.
    const bool known = f.landing_known, moved = known && f.landed >= m.rewind;
    const bool late = moved && f.landed - m.rewind <= info.rewind_within;
    v.Set("rewind to start", false,
          !known  ? "not heard"
          : moved ? "landed " + Ms(f.position, rate) + " into the piece"
                  : "did not move",
          late ? "the rewind landed late: " + Ms(f.landed - m.rewind, rate) +
                     " after Mix_RewindMusic the piece goes on from " + Ms(f.position, rate) +
                     " into it, not from its start"
          : known && !moved ? "Mix_RewindMusic did not move the piece: it went on through the call, at " +
                                  Ms(f.position + (m.rewind - f.landed), rate) + " into it"
                            : "the piece's beginning was not heard within " + Ms(info.rewind_within, rate) +
                                  " of Mix_RewindMusic (best correlation " + Fixed(m.rewind_match, 3) + ")");
  }

  std::string worst_detail, figures;
  // Keeps its sign and is compared by size, so a level 2 dB too low outweighs one 1 dB too high.
  double worst = 0;
  int measured_levels = 0;
  for (const MusicFigures::LevelFigure &l : f.levels) {
    // Unmeasured steps are still listed with their frame count, but they influence neither the
    // worst error nor the number of steps measured.
    if (!l.measured) {
      figures += (figures.empty() ? "" : ", ") + std::to_string(l.volume) + ": not measured (" +
                 std::to_string(l.frames) + " frames)";
      continue;
    }
    ++measured_levels;
    std::string figure;
    double off = 0;
    // Volume 0 has no useful level in dB, so its peak is turned into an error of 0 when silent and
    // 99 when not. That lets it be weighed together with the other steps.
    if (l.volume == 0) {
      off = l.peak <= kSilentPeak ? 0 : 99;
      figure = "0: peak " + Fixed(l.peak, 0);
    } else {
      off = l.db;
      figure = std::to_string(l.volume) + ": " + (l.db >= 0 ? "+" : "") + Fixed(l.db, 2) + " dB";
    }
    figures += (figures.empty() ? "" : ", ") + figure;
    // The detail reuses the figure without its leading volume: "0: peak 12" becomes "peak 12" and
    // "64: +0.50 dB" becomes "+0.50 dB". Changing the layout of the figure means changing these
    // cuts too.
    if (std::fabs(off) > std::fabs(worst))
      worst = off, worst_detail = "after Mix_VolumeMusic(" + std::to_string(l.volume) + ") the level is " +
                                  (l.volume == 0 ? figure.substr(3) : figure.substr(figure.find(' ') + 1)) +
                                  " against " + std::to_string(l.volume) + "/128";
  }
  (void)e;
  // One level alone cannot show that the sound follows the volume, so at least two measured steps
  // are needed for a verdict.
  if (measured_levels < 2)
    v.Skip("volume steps", "a busy machine mixed too little between the volume calls to measure them: " + figures);
  else
    v.Set("volume steps", std::fabs(worst) <= kVolumeDb, figures,
          "the level does not follow the volume: " + worst_detail);
}

void JudgeModule(const AudioRun &run, const ModuleFigures &f, Verdicts &v) {
  const int rate = run.sound.rate;
  const Tempo &t = f.tempo;
  const std::string own = "speed " + std::to_string(f.speed) + " at " + std::to_string(f.bpm) + " BPM";
  const std::string measured = Fixed(t.ratio, 4) + " of the module's (" + own + "); " + std::to_string(t.found) +
                               " of " + std::to_string(t.rows) + " note rows found, the farthest " +
                               Fixed(std::fabs(t.worst_ms), 1) + " ms off";
  // Besides the required share of rows, at least 3 must be found. A module with 2 note rows, both
  // found, still does not have enough.
  const bool found_enough = t.rows > 0 && t.found >= kOnsetsFoundMin * t.rows && t.found >= 3;
  const bool tempo_ok = t.ratio >= kTempoMin && t.ratio <= kTempoMax;
  // The reasons go from the most basic to the finest: a tempo worked out from too few notes means
  // little, and a single late note is only worth naming when the overall tempo is right.
  v.Set("tempo", found_enough && tempo_ok && std::fabs(t.worst_ms) <= kOnsetMaxMs, measured,
        !found_enough ? "the module's notes are not heard where its rows fall: " + std::to_string(t.found) + " of " +
                            std::to_string(t.rows) + " note rows have an onset within 30 ms"
        : !tempo_ok ? "the module plays at " + Fixed(100 * t.ratio, 1) + " % of its own tempo (" + own + ")"
                    : "a note came " + Fixed(t.worst_ms, 1) + " ms off its row (row " + std::to_string(t.worst_row) +
                          ") against the module's tempo");

  // The peak is taken from kModStopFrames after the halt, which leaves room for sound already on
  // its way. Silence counts only if f.menu_mixed holds too.
  v.Set("stops at the key", f.stop_peak <= kSilentPeak && f.menu_mixed,
        "peak " + Fixed(f.stop_peak, 0) + " from " + Ms(kModStopFrames, rate) + " after Mix_HaltMusic",
        "the module played on after Mix_HaltMusic: sound until " + Ms(f.stop_end, rate) + " after it (peak " +
            Fixed(f.stop_peak, 0) + ")");
}

}  // namespace qvcheck
