// The stack check's audio screens: the script each is played with, and the
// judging of what it mixed against independent decodes of the same files.
#pragma once

#include <string>
#include <vector>

#include "check/audio/screen_info.h"
#include "check/judge/run_outcome.h"
#include "records/run_records.h"
#include "results/verdict.h"

namespace qvcheck {

// The driver script of an audio screen, from the menu to the quit.
std::string AudioScript(AudioScreen screen);

// Starts the reference of the audio screen named `screen` (none for another
// screen) decoding at the mixer's rate from data_dir, so that it is ready by
// the time its run ends.
void StartAudioReference(const std::string &screen, const std::string &data_dir);

// Judges a finished run from its folder as read (ReadRunFolder of its
// quorvet-run --out folder), data_dir the quorvet/ folder the program read,
// out_root the check's output folder (images are written below it and named
// relative to it). The same checks come back whatever happened; when the run
// did not end cleanly each fails with outcome.Describe().
std::vector<Check> JudgeAudio(AudioScreen screen, const qvrecords::RunFolder &run, const std::string &data_dir,
                              const std::string &out_root, const RunOutcome &outcome);

}  // namespace qvcheck
