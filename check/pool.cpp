// The judging pool's threads.
#include "check/pool.h"

#include <sys/resource.h>

namespace qvcheck {
namespace {

// RUSAGE_THREAD counts only the calling thread, so both readings around a judging must be taken on
// the worker that runs it.
double ThreadCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

void Work(JudgePool &pool) {
  std::unique_lock<std::mutex> hold(pool.lock);
  for (;;) {
    pool.wake.wait(hold, [&] { return pool.closing || !pool.waiting.empty(); });
    // The wait ends with an empty queue only when the pool is closing, so work already handed over
    // is judged before the thread leaves.
    if (pool.waiting.empty()) return;
    auto [rank, judge] = std::move(pool.waiting.front());
    pool.waiting.pop_front();
    // The judging runs without the lock, so other workers can judge meanwhile and Submit is not
    // held up.
    hold.unlock();
    const double cpu = ThreadCpuMs();
    Judged judged{rank, judge(), 0};
    judged.cpu_ms = ThreadCpuMs() - cpu;
    hold.lock();
    pool.done.push_back(std::move(judged));
    pool.wake.notify_all();
  }
}

}  // namespace

void StartPool(JudgePool &pool, unsigned threads) {
  for (unsigned i = 0; i < (threads > 0 ? threads : 1); ++i) pool.workers.emplace_back(Work, std::ref(pool));
}

void Submit(JudgePool &pool, std::size_t rank, std::function<ScreenResult()> judge) {
  const std::lock_guard<std::mutex> hold(pool.lock);
  pool.waiting.emplace_back(rank, std::move(judge));
  ++pool.busy;
  pool.wake.notify_all();
}

std::vector<Judged> TakeJudged(JudgePool &pool, bool all) {
  std::unique_lock<std::mutex> hold(pool.lock);
  // A judging counts in busy until it is taken: with five handed over and two taken, busy is 3 and
  // this waits for three in done.
  if (all) pool.wake.wait(hold, [&] { return pool.done.size() == pool.busy; });
  std::vector<Judged> taken(std::make_move_iterator(pool.done.begin()), std::make_move_iterator(pool.done.end()));
  pool.done.clear();
  pool.busy -= taken.size();
  return taken;
}

void StopPool(JudgePool &pool) {
  {
    const std::lock_guard<std::mutex> hold(pool.lock);
    pool.closing = true;
    pool.wake.notify_all();
  }
  // Joined after the lock is released, because the workers need it to finish.
  for (std::thread &t : pool.workers) t.join();
  pool.workers.clear();
}

}  // namespace qvcheck
