// A heap spoiled before the allocator noticed, without running the program:
// the allocator's abort told from other crashes, memcheck's reports (real
// ones, of sdl12-compat's MP3 screen, in tests/heap/) read into the library
// whose block was written past, and a run folder with its rerun judged so.
#include "check/locate.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "check/judge/judge_run.h"
#include "check/registry.h"
#include "tests/support/run.h"

namespace {

std::string Fixture(const char *name) { return qv::ReadFile(std::string(QV_SOURCE_DIR) + "/tests/heap/" + name); }

// The allocator's abort, or a crash of another kind.
struct Ending {
  const char *what;
  int signal;
  std::vector<std::pair<const char *, const char *>> frames;  // innermost first: object, symbol
  const char *errors;                                         // standard error's tail
  bool heap;
  const char *said;  // glibc's line kept
};
void PrintTo(const Ending &e, std::ostream *os) { *os << e.what; }

const Ending kEndings[] = {
    {"abort_in_malloc",
     SIGABRT,
     {{"/lib/x86_64-linux-gnu/libc.so.6", ""},
      {"/lib/x86_64-linux-gnu/libc.so.6", "gsignal"},
      {"/lib/x86_64-linux-gnu/libc.so.6", "abort"},
      {"/lib/x86_64-linux-gnu/libc.so.6", "malloc"},
      {"/lib/x86_64-linux-gnu/libSDL_ttf-2.0.so.0", "TTF_RenderText_Blended"}},
     "quorvet: started\nmalloc(): corrupted top size\n",
     true,
     "malloc(): corrupted top size"},
    {"segv_in_libc_free",
     SIGSEGV,
     {{"/lib/x86_64-linux-gnu/libc.so.6", "__libc_free"},
      {"/usr/lib/x86_64-linux-gnu/sdl12-compat/libSDL-1.2.so.0", "SDL_FreeSurface"}},
     "",
     true,
     ""},
    {"abort_glibc_said_no_frames",
     SIGABRT,
     {},
     "double free or corruption (out)\n",
     true,
     "double free or corruption (out)"},
    {"segv_in_a_library", SIGSEGV, {{"/lib/x86_64-linux-gnu/libSDL-1.2.so.0", "SDL_FillRect"}}, "", false, ""},
    // malloc further out than the library's own frame: the crash is the library's, not the allocator's.
    {"segv_in_a_library_called_from_malloc_s_caller",
     SIGSEGV,
     {{"/lib/x86_64-linux-gnu/libSDL-1.2.so.0", "SDL_FillRect"}, {"/lib/x86_64-linux-gnu/libc.so.6", "malloc"}},
     "",
     false,
     ""},
    // glibc's words with another signal than its abort: not its abort.
    {"segv_after_glibc_words",
     SIGSEGV,
     {{"/lib/x86_64-linux-gnu/libSDL-1.2.so.0", "SDL_FillRect"}},
     "free(): invalid pointer\n",
     false,
     ""},
    {"abort_of_the_program",
     SIGABRT,
     {{"/lib/x86_64-linux-gnu/libc.so.6", "abort"}, {"/src/quorvet/build/run/quorvet.gpe", "main"}},
     "quorvet: assertion failed\n",
     false,
     ""},
};

class AllocatorAbortOf : public testing::TestWithParam<Ending> {};

TEST_P(AllocatorAbortOf, TellsAHeapSpoiledEarlierFromACrashWhereItStood) {
  const Ending &e = GetParam();
  qvrecords::RunFolder records;
  records.outcome.end = qvrecords::End::kSignal;
  records.outcome.signal = e.signal;
  if (!e.frames.empty()) {
    records.crash_threads.push_back({7, "crash", e.signal, "", ""});
    long index = 0;
    for (const auto &[object, symbol] : e.frames) records.crash_frames.push_back({7, index++, object, symbol, 0x10});
  }
  const qvcheck::HeapAbort abort = qvcheck::AllocatorAbort(records, e.errors);
  EXPECT_EQ(abort.found, e.heap);
  EXPECT_EQ(abort.said, e.said);
}

INSTANTIATE_TEST_SUITE_P(Endings, AllocatorAbortOf, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<Ending> &info) { return std::string(info.param.what); });

