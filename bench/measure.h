// The bench's measurements of one runtime: the menu frame and the start-up
// under callgrind against the floors (the menu frame under the test driver
// too, recording and not), the wall time to the first flip, the input
// latency, the heap over repeated runs of each screen, each screen's redraw
// rate and mixer capacity alone, the headless walk and the stack check
// against the waits their screens cannot avoid.
// Each fills its figures (bench/figures.h), or says why it has none.
#pragma once

#include <string>

#include "bench/figures.h"
#include "records/run_records.h"

namespace qvbench {

// Where everything is, and how much of it to do.
struct Setup {
  std::string program, floor, lean;  // the program and its two same-calls floors
  std::string cached;                // the floor that draws the same menu frame with its text rendered once
  std::string preload, launcher;     // libquorvet-bench.so, quorvet-bench-launch
  std::string runner, checker;       // quorvet-run, quorvet-check
  std::string run_dir;               // the program's folder, quorvet/ in it
  std::string walk_dir;              // the walk's scripts
  std::string library_path;          // put first on LD_LIBRARY_PATH (sdl12-compat's folder), or empty
  std::string work;                  // the working folder
  // The sizes of a run: the short form or the full one. The heap grows over
  // a screen's first runs (its caches filling): its growth is taken after
  // warm_runs of them (timer_warm of the timer's).
  int frames = 2000, warm = 30, startups = 3, launches = 21, probes = 40, runs = 200, timer_runs = 8;
  int warm_runs = 20, timer_warm = 2;
  // The speed runs: each screen alone speed_runs times, its redraws counted
  // over redraw_ms, its mixer over the sound's first mixer_ms.
  int speed_runs = 5, redraw_ms = 1000, mixer_ms = 300;
  void Short() {
    frames = 200, startups = 1, launches = 7, probes = 6, runs = 16, timer_runs = 4;
    warm_runs = 6, timer_warm = 2, speed_runs = 3, redraw_ms = 400;
  }
};

// Measures one group of figures (bench/figures.h's Groups()).
void MeasureGroup(const std::string &group, const Setup &setup, Measured &m);

// The stack the program ran on, for the reports: a runner's stack.txt from a
// run in the working folder, else the SDL version the preload saw.
bool StackOf(const Setup &setup, qvrecords::StackSheet &stack);

}  // namespace qvbench
