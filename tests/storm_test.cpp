// Event storms: random key and button presses and releases, in bursts of up
// to the 127 events SDL's queue holds, with waits between them, played into
// the real binary and ended by a quit. The program must come through every
// storm: no crash, no hang, status 0, the serial lines in order, and no event
// refused by the queue (that would be a fault of the storm, not the program).
// CI plays one storm of a fixed seed; scripts/storm.sh plays more on demand.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "records/records.h"
#include "tests/support/menu.h"
#include "tests/support/run.h"
#include "tests/support/serial.h"

namespace {

// Every key that stands in for a button, and a few that mean nothing; the
// quit keys are left out, so that the storm is not over at its first ESCAPE.
const std::vector<const char *> kKeys = {"up", "down", "left", "right", "s", "x", "z",     "e",      "q",
                                         "a",  "d",    "w",    "v",     "c", "f", "space", "return", "1"};
constexpr int kButtons = 19;

// SDL's queue holds 127 events. A screen may flip twice without draining it
// (the sound screen while it plays, the timer while it counts), each flip
// taking a step, on top of what the menu left queued behind its choice: so any
// three steps in a row carry at most 127 events between them.
constexpr int kQueueEvents = 127;
constexpr int kFillEvery = 30;  // steps

struct StormScript {
  std::string text;
  int steps = 0;
  int events = 0;
  int largest_burst = 0;
};

// A storm that starts in the screen of menu entry `entry` (opened from the
// fresh menu), then goes wherever its events take it.
StormScript MakeStorm(unsigned seed, int steps, int entry) {
  std::mt19937 random(seed);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  StormScript storm;
  storm.text = qv::OpenEntry(entry);
  int before_last = 0, last = 0;  // events of the two steps before
  int quiet = 0;                  // steps left that must carry no event
  for (int i = 0; i < steps; ++i) {
    const int room = kQueueEvents - before_last - last;
    int burst;
    const int kind = below(100);
    if (quiet > 0) {
      burst = 0;
      --quiet;
    } else if (i % kFillEvery == kFillEvery - 3) {
      // Now and then the queue is filled to the brim: quiet before and after.
      burst = 0;
      quiet = 1;
    } else if (room == kQueueEvents && i % kFillEvery == kFillEvery - 1) {
      burst = kQueueEvents;
      quiet = 2;
    } else if (kind < 10) {
      burst = 0;  // a wait alone
    } else if (kind < 80) {
      burst = 1 + below(3);
    } else if (kind < 96) {
      burst = 4 + below(37);
    } else {
      burst = room;  // as much as the queue can take
    }
    if (burst > room) burst = room;
    std::string line;
    if (below(4) == 0) line += "wait:" + std::to_string(below(100)) + " ";
    for (int e = 0; e < burst; ++e) {
      const bool release = below(10) < 3;
      if (below(2) == 0)
        line += std::string(release ? "keyup:" : "key:") + kKeys[below(static_cast<int>(kKeys.size()))] + " ";
      else
        line += std::string(release ? "btnup:" : "btn:") + std::to_string(below(kButtons)) + " ";
    }
    if (line.empty()) line = "wait:0 ";
    line.pop_back();
    storm.text += line + "\n";
    storm.events += burst;
    if (burst > storm.largest_burst) storm.largest_burst = burst;
    before_last = last;
    last = burst;
  }
  // Back to the menu from anywhere and quit: START leaves the input and music
  // screens and ends a wait; ESCAPE leaves the controls screen and quits.
  storm.text += "btn:8\nkey:escape\nkey:escape\nkey:escape\n";
  storm.steps = steps;
  return storm;
}

// Each screen's serial lines, in the order of the menu's entries.
const std::vector<qv::ScreenLines> kScreensByEntry = {qv::kFontLines, qv::kImageLines, qv::kInputLines,
                                                      qv::kWavLines,  qv::kOggLines,   qv::kMp3Lines,
                                                      qv::kModLines,  qv::kTimerLines, qv::kControlsLines};

struct StormOutcome {
  qv::RunResult run;
  std::vector<std::string> problems;
  std::vector<std::string> screens_seen;
};

// The serial lines a storm may leave: the greeting, then screens one at a
// time, each started line followed by its ended line; only the last may lack
// it (a quit key in a screen's wait ends the program there).
void CheckLines(const qv::RunResult &run, StormOutcome &outcome) {
  const std::vector<qv::ScreenLines> &all = kScreensByEntry;
  if (run.lines.empty() || run.lines[0] != qv::kSerialLine) outcome.problems.push_back("no greeting first");
  const qv::ScreenLines *open = nullptr;
  for (std::size_t i = 1; i < run.lines.size(); ++i) {
    const std::string &line = run.lines[i];
    const qv::ScreenLines *started = nullptr, *ended = nullptr;
    for (const qv::ScreenLines &s : all) {
      if (line == s.started) started = &s;
      if (line == s.ended) ended = &s;
    }
    if (started != nullptr && open == nullptr) {
      open = started;
      bool seen = false;
      for (const std::string &s : outcome.screens_seen) seen = seen || s == started->started;
      if (!seen) outcome.screens_seen.push_back(started->started);
    } else if (ended != nullptr && ended == open) {
      open = nullptr;
    } else {
      outcome.problems.push_back("serial line " + std::to_string(i + 1) + " out of place: " + line);
    }
  }
}

// Whether SDL_mixer crashes playing the build's MP3, probed once.
bool Mp3PlaybackCrashes() {
  static const bool crashes = !qv::Mp3PlaybackCrash().empty();
  return crashes;
}

StormOutcome PlayStorm(const StormScript &storm, int timeout_s) {
  StormOutcome outcome;
  qv::RunOptions options;
  options.timeout_s = timeout_s;
  if (Mp3PlaybackCrashes()) {
    // A storm tests the program, not that crash: the MP3 screen gets a file
    // that the decoder opens and finds nothing in.
    options.cwd = qv::CopyOfDataFolder();
    qv::WriteFile(options.cwd + "/quorvet/music.mp3", "");
  }
  outcome.run = qv::Run(storm.text, options);
  const qv::RunResult &run = outcome.run;
  if (!run.Ended())
    outcome.problems.push_back(run.outcome.Describe() +
                               (run.outcome.report.empty() ? std::string() : ": " + run.outcome.report));
  if (!run.exec.attempted) outcome.problems.push_back("no exec at the end");
  for (const qvrecords::ScriptError &e : qvrecords::ReadRunFolder(run.dir).script_errors)
    outcome.problems.push_back("script error: " + e.error);
  CheckLines(run, outcome);
  return outcome;
}

std::string Problems(const StormOutcome &outcome) {
  std::string text;
  for (const std::string &p : outcome.problems) text += "  " + p + "\n";
  return text + "the storm's script stays in " + outcome.run.dir + "/" + qvrecords::kScriptFile + "\n" +
         qv::Describe(outcome.run);
}

// The seeds are fixed so that a failure replays. One storm starts in each
// screen, so that every screen takes one, whatever the storm does next.
constexpr unsigned kCiSeed = 20261221;
constexpr int kCiSteps = 60;

class Storm : public ::testing::TestWithParam<int> {};

TEST_P(Storm, FromThisScreenOnEndsByTheQuit) {
  const int entry = GetParam();
  const StormScript storm = MakeStorm(kCiSeed + static_cast<unsigned>(entry), kCiSteps, entry);
  EXPECT_EQ(storm.largest_burst, kQueueEvents) << "the storm must fill the queue at least once";
  const StormOutcome outcome = PlayStorm(storm, 280);
  EXPECT_TRUE(outcome.problems.empty()) << Problems(outcome);
  ASSERT_FALSE(outcome.screens_seen.empty()) << Problems(outcome);
  EXPECT_EQ(outcome.screens_seen[0], kScreensByEntry[entry - 1].started) << Problems(outcome);
}

INSTANTIATE_TEST_SUITE_P(FixedSeed, Storm, ::testing::Range(1, 10), [](const ::testing::TestParamInfo<int> &info) {
  return "Entry" + std::to_string(info.param);
});

// A burst larger than the queue is the storm's own fault, and the driver
// says so instead of leaving a run that just never ends.
TEST(StormScript, ABurstLargerThanTheQueueIsAScriptErrorNotAHang) {
  std::string burst;
  for (int i = 0; i <= kQueueEvents; ++i) burst += "btnup:1 ";
  qv::RunResult run = qv::Run(burst + "\nkey:escape\n");
  EXPECT_FALSE(run.outcome.TimedOut()) << qv::Describe(run);
  // The runner refuses such a script before it starts the program.
  EXPECT_NE(run.outcome.report.find(std::to_string(kQueueEvents + 1) + " events in one step"), std::string::npos)
      << run.outcome.report;
}

// Run by scripts/storm.sh: QV_STORM_RUNS storms of QV_STORM_STEPS steps from
// QV_STORM_SEED on, one seed after the other.
TEST(StormOnDemand, DISABLED_Storms) {
  const char *runs_text = std::getenv("QV_STORM_RUNS");
  const int runs = runs_text != nullptr ? std::atoi(runs_text) : 1;
  const int steps = std::getenv("QV_STORM_STEPS") != nullptr ? std::atoi(std::getenv("QV_STORM_STEPS")) : kCiSteps;
  const unsigned first = std::getenv("QV_STORM_SEED") != nullptr
                             ? static_cast<unsigned>(std::strtoul(std::getenv("QV_STORM_SEED"), nullptr, 10))
                             : kCiSeed;
  int failed = 0;
  for (int i = 0; i < runs; ++i) {
    const unsigned seed = first + static_cast<unsigned>(i);
    const int entry = static_cast<int>(seed % 9) + 1;
    const StormScript storm = MakeStorm(seed, steps, entry);
    const StormOutcome outcome = PlayStorm(storm, 60 + steps);
    std::printf("storm seed=%u entry=%d steps=%d events=%d screens=%zu %s\n", seed, entry, storm.steps, storm.events,
                outcome.screens_seen.size(), outcome.problems.empty() ? "ok" : "FAILED");
    std::fflush(stdout);
    if (!outcome.problems.empty()) {
      ++failed;
      ADD_FAILURE() << "storm seed " << seed << ":\n" << Problems(outcome);
    }
  }
  std::printf("storms run: %d, failed: %d\n", runs, failed);
}

}  // namespace
