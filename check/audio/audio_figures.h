// The audio screens' figures: what the capture measures against the
// expected sound (levels, lag, length, envelope, pitch, each side, the
// resolution, the residual and what kind of difference it is), and each
// screen's own (the pause, resume, rewind and volume steps of the music; the
// tempo and the stop of the module), with the plots. The third stage of the
// audio judging: plain numbers, which the verdicts hold to their bounds.
#pragma once

#include <string>
#include <vector>

#include "check/audio/audio_expected.h"

namespace qvcheck {

// A stretch outside the sound's span (before its start, after its end): the
// loudest difference from the expected there, the frames it is heard over,
// and whether what is heard is a stretch of the sound itself.
struct Outside {
  bool known = false;  // the span is known, and was looked at
  Span span;
  double peak = 0;                    // the loudest sample not the expected
  long heard_from = 0, heard_to = 0;  // the first frame over kSilentPeak and the one after the last, equal when none
  bool repeated = false;              // what is heard there is a stretch of the sound (correlation kMatch)
};

struct CommonFigures {
  double level_db = 0, peak = 0;                    // the level against the expected, and the loudest sample
  long lag = 0;                                     // frames the start lies outside the starting call's frames
  long heard = 0, meant = 0;                        // audible 20 ms windows, captured and expected
  double envelope = 0;                              // correlation of the 20 ms envelopes
  int pitch_measured = 0;                           // stretches long and loud enough to measure a pitch on
  double pitch = 1, pitch_got = 0, pitch_want = 0;  // the worst ratio, and its two pitches
  double side_db[2] = {0, 0};                       // each side's level against the expected
  long loud = 0;                                    // samples loud enough to tell the resolution
  int bits = 16;                                    // the resolution
  double residual[2] = {0, 0};                      // each side's residual where the expectation is exact
  std::string difference;  // what kind of difference the residual is, "; ..." a kind, empty when none named
  Outside before, after;   // from the starting call to the sound's start, and from its end to the next event
};

// The sound effect's channel: when Mix_Playing first said it was done,
// against the end of the sound.
struct WavFigures {
  bool reported = false;    // Mix_Playing returned 0 after the play call
  long until = 0;           // the frames mixed by that call's return
  long still_playing = -1;  // the frames mixed before the last call that said it played, -1 when none
  long sound_end = 0;       // the frame after the sound's last
};

struct MusicFigures {
  double pause_peak = 0;  // loudest sample while paused
  bool resume_found = false;
  long resume_error = 0;  // frames from where it paused
  double resume_match = 0;
  // Where the rewind landed when the piece's start was not heard.
  bool landing_known = false;
  long landed = 0, position = 0;
  struct LevelFigure {
    int volume = 0;
    long frames = 0;  // mixed at that volume, after its buffers in flight
    bool measured = false;
    double peak = 0, db = 0;  // volume 0: the peak; else the level against volume / 128
  };
  std::vector<LevelFigure> levels;
};

// The onsets of the module's note rows against the rows' own times.
struct Tempo {
  int rows = 0, found = 0;  // note rows played before the halt, and those whose onset was found
  double ratio = 0;         // the module's tempo in the mix over its own
  double worst_ms = 0;      // farthest an onset lies from the fitted line
  int worst_row = -1;
};

struct ModuleFigures {
  Tempo tempo;
  int speed = 0, bpm = 0;   // the module's own, at its first row
  double stop_peak = 0;     // loudest sample from kModStopFrames after the halt
  long stop_end = 0;        // frames of sound after the halt
  bool menu_mixed = false;  // the capture reaches the step back at the menu
};

CommonFigures CompareCommon(const ScreenInfo &info, const AudioRun &run, const Expectation &e);
WavFigures CompareWav(const AudioRun &run, const Sound &ref, const Expectation &e);
MusicFigures CompareMusic(const ScreenInfo &info, const AudioRun &run, const Sound &ref, const Expectation &e,
                          const MusicEvents &m);
ModuleFigures CompareModule(const AudioRun &run, const ModuleFile &module, const Expectation &e, long stop);

// "the samples carry only 8 bits (every sample a multiple of 256)"
std::string FewerBits(int bits);

// The envelope and pitch plots of the capture against the expected, named
// relative to out_root.
std::vector<std::string> WritePlots(const ScreenInfo &info, const std::string &out_root, const AudioRun &run,
                                    const Expectation &e);

// A failing screen's plots besides: each side's envelope against the
// expected side's (which shows sides exchanged or one silent), and the
// residual of each side where the expectation holds sample for sample.
std::vector<std::string> WriteFailurePlots(const ScreenInfo &info, const std::string &out_root, const AudioRun &run,
                                           const Expectation &e);

}  // namespace qvcheck
