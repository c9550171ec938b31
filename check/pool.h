// Judging beside the runs: each screen handed over is judged on a worker
// thread as soon as one is free, while the runs go on, and its result comes
// back to the thread that prints and writes the results, in the order the
// judging ends. The judges share nothing they change but the text
// reference's face, which keeps itself.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "results/results.h"

namespace qvcheck {

struct Judged {
  std::size_t rank = 0;  // where the screen stands in the menu
  ScreenResult result;
  double cpu_ms = 0;  // the judging's own CPU time, on its thread
};

struct JudgePool {
  std::vector<std::thread> workers;
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::pair<std::size_t, std::function<ScreenResult()>>> waiting;
  std::deque<Judged> done;
  std::size_t busy = 0;  // handed over and not yet taken back
  bool closing = false;
};

// Starts the pool's threads (at least one).
void StartPool(JudgePool &pool, unsigned threads);
// Hands over a screen's judging.
void Submit(JudgePool &pool, std::size_t rank, std::function<ScreenResult()> judge);
// The judgings ended since the last call; with all, waits for every one.
std::vector<Judged> TakeJudged(JudgePool &pool, bool all);
// Ends the threads once what was handed over is judged.
void StopPool(JudgePool &pool);

}  // namespace qvcheck
