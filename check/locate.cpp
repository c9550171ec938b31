// The allocator's abort recognised, and memcheck's report of the rerun read
// into the writer of the spoiled heap.
#include "check/locate.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "records/records.h"

namespace qvcheck {
namespace {

bool StartsWith(const std::string &s, const char *prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

std::string Base(const std::string &path) { return path.substr(path.rfind('/') + 1); }

bool InLibc(const std::string &object) {
  const std::string base = Base(object);
  return StartsWith(base, "libc.so") || StartsWith(base, "libpthread") || StartsWith(base, "ld-linux");
}

// glibc's allocator, by the names its frames show (exported, or its own
// inner ones where the symbols are there).
bool AllocatorSymbol(const std::string &symbol) {
  static const char *const kNames[] = {"malloc",     "free",        "realloc",   "calloc",       "cfree",
                                       "memalign",   "_int_malloc", "_int_free", "_int_realloc", "malloc_consolidate",
                                       "tcache_get", "tcache_put"};
  const std::string name = StartsWith(symbol, "__libc_") ? symbol.substr(7) : symbol;
  for (const char *n : kNames)
    if (name == n) return true;
  return false;
}

// The start of each line glibc's heap checks write before they abort.
constexpr const char *kGlibcSays[] = {"malloc(): ",
                                      "free(): ",
                                      "realloc(): ",
                                      "calloc(): ",
                                      "_int_malloc(): ",
                                      "_int_free(): ",
                                      "munmap_chunk(): ",
                                      "malloc_consolidate(): ",
                                      "tcache_thread_shutdown(): ",
                                      "double free or corruption",
                                      "corrupted size vs. prev_size",
                                      "corrupted double-linked list"};

// "==27413==    at 0x55209D7: ??? (in /usr/lib/x86_64-linux-gnu/libSDL2-2.0.so.0.2600.5)" without its "==PID==".
std::string Unprefixed(const std::string &line) {
  if (!StartsWith(line, "==")) return "";
  const std::size_t end = line.find("==", 2);
  if (end == std::string::npos) return "";
  const std::size_t text = line.find_first_not_of(' ', end + 2);
  return text == std::string::npos ? std::string() : line.substr(text);
}

std::optional<MemcheckFrame> FrameOf(const std::string &text) {
  if (!StartsWith(text, "at 0x") && !StartsWith(text, "by 0x")) return std::nullopt;
  const std::size_t colon = text.find(": ");
  if (colon == std::string::npos) return std::nullopt;
  MemcheckFrame frame;
  std::string rest = text.substr(colon + 2);
  const std::size_t paren = rest.rfind(" (");
  if (paren != std::string::npos && rest.back() == ')') {
    const std::string where = rest.substr(paren + 2, rest.size() - paren - 3);
    if (StartsWith(where, "in ")) frame.object = where.substr(3);
    rest = rest.substr(0, paren);
  }
  frame.function = rest == "???" ? "" : rest;
  return frame;
}

// "libSDL-1.2.so.1.2.60 (SDL_ConvertAudio)", "libSDL2-2.0.so.0.2600.5", "start_thread"
std::string FrameText(const MemcheckFrame &f) {
  if (f.object.empty()) return f.function.empty() ? "?" : f.function;
  return Base(f.object) + (f.function.empty() ? "" : " (" + f.function + ")");
}

// Valgrind's own allocator and glibc's stand for the block's caller.
bool AllocatorFrame(const MemcheckFrame &f) {
  return StartsWith(Base(f.object), "vgpreload_") || InLibc(f.object) || StartsWith(Base(f.object), "libstdc++");
}

const qvrecords::StackLibrary *LibraryOf(const MemcheckFrame &f) { return qvrecords::StackLibraryOfFile(f.object); }

// "of 72,112 bytes" and "1,008 bytes past its end" out of memcheck's address
// line ("Address 0x9d4aad0 is 1,008 bytes after a block of size 72,112 alloc'd").
struct Placement {
  std::string size = "of a size not said", where = "past it";
};
Placement PlacementOf(const std::string &address) {
  Placement p;
  const std::size_t is = address.find(" is "), of = address.find(" a block of size ");
  if (is == std::string::npos || of == std::string::npos) return p;
  const std::string size = address.substr(of + 17, address.find(' ', of + 17) - of - 17);
  p.size = "of " + size + (size == "1" ? " byte" : " bytes");
  const std::string distance = address.substr(is + 4, address.find(' ', is + 4) - is - 4);
  const std::string bytes = distance + (distance == "1" ? " byte" : " bytes");
  if (address.find(" bytes after ", is) != std::string::npos || address.find(" byte after ", is) != std::string::npos)
    p.where = bytes + " past its end";
  else if (address.find(" before ", is) != std::string::npos)
    p.where = bytes + " before its start";
  else if (address.find(" inside ", is) != std::string::npos)
    p.where = bytes + " into it";
  return p;
}

}  // namespace

HeapAbort AllocatorAbort(const qvrecords::RunFolder &records, const std::string &stderr_text) {
  HeapAbort abort;
  const qvrecords::CrashThread *thread = nullptr;
  for (const qvrecords::CrashThread &t : records.crash_threads)
    if (t.why == "crash" && thread == nullptr) thread = &t;
  std::istringstream lines(stderr_text);
  for (std::string line; std::getline(lines, line);)
    for (const char *says : kGlibcSays)
      if (StartsWith(line, says)) abort.said = line;
  // glibc's words count with its abort; a signal it did not raise is someone else's.
  const int signal = thread != nullptr ? thread->signal : records.outcome.signal;
  if (!abort.said.empty() && signal == SIGABRT) abort.found = true;
  if (thread != nullptr) {
    // The innermost frames, while they are glibc's: one of them its allocator.
    std::vector<const qvrecords::CrashFrame *> frames;
    for (const qvrecords::CrashFrame &f : records.crash_frames)
      if (f.tid == thread->tid) frames.push_back(&f);
    std::sort(frames.begin(), frames.end(), [](auto *a, auto *b) { return a->index < b->index; });
    for (const qvrecords::CrashFrame *f : frames) {
      if (!InLibc(f->object)) break;
      abort.found = abort.found || AllocatorSymbol(f->symbol);
    }
  }
  if (!abort.found) abort.said.clear();
  return abort;
}

HeapAbort AllocatorAbortIn(const std::string &run_dir, const qvrecords::RunFolder &records) {
  std::string errors;
  qvrecords::ReadText(run_dir + "/" + qvrecords::kStderrFile, errors);
  // glibc's last words are at the end; a program that wrote much before them is read from its last 64 KiB.
  if (errors.size() > 65536) errors.erase(0, errors.size() - 65536);
  return AllocatorAbort(records, errors);
}

std::optional<InvalidWrite> FirstInvalidWrite(const std::string &report) {
  enum class State { kLooking, kWriting, kFreeing, kBlock } state = State::kLooking;
  InvalidWrite write;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    const std::string text = Unprefixed(line);
    if (state == State::kLooking) {
      if (StartsWith(text, "Invalid write of size ")) write.what = text, state = State::kWriting;
      continue;
    }
    const std::optional<MemcheckFrame> frame = FrameOf(text);
    if (frame) {
      if (state == State::kWriting) write.writing.push_back(*frame);
      if (state == State::kBlock) write.block.push_back(*frame);
      continue;
    }
    if (state == State::kWriting && StartsWith(text, "Address ")) {
      write.address = text;
      // "... a block of size 512 free'd" or "... alloc'd"; "not stack'd, malloc'd or (recently) free'd" is no block.
      const bool block = text.find(" a block of size ") != std::string::npos;
      const auto ends = [&](const char *word) {
        return text.size() >= std::strlen(word) &&
               text.compare(text.size() - std::strlen(word), std::string::npos, word) == 0;
      };
      write.freed = block && ends(" free'd");
      if (write.freed)
        state = State::kFreeing;
      else if (block && ends(" alloc'd"))
        state = State::kBlock;
      else
        break;  // on a stack, or nowhere memcheck knows: no block to name
    } else if (state == State::kFreeing && StartsWith(text, "Block was alloc'd at")) {
      state = State::kBlock;
    } else {
      break;  // the report's end
    }
  }
  if (write.what.empty() || write.writing.empty()) return std::nullopt;
  return write;
}

HeapWriter WriterOf(const InvalidWrite &write) {
  HeapWriter writer;
  // The block's owner: the innermost allocating frame past the allocator
  // itself. A freed block is a neighbour's the write ran into, not the writer's.
  const MemcheckFrame *allocated = nullptr;
  for (const MemcheckFrame &f : write.block)
    if (allocated == nullptr && !AllocatorFrame(f)) allocated = &f;
  const qvrecords::StackLibrary *owner = allocated != nullptr && !write.freed ? LibraryOf(*allocated) : nullptr;
  // The call that wrote: leaving the write outward, the last named frame in
  // the stack's libraries before the owner's own (a conversion writing into
  // the buffer its caller sized), then the owner's named frames it was called
  // from. Without an owner: the first named frame in the stack, then those of
  // the next library that called it.
  const MemcheckFrame *call = nullptr;
  std::vector<const MemcheckFrame *> from;
  const qvrecords::StackLibrary *caller = owner;
  for (const MemcheckFrame &f : write.writing) {
    const qvrecords::StackLibrary *l = LibraryOf(f);
    if (l == nullptr || f.function.empty()) continue;
    if (caller == nullptr && call != nullptr && l != LibraryOf(*call)) caller = l;
    if (caller != nullptr && l == caller) {
      if (from.size() < 2) from.push_back(&f);
    } else if (from.empty() && (owner != nullptr || call == nullptr)) {
      call = &f;
    }
  }
  std::string by;
  if (call != nullptr) by = call->function + (from.empty() ? "" : ", called from ");
  for (std::size_t i = 0; i < from.size(); ++i) by += (i ? " in " : "") + from[i]->function;
  if (by.empty()) by = FrameText(write.writing.front());
  std::string frames;
  for (std::size_t i = 0; i < write.writing.size() && i < 8; ++i)
    frames += (i ? ", " : "") + FrameText(write.writing[i]);
  const Placement placement = PlacementOf(write.address);
  const std::string size = write.what.substr(write.what.rfind(' ') + 1);
  const std::string seen = "memcheck's first invalid write on a rerun, of " + size + (size == "1" ? " byte" : " bytes");
  if (owner != nullptr) {
    writer.located = true;
    writer.library = owner->name;
    writer.said = std::string(owner->name) + "'s block " + placement.size + " (allocated in " +
                  (allocated->function.empty() ? FrameText(*allocated) : allocated->function) + ") written " +
                  placement.where + " by " + by + " (" + seen + ")";
  } else {
    const std::string landed = write.freed ? "in a block " + placement.size + " already freed (" + placement.where +
                                                 "), a neighbour's, not the writer's"
                               : allocated != nullptr ? placement.where + " of a block " + placement.size + " of " +
                                                            FrameText(*allocated) + ", in no library of the stack"
                                                      : "where no block is (" + write.address + ")";
    writer.said = "the writer not located: " + seen + ", by " + by + ", landed " + landed;
  }
  writer.said += "; the writing frames, innermost first: " + frames;
  return writer;
}

// Within runs/, a folder no screen is named: runs/.memcheck/mp3.
std::string RerunDir(const std::string &run_dir) {
  const std::size_t slash = run_dir.rfind('/');
  return (slash == std::string::npos ? std::string(".") : run_dir.substr(0, slash)) + "/.memcheck/" + Base(run_dir);
}

// The file a rerun that never was leaves instead of memcheck's report.
constexpr const char kNoRerunFile[] = "no-rerun.txt";

void KeepNoRerun(const std::string &run_dir, const std::string &why) {
  std::error_code made;
  std::filesystem::create_directories(RerunDir(run_dir), made);
  std::ofstream(RerunDir(run_dir) + "/" + kNoRerunFile) << why << "\n";
}

HeapWriter LocateWriter(const std::string &run_dir) {
  HeapWriter none;
  const std::string dir = RerunDir(run_dir);
  // Its report named as the evidence names a run's files: "runs/.memcheck/mp3/stderr.txt".
  const std::string parent = run_dir.substr(0, run_dir.rfind('/'));
  const std::string kept = Base(parent) + "/.memcheck/" + Base(run_dir) + "/" + qvrecords::kStderrFile;
  std::string report, why;
  const bool reran = qvrecords::ReadText(dir + "/" + qvrecords::kStderrFile, report);
  if (const std::optional<InvalidWrite> write = FirstInvalidWrite(report)) {
    HeapWriter writer = WriterOf(*write);
    writer.said += " (memcheck's report: " + kept + ")";
    return writer;
  }
  // Why there was none, or why it was cut short.
  qvrecords::ReadText(dir + "/" + kNoRerunFile, why);
  why = why.substr(0, why.find('\n'));
  if (!why.empty() || !reran) {
    none.said =
        "the writer not located: " + (why.empty() ? "no rerun under memcheck beside the run (" + dir + ")" : why);
    return none;
  }
  // What memcheck said instead: its complaint, if it would not run the program.
  std::string said;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);)
    if (said.empty() && StartsWith(line, "valgrind: ")) said = line;
  none.said = "the writer not located: the rerun under memcheck showed no invalid write" +
              (said.empty() ? std::string() : " ('" + said + "')") + " (memcheck's report: " + kept + ")";
  return none;
}

