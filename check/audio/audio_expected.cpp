// The expected sound of each audio screen, placed along its calls.
#include "check/audio/audio_expected.h"

#include <algorithm>
#include <cmath>
#include <future>

#include "results/numbers.h"

namespace qvcheck {
namespace {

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

// Places the sound sample for sample when it can (searched for in [from,
// to)), else by its onset (searched for up to onset_to, in windows of
// `onset_window` frames).
void Place(const AudioRun &run, long from, long to, long onset_to, const Sound &ref, long probe, long onset_window,
           Expectation &e) {
  double corr = 0;
  e.start = Locate(run, from, to, ref, probe, &corr);
  e.placed = "found sample for sample";
  if (e.start >= 0) return;
  // Not the reference's samples: place it by its first audible frame.
  const long onset = FirstAudible(run.sound, from, onset_to, 100, onset_window);
  e.start = onset - std::max(0L, FirstAudible(ref, 0, ref.Frames(), 100, onset_window));
  e.sample_placed = false;
  e.placed =
      "placed by its onset; no stretch of the capture matches the reference (best correlation " + Fixed(corr, 3) + ")";
}

}  // namespace

long Locate(const AudioRun &run, long from, long to, const Sound &ref, long probe, double *correlation) {
  const long f = FindStretch(run.sound, from, to, ref, probe, kProbe, correlation);
  return f < 0 || *correlation < kMatch ? -1 : f - probe;
}

Expectation ExpectWav(const AudioRun &run, const Sound &ref) {
  const MixCall *play = run.First("Mix_PlayChannelTimed");
  const long finished = run.at.at("finished");
  const long probe = std::max(0L, FirstAudible(ref, 0, ref.Frames())) + 1024;
  Expectation e;
  Place(run, play->frames - 2048, finished, finished, ref, probe, 256, e);
  e.started = play;
  e.expected = Expected(ref, run.sound.Frames(), {{e.start, e.start + ref.Frames(), 0, 1.0}});
  e.exact = {{e.start, e.start + ref.Frames()}};
  e.from = e.start - 2048, e.to = std::max(finished, e.start + ref.Frames()) + 2048;
  e.plot_to = std::min(e.to, run.sound.Frames());
  // Nothing plays after it: silence to the end of the capture.
  if (e.sample_placed)
    e.before = Span{play->frames, e.start}, e.after = Span{e.start + ref.Frames(), run.sound.Frames()};
  return e;
}

Expectation ExpectMusic(const ScreenInfo &info, const AudioRun &run, const Sound &ref, MusicEvents &m) {
  const MixCall *play = run.First("Mix_PlayMusic");
  m.pause = run.First("Mix_PauseMusic")->frames, m.resume = run.First("Mix_ResumeMusic")->frames;
  m.rewind = run.First("Mix_RewindMusic")->frames, m.halt = run.First("Mix_HaltMusic")->frames;
  m.paused_from = std::max(m.pause + kMixInFlight, run.First("Mix_PauseMusic")->until);
  m.halted_from = std::max(m.halt + kMixInFlight, run.First("Mix_HaltMusic")->until);
  std::vector<Level> &levels = m.levels;
  for (const MixCall *c : run.CallsOf("Mix_VolumeMusic")) {
    const long from = std::max(c->frames, play->frames);
    if (!levels.empty() && levels.back().from == from)
      levels.back().volume = static_cast<int>(c->Arg(0));
    else
      levels.push_back({from, static_cast<int>(c->Arg(0))});
  }
  if (levels.empty() || levels.front().from > play->frames) levels.insert(levels.begin(), {play->frames, 128});
  auto next_change = [&](long after) {
    for (const Level &l : levels)
      if (l.from > after) return std::min(l.from, m.halt);
    return m.halt;
  };

  const long probe = std::max(0L, FirstAudible(ref, 0, ref.Frames(), 1000)) + 1024;
  // The rewind's search needs only the calls and the capture: made beside the placing.
  m.after_rewind = next_change(m.rewind);
  std::future<long> rewound = std::async(std::launch::async, [&] {
    return Locate(run, m.rewind - 512, std::min(m.rewind + info.rewind_within + kProbe, m.after_rewind), ref, probe,
                  &m.rewind_match);
  });
  Expectation e;
  e.started = play;
  Place(run, play->frames - 2048, m.pause - kProbe, m.pause, ref, probe, 256, e);

  // Pause: from the last sound before the resume to the first after it.
  m.paused_at = EndOfSound(run.sound, m.pause, m.resume);
  m.pause_position = m.paused_at - e.start;
  m.resumed_at = FirstNonZero(run.sound, m.resume, m.rewind);
  if (m.resumed_at < 0) m.resumed_at = m.resume;
  // The stretch searched for ends before the rewind; a busy machine may have mixed little in between.
  m.resume_probe = std::clamp(m.rewind - m.resumed_at - 256, 256L, kProbe);
  m.resume_heard = m.rewind - m.resumed_at >= 256 + 512;

  // Rewind: the piece's beginning heard again, searched for up to the next volume change.
  m.rewound = rewound.get();
  const bool rewind_room = m.after_rewind - m.rewind >= info.rewind_within + probe + kProbe;
  m.rewind_judged = m.rewound >= 0 || rewind_room;
  const long heard = m.rewound >= 0 ? m.rewound : m.after_rewind;

  // The piece's position along the capture, then the music volume in force.
  // From the rewind until the beginning is heard, libmad plays out its
  // read-ahead, and not as the piece's continuation; its first frames after
  // the join differ too. Those frames are left out.
  constexpr long kJoinAfter = 1280;
  std::vector<Segment> pieces = {{e.start, m.paused_at, 0, 1}};
  if (m.resume_heard) pieces.push_back({m.resumed_at, m.rewound >= 0 ? heard : m.halt, m.pause_position, 1});
  if (m.rewound >= 0) pieces.push_back({m.rewound, m.halt, 0, 1});
  std::vector<Segment> segments;
  for (const Segment &p : pieces)
    for (std::size_t i = 0; i < levels.size(); ++i) {
      const long from = std::max(p.from, levels[i].from);
      const long to = std::min(p.to, i + 1 < levels.size() ? levels[i + 1].from : m.halt);
      if (from < to) segments.push_back({from, to, p.ref_from + (from - p.from), levels[i].volume / 128.0});
    }
  m.judged_to = m.rewind_judged ? m.halt : m.rewind;
  std::vector<Span> exact = {{e.start, m.paused_at}, {m.paused_at, m.resume}};
  if (m.resume_heard) exact.push_back({m.resumed_at, std::min(heard, m.rewind)});
  if (m.rewound >= 0)
    exact.push_back({m.rewound + kJoinAfter, m.halt});
  else if (m.rewind_judged)
    exact.push_back({m.after_rewind, m.halt});
  // Each volume change is left out for the buffers in flight at its call.
  for (const Span &x : exact) {
    long from = x.from;
    for (const Level &l : levels)
      if (l.from > from && l.from < x.to) {
        if (from < l.from) e.exact.push_back({from, l.from});
        from = l.from + kMixInFlight;
      }
    if (from < std::min(x.to, m.judged_to)) e.exact.push_back({from, std::min(x.to, m.judged_to)});
  }
  e.expected = Expected(ref, run.sound.Frames(), segments);
  e.from = std::max(0L, e.start - 2048), e.to = m.judged_to;
  e.plot_to = std::min(m.halt + 4096, run.sound.Frames());
  // After the halt and the buffers in flight at it, silence to the end of the capture.
  if (e.sample_placed) e.before = Span{play->frames, e.start}, e.after = Span{m.halted_from, run.sound.Frames()};
  return e;
}

long AgreeingFrames(const ModuleFile &module, int rate) {
  // A C's Amiga period is C-0's 1712 halved once an octave (856, 428, 214,
  // 107): the one note whose period ProTracker's table gives unrounded, so
  // that MikMod, which plays its own table, plays it alike.
  auto is_c = [](int period) {
    for (int p = 1712; p > 0; p /= 2)
      if (period == p) return true;
    return false;
  };
  for (const ModuleRow &r : module.rows)
    for (const ModuleNote &n : r.notes)
      if (!is_c(n.period)) return std::lround(r.start_s * rate);
  return -1;
}

Expectation ExpectModule(const AudioRun &run, const Sound &ref, const ModuleFile &module, long *stop) {
  const MixCall *play = run.First("Mix_PlayMusic");
  *stop = run.First("Mix_HaltMusic")->frames;
  const long agree = AgreeingFrames(module, run.sound.rate);
  const long agree_to = agree < 0 ? ref.Frames() : agree;
  const long onset_ref = std::max(0L, FirstAudible(ref, 0, ref.Frames()));
  Expectation e;
  e.started = play;
  // (by its onset in 64-frame windows: a module's attack is a few milliseconds)
  Place(run, play->frames - 2048, std::min(*stop, play->until + 8192), *stop, ref, onset_ref, 64, e);
  e.expected = Expected(ref, run.sound.Frames(), {{e.start, *stop, 0, 1.0}});
  e.exact = {{e.start, *stop}};
  e.agree = {{e.start, std::min(*stop, e.start + agree_to)}};
  e.from = std::max(0L, e.start - 2048), e.to = *stop;
  e.plot_to = std::min(run.at.at("menu") + 8192, run.sound.Frames());
  // After the halt the module is held silent by the stop's own check.
  if (e.sample_placed) e.before = Span{play->frames, e.start};
  return e;
}

}  // namespace qvcheck