// memcheck's report, read into who wrote past what.
struct Report {
  const char *what;
  std::string text;
  bool write;           // an invalid write read from it
  bool located;         // a writer named
  const char *library;  // the library blamed
  const char *said;     // in its words ("" for none)
};
void PrintTo(const Report &r, std::ostream *os) { *os << r.what; }

const std::string kRead =
    "==27413== Invalid read of size 4\n"
    "==27413==    at 0x551DC9E: ??? (in /usr/lib/x86_64-linux-gnu/libSDL2-2.0.so.0.2600.5)\n"
    "==27413==    by 0x49941C3: SDL_ConvertAudio (in /usr/lib/x86_64-linux-gnu/sdl12-compat/libSDL-1.2.so.1.2.60)\n"
    "==27413==  Address 0x9d4a6e0 is 0 bytes after a block of size 72,112 alloc'd\n"
    "==27413==    at 0x48417B4: malloc (in /usr/libexec/valgrind/vgpreload_memcheck-amd64-linux.so)\n"
    "==27413==    by 0x49291FC: mad_openFileRW (in /usr/lib/x86_64-linux-gnu/libSDL_mixer-1.2.so.0.12.0)\n"
    "==27413== \n";
const std::string kOnStack =
    "==9== Invalid write of size 4\n"
    "==9==    at 0x4010: TTF_RenderText_Blended (in /usr/lib/x86_64-linux-gnu/libSDL_ttf-2.0.so.0.10.1)\n"
    "==9==    by 0x4020: main (in /src/quorvet/build/run/quorvet.gpe)\n"
    "==9==  Address 0x1ffefff000 is on thread 1's stack\n"
    "==9== \n";
const std::string kInTheProgram =
    "==9== Invalid write of size 1\n"
    "==9==    at 0x4010: main (in /src/quorvet/build/run/quorvet.gpe)\n"
    "==9==  Address 0x52 is not stack'd, malloc'd or (recently) free'd\n";

const Report kReports[] = {
    // --redzone-size=4096: the write far past the block lands in its own zone, which names the block.
    {"sdl12_compat_mp3", Fixture("mp3-sdl12-compat.txt"), true, true, "SDL_mixer",
     "SDL_mixer's block of 72,112 bytes (allocated in mad_openFileRW) written 1,008 bytes past its end by "
     "SDL_ConvertAudio, called from mad_getSamples in music_mixer (memcheck's first invalid write on a rerun, of 8 "
     "bytes); the writing frames, innermost first: libSDL2-2.0.so.0.2600.5, libSDL2-2.0.so.0.2600.5, "
     "libSDL-1.2.so.1.2.60 (SDL_ConvertAudio), libSDL_mixer-1.2.so.0.12.0 (mad_getSamples), "
     "libSDL_mixer-1.2.so.0.12.0 (music_mixer)"},
    // memcheck's default zones: the write lands in a freed neighbour, whose owner is not the writer's.
    {"sdl12_compat_mp3_narrow_redzone", Fixture("mp3-sdl12-compat-narrow-redzone.txt"), true, false, "run",
     "the writer not located: memcheck's first invalid write on a rerun, of 8 bytes, by SDL_ConvertAudio, called "
     "from mad_getSamples in music_mixer, landed in a block of 512 bytes already freed (112 bytes into it), a "
     "neighbour's, not the writer's"},
    {"reads_only", kRead, false, false, "run", ""},
    {"on_a_stack", kOnStack, true, false, "run",
     "by TTF_RenderText_Blended, landed where no block is (Address 0x1ffefff000 is on thread 1's stack)"},
    {"in_the_program", kInTheProgram, true, false, "run", "by quorvet.gpe (main), landed where no block is"},
};

class MemcheckReport : public testing::TestWithParam<Report> {};

TEST_P(MemcheckReport, NamesTheLibraryWhoseBlockWasWrittenPastAndTheWritingCall) {
  const Report &r = GetParam();
  ASSERT_FALSE(r.text.empty()) << "no fixture for " << r.what;
  const std::optional<qvcheck::InvalidWrite> write = qvcheck::FirstInvalidWrite(r.text);
  ASSERT_EQ(write.has_value(), r.write);
  if (!write) return;
  EXPECT_EQ(write->what.rfind("Invalid write of size ", 0), 0u) << write->what;
  const qvcheck::HeapWriter writer = qvcheck::WriterOf(*write);
  EXPECT_EQ(writer.located, r.located) << writer.said;
  EXPECT_EQ(writer.library, r.library) << writer.said;
  EXPECT_NE(writer.said.find(r.said), std::string::npos) << writer.said;
}

