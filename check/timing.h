// The check's timing as it writes it for scripts and the bench: timing.txt in
// its output folder, one key=value a line, its keys spelled here once.
#pragma once

#include <string>

#include "driver/records.h"

namespace qvcheck {

inline constexpr const char kTimingFile[] = "timing.txt";

struct Timing {
  double whole_ms = 0;    // the whole check
  double screens_ms = 0;  // its screens' runs side by side
  double judging_ms = 0;  // its judging after them
  double longest_ms = 0;  // its longest screen's run
  std::string longest;    // that screen
};

namespace timing_keys {
inline constexpr const char kWhole[] = "whole_ms";
inline constexpr const char kScreens[] = "screens_ms";
inline constexpr const char kJudging[] = "judging_ms";
inline constexpr const char kLongestMs[] = "longest_ms";
inline constexpr const char kLongest[] = "longest";
}  // namespace timing_keys

inline std::string FormatTiming(const Timing &t) {
  namespace k = timing_keys;
  qvrecords::Record r;
  r.Add(k::kWhole, t.whole_ms).Add(k::kScreens, t.screens_ms).Add(k::kJudging, t.judging_ms);
  r.Add(k::kLongestMs, t.longest_ms).Add(k::kLongest, t.longest);
  return qvrecords::FormatSheet(r);
}

// The timing of the check whose output folder is dir; false with what did not
// read (the file, or its key).
inline bool ReadTiming(const std::string &dir, Timing &t, std::string &error) {
  namespace k = timing_keys;
  const std::string path = dir + "/" + kTimingFile;
  qvrecords::Record r;
  if (!qvrecords::LoadSheet(path, r)) {
    error = "no " + path;
    return false;
  }
  qvrecords::Reader read(path);
  t.whole_ms = read.Real(r, k::kWhole);
  t.screens_ms = read.Real(r, k::kScreens);
  t.judging_ms = read.Real(r, k::kJudging);
  t.longest_ms = read.Real(r, k::kLongestMs);
  t.longest = read.Text(r, k::kLongest);
  error = read.error();
  return read.ok();
}

}  // namespace qvcheck