std::string MemcheckWrap(const std::string &program, std::string &why) {
  std::string valgrind;
  const char *path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; valgrind.empty() && std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((dir + "/valgrind").c_str(), X_OK) == 0) valgrind = dir + "/valgrind";
  if (valgrind.empty()) {
    why = "no valgrind on this machine to rerun the screen under";
    return "";
  }
  if (valgrind.find(' ') != std::string::npos) {
    why = "valgrind's path " + valgrind + " has a space, which the runner's --wrap splits";
    return "";
  }
  // memcheck runs programs of its own machine only: a tool file for the
  // program's ELF machine (byte 18), beside valgrind or in its usual places.
  std::ifstream in(program, std::ios::binary);
  unsigned char head[20] = {};
  in.read(reinterpret_cast<char *>(head), sizeof head);
  static constexpr unsigned char kElf[] = {0x7f, 'E', 'L', 'F'};
  const int machine = in && std::memcmp(head, kElf, sizeof kElf) == 0 ? head[18] | head[19] << 8 : -1;
  static const std::pair<int, const char *> kArches[] = {
      {0x3e, "amd64"}, {0x03, "x86"}, {0x28, "arm"}, {0xb7, "arm64"}};
  const char *arch = nullptr;
  for (const auto &[number, name] : kArches)
    if (number == machine) arch = name;
  const std::string bin = valgrind.substr(0, valgrind.rfind('/'));
  bool tool = false;
  for (const std::string &dir : {bin + "/../libexec/valgrind", bin + "/../lib/valgrind",
                                 std::string("/usr/libexec/valgrind"), std::string("/usr/lib/valgrind")})
    tool = tool || (arch != nullptr && access((dir + "/memcheck-" + arch + "-linux").c_str(), X_OK) == 0);
  if (!tool) {
    why = "this machine's valgrind has no memcheck for " + program + " (" +
          (arch != nullptr ? std::string(arch) : "not a program it knows") +
          "): a program built for another machine, run under an emulator, is not rerun";
    return "";
  }
  // Wide red zones: a write far past a block lands in the block's own zone,
  // so memcheck names the block written past, not a neighbour's. Fair
  // scheduling: a screen that spins on Mix_Playing would starve the mixer.
  return valgrind + " --tool=memcheck --fair-sched=yes --redzone-size=4096 --num-callers=30";
}

}  // namespace qvcheck
