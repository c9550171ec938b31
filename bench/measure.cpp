// The measurements: the programs run through valgrind, the launcher, the
// runner and the check, started without a shell, side by side where the
// figure allows it; the preload writes what it sees to a file per run.
#include "bench/measure.h"

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "bench/screens.h"
#include "bench/spawn.h"
#include "process/clock.h"
#include "records/records.h"
#include "records/run_records.h"
#include "results/table.h"

namespace qvbench {
namespace {

namespace fs = std::filesystem;
// Stands for "no value" in the functions here. It compares unequal to itself, so test for it with
// std::isnan and not with ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The environment entries shared by the children here. The dummy drivers let SDL run without a
// display or sound card, and the callers append LD_PRELOAD and the QV_BENCH_ variables to the
// result.
std::vector<std::pair<std::string, std::string>> BaseEnv(const Setup &setup) {
  std::vector<std::pair<std::string, std::string>> env = {
      {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"LC_ALL", "C"}};
  // A sanitized build's program takes the preload after its runtime.
  const char *asan = std::getenv("ASAN_OPTIONS");
  // The user's own options stay in front: "detect_leaks=0" becomes
  // "detect_leaks=0:verify_asan_link_order=0". Without the added one, ASan stops a program whose
  // runtime is not first among the loaded libraries.
  env.emplace_back("ASAN_OPTIONS",
                   (asan != nullptr && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
  if (!setup.library_path.empty()) {
    const char *path = std::getenv("LD_LIBRARY_PATH");
    // The runtime's folder goes first so that the loader finds its SDL before another. The colon
    // is added only when a path follows, because an empty entry would mean the current directory.
    env.emplace_back("LD_LIBRARY_PATH", setup.library_path + (path != nullptr && *path ? ":" + std::string(path) : ""));
  }
  return env;
}

std::string In(const Setup &setup, const std::string &name) { return setup.work + "/" + name; }

// The values under key in a "key=value" file the preload wrote, in order.
std::vector<std::string> ValuesOf(const std::string &path, const std::string &key) {
  // The "=" is compared along with the key, so a longer key that starts the same does not match. A
  // file that is not there gives an empty list, which the callers report as a missing figure.
  std::vector<std::string> values;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size() + 1, key + "=") == 0) values.push_back(line.substr(key.size() + 1));
  return values;
}

// Takes a copy because it sorts. An even count gives the mean of the middle two: 1, 3, 4, 10 gives
// 3.5. An empty list gives NaN.
double Median(std::vector<double> v) {
  if (v.empty()) return kNaN;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median of repeated runs, and their spread as the figure's noise.
void SetRepeated(Measured &m, const std::string &key, const std::vector<double> &runs) {
  const double median = Median(runs);
  m.Set(key, median), m.notes[key] = "median of " + std::to_string(runs.size());
  // The noise is half the range as a share of the median: runs of 90, 100 and 110 give (110 - 90)
  // / 2 / 100 = 0.1. A single run has no spread to tell, and a median of 0 cannot be divided by,
  // so neither sets one.
  if (runs.size() >= 2 && median != 0)
    m.spread[key] = (*std::max_element(runs.begin(), runs.end()) - *std::min_element(runs.begin(), runs.end())) / 2 /
                    std::fabs(median);
}

// A child of callgrind around one program, collecting from the start or
// from where the preload says.
Child Callgrind(const Setup &setup, const std::string &program, const std::string &tag, bool at_start,
                const std::vector<std::pair<std::string, std::string>> &extra) {
  // Only describes the child; StartAll starts it. The tag names its three files, .cg, .log and
  // .txt, so two children alive at once must not share a tag.
  Child c;
  c.argv = {"valgrind",
            "--tool=callgrind",
            std::string("--collect-atstart=") + (at_start ? "yes" : "no"),
            "--callgrind-out-file=" + In(setup, tag + ".cg"),
            "--log-file=" + In(setup, tag + ".log"),
            program};
  c.env = BaseEnv(setup);
  c.env.emplace_back("QV_BENCH_OUT", In(setup, tag + ".txt"));
  c.env.emplace_back("LD_PRELOAD", setup.preload);
  for (const auto &e : extra) c.env.push_back(e);
  c.cwd = setup.run_dir;
  c.timeout_s = 3600;
  return c;
}

// valgrind is found on the PATH, as a shell would find it.
std::string Which(const std::string &name) {
  // An empty entry in PATH means the current directory. When nothing executable is found the bare
  // name comes back, and the failure is left to the start of the child.
  const char *path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

// The instructions callgrind collected in a run (all threads), NaN if none.
double Collected(const Setup &setup, const std::string &tag) {
  // A log line "==123== Collected : 4567" gives 4567: the searched text is 15 characters long, and
  // strtod reads from just after it. If several lines match, the last one counts.
  std::ifstream log(In(setup, tag + ".log"));
  double collected = kNaN;
  for (std::string line; std::getline(log, line);) {
    const std::size_t at = line.find("== Collected : ");
    if (at != std::string::npos) collected = std::strtod(line.c_str() + at + 15, nullptr);
  }
  return collected;
}

// A child that cannot start is reported and the rest go on; its figure is found missing later,
// when its files are read. The children are taken by reference because WaitAll must get the same
// objects that Start worked on.
void StartAll(std::vector<Child> &children) {
  for (Child &c : children) {
    if (c.argv[0] == "valgrind") c.argv[0] = Which("valgrind");
    std::string error;
    if (!Start(c, error)) std::fprintf(stderr, "quorvet-bench: %s\n", error.c_str());
  }
}

// The statuses stand in the order of the children, whichever ended first.
std::vector<int> WaitAll(std::vector<Child> &children) {
  std::vector<int> statuses;
  for (Child &c : children) statuses.push_back(Wait(c));
  return statuses;
}

// How a runner's run ended, from its result.txt; empty for a clean end.
std::string RunEnding(const std::string &dir) {
  // An empty answer is the only sign of success, so a run without a result file or with an
  // unreadable one gets a text too. The callers put that text into the reason for a missing
  // figure.
  std::string errors;
  const std::optional<qvrecords::Outcome> outcome = qvrecords::ReadSheetOf<qvrecords::Outcome>(dir, errors);
  if (!outcome) return "the runner left no " + std::string(qvrecords::kResultFile);
  if (!errors.empty()) return "its result does not read: " + errors;
  return outcome->Clean() ? "" : outcome->Describe();
}

// A run of the program through the runner, with the device's stand-ins
// unless the options say otherwise.
Child RunnerRun(const Setup &setup, const std::string &out, const std::string &script, int timeout_s,
                const std::vector<std::string> &options = {"--gpio", "--fake-joystick"}) {
  Child c;
  // The runner's own options come first, then the script, then the program.
  c.argv = {setup.runner, "--out", out, "--timeout", std::to_string(timeout_s)};
  c.argv.insert(c.argv.end(), options.begin(), options.end());
  c.argv.insert(c.argv.end(), {script, setup.program});
  c.env = BaseEnv(setup);
  c.output = out + ".runner.txt";
  // The runner gets 60 s beyond the limit it was given, time to end the program and leave its
  // result: a run limited to 120 s is cut off here at 180.
  c.timeout_s = timeout_s + 60;
  return c;
}

// The length of the sound effect in ms, from its WAV header.
long SoundMs(const Setup &setup) {
  // Walks the chunks of the RIFF file until it reaches "data". A file that is missing, is not RIFF
  // or has no usable "fmt " chunk gives 0, which adds no wait. The sizes are copied as they stand
  // in the file, little-endian, so the host must be little-endian too.
  std::ifstream in(setup.run_dir + "/quorvet/" + expected::kWavAudio.file, std::ios::binary);
  char riff[12];
  if (!in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0) return 0;
  std::uint32_t byte_rate = 0, data = 0;
  char head[8];
  while (in.read(head, 8)) {
    std::uint32_t size = 0;
    std::memcpy(&size, head + 4, 4);
    if (std::memcmp(head, "fmt ", 4) == 0) {
      std::vector<char> fmt(size);
      if (!in.read(fmt.data(), size) || size < 12) return 0;
      // The byte rate lies 8 bytes into the chunk, after the format tag (2), the channels (2) and
      // the sample rate (4); hence the demand for at least 12 bytes.
      std::memcpy(&byte_rate, fmt.data() + 8, 4);
    } else if (std::memcmp(head, "data", 4) == 0) {
      data = size;
      break;
    } else {
      // Chunks are padded to an even length and the pad byte is not in their size: one of 5 bytes
      // is skipped as 6.
      in.seekg(size + (size & 1), std::ios::cur);
    }
  }
  // 44,100 bytes at 88,200 a second are 500 ms. The product is taken in 64 bits, as a 32-bit one
  // would overflow from about 4.3 MB of sound.
  return byte_rate == 0 ? 0 : static_cast<long>(static_cast<std::uint64_t>(data) * 1000 / byte_rate);
}

// What a script must wait whatever the program does: its own waits, and
// those of the screen it runs (found in its file name).
long OwnWaitMs(const Setup &setup, const std::string &script, const std::string &name) {
  // "wait:200 mark:from" adds 200 and words of other kinds add nothing. Then a name such as
  // "01-font" also brings in the fixed wait of the screen "font". The result is the floor that the
  // walk and the check are held against.
  std::ifstream in(script);
  long ms = 0;
  for (std::string word; in >> word;)
    if (word.compare(0, 5, "wait:") == 0) ms += std::atol(word.c_str() + 5);
  for (const BenchScreen &s : kBenchScreens)
    if (name.find(s.name) != std::string::npos) ms += FixedWaitMs(s.name, SoundMs(setup));
  return ms;
}

// Full paths of the files with this suffix. A folder that is not there gives an empty list through
// ec and does not throw. Sorted, because a directory is listed in no particular order.
std::vector<std::string> Scripts(const std::string &dir, const std::string &suffix) {
  std::vector<std::string> scripts;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(dir, ec)) {
    const std::string p = entry.path().string();
    if (p.size() > suffix.size() && p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0)
      scripts.push_back(p);
  }
  std::sort(scripts.begin(), scripts.end());
  return scripts;
}

// The path must end in the suffix, as those from Scripts do, since the length is cut off
// unchecked: "walk/01-font.txt" gives "01-font".
std::string Base(const std::string &path, const std::string &suffix) {
  std::string name = fs::path(path).filename().string();
  return name.substr(0, name.size() - suffix.size());
}

// The numbers follow the order of programs[] in MeasureStartup, and the names become part of file
// tags and figure keys; change them together.
const char *Who(int i) { return i == 0 ? "program" : i == 1 ? "floor" : "lean"; }

// The menu frames measured: the program, its floors, and the program under
// the test driver, not recording and recording its calls.
constexpr const char *kFrameRuns[] = {"program", "floor", "cached", "driven", "recorded"};

// The program through the runner, its driver preloaded and the runner
// starting it under callgrind; the bench's preload goes in behind the driver.
Child DrivenCallgrind(const Setup &setup, const std::string &tag, bool record,
                      const std::vector<std::pair<std::string, std::string>> &extra) {
  const std::string script = In(setup, tag + ".script");
  {
    // The block closes the file, so the script is complete on disk before the runner can be
    // started.
    std::ofstream out(script);
    out << "# the menu, until the bench's preload ends it\nwait:3600000 key:escape\n";
  }
  // These options replace RunnerRun's default ones. The valgrind command travels inside an
  // argument here, where StartAll does not look, so Which is called at this point.
  std::vector<std::string> options = {
      "--cwd", setup.run_dir, "--wrap",
      Which("valgrind") + " --tool=callgrind --collect-atstart=no --callgrind-out-file=" + In(setup, tag + ".cg") +
          " --log-file=" + In(setup, tag + ".log")};
  if (record) options.insert(options.end(), {"--env", std::string(qvrecords::kEnvRecord) + "=1"});
  Child c = RunnerRun(setup, In(setup, tag), script, 3600, options);
  c.env.emplace_back("QV_BENCH_OUT", In(setup, tag + ".txt"));
  c.env.emplace_back("LD_PRELOAD", setup.preload);
  for (const auto &e : extra) c.env.push_back(e);
  return c;
}

void MeasureFrames(const Setup &setup, Measured &m) {
  // Both bounds count flips: with 50 warm frames and 200 measured, collecting runs from 50 to 250
  // and the program ends at 250. The warm frames keep first-time costs out of the figure.
  const std::string collect = std::to_string(setup.warm) + ":" + std::to_string(setup.warm + setup.frames);
  const std::vector<std::pair<std::string, std::string>> extra = {
      {"QV_BENCH_COLLECT", collect}, {"QV_BENCH_EXIT_AT", std::to_string(setup.warm + setup.frames)}};
  std::vector<Child> children;
  // Held as std::string so that the comparisons below compare text and not pointers.
  for (const std::string who : kFrameRuns) {
    const std::string tag = "frame-" + who;
    if (who == "driven" || who == "recorded")
      children.push_back(DrivenCallgrind(setup, tag, who == "recorded", extra));
    else
      children.push_back(Callgrind(setup,
                                   who == "program" ? setup.program
                                   : who == "floor" ? setup.floor
                                                    : setup.cached,
                                   tag, false, extra));
  }
  // All of them run at once, as the figure is a count of instructions and not a time.
  StartAll(children);
  WaitAll(children);
  for (const std::string who : kFrameRuns) {
    const std::string tag = "frame-" + who, key = "frame." + who;
    const double collected = Collected(setup, tag);
    const std::vector<std::string> frames = ValuesOf(In(setup, tag + ".txt"), "collected_frames");
    // The total is divided by setup.frames, so it is used only if the preload reports exactly that
    // many collected frames. A run that ended early would otherwise look cheap.
    if (std::isnan(collected) || frames.empty() || std::atoi(frames.back().c_str()) != setup.frames) {
      m.Missing(key, "callgrind collected no " + std::to_string(setup.frames) + " frames (" + tag + ".log)");
      continue;
    }
    // 5,000,000 instructions over 200 frames give 25,000 a frame.
    m.Set(key, std::round(collected / setup.frames));
    m.notes[key] = std::to_string(setup.frames) + " frames";
  }
}

void MeasureStartup(const Setup &setup, Measured &m) {
  // Indexed with the same i as Who().
  const std::string programs[] = {setup.program, setup.floor, setup.lean};
  std::vector<Child> children;
  // Collects from the first instruction and ends at the first flip. Each repeat has its number in
  // the tag, for all of them are started together.
  for (int n = 0; n < setup.startups; ++n)
    for (int i = 0; i < 3; ++i)
      children.push_back(Callgrind(setup, programs[i], std::string("start-") + Who(i) + "-" + std::to_string(n), true,
                                   {{"QV_BENCH_EXIT_AT", "1"}}));
  StartAll(children);
  WaitAll(children);
  for (int i = 0; i < 3; ++i) {
    std::vector<double> counts;
    for (int n = 0; n < setup.startups; ++n) {
      const double c = Collected(setup, std::string("start-") + Who(i) + "-" + std::to_string(n));
      // A run without a count is left out, and the note then gives the number of runs that did
      // count; the figure is missing only when none did.
      if (!std::isnan(c)) counts.push_back(c);
    }
    const std::string key = std::string("startup.") + Who(i);
    if (counts.empty())
      m.Missing(key, std::string("callgrind collected nothing (start-") + Who(i) + "-*.log)");
    else
      SetRepeated(m, key, counts);
  }
  // Wall time, the three programs taking turns so that a busy spell spreads over all of them.
  for (int n = 0; n < setup.launches; ++n)
    for (int i = 0; i < 3; ++i) {
      Child c;
      // The launcher notes the clock and then becomes the program, so the time covers the exec and
      // the loading too. RunChild waits for each launch before the next, as programs running side
      // by side would lengthen one another's times.
      c.argv = {setup.launcher, programs[i]};
      c.env = BaseEnv(setup);
      // All launches of one program share this file, and each first_flip_ns line in it counts as
      // one run.
      c.env.emplace_back("QV_BENCH_OUT", In(setup, std::string("wall-") + Who(i) + ".txt"));
      c.env.emplace_back("QV_BENCH_EXIT_AT", "1");
      c.env.emplace_back("LD_PRELOAD", setup.preload);
      c.cwd = setup.run_dir;
      c.timeout_s = 60;
      std::string error;
      if (RunChild(c, error) < 0 && !error.empty()) std::fprintf(stderr, "quorvet-bench: %s\n", error.c_str());
    }
  for (int i = 0; i < 3; ++i) {
    std::vector<double> ms;
    for (const std::string &ns : ValuesOf(In(setup, std::string("wall-") + Who(i) + ".txt"), "first_flip_ns"))
      ms.push_back(std::strtod(ns.c_str(), nullptr) / 1e6);
    // From nanoseconds to milliseconds: 12,500,000 becomes 12.5.
    const std::string key = std::string("startup_ms.") + Who(i);
    if (ms.empty())
      m.Missing(key, "no launch reached its first flip");
    else
      SetRepeated(m, key, ms);
  }
}

void MeasureLatency(const Setup &setup, Measured &m) {
  Child c;
  c.argv = {setup.program};
  c.env = BaseEnv(setup);
  c.env.emplace_back("QV_BENCH_OUT", In(setup, "latency.txt"));
  c.env.emplace_back("QV_BENCH_PROBES", std::to_string(setup.probes));
  c.env.emplace_back("LD_PRELOAD", setup.preload);
  c.cwd = setup.run_dir;
  c.timeout_s = 60;
  std::string error;
  const int status = RunChild(c, error);
  const std::vector<std::string> seen = ValuesOf(In(setup, "latency.txt"), "latency_flips");
  const bool never = std::find(seen.begin(), seen.end(), "never") != seen.end();
  // One missing answer or one "never" spoils the figure, as the worst of the remaining probes
  // would look better than what was seen.
  if (static_cast<int>(seen.size()) != setup.probes || never) {
    m.Missing("latency.program", never ? "a key never showed within the probe's flips"
                                       : std::to_string(seen.size()) + " of " + std::to_string(setup.probes) +
                                             " probes seen" + (status < 0 ? ", the program killed past 60 s" : ""));
  } else {
    // The worst and not the median: probes of 1, 1 and 2 flips give 2, so a single late key shows.
    double worst = 0;
    for (const std::string &s : seen) worst = std::max(worst, std::strtod(s.c_str(), nullptr));
    m.Set("latency.program", worst);
    m.notes["latency.program"] = "worst of " + std::to_string(setup.probes);
  }
  m.Set("latency.floor", 1);  // the soonest a key can show: the next flip
}

void MeasureMemory(const Setup &setup, Measured &m) {
  // One script per screen enters and leaves it many times in one process, and the growth of the
  // heap and the resident memory between a warm run and the last is the figure. children and runs
  // stay in the order of kBenchScreens, which the loop over k relies on.
  std::vector<Child> children;
  std::vector<int> runs;
  for (const BenchScreen &s : kBenchScreens) {
    const int n = s.counts ? setup.timer_runs : setup.runs;
    const std::string script = In(setup, std::string("mem-") + s.name + ".script");
    {
      std::ofstream out(script);
      // The cursor starts on entry 1, so entry 3 takes two key:down. The steps are then repeated
      // without moving it, so they must lead back to the menu with the cursor on the same entry.
      for (int i = 1; i < s.entry; ++i) out << "key:down\n";
      for (int r = 0; r < n; ++r)
        for (const char *step : s.steps)
          if (step != nullptr) out << step << "\n";
      out << "key:escape\n";
    }
    Child c = RunnerRun(setup, In(setup, std::string("mem-") + s.name), script, 900);
    c.env.emplace_back("QV_BENCH_OUT", In(setup, std::string("mem-") + s.name + ".txt"));
    c.env.emplace_back("LD_PRELOAD", setup.preload);
    children.push_back(c);
    runs.push_back(n);
  }
  StartAll(children);
  WaitAll(children);
  for (std::size_t k = 0; k < kBenchScreens.size(); ++k) {
    const std::string name = kBenchScreens[k].name, prefix = "memory." + name + ".";
    const int n = runs[k], warm = kBenchScreens[k].counts ? setup.timer_warm : setup.warm_runs;
    std::map<long, std::pair<double, double>> at;  // run: heap, rss
    long last = 0;
    std::ifstream in(In(setup, "mem-" + name + ".txt"));
    for (std::string line; std::getline(in, line);) {
      if (line.compare(0, 6, "ended ") != 0) continue;
      const qvrecords::Record r = qvrecords::ParseLine(line);
      const std::string *run = r.Find("run"), *heap = r.Find("heap"), *rss = r.Find("rss");
      // A line lacking one of its values is passed over, and its run is then not counted as ended.
      if (run == nullptr || heap == nullptr || rss == nullptr) continue;
      last = std::atol(run->c_str());
      at[last] = {std::strtod(heap->c_str(), nullptr), std::strtod(rss->c_str(), nullptr)};
    }
    const std::string ending = RunEnding(In(setup, "mem-" + name));
    // Makes the arithmetic below sound: n > warm keeps the divisor above zero, and the runs 1,
    // warm and n are known to be in the map, where at[] would otherwise add a zero for a missing
    // one.
    if (last != n || n <= warm || !at.count(1) || !at.count(warm)) {
      const std::string why = std::to_string(last) + " of " + std::to_string(n) + " runs ended" +
                              (ending.empty() ? "" : "; the program " + ending);
      // The same six keys that are set below, so that no figure drops out of the results without a
      // reason.
      for (const char *key : {"runs", "heap_1", "heap_warm", "heap_n", "heap_growth", "rss_growth"})
        m.Missing(prefix + key, why);
      continue;
    }
    m.Set(prefix + "runs", n);
    m.Set(prefix + "heap_1", at[1].first);
    m.Set(prefix + "heap_warm", at[warm].first);
    m.Set(prefix + "heap_n", at[n].first);
    // Bytes per run: 500,000 after run 10 and 504,000 after run 50 give 4,000 / 40 = 100. The
    // first runs are left out, as what is allocated once and kept is no growth. A shrinking heap
    // gives a negative figure.
    m.Set(prefix + "heap_growth", std::round((at[n].first - at[warm].first) / (n - warm)));
    m.Set(prefix + "rss_growth", std::round((at[n].second - at[warm].second) / (n - warm)));
    m.notes[prefix + "heap_growth"] = "runs " + std::to_string(warm) + " to " + std::to_string(n) + ", " +
                                      std::to_string(std::lround(at[warm].first)) + " to " +
                                      std::to_string(std::lround(at[n].first)) + " B; " +
                                      std::to_string(std::lround(at[1].first)) + " B after the first" +
                                      (ending.empty() ? "" : "; then the program " + ending);
  }
}

// A speed run's script: into the screen (the menu is there from the start),
// what it measures, out again and quit.
void WriteSpeedScript(const std::string &path, const BenchScreen &s, const std::string &measure) {
  std::ofstream out(path);
  // Entry 0 is the menu itself, which needs no keys to reach. For the others the first step enters
  // the screen, and the steps after the measurement lead out again.
  if (s.entry > 0) {
    for (int i = 1; i < s.entry; ++i) out << "key:down\n";
    out << s.steps[0] << "\n";
  }
  out << measure;
  for (std::size_t i = 1; i < s.steps.size(); ++i)
    if (s.steps[i] != nullptr) out << s.steps[i] << "\n";
  out << "key:escape\n";
}

// Runs each screen that measures, alone, speed_runs times, one run after the
// other; the value of each run that gave one goes to its screen's figure as
// the median of the runs, their spread its noise.
using SpeedOfRun = double (*)(const Setup &, const qvrecords::RunFolder &, std::string &why);
using SpeedSteps = std::string (*)(const Setup &, const BenchScreen &);
void MeasureSpeed(const Setup &setup, Measured &m, const std::string &group, bool BenchScreen::*measures,
                  SpeedSteps measure, const std::vector<std::string> &options,
                  const std::vector<std::pair<std::string, std::string>> &env, SpeedOfRun speed_of) {
  // The scripts and the run folders of this group go into a folder of its own, which must exist
  // before the first script is written.
  fs::create_directories(In(setup, group));
  for (const BenchScreen &s : kSpeedScreens) {
    if (!(s.*measures)) continue;
    const std::string key = group + "." + s.name, script = In(setup, group + "/" + s.name + ".script");
    WriteSpeedScript(script, s, measure(setup, s));
    std::vector<double> values;
    std::string why;
    // One at a time, since runs side by side would take processor time from one another and the
    // figure is a rate.
    for (int r = 0; r < setup.speed_runs; ++r) {
      const std::string out = In(setup, group + "/" + s.name + "-" + std::to_string(r));
      Child c = RunnerRun(setup, out, script, 60, options);
      for (const auto &e : env) c.env.push_back(e);
      std::string error;
      RunChild(c, error);
      const std::string ending = RunEnding(out);
      const qvrecords::RunFolder folder = qvrecords::ReadRunFolder(out);
      std::string not_this;
      // A run that did not end cleanly gives no value, even if its steps were recorded; not_this
      // is filled only when speed_of itself refuses.
      const double value = ending.empty() ? speed_of(setup, folder, not_this) : kNaN;
      if (!std::isnan(value))
        values.push_back(value);
      else if (why.empty())
        why = "run " + std::to_string(r + 1) + ": " + (ending.empty() ? not_this : "the program " + ending);
    }
    // why holds the first failure only. It becomes the reason when no run gave a value.
    if (values.empty()) {
      m.Missing(key, why);
      continue;
    }
    SetRepeated(m, key, values);
    // Comes after SetRepeated, which writes the note anew; so a figure from fewer runs still tells
    // what befell the first lost one.
    if (!why.empty()) m.notes[key] += "; " + why;
  }
}

// Flips a second between the steps marked from and to.
double RedrawRate(const Setup &, const qvrecords::RunFolder &run, std::string &why) {
  const qvrecords::Step *from = run.StepAt("from"), *to = run.StepAt("to");
  // Besides missing marks this refuses two marks at the same millisecond, which would divide by
  // zero.
  if (from == nullptr || to == nullptr || to->ms <= from->ms) {
    why = "its steps were not delivered (steps.txt)";
    return kNaN;
  }
  // 60 flips in 2,000 ms give 30 a second.
  return (to->flips - from->flips) * 1000.0 / (to->ms - from->ms);
}

// The screen settled first.
std::string RedrawSteps(const Setup &setup, const BenchScreen &) {
  // The 200 ms before the first mark are outside the window. The names of the marks must match
  // those RedrawRate looks up.
  return "wait:200 mark:from\nwait:" + std::to_string(setup.redraw_ms) + " mark:to\n";
}

void MeasureRedraw(const Setup &setup, Measured &m) {
  MeasureSpeed(setup, m, "redraw", &BenchScreen::redraws, RedrawSteps, {"--gpio", "--fake-joystick"}, {}, RedrawRate);
}

// Seconds of sound mixed a second, from the screen's entry (its sound
// started) to the end of its sound in the mixed output or the last step,
// whichever comes first. The steps come a millisecond apart, each with the
// frames mixed before it.
double MixerCapacity(const Setup &, const qvrecords::RunFolder &run, std::string &why) {
  const qvrecords::Step *entry = run.StepAt("entry");
  if (entry == nullptr || !run.audio || run.audio->obtained.rate <= 0 || run.audio->obtained.channels <= 0) {
    why = "no entry step or no audio format (steps.txt, audio.txt)";
    return kNaN;
  }
  std::string raw;
  qvrecords::ReadText(qvrecords::In(run.dir, qvrecords::kAudioRaw), raw);
  // Samples are taken as 2 bytes each, so a stereo frame has 4.
  const std::size_t frame_bytes = 2 * static_cast<std::size_t>(run.audio->obtained.channels);
  std::size_t end = raw.size() / frame_bytes;  // the last frame of sound, plus one
  // Steps back over the silence at the end of the output, a frame at a time; a frame counts as
  // silent only if all its bytes are zero.
  while (end > 0 && std::all_of(raw.begin() + (end - 1) * frame_bytes, raw.begin() + end * frame_bytes,
                                [](char c) { return c == 0; }))
    --end;
  // The window's end: the sound's end between two steps, found by the frames' pace between them.
  double end_ms = kNaN;
  long end_frames = 0;
  const qvrecords::Step *last = entry;
  for (const qvrecords::Step &s : run.steps) {
    if (s.index <= entry->index) continue;
    // Looks for the two steps the sound's end falls between. With the end at frame 1,500, the last
    // step at 10 ms and 1,000 frames and this one at 12 ms and 2,000, it lies at 10 + 2 * 500 /
    // 1,000 = 11 ms. The two conditions also keep the divisor above zero.
    if (static_cast<std::size_t>(s.frames) >= end && static_cast<std::size_t>(last->frames) < end) {
      end_frames = static_cast<long>(end);
      end_ms = last->ms + (s.ms - last->ms) * double(end - last->frames) / double(s.frames - last->frames);
      break;
    }
    last = &s;
  }
  // No step came after the sound's end, so the window closes at the last step.
  if (std::isnan(end_ms)) end_ms = last->ms, end_frames = last->frames;
  // The steps are timed in milliseconds, so a very short window would give mostly rounding.
  if (end_ms - entry->ms < 5 || end_frames <= entry->frames) {
    why = "less than 5 ms of sound after the screen's entry";
    return kNaN;
  }
  // 44,100 frames at 22,050 a second are 2 s of sound; mixed in 100 ms they give 20.
  return double(end_frames - entry->frames) / run.audio->obtained.rate / ((end_ms - entry->ms) / 1000);
}

// A step each millisecond on a screen that redraws; one that does not takes
// a step at its next poll, tens of ms apart (the module screen's 40), and ten
// of them outlast its sound.
std::string MixerSteps(const Setup &setup, const BenchScreen &s) {
  // The mark must come first, as MixerCapacity counts time and frames from it.
  std::string steps = "mark:entry\n";
  for (int i = 0; i < (s.redraws ? setup.mixer_ms : 10); ++i) steps += "wait:1\n";
  return steps;
}

void MeasureMixer(const Setup &setup, Measured &m) {
  // SDL's disk driver writes the mixed sound to a file, and a delay of 0 takes away its pause
  // between buffers, so the mixer runs as fast as it can.
  MeasureSpeed(setup, m, "mixer", &BenchScreen::mixes, MixerSteps, {"--gpio", "--fake-joystick", "--audio", "disk"},
               {{"SDL_DISKAUDIODELAY", "0"}}, MixerCapacity);
}

void MeasureWalk(const Setup &setup, Measured &m) {
  const std::vector<std::string> scripts = Scripts(setup.walk_dir, ".txt");
  if (scripts.empty()) {
    for (const char *key :
         {"walk.program", "walk_parallel.program", "walk.floor", "walk_parallel.floor", "walk.failed"})
      m.Missing(key, "no walk scripts in " + setup.walk_dir);
    return;
  }
  // The two passes use the same script names and so need separate folders; RunEnding reads both
  // afterwards.
  fs::create_directories(In(setup, "walk"));
  fs::create_directories(In(setup, "pwalk"));
  const double start = qvprocess::MonotonicMs();
  for (const std::string &script : scripts) {
    Child c = RunnerRun(setup, In(setup, "walk/" + Base(script, ".txt")), script, 120);
    std::string error;
    RunChild(c, error);
  }
  const double walked = qvprocess::MonotonicMs() - start;
  // The children are described before the clock starts, so the parallel time runs from the first
  // start to the last end.
  std::vector<Child> children;
  for (const std::string &script : scripts)
    children.push_back(RunnerRun(setup, In(setup, "pwalk/" + Base(script, ".txt")), script, 120));
  const double parallel_start = qvprocess::MonotonicMs();
  StartAll(children);
  WaitAll(children);
  const double parallel = qvprocess::MonotonicMs() - parallel_start;
  long sum = 0, longest = 0;
  std::string failed;
  int failures = 0;
  for (const std::string &script : scripts) {
    const std::string name = Base(script, ".txt");
    const long ms = OwnWaitMs(setup, script, name);
    // One after another, the runs cannot take less than the sum of their waits; at once, not less
    // than the longest. Waits of 300, 500 and 200 ms give floors of 1.0 and 0.5 s.
    sum += ms, longest = std::max(longest, ms);
    // A script that fails in both passes counts twice, its second entry marked "(at once)". The
    // times are set even so, and walk.failed tells that they include failed runs.
    if (!RunEnding(In(setup, "walk/" + name)).empty()) ++failures, failed += " " + name;
    if (!RunEnding(In(setup, "pwalk/" + name)).empty()) ++failures, failed += " " + name + "(at once)";
  }
  m.Set("walk.program", walked / 1000);
  m.Set("walk_parallel.program", parallel / 1000);
  m.Set("walk.floor", sum / 1000.0);
  m.Set("walk_parallel.floor", longest / 1000.0);
  m.Set("walk.failed", failures);
  if (failures > 0) m.notes["walk.failed"] = failed.substr(1);
}

void MeasureCheck(const Setup &setup, Measured &m) {
  const std::string out = In(setup, "check");
  Child c;
  c.argv = {setup.checker, "--out", out};
  c.env = BaseEnv(setup);
  c.output = In(setup, "check.log");
  c.timeout_s = 900;
  const double start = qvprocess::MonotonicMs();
  std::string error;
  const int status = RunChild(c, error);
  const double elapsed = qvprocess::MonotonicMs() - start;
  long sum = 0, longest = 0;
  // The scripts are those the check left in its own output, so they can be read only after it has
  // ended.
  for (const std::string &script : Scripts(out + "/runs", ".script.txt")) {
    const long ms = OwnWaitMs(setup, script, Base(script, ".script.txt"));
    sum += ms, longest = std::max(longest, ms);
  }
  std::string unread;
  const std::optional<qvrecords::TimingSheet> timing = qvrecords::ReadSheetOf<qvrecords::TimingSheet>(out, unread);
  // Without a readable timing sheet even the elapsed time is not used, for a check that broke off
  // early would pass as a fast one. The reason gives the exit status, or -1 if the check did not
  // exit by itself.
  if (!timing || !unread.empty()) {
    const std::string why =
        (timing ? unread : "no " + qvrecords::In(out, qvrecords::kTimingFile)) + " (the check " +
        (status < 0 ? std::string("killed past its bound")
                    : "ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1)) +
        "; check.log)";
    m.Missing("check.program", why);
    m.Missing("check.longest_run", why);
  } else {
    m.Set("check.program", elapsed / 1000);
    m.Set("check.longest_run", timing->longest_ms / 1000);
    m.notes["check.longest_run"] = timing->longest;
  }
  m.Set("check.sum", sum / 1000.0);
  m.Set("check.longest", longest / 1000.0);
  // What the check found, beside its time: the bench times it, it does not judge the stack.
  std::vector<qvcheck::Check> checks;
  if (qvcheck::ReadTable(out + "/checks.tsv", checks, error)) {
    // Indexed by the verdict's number, so the places used in the note depend on the order of
    // qvcheck's verdicts.
    int n[5] = {};
    for (const qvcheck::Check &k : checks) ++n[static_cast<int>(k.verdict)];
    m.notes["check.program"] = "the check: " + std::to_string(n[0]) + " passed, " + std::to_string(n[3]) + " failed, " +
                               std::to_string(n[1]) + " skipped, " + std::to_string(n[4]) + " errors";
  }
}

}  // namespace

void MeasureGroup(const std::string &group, const Setup &setup, Measured &m) {
  using Measure = void (*)(const Setup &, Measured &);
  // The names must match those of Groups(), which main takes them from; a group without an entry
  // here ends in the message below and sets no figure.
  static const std::pair<const char *, Measure> measures[] = {
      {"menu", MeasureFrames},   {"startup", MeasureStartup}, {"latency", MeasureLatency}, {"memory", MeasureMemory},
      {"redraw", MeasureRedraw}, {"mixer", MeasureMixer},     {"walk", MeasureWalk},       {"check", MeasureCheck},
  };
  for (const auto &[name, measure] : measures)
    if (group == name) return measure(setup, m);
  std::fprintf(stderr, "quorvet-bench: no measurement of the group %s\n", group.c_str());
}

bool StackOf(const Setup &setup, qvrecords::StackSheet &stack) {
  // Which of these exist depends on the groups that ran, so each is tried in turn: a run of the
  // font screen from the memory, walk or check group. A sheet that reads with errors is passed
  // over.
  for (const char *dir : {"mem-font", "walk/01-font", "check/runs/font"}) {
    std::string errors;
    if (std::optional<qvrecords::StackSheet> sheet =
            qvrecords::ReadSheetOf<qvrecords::StackSheet>(In(setup, dir), errors);
        sheet && errors.empty()) {
      stack = *sheet;
      return true;
    }
  }
  // The latency, startup and menu groups start the program without the runner and leave no sheet,
  // so only the SDL line noted by the preload is filled in and the other fields keep their
  // defaults.
  for (const char *file : {"latency.txt", "wall-program.txt", "frame-program.txt"}) {
    const std::vector<std::string> sdl = ValuesOf(In(setup, file), "sdl");
    if (!sdl.empty()) {
      stack = qvrecords::StackSheet();
      stack.sdl = sdl.front();
      return true;
    }
  }
  return false;
}

}  // namespace qvbench
