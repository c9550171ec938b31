// The audio judging's reading of a run: the format the mixer opened, the
// mixed output the driver tapped, the frames mixed before each marked step
// and the program's Mix_* calls, all from the run folder as read once.
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "check/audio/sound.h"
#include "records/run_records.h"

namespace qvcheck {

// One Mix_* call of the program: what it asked, what it gave, and the frames
// mixed before it and by its return.
struct MixCall {
  std::string call;
  std::vector<std::string> args;
  std::string result;
  double ms = 0;
  long frames = 0, until = 0;
  long Arg(std::size_t i) const { return i < args.size() ? std::atol(args[i].c_str()) : 0; }
};

struct AudioRun {
  int rate = 0, channels = 0, format = 0;
  Sound sound;
  std::map<std::string, long> at;  // frames mixed before each marked step
  std::vector<MixCall> calls;      // the program's Mix_* calls, in order
  std::string error;               // why the run cannot be judged

  std::vector<const MixCall *> CallsOf(const char *name) const;
  const MixCall *First(const char *name) const;  // nullptr when never made
};

AudioRun ReadAudioRun(const qvrecords::RunFolder &folder);

// The last line of the run's stderr, empty when none.
std::string LastStderrLine(const qvrecords::RunFolder &folder);

}  // namespace qvcheck
