// A ProTracker module as the check reads it for its own sake: the rows in
// playing order with the notes each starts, the speed and tempo in force
// (Fxx), and each channel's pan (the Amiga's left, right, right, left until
// an 8xx sets it). Enough to know when the module's notes fall and where
// each channel stands, not to play it.
#pragma once

#include <string>
#include <vector>

namespace qvcheck {

struct ModuleNote {
  int channel = 0;
  int sample = 0;  // 1-based
  int period = 0;  // Amiga period
};

struct ModuleRow {
  int order = 0, row = 0;  // position in the order list, row in its pattern
  int speed = 6, bpm = 125;
  double start_s = 0;             // when the row begins, from the song's start
  std::vector<ModuleNote> notes;  // the notes it starts
  std::vector<int> pans;          // each channel's pan from this row on, 0 (left) to 255 (right)
  double Seconds() const { return speed * 2.5 / bpm; }
};

struct ModuleFile {
  int channels = 4;
  std::vector<ModuleRow> rows;  // in playing order, once through
};

// Reads a 4-channel "M.K." module; false with the reason in `error`.
bool ReadModule(const std::string &path, ModuleFile &module, std::string &error);

}  // namespace qvcheck
