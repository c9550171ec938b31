// The bounds the audio checks hold their figures to, each stated once and
// measured on this machine's classic SDL 1.2.15 and on sdl12-compat 1.2.60.
// The comparisons read the few they need to name a kind of difference; the
// verdicts hold every figure to them.
#pragma once

namespace qvcheck {

// First frame of the sound against the call that started it: between the frames mixed before the call
// and by its return, give or take one mixer buffer (128 frames, 5.8 ms).
inline constexpr double kLagMinMs = -2, kLagMaxMs = 6;
inline constexpr double kLengthMin = 0.97, kLengthMax = 1.03;  // audible length, captured over expected
inline constexpr double kPitchMin = 0.98, kPitchMax = 1.02;    // dominant-pitch ratio
inline constexpr double kEnvelopeMin = 0.95;                   // 20 ms RMS envelope correlation
inline constexpr double kChannelDb = 1.0;                      // each channel's level against the expected
// Sample-exact and decoded formats: a correct stack's residual is 80-82 dB (the decoders) on classic SDL
// and 45-57 dB on sdl12-compat (its Ogg: 57.3 dB in six runs on an idle machine, 45.0 dB once beside the
// suite), 200 dB for the WAV; 5 dB under the least.
inline constexpr double kResidualMinDb = 40;
inline constexpr double kAudibleMinDb = -20;  // level over the expected stretches
// Largest sample allowed while silent: paused, at volume 0, and outside the sound's span (from its
// starting call to its first frame, from its end to the next event; 0 in every clean run).
inline constexpr double kSilentPeak = 1;
inline constexpr long kResumeFrames = 128;  // one mixer buffer
inline constexpr double kVolumeDb = 0.5;    // each volume step's level against volume / 128
// The module, against libxmp's rendering mixed as MikMod mixes (references.cpp). The two players
// agree sample for sample only while every note sounding is a C: ProTracker's periods of the other
// notes are rounded, and MikMod plays its own, 0.1-0.2 % apart, so from the first other note on the
// two drift apart by 5-6 frames a row (residual 5-15 dB a row). The residual is held over the rows
// before that note (the first beat, 480 ms): 19-31 dB a row, 22-25 dB a side over the beat, on
// classic SDL and sdl12-compat alike.
inline constexpr double kModResidualMinDb = 15;
inline constexpr long kModStopFrames = 2048;  // after Mix_HaltMusic, the module must be silent
// The module's note rows against its own rows and tempo (its Fxx speed and BPM): the onsets found in
// the mix, fitted to a line, give its tempo; each must lie near that line.
inline constexpr double kTempoMin = 0.99, kTempoMax = 1.01;
inline constexpr double kOnsetMaxMs = 10;       // farthest an onset may lie from the fitted line
inline constexpr double kOnsetsFoundMin = 0.9;  // of the note rows played
inline constexpr long kLoudMin = 1000;          // loud samples it takes to tell the mix's resolution
// Mix_Playing's first 0 against the sound's end. Mix_Playing reads the channel without the audio lock,
// so it may see the last buffer mixed before the tap has counted it: up to one buffer (128 frames,
// 5.8 ms) early. Late: a call that began after the end still saying it plays, by the buffer in flight
// at most (measured: 0.8 ms early on classic SDL, 0 on sdl12-compat).
inline constexpr double kPlayingEndMinMs = -6, kPlayingEndMaxMs = 12;

}  // namespace qvcheck
