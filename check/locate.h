// A heap spoiled before the allocator noticed: recognising the allocator's
// own abort in a run, the rerun of that one screen under valgrind's memcheck
// that finds the write, and the reading of memcheck's report into the library
// whose block was written past, the call that wrote and its frames.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/run_records.h"

namespace qvcheck {

// The allocator's abort in a run: glibc found its heap spoiled (its words
// on standard error, or the crash's frames inside malloc or free), by
// whatever call allocated next, long after the write that spoiled it.
struct HeapAbort {
  bool found = false;
  std::string said;  // glibc's line ("malloc(): corrupted top size"); empty when it said nothing
};
HeapAbort AllocatorAbort(const qvrecords::RunFolder &records, const std::string &stderr_text);
// The same of a run's folder, its standard error's tail read from it.
HeapAbort AllocatorAbortIn(const std::string &run_dir, const qvrecords::RunFolder &records);

// One frame of a memcheck stack: its function ("" for "???") and its
// object's file ("" when memcheck names a source file instead).
struct MemcheckFrame {
  std::string function;
  std::string object;
};

// memcheck's first "Invalid write" report.
struct InvalidWrite {
  std::string what;                    // "Invalid write of size 8"
  std::string address;                 // "Address 0x9d4aad0 is 1,008 bytes after a block of size 72,112 alloc'd"
  std::vector<MemcheckFrame> writing;  // innermost first
  std::vector<MemcheckFrame> block;    // where the block was allocated, innermost first; empty: none named
  bool freed = false;                  // the write landed in a block already freed
};
std::optional<InvalidWrite> FirstInvalidWrite(const std::string &report);

// Who wrote past a block, as a user reads it.
struct HeapWriter {
  bool located = false;
  std::string library = "run";  // the library blamed (a stack library's name), "run" when not located
  std::string said;             // "SDL_mixer's block ... written past by SDL_ConvertAudio, ..." or why not located
};
HeapWriter WriterOf(const InvalidWrite &write);

// The rerun's folder, beside the run's (runs/.memcheck/SCREEN for runs/SCREEN).
std::string RerunDir(const std::string &run_dir);

// Why a heap abort's screen was not rerun, kept in the rerun's folder for
// the judging (of this check, or of a --judge of its folder later).
void KeepNoRerun(const std::string &run_dir, const std::string &why);

// The writer as the rerun beside the run found it, or why it was not found.
HeapWriter LocateWriter(const std::string &run_dir);

// The wrapper the rerun starts the program through, as the runner's --wrap
// takes it; empty with the reason in why when memcheck cannot run the
// program here (no valgrind, or a program built for another machine).
std::string MemcheckWrap(const std::string &program, std::string &why);

}  // namespace qvcheck