INSTANTIATE_TEST_SUITE_P(Reports, MemcheckReport, testing::ValuesIn(kReports),
                         [](const testing::TestParamInfo<Report> &info) { return std::string(info.param.what); });

// The MP3 screen's folder as sdl12-compat's run leaves it (the allocator's
// abort inside TTF_RenderText_Blended), judged with and without its rerun.
struct Kept {
  const char *what;
  const char *rerun;     // the rerun's report; nullptr: none kept
  const char *no_rerun;  // why there was none, kept by the check; nullptr: nothing kept
  const char *library;   // the run check's
  const char *said;
};
void PrintTo(const Kept &k, std::ostream *os) { *os << k.what; }

const Kept kKept[] = {
    {"rerun_found_the_writer", "mp3-sdl12-compat.txt", nullptr, "SDL_mixer",
     "heap corrupted: SDL_mixer's block of 72,112 bytes (allocated in mad_openFileRW) written 1,008 bytes past its "
     "end by SDL_ConvertAudio, called from mad_getSamples in music_mixer"},
    {"no_valgrind", nullptr, "no valgrind on this machine to rerun the screen under", "run",
     "heap corrupted; the writer not located: no valgrind on this machine to rerun the screen under; the allocator"},
    {"nothing_kept", nullptr, nullptr, "run",
     "heap corrupted; the writer not located: no rerun under memcheck beside the run"},
};

class HeapAbortJudged : public testing::TestWithParam<Kept> {};

TEST_P(HeapAbortJudged, IsTheWritersNeverTheCallInFlight) {
  const Kept &k = GetParam();
  char name[] = "/tmp/quorvet-locate.XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string root = name, dir = root + "/runs/mp3";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/" + qvrecords::kStdoutFile) << "quorvet started\nTestSDLMixerMP3 function started.\n";
  std::ofstream(dir + "/" + qvrecords::kResultFile) << "end=signal\nsignal=6\n";
  std::ofstream(dir + "/" + qvrecords::kStderrFile) << "malloc(): corrupted top size\n";
  std::ofstream(dir + "/" + qvrecords::kCrashFile) << Fixture("abort-in-ttf.crash.txt");
  if (k.rerun != nullptr) {
    std::filesystem::create_directories(qvcheck::RerunDir(dir));
    std::ofstream(qvcheck::RerunDir(dir) + "/" + qvrecords::kStderrFile) << Fixture(k.rerun);
  }
  if (k.no_rerun != nullptr) qvcheck::KeepNoRerun(dir, k.no_rerun);
  qvcheck::RunFolder run;
  run.row = qvcheck::RowNamed("mp3");
  ASSERT_NE(run.row, nullptr);
  run.plan = qvcheck::PlanOf(*run.row, {});
  run.dir = dir;
  qvcheck::ReadRun(run);
  ASSERT_TRUE(run.records.ok()) << run.records.error;
  const qvcheck::JudgeContext context{std::string(QV_RUN_DIR) + "/quorvet", root, {}, nullptr};
  const qvcheck::ScreenResult result = qvcheck::JudgeRun(run, context);
  ASSERT_FALSE(result.checks.empty());
  const qvcheck::Check &c = result.checks.front();
  EXPECT_EQ(c.id, "mp3.run");
  EXPECT_EQ(c.verdict, qvcheck::Verdict::kCrash);
  EXPECT_EQ(c.library, k.library) << c.detail;
  EXPECT_NE(c.detail.find(k.said), std::string::npos) << c.detail;
  // Where the allocator found it, glibc's words and the stderr tail stay the evidence.
  EXPECT_NE(c.detail.find("found it spoiled later in libSDL-1.2.so.0 (SDL_CreateRGBSurface) inside "
                          "TTF_RenderText_Blended (SDL_ttf), glibc saying 'malloc(): corrupted top size'"),
            std::string::npos)
      << c.detail;
  ASSERT_FALSE(result.last_errors.empty());
  EXPECT_EQ(result.last_errors.back(), "malloc(): corrupted top size");
  std::filesystem::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Kept, HeapAbortJudged, testing::ValuesIn(kKept),
                         [](const testing::TestParamInfo<Kept> &info) { return std::string(info.param.what); });

}  // namespace
