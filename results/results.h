// What every format of a check's results is written from: a screen's run with
// its checks, the stack it ran on, and the verdicts' words as the tables
// spell them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "quorvet/version.h"
#include "records/records.h"
#include "records/run_records.h"
#include "results/verdict.h"

namespace qvcheck {

// The stack a check ran on, for every label and header.
struct StackInfo {
  std::string runtime;  // "sdl-1.2.15", "sdl12-compat-1.2.60" ("sdl-unknown" when no run said)
  std::string machine;  // uname's machine, e.g. "x86_64" or "armv7l"
  // The architecture the check (and so the program beside it) was built for,
  // by Debian's name ("x86_64" for amd64, as the baseline is called), and its
  // byte order; empty in a sheet made by hand.
  std::string arch, byte_order;
  std::string hostname;
  std::string timestamp;  // UTC, ISO 8601 without a zone, as JUnit has it
  std::string data_dir;
  std::string freetype;  // the text reference's FreeType
  // library name, then "version file" (for instance "SDL_mixer", "1.2.12 /usr/lib/.../libSDL_mixer-1.2.so.0")
  std::vector<std::pair<std::string, std::string>> libraries;
  std::string version = QUORVET_VERSION;  // quorvet's own
  std::string video, audio;               // the drivers the runs went through (empty: not said)
  std::string command;                    // the command line that made the results, shell-quoted
  std::string board, kernel;              // the board the runs were made on and its kernel's release (empty: none)
  std::string Label() const { return runtime + " on " + machine; }
};

// The architecture this binary was built for, by Debian's name but x86_64
// for amd64, and its byte order ("little-endian" or "big-endian").
std::string BuiltArchitecture();
std::string BuiltByteOrder();

// The stack from a run's stack.txt (null when no run recorded one); SDL
// 1.2.50 and later is sdl12-compat.
StackInfo DescribeStack(const qvrecords::StackSheet *stack, const std::string &data_dir, const std::string &freetype);

// One screen's run and its checks, or the stack-wide checks ("stack").
struct ScreenResult {
  std::string name;
  double seconds = 0;   // its run and its judging
  std::string run_dir;  // its runner folder relative to the output folder ("runs/font"); empty for "stack"
  bool ended = true;    // the run ended by itself and cleanly
  std::string ending;   // how it ended otherwise ("killed by signal 11 (...) after '...'")
  std::vector<std::string> last_lines;   // its last serial lines
  std::vector<std::string> last_errors;  // the last lines of its standard error
  std::vector<Check> checks;
  std::size_t unverified = 0;  // checks not judged: the screen read a data file that is not the build's
};

// A command line as a shell would read it back, each word quoted where it needs to be.
std::string CommandLineOf(int argc, char **argv);

std::string VerdictWord(Verdict v);
Verdict VerdictOfWord(const std::string &word);  // an unknown word is an error

}  // namespace qvcheck
