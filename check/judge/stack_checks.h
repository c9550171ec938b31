// Checks of the stack as a whole, from every run: the video mode and the
// audio format obtained, the versions and decoders linked, and each screen's
// speed as figures (its redraw rate, whether the mixer kept up), held
// against what the machine gave the runs.
#pragma once

#include <string>
#include <vector>

#include "check/judge/run_folder.h"
#include "results/verdict.h"

namespace qvcheck {

// How short of CPU the machine was while the runs went: the share of the
// last minute in which some task waited for a CPU (/proc/pressure/cpu), or,
// without it, the last minute's load over the CPUs online.
struct MachineShare {
  bool known = false;
  double pressure = -1;      // 0..1, -1: not read
  double load_per_cpu = -1;  // -1: not read
  bool Short() const;
  std::string Describe() const;  // "some task waited for a CPU 74 % of the last minute"
};
MachineShare ReadMachine();

// The wall-clock figures (each screen's redraw rate, the mixer against real
// time) fail their library only when the machine was not short; on a short
// machine they are warnings that name it.
std::vector<Check> JudgeStack(const std::vector<const RunFolder *> &runs, const MachineShare &machine);
// As the machine is now: right after the runs, the minute they ran in.
std::vector<Check> JudgeStack(const std::vector<const RunFolder *> &runs);

}  // namespace qvcheck
