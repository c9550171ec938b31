// The stack check's audio screens: the script each is played with, and the
// judging of what it mixed against independent decodes of the same files.
#pragma once

#include <string>
#include <vector>

#include "check/plan.h"
#include "check/verdict.h"

namespace qvcheck {

enum class AudioScreen { kWav, kOgg, kMp3, kMod };

ScreenPlan AudioPlan(AudioScreen screen);

// "22050 Hz, format 0x8010 (S16LSB), 2 channels": what the mixer opened, or was to open.
std::string DescribeAudioFormat(long rate, long format, long channels);

// Judges a finished run. run_dir is the run's quorvet-run --out folder,
// data_dir the quorvet/ folder the program read, out_root the check's output
// folder (images are written below it and named relative to it). The same
// checks come back whatever happened; when the run did not end cleanly each
// fails with outcome.Describe().
std::vector<Check> JudgeAudio(AudioScreen screen, const std::string &run_dir, const std::string &data_dir,
                              const std::string &out_root, const RunOutcome &outcome);

}  // namespace qvcheck
