// A check's preparation: defaults, inputs verified, the output folder taken.
#include "check/setup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "check/audio/audio_checks.h"
#include "check/judge/output_checks.h"
#include "check/registry.h"
#include "results/outputs.h"

namespace qvcheck {
namespace {

namespace fs = std::filesystem;

std::string Dirname(const std::string &path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string Absolute(const std::string &path) {
  char *real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string r = real;
  std::free(real);
  return r;
}

}  // namespace

bool Prepare(const Options &options, Setup &setup, std::string &error) {
  const bool judging = !options.judge.empty();
  // Defaults, found from this program's own place: the build's layout
  // (build/check/quorvet-check beside build/driver and build/run/quorvet.gpe)
  // or the SD card folder's (check/, driver/ and quorvet.gpe side by side).
  const std::string build = Dirname(Dirname(Absolute("/proc/self/exe")));
  setup.program = options.program, setup.runner = options.runner, setup.data = options.data;
  if (setup.program.empty())
    setup.program =
        access((build + "/run/quorvet.gpe").c_str(), X_OK) == 0 ? build + "/run/quorvet.gpe" : build + "/quorvet.gpe";
  if (setup.runner.empty()) setup.runner = build + "/driver/quorvet-run";
  if (setup.data.empty()) setup.data = Dirname(Absolute(setup.program)) + "/quorvet";
  setup.data = Absolute(setup.data);
  if (!judging)
    for (const auto &[path, what] : {std::pair{setup.program, "program"}, std::pair{setup.runner, "runner"}})
      if (!CheckExecutable(path, what, error)) return false;
  setup.video = options.video, setup.jobs = options.jobs;
  if (!judging && options.video == "x11" && options.xvfb == 0) {
    const char *display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
      error =
          "--video x11 needs an X display, and DISPLAY is not set (--xvfb DEPTH starts an X server for each "
          "screen)";
      return false;
    }
    // Windows side by side on one display overlap, and each screen's display is read back from it.
    if (options.jobs != 1 && options.rows.size() > 1) {
      setup.jobs = 1;
      std::fprintf(stderr,
                   "quorvet-check: the screens run one at a time on the X display %s they share, as their windows "
                   "would overlap there (--xvfb DEPTH gives each an X server of its own)\n",
                   Printable(display).c_str());
    }
  }
  if (judging && !fs::is_directory(options.judge + "/runs")) {
    error = "--judge: " + Printable(options.judge) + " holds no runs/ folder of a check's runs";
    return false;
  }
  if (!CheckDataFolder(setup.data, options.foreign_data, setup.data_found, error) ||
      !CheckReferences(setup.data, error))
    return false;
  for (const std::string &file : setup.data_found.differing)
    std::fprintf(stderr, "quorvet-check: %s\n", Printable(file).c_str());
  if (options.foreign_data)
    std::fprintf(stderr, "quorvet-check: the data folder %s is judged as it is (--foreign-data)\n",
                 Printable(setup.data).c_str());

  bool in_use = false;
  if (!MakeOutFolder(options.out, error) || !LockOutFolder(options.out, error, in_use) ||
      !CheckRoom(options.out, error))
    return false;
  setup.out = Absolute(options.out);
  const std::string kept = judging ? Absolute(options.judge) + "/runs" : "";
  setup.runs = judging ? kept : setup.out + "/runs";
  // The runs judged again in their own folder stay.
  if (!ClearPreviousResults(setup.out, judging && kept == setup.out + "/runs", error)) return false;
  // The audio references need the verified data files alone: decoded while the runs play.
  for (const ScreenRow *row : options.rows) StartAudioReference(row->name(), setup.data);
  if (judging) return true;
  std::error_code made;
  fs::create_directories(setup.runs, made);
  // The program reads its data from quorvet/ under its working folder: a
  // data folder of another name is reached through a link of that name.
  setup.data_parent = Dirname(setup.data);
  if (fs::path(setup.data).filename() != "quorvet") {
    setup.data_parent = setup.runs + "/data";
    fs::create_directories(setup.data_parent, made);
    fs::remove(setup.data_parent + "/quorvet", made);
    fs::create_directory_symlink(setup.data, setup.data_parent + "/quorvet", made);
    if (made) {
      error = "cannot link the data folder into " + Printable(setup.data_parent) + ": " + made.message();
      return false;
    }
  }
  return true;
}

bool WriteScripts(const std::string &dir, const Options &options, std::string &error) {
  std::error_code made;
  fs::create_directories(dir, made);
  const OutputDrivers drivers{options.video, options.audio, options.xvfb};
  std::string screens;
  for (const ScreenRow &row : Screens()) {
    const ScreenPlan plan = PlanOf(row, OutputRunnerArgs(drivers));
    screens += plan.name + " " + std::to_string(plan.timeout_s);
    for (const std::string &word : plan.runner_args) {
      // A word the recorder's shell would split is no word of this file.
      if (word.empty() || word.find_first_of(" \t\n'\"\\$`") != std::string::npos) {
        error = "--write-scripts: the runner option '" + Printable(word) + "' does not go into a line of words";
        return false;
      }
      screens += " " + word;
    }
    screens += "\n";
    std::ofstream script(dir + "/" + plan.name + ".script.txt");
    script << plan.script;
    if (!script) {
      error = "cannot write " + Printable(dir + "/" + plan.name + ".script.txt");
      return false;
    }
  }
  std::ofstream list(dir + "/screens.txt");
  list << screens;
  if (!list || !qvrecords::WriteSheetOf(dir, qvrecords::RunsSheet{drivers.video, drivers.audio, drivers.xvfb})) {
    error = "cannot write " + Printable(dir + "/screens.txt") + " or " + qvrecords::kRunsFile;
    return false;
  }
  return true;
}

}  // namespace qvcheck
