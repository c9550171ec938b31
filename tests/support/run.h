// Running the real quorvet binary through quorvet-run, and reading back what
// it showed, said, played, sent and exec'd.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "records/run_records.h"
#include "tests/support/audio.h"
#include "tests/support/frames.h"

namespace qv {

struct RunOptions {
  std::string cwd;               // folder holding quorvet/; default: the build's run folder
  std::vector<std::string> env;  // NAME=VALUE for the program (NAME alone unsets it)
  int timeout_s = 60;
  bool fake_joystick = false;  // stand in for joystick 0 when the machine has none
  bool gpio = false;           // stand in for the button device /dev/GPIO
  long long ticks_start = -1;  // SDL_GetTicks starts here (modulo 2^32)
  std::string video;           // SDL's video driver (--video); empty: the runner's default, dummy
  int xvfb = 0;                // the program on an X server of its own at this depth (--xvfb)
  // A sanitizer's report in the run fails the test; off where the caller
  // sorts the reports itself (the fuzz campaign's probe of library faults).
  bool sanitizer_reports_fail = true;
};

// Options that run the program from this folder (one holding quorvet/).
RunOptions InFolder(const std::string &cwd);

using Step = qvrecords::Step;        // a delivered step of the script
using Command = qvrecords::Command;  // a command the button device got

struct ExecRecord : qvrecords::ExecSheet {
  bool attempted = false;  // the program called exec (error: its errno when the exec returned, else 0)
};

struct RunResult {
  std::string dir;
  qvrecords::Outcome outcome;      // how the run ended; its report says why when the runner failed
  std::vector<std::string> lines;  // standard output
  std::string stderr_text;
  std::vector<Step> steps;
  std::vector<Command> commands;
  std::vector<int> gpio_open_flags;
  bool joystick_stand_in = false;
  bool audio_opened = false;
  ExecRecord exec;
  Audio audio;
  std::map<std::string, Frame> shots;

  // The step with this mark; fails the test when there is none.
  const Step &StepAt(const std::string &mark) const;
  // The frame saved under this name; fails the test when there is none.
  const Frame &Shot(const std::string &name) const;
  // Index of the first line equal to text, or -1.
  int LineIndex(const std::string &text) const;
  // Exited by itself with status 0 within its bound.
  bool Ended() const { return outcome.Clean(); }
};

// Runs the program with the script (the text itself, one step per line).
RunResult Run(const std::string &script, const RunOptions &options = {});

// The first sanitizer report's marker in a run's standard error
// ("ERROR: AddressSanitizer"), or "" when it has none.
std::string SanitizerReport(const RunResult &run);

// The frame saved under shot, pixel for pixel against expected. On a
// mismatch the failure says how many pixels differ and names the files it
// wrote beside the shot in the run folder, which is kept: the expected frame
// and a difference image (differing pixels red).
::testing::AssertionResult SameFrame(const RunResult &run, const std::string &shot, const Frame &expected);

// A script that gives each input a step of its own, each at a flip: the shot
// "fresh" is the frame before inputs[0], the shot AfterInput(i) the frame drawn
// after inputs[i], at which `ending` is pushed after the last input.
std::string OneInputAStep(const std::vector<std::string> &inputs, const std::string &ending);
std::string AfterInput(std::size_t i);

// Reads a run folder's records into run (run.dir names the folder); a record
// that does not read (a key missing or spoiled) fails the test, naming the key
// and the file.
void ReadRecords(RunResult &run);

// A fresh folder holding a copy of the build's quorvet/ data folder, for runs
// that remove or spoil a file. Removed when the process ends.
std::string CopyOfDataFolder();

// Takes a file of a data folder's quorvet/ away (bytes == nullptr) or writes
// bytes over it.
void SpoilDataFile(const std::string &folder, const std::string &file, const char *bytes);

// A copy of the build's data folder with these files spoiled so.
std::string SpoiledDataFolder(std::initializer_list<std::string> files, const char *bytes);

// Runs a program (argv[0] looked up on PATH) without a shell, its standard
// output and error into log (none when empty); returns its exit status,
// 128 + the signal that killed it, or -1 when it could not be started (no
// such program, or a log that cannot be made).
int RunProgram(const std::vector<std::string> &argv, const std::string &log = "");

// What a program (argv[0] looked up on PATH) writes to standard output, run
// without a shell; its standard error is dropped.
std::string ProgramOutput(const std::vector<std::string> &argv);

// Whether an executable of this name is on PATH.
bool OnPath(const std::string &tool);

// A file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string &path);

// Writes bytes to path (for spoiled data files).
void WriteFile(const std::string &path, const std::string &bytes);

// text as a GoogleTest parameter name: each character that is no letter or
// digit becomes '_'.
std::string TestName(std::string text);

// A clear failure text: the run's folder, its report and its last lines.
std::string Describe(const RunResult &run);

// The words that start a program built for another machine (the build's
// emulator, e.g. qemu-arm -L SYSROOT); empty for a native build.
std::vector<std::string> EmulatorPrefix();

// Whether SDL_mixer survives playing the build's MP3 for a moment, tried in a
// child process: empty when it does, else how the child ended (sdl12-compat's
// decoder aborts on a piece resampled to the mixer's rate).
std::string Mp3PlaybackCrash();

// The processes not yet ended that carry the text in their command line or
// environment (the runs of a check into a folder under it), as "PID (name)".
std::vector<std::string> LeftRunning(const std::string &marker);

}  // namespace qv
