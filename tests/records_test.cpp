// The driver's records: what the writer writes the reader reads back, and a
// record with a renamed or spoiled key fails the reading test with the key's
// and the file's name instead of reading as 0.
#include "records/records.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "records/run_records.h"
#include "tests/support/run.h"
#include "tests/support/serial.h"

namespace {

namespace fs = std::filesystem;
namespace callkeys = qvrecords::callkeys;
namespace keys = qvrecords::keys;
namespace kinds = qvrecords::steps;
using qvrecords::In;
using qvrecords::Record;
using qvrecords::ToRecord;

// The round trip runs in memory, with no file. The text holds a space and an equals sign, the very
// characters that part words and keys in a line, so it comes back whole only if the writer escapes
// what the parser splits on.
TEST(Records, ValuesWithSpacesAndSignsSurviveALine) {
  Record written{kinds::kStep, {}};
  // Covers text, empty text, a whole number and a real. 2.5 has an exact binary form, so printing
  // and parsing it costs no precision.
  written.Add(keys::kMark, "a b=c%d").Add(keys::kShot, "").Add(keys::kFlips, 7).Add(keys::kMs, 2.5);
  Record read = qvrecords::ParseLine(qvrecords::FormatLine(written));
  EXPECT_EQ(read.kind, kinds::kStep);
  // A count of four shows that the empty shot value is kept as a field of its own rather than
  // dropped. It is asserted because the lines below dereference what Find returns.
  ASSERT_EQ(read.fields.size(), 4u);
  EXPECT_EQ(*read.Find(keys::kMark), "a b=c%d");
  EXPECT_EQ(*read.Find(keys::kShot), "");
  // The name given here only starts the reader's messages; no such file is opened. A failed read
  // is noted in the reader instead of being thrown, so one look at ok() after both reads covers
  // them.
  qvrecords::Reader reader("steps.txt");
  EXPECT_EQ(reader.Int(read, keys::kFlips), 7);
  EXPECT_DOUBLE_EQ(reader.Real(read, keys::kMs), 2.5);
  EXPECT_TRUE(reader.ok()) << reader.error();
}

// A sheet puts one key=value on a line, so the newline inside "third\nline" would start a bogus
// entry if it were written raw. The empty middle value must hold its place, or the third would
// move up to second.
TEST(Records, ASheetKeepsARepeatedKeyInOrder) {
  Record written;
  written.Add(keys::kArg, "first one").Add(keys::kArg, "").Add(keys::kArg, "third\nline");
  Record read = qvrecords::ParseSheet(qvrecords::FormatSheet(written));
  EXPECT_EQ(read.All(keys::kArg), (std::vector<std::string>{"first one", "", "third\nline"}));
}

// The number Int returns is dropped on purpose, since the complaint is what matters. The message
// is compared whole: a sheet's record has no kind, so nothing like "in a 'step' record" follows
// the value.
TEST(Records, AnEmptyValueIsNotANumber) {
  Record r = qvrecords::ParseSheet("rate=\n");
  qvrecords::Reader reader("audio.txt");
  reader.Int(r, keys::kRate);
  EXPECT_EQ(reader.error(), "audio.txt: key 'rate' is not a whole number: ''");
}

// calls.txt as the driver leaves it, one record of every kind of call (two
// events: a button's code, an axis's code and value), the optional groups
// both there (a surface's palette, a conversion's target, a fill's spill and
// its box) and not (a blit's spill without a box).
void WriteCalls(const std::string &dir) {
  // The masks differ from one another, so a writer and reader that disagree on their order show
  // up: the reading test expects 0xff0000 back as bmask. Fields not set here or below keep their
  // defaults, and some of those are checked too.
  qvrecords::CallSurface picture, paletted;
  picture.id = 0, picture.file = "calls/0.raw", picture.ptr = 0x5500aa00, picture.w = 32, picture.h = 32;
  picture.format = {24, 0xff, 0xff00, 0xff0000, 0}, picture.flags = 0x1000, picture.colorkey = 0xff00ff;
  paletted.id = 1, paletted.file = "calls/1.raw", paletted.w = paletted.h = 2, paletted.format.bpp = 8;
  paletted.paletted = true, paletted.palette = "ff00ff000000";
  // The target's masks are a 16-bit layout of 5, 6 and 5 bits (0xf800, 0x7e0, 0x1f), unlike the
  // 24-bit source's, so the two formats cannot be taken for each other. Setting targeted is what
  // marks the group as there.
  qvrecords::ConvertCall convert;
  convert.call = "SDL_DisplayFormat", convert.in = 0, convert.targeted = true;
  convert.target = {16, 0xf800, 0x7e0, 0x1f, 0}, convert.out = 1, convert.ms = 2.5;
  // The fill's own rectangle is left unset, and the reading test expects its w to come back as the
  // default -1. The box in outside is x, y, w, h, so its h is 4.
  qvrecords::FillRectCall fill;
  fill.ptr = 0x5500bb00, fill.colour = 0xffff, fill.outside = {true, 3, true, {1, 2, 3, 4}};
  // The numbers describe a blit clipped at the top: 9 rows placed at dy = -2 lose two, which
  // leaves rh = 7 rows from ry = 0. The negative dy also checks that signs survive. outside is
  // checked but has no box, the opposite of the fill.
  qvrecords::BlitCall blit;
  blit.src = 0, blit.sx = 4, blit.sy = 5, blit.sw = 8, blit.sh = 9, blit.dx = 10, blit.dy = -2;
  blit.rx = 10, blit.ry = 0, blit.rw = 8, blit.rh = 7, blit.before = 1, blit.after = 2;
  blit.got_x = 10, blit.got_w = 8, blit.got_h = 7, blit.ptr = 0x5500bb00, blit.outside.checked = true;
  qvrecords::FlipCall flip;
  // paged stays at its default and is expected back as false. The box has a width of 139 and a
  // height of 14, so a swap of the two would show.
  flip.index = 1, flip.shot = "menu", flip.stray = 6, flip.box = {0, 215, 139, 14}, flip.changed = 0;
  std::ofstream out(In(dir, qvrecords::kCallsFile));
  // The order counts: the reader gathers fills and blits into one drawing list in file order, and
  // the reading test expects the fill before the blit. The stream is closed, and so flushed, when
  // the function returns, before anything reads the file.
  for (const Record &r :
       {ToRecord(picture), ToRecord(paletted), ToRecord(qvrecords::ImgLoadCall{"quorvet/quorvet.png", 0, 1.5}),
        ToRecord(convert), ToRecord(qvrecords::SetColorKeyCall{0x5500aa00, 0x1000, 0xff00ff, 0, 0x1000, 0xff00ff}),
        ToRecord(qvrecords::SetAlphaCall{0x5500aa00, 0x10000, 128, 0, 0x10000}),
        ToRecord(qvrecords::MapRgbCall{{32, 0xff0000, 0xff00, 0xff, 0xff000000}, 255, 0, 255, 0xffff00ff}),
        ToRecord(fill), ToRecord(blit), ToRecord(flip),
        ToRecord(qvrecords::RenderCall{"blended", "Press any key", 255, 0, 0, 1}),
        ToRecord(qvrecords::RotozoomCall{0, 30.0, 2.0, 1.5, 1, 1}), ToRecord(qvrecords::DelayCall{500, 501.5, 10.0}),
        ToRecord(qvrecords::TicksCall{123456, 40, 11.0}), ToRecord(qvrecords::EventCall{10, 3, 0, 12.0}),
        ToRecord(qvrecords::EventCall{7, 1, -32768, 13.0})})
    out << qvrecords::FormatLine(r) << "\n";
}

// crash.txt as the driver writes it at a fatal signal and the runner adds to it at a hang.
void WriteCrash(const std::string &dir) {
  // The records are tied together by thread number: both frames belong to 41, while 42 is the
  // thread beside it and the hung task. Thread 42 has empty text for its last two fields, which
  // must still read back as present.
  std::ofstream out(In(dir, qvrecords::kCrashFile));
  for (const Record &r :
       {ToRecord(qvrecords::CrashThread{41, "crash", 6, "Mix_PlayMusic", "SDL_mixer"}),
        ToRecord(qvrecords::CrashFrame{41, 0, "/lib/libc.so.6", "abort", 0x26472}),
        ToRecord(qvrecords::CrashFrame{41, 1, "/usr/lib/libSDL_mixer-1.2.so.0", "music_mixer", 0x9f0}),
        ToRecord(qvrecords::CrashThread{42, "beside", 0, "", ""}),
        ToRecord(qvrecords::HungTask{42, "SDLAudioDev1", "futex"})})
    out << qvrecords::FormatLine(r) << "\n";
}

// kernel.txt as the runner writes it: its view of the device, then the
// stand-in's ioctls as the kernel got them (one with an argument that is an
// address of the program's).
void WriteKernel(const std::string &dir) {
  // Both commands carry the same request, so the pointer flag is what tells a plain argument of 1
  // from an address. Only the second has something to say in points_to, here 3.
  qvrecords::KernelCommand value{7, 0x80047600, 1, 100.5, false, 0}, pointer{7, 0x80047600, 0x7ffd0010, 101.0, true, 3};
  std::ofstream out(In(dir, qvrecords::kKernelFile));
  // The view has to be in the file: a log of commands without it makes the whole folder
  // unreadable, as AKernelLogWithoutItsViewIsNamed checks.
  for (const Record &r : {ToRecord(qvrecords::KernelView{"kernel", ""}), ToRecord(value), ToRecord(pointer)})
    out << qvrecords::FormatLine(r) << "\n";
}

// A run folder as the driver and the runner leave it, written through the
// same typed writers, one record of every kind.
void WriteRunFolder(const std::string &dir) {
  // Also makes the run folder itself if it is not there. No picture is put in it, though the steps
  // file has a shot-saved record: these tests read the records, not the shots.
  fs::create_directories(In(dir, qvrecords::kShotsDir));
  qvrecords::Step step;
  step.index = 0, step.line = 1, step.mark = "m", step.point = "flip", step.ms = 12.5;
  // 4294967295 is the largest 32-bit unsigned value; a reader that went through a signed 32-bit
  // integer would fail on it or change it.
  step.ticks = 4294967295u, step.flips = 3, step.frames = 2048;
  qvrecords::VideoMode mode;
  // What was asked for and what was got are set alike, as for a mode granted in full. The pitch
  // fits them: 320 pixels of 2 bytes make 640. The masks again split 16 bits into 5, 6 and 5.
  mode.w = 320, mode.h = 240, mode.bpp = 16, mode.flags = 0x40000001, mode.got = true;
  mode.got_w = 320, mode.got_h = 240, mode.got_bpp = 16, mode.got_flags = 0x40000001, mode.pitch = 640;
  mode.rmask = 0xf800, mode.gmask = 0x7e0, mode.bmask = 0x1f, mode.mode_flips = 1;
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // next one. The start record promises one step and one step record follows. Where a key occurs
  // in several records, the spoiled-key test changes its first occurrence, so moving a record here
  // can change which kind a complaint names.
  std::ofstream(In(dir, qvrecords::kStepsFile))
      << qvrecords::FormatLine(ToRecord(qvrecords::Start{1})) << "\n"
      << qvrecords::FormatLine(ToRecord(mode)) << "\n"
      << qvrecords::FormatLine(ToRecord(qvrecords::GpioOpen{0x802, 7, 5.0})) << "\n"
      << qvrecords::FormatLine(ToRecord(qvrecords::AudioOpen{{22050, 2, 0x8010}, 1000.5})) << "\n"
      << qvrecords::FormatLine(ToRecord(step)) << "\n"
      << qvrecords::FormatLine(ToRecord(qvrecords::ShotSaved{"m", 4, 0, 0})) << "\n"
      << qvrecords::FormatLine(ToRecord(qvrecords::DisplayDiffers{3, "next", 12})) << "\n"
      << qvrecords::FormatLine(ToRecord(qvrecords::Command{5, 0x4d0e, 20.0})) << "\n"
      << qvrecords::FormatLine(ToRecord(qvrecords::ScriptDone{21.0})) << "\n";
  // Only the folder is passed: the type of the sheet decides which file it goes to.
  qvrecords::WriteSheetOf(dir, qvrecords::AudioSheet{{22050, 2, 0x8010}, 128});
  qvrecords::ExecSheet exec;
  // argc agrees with the one entry in argv. returned is not set, so the sheet tells of a program
  // start that did not come back, and the reading test expects false.
  exec.path = "/usr/gp2x/gp2xmenu", exec.cwd = "/usr/gp2x", exec.argc = 1, exec.ms = 30.0, exec.argv = {"gp2xmenu"};
  qvrecords::WriteSheetOf(dir, exec);
  qvrecords::StackSheet stack;
  stack.sdl = "1.2.15", stack.sdl_image = "1.2.12", stack.sdl_mixer = "1.2.12", stack.sdl_ttf = "2.0.11";
  // Lists of two show that the later entries are kept and stay in order; the chunk decoders cover
  // a list of one.
  stack.libraries = {"/usr/lib/libSDL-1.2.so.0", "/usr/lib/libSDL_gfx.so.15"};
  stack.music_decoders = {"OGG", "MP3"}, stack.chunk_decoders = {"WAVE"};
  qvrecords::WriteSheetOf(dir, stack);
  qvrecords::DisplaySheet display;
  // The reader takes readback from a fixed set of words (fbcon, x11, none), so another word here
  // would make the folder unreadable.
  display.readback = "fbcon", display.video_driver = "fbcon", display.depth = 16, display.compared = 4;
  display.exact = 4, display.next_compared = 3, display.next_exact = 3, display.readback_ms = 0.5;
  qvrecords::WriteSheetOf(dir, display);
  qvrecords::WriteSheetOf(dir, qvrecords::SpeakerSheet{22050, 2, 999.0});
  qvrecords::Outcome outcome;
  // Both the end and the status are needed for a clean outcome: an outcome left at its default end
  // does not read back at all, and a status other than 0 is not clean.
  outcome.end = qvrecords::End::kExit, outcome.exit_status = 0, outcome.max_rss_kb = 9000;
  qvrecords::WriteSheetOf(dir, outcome);
  // The program's standard output is what the reader turns into the serial lines; this one line
  // must come back as the single entry of serial.
  std::ofstream(In(dir, qvrecords::kStdoutFile)) << qv::kWavLines.started << "\n";
  WriteCalls(dir);
  WriteCrash(dir);
  WriteKernel(dir);
}

// Gives each test a new temporary folder with the full set of records, so a test may overwrite or
// cut short a file without touching another's. The tests start from a folder that reads without
// error and change one thing.
class RecordsRunFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/quorvet-records.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    run_.dir = tmpl;
    WriteRunFolder(run_.dir);
  }
  void TearDown() override { fs::remove_all(run_.dir); }
  // Only dir is filled in by the set-up; the rest stays at its defaults until a test hands the run
  // to qv::ReadRecords.
  qv::RunResult run_;
};

// Reads one folder through both readers in turn: ReadRunFolder for the typed records, then the
// test kit's ReadRecords. The sizes are asserted before an element is indexed, so a lost record
// ends the test with a message instead of a read past the end.
TEST_F(RecordsRunFolder, AWholeFolderReadsBackAsWritten) {
  const qvrecords::RunFolder f = qvrecords::ReadRunFolder(run_.dir);
  ASSERT_TRUE(f.ok()) << f.error;
  EXPECT_TRUE(f.outcome.Clean());
  EXPECT_EQ(f.outcome.max_rss_kb, 9000);
  ASSERT_EQ(f.steps.size(), 1u);
  EXPECT_EQ(f.steps[0].ticks, 4294967295u);
  EXPECT_EQ(f.steps[0].point, "flip");
  ASSERT_EQ(f.video_modes.size(), 1u);
  EXPECT_TRUE(f.video_modes[0].got);
  EXPECT_EQ(f.video_modes[0].got_flags, 0x40000001u);
  EXPECT_EQ(f.video_modes[0].rmask, 0xf800u);
  ASSERT_EQ(f.gpio_opens.size(), 1u);
  EXPECT_EQ(f.gpio_opens[0].flags, 0x802u);
  ASSERT_EQ(f.audio_opens.size(), 1u);
  // 0x8010 has the top bit of 16 set: read into a signed 16-bit field it would come back as -32752
  // and not equal this.
  EXPECT_EQ(f.audio_opens[0].obtained.format, 0x8010);
  ASSERT_EQ(f.display_differs.size(), 1u);
  EXPECT_EQ(f.display_differs[0].at, "next");
  ASSERT_EQ(f.shots_saved.size(), 1u);
  ASSERT_EQ(f.commands.size(), 1u);
  EXPECT_EQ(f.commands[0].request, 0x4d0eu);
  // These records and sheets are optional in the folder, so their presence is asserted before the
  // lines below look inside them.
  ASSERT_TRUE(f.start && f.script_done);
  ASSERT_TRUE(f.audio && f.exec && f.stack && f.display && f.speaker);
  EXPECT_EQ(f.audio->chunk, 128);
  EXPECT_FALSE(f.exec->returned);
  EXPECT_EQ(f.exec->argv, std::vector<std::string>{"gp2xmenu"});
  EXPECT_EQ(f.stack->libraries.size(), 2u);
  EXPECT_EQ(f.stack->music_decoders, (std::vector<std::string>{"OGG", "MP3"}));
  EXPECT_EQ(f.display->exact, 4);
  ASSERT_EQ(f.crash_threads.size(), 2u);
  EXPECT_EQ(f.crash_threads[0].library, "SDL_mixer");
  EXPECT_EQ(f.crash_threads[1].why, "beside");
  ASSERT_EQ(f.crash_frames.size(), 2u);
  EXPECT_EQ(f.crash_frames[1].symbol, "music_mixer");
  EXPECT_EQ(f.crash_frames[1].offset, 0x9f0u);
  ASSERT_EQ(f.hung_tasks.size(), 1u);
  EXPECT_EQ(f.hung_tasks[0].syscall, "futex");
  ASSERT_TRUE(f.kernel_log && f.kernel_view);
  EXPECT_TRUE(f.kernel_view->Kernel());
  ASSERT_EQ(f.kernel_commands.size(), 2u);
  // The commands keep their order in the file: the plain value first, then the one whose argument
  // is an address.
  EXPECT_EQ(f.kernel_commands[0].argument, 1u);
  EXPECT_FALSE(f.kernel_commands[0].pointer);
  EXPECT_EQ(f.kernel_commands[1].request, 0x80047600u);
  EXPECT_TRUE(f.kernel_commands[1].pointer);
  EXPECT_EQ(f.kernel_commands[1].points_to, 3);
  EXPECT_EQ(f.serial, std::vector<std::string>{qv::kWavLines.started});

  // calls.txt's calls, each kind's keys and optional groups as written.
  ASSERT_TRUE(f.calls_log);
  const qvrecords::CallLog &c = f.calls;
  ASSERT_EQ(c.surfaces.size(), 2u);
  EXPECT_EQ(c.surfaces[0].ptr, 0x5500aa00u);
  EXPECT_EQ(c.surfaces[0].format.bmask, 0xff0000u);
  EXPECT_EQ(c.surfaces[0].colorkey, 0xff00ffu);
  EXPECT_FALSE(c.surfaces[0].paletted);
  EXPECT_TRUE(c.surfaces[1].paletted);
  EXPECT_EQ(c.surfaces[1].palette, "ff00ff000000");
  ASSERT_EQ(c.loads.size(), 1u);
  EXPECT_EQ(c.loads[0].file, "quorvet/quorvet.png");
  ASSERT_EQ(c.conversions.size(), 1u);
  EXPECT_EQ(c.conversions[0].call, "SDL_DisplayFormat");
  EXPECT_TRUE(c.conversions[0].targeted);
  EXPECT_EQ(c.conversions[0].target.gmask, 0x7e0u);
  ASSERT_EQ(c.colour_keys.size(), 1u);
  EXPECT_EQ(c.colour_keys[0].key, 0xff00ffu);
  ASSERT_EQ(c.alphas.size(), 1u);
  EXPECT_EQ(c.alphas[0].value, 128);
  ASSERT_EQ(c.mappings.size(), 1u);
  EXPECT_EQ(c.mappings[0].result, 0xffff00ffu);
  EXPECT_EQ(c.mappings[0].format.amask, 0xff000000u);
  ASSERT_EQ(c.fills.size(), 1u);
  // The writer did not set the fill's width, so -1 is the default having made the trip, which also
  // shows that a negative number is accepted here.
  EXPECT_EQ(c.fills[0].w, -1);
  EXPECT_TRUE(c.fills[0].outside.checked && c.fills[0].outside.boxed);
  EXPECT_EQ(c.fills[0].outside.box.h, 4);
  ASSERT_EQ(c.blits.size(), 1u);
  EXPECT_EQ(c.blits[0].dy, -2);
  EXPECT_TRUE(c.blits[0].outside.checked);
  EXPECT_FALSE(c.blits[0].outside.boxed);
  // drawing holds fills and blits together in the order they were made, which the separate fills
  // and blits lists cannot tell. The fill was written first, so its entry is the one without a
  // blit.
  ASSERT_EQ(c.drawing.size(), 2u);
  EXPECT_TRUE(!c.drawing[0].blit && c.drawing[1].blit);
  ASSERT_EQ(c.flips.size(), 1u);
  EXPECT_EQ(c.flips[0].shot, "menu");
  EXPECT_EQ(c.flips[0].box.w, 139);
  EXPECT_FALSE(c.flips[0].paged);
  ASSERT_EQ(c.renders.size(), 1u);
  EXPECT_EQ(c.renders[0].text, "Press any key");
  ASSERT_EQ(c.rotozooms.size(), 1u);
  EXPECT_DOUBLE_EQ(c.rotozooms[0].zoomy, 1.5);
  ASSERT_EQ(c.delays.size(), 1u);
  EXPECT_DOUBLE_EQ(c.delays[0].slept, 501.5);
  ASSERT_EQ(c.ticks.size(), 1u);
  EXPECT_EQ(c.ticks[0].paused, 40);
  ASSERT_EQ(c.events.size(), 2u);
  EXPECT_EQ(c.events[0].code, 3);
  // -32768 is the lowest signed 16-bit value, the one whose sign and size are easiest to lose on
  // the way.
  EXPECT_EQ(c.events[1].value, -32768);

  // The test kit's reading of the same folder.
  qv::ReadRecords(run_);
  EXPECT_TRUE(run_.Ended());
  EXPECT_EQ(run_.steps.size(), 1u);
  EXPECT_EQ(run_.audio.rate, 22050);
  // An exec sheet in the folder counts as an attempt, although the sheet says nothing of a return.
  EXPECT_TRUE(run_.exec.attempted);
  EXPECT_EQ(run_.gpio_open_flags, std::vector<int>{0x802});
}

// Each way a run can end reads back as itself, and only a clean exit is an end.
TEST(RecordsOutcome, EachEndReadsBackAndOnlyStatusZeroIsClean) {
  // described is the start of the text expected from Describe, and it also labels the failures, so
  // it should differ from case to case.
  struct Case {
    qvrecords::Outcome outcome;
    bool clean;
    const char *described;
  };
  // none is left untouched: its end stays kNone, the state of a run that left no result.
  qvrecords::Outcome exit0, exit1, killed, hung, seen, none;
  exit0.end = exit1.end = qvrecords::End::kExit, exit0.exit_status = 0, exit1.exit_status = 1;
  killed.end = qvrecords::End::kSignal, killed.signal = 11;
  hung.end = qvrecords::End::kTimeout, hung.timeout_s = 20, hung.report = "1 of 2 steps delivered";
  // The copy comes first, so seen keeps the 20 s bound and the report and adds its own fields.
  // With a sign set, Describe gives the sign in place of the bound: "hung: IMG_Load did not return
  // in 5 s" and not "hung past its bound of 20 s".
  seen = hung, seen.timed = true, seen.run_ms = 5130, seen.expect_end_ms = 800;
  seen.sign = "IMG_Load did not return in 5 s";
  for (const Case &c :
       {Case{exit0, true, "ended"}, Case{exit1, false, "exited with status 1"},
        Case{killed, false, "killed by signal 11"}, Case{hung, false, "hung past its bound of 20 s"},
        Case{seen, false, "hung: IMG_Load did not return in 5 s"}, Case{none, false, "left no result"}}) {
    // A new reader for each case, because a reader keeps the error it has noted and the case
    // without a result is meant to leave one.
    qvrecords::Reader read(qvrecords::kResultFile);
    const qvrecords::Outcome back = qvrecords::FromRecord<qvrecords::Outcome>(
        read, qvrecords::ParseSheet(qvrecords::FormatSheet(ToRecord(c.outcome))));
    // An outcome with no end is the one that must fail to read. Its fields are still compared
    // below, so a failed read has to leave them at their defaults.
    EXPECT_EQ(read.ok(), c.outcome.end != qvrecords::End::kNone) << read.error();
    EXPECT_EQ(back.end, c.outcome.end) << c.described;
    EXPECT_EQ(back.exit_status, c.outcome.exit_status) << c.described;
    EXPECT_EQ(back.signal, c.outcome.signal) << c.described;
    EXPECT_EQ(back.report, c.outcome.report) << c.described;
    EXPECT_EQ(back.timed, c.outcome.timed) << c.described;
    EXPECT_EQ(back.run_ms, c.outcome.run_ms) << c.described;
    EXPECT_EQ(back.expect_end_ms, c.outcome.expect_end_ms) << c.described;
    EXPECT_EQ(back.sign, c.outcome.sign) << c.described;
    EXPECT_EQ(back.Clean(), c.clean) << c.described;
    // rfind from position 0 can match only at the very start, so this is a prefix test and
    // Describe may say more after it. The timeout has no check of its own above; the "20 s" in the
    // hung case's text shows that it came back.
    EXPECT_EQ(back.Describe().rfind(c.described, 0), 0u) << back.Describe();
  }
}

struct SpoiledKey {
  const char *file;
  const char *key;        // the key as written
  const char *written;    // what it becomes: another name, or "key=value" for a spoiled value
  // Looked for inside the message and not compared whole, so it may stop early, as "in a
  // 'shot-saved'" does.
  const char *complaint;  // what the failure must say after the file's path
};
// The file and key, not the bytes: CTest's names stay the same from build to build.
void PrintTo(const SpoiledKey &k, std::ostream *os) { *os << k.file << " " << k.key; }

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second testing::Test
// base beside the one the fixture already has.
class RecordsSpoiledKey : public RecordsRunFolder, public ::testing::WithParamInterface<SpoiledKey> {};

// One spoiled key of every kind: the reader every part shares names the key,
// the record's kind and the file.
TEST_P(RecordsSpoiledKey, FailsNamingTheKeyAndTheFile) {
  const SpoiledKey &c = GetParam();
  const std::string path = In(run_.dir, c.file);
  std::string text = qv::ReadFile(path);
  // the key's whole "key=value" word, at a line's start or after a space
  std::string spoiled = text;
  const std::string word = std::string(c.key) + "=";
  // The word may also turn up at the end of a longer key: "at=" sits inside "format=". A match in
  // the middle of a word is therefore passed over, and the search goes on one character further.
  for (std::size_t at = spoiled.find(word); at != std::string::npos; at = spoiled.find(word, at + 1)) {
    if (at > 0 && spoiled[at - 1] != ' ' && spoiled[at - 1] != '\n') continue;
    // The value runs up to the next space or newline, or to the end of the text if neither
    // follows. For "steps=1" that is seven characters, replaced by "steps=one".
    const std::size_t end = spoiled.find_first_of(" \n", at);
    spoiled.replace(at, (end == std::string::npos ? spoiled.size() : end) - at, c.written);
    // Only the first whole match is spoiled. A second record with the same key stays as it was, so
    // the complaint must come from the first one in the file.
    break;
  }
  // Without this, a key the writer no longer writes, or a replacement equal to what was there,
  // would leave the file unspoiled and the checks below would blame the reader.
  ASSERT_NE(spoiled, text) << c.key << " is not in " << path;
  // The unnamed stream closes at the end of the statement, so the readers below see the whole
  // spoiled text.
  std::ofstream(path, std::ios::trunc) << spoiled;
  const std::string complaint = path + ": key '" + c.key + "' " + c.complaint;
  const qvrecords::RunFolder folder = qvrecords::ReadRunFolder(run_.dir);
  EXPECT_NE(folder.error.find(complaint), std::string::npos) << folder.error;
  // The macro wants exactly one non-fatal failure that contains the complaint, so ReadRecords must
  // report the spoiled key once and must not end the test with a fatal one.
  EXPECT_NONFATAL_FAILURE(qv::ReadRecords(run_), complaint);
}

// The cases follow three patterns. A renamed key keeps its value and is reported missing, as when
// frames=2048 becomes frame=2048; a value of the wrong form is not a number; a word outside a
// fixed set is answered with the words allowed. Complaints about sheets name no record kind.
INSTANTIATE_TEST_SUITE_P(
    , RecordsSpoiledKey,
    ::testing::Values(
        SpoiledKey{qvrecords::kStepsFile, keys::kSteps, "steps=one",
                   "is not a whole number: 'one' in a 'start' record"},
        SpoiledKey{qvrecords::kStepsFile, keys::kFrames, "frame=2048", "is missing in a 'step' record"},
        SpoiledKey{qvrecords::kStepsFile, keys::kPoint, "point=later", "is 'later', not one of flip, poll"},
        SpoiledKey{qvrecords::kStepsFile, keys::kRequest, "req=0x4d0e", "is missing in a 'command' record"},
        SpoiledKey{qvrecords::kStepsFile, keys::kFd, "file=7", "is missing in a 'gpio-open' record"},
        SpoiledKey{qvrecords::kStepsFile, keys::kSpent, "spent=4ms", "is not a whole number: '4ms' in a 'shot-saved'"},
        SpoiledKey{qvrecords::kStepsFile, keys::kGotFlags, "got_flags=hw",
                   "is not a whole number: 'hw' in a 'video-mode'"},
        SpoiledKey{qvrecords::kStepsFile, keys::kMonoMs, "mono=1000.5", "is missing in a 'audio-open' record"},
        SpoiledKey{qvrecords::kStepsFile, keys::kAt, "at=later", "is 'later', not one of flip, next"},
        SpoiledKey{qvrecords::kAudioFile, keys::kRate, "sample_rate=22050", "is missing"},
        SpoiledKey{qvrecords::kAudioFile, keys::kChannels, "channels=two", "is not a whole number: 'two'"},
        SpoiledKey{qvrecords::kExecFile, keys::kCwd, "dir=/usr/gp2x", "is missing"},
        SpoiledKey{qvrecords::kStackFile, keys::kSdlTtf, "ttf=2.0.11", "is missing"},
        SpoiledKey{qvrecords::kDisplayFile, keys::kReadback, "readback=vnc", "is 'vnc', not one of fbcon, x11, none"},
        SpoiledKey{qvrecords::kSpeakerFile, keys::kMonoMs, "mono=999.0", "is missing"},
        SpoiledKey{qvrecords::kResultFile, keys::kMaxRssKb, "maxrss=9000", "is missing"},
        SpoiledKey{qvrecords::kKernelFile, keys::kView, "view=seen",
                   "is 'seen', not one of kernel, program in a 'kernel-view' record"},
        SpoiledKey{qvrecords::kKernelFile, keys::kArgument, "arg=0x1", "is missing in a 'kernel-command' record"},
        SpoiledKey{qvrecords::kResultFile, keys::kEnd, "ended=exit", "is missing"},
        SpoiledKey{qvrecords::kCallsFile, callkeys::kAmask, "amask=opaque",
                   "is not a whole number: 'opaque' in a 'surface' record"},
        SpoiledKey{qvrecords::kCallsFile, callkeys::kUnfilled, "filled=0", "is missing in a 'fill-rect' record"},
        SpoiledKey{qvrecords::kCallsFile, callkeys::kSlept, "slept=long", "is not a number: 'long' in a 'delay'"},
        SpoiledKey{qvrecords::kCallsFile, callkeys::kMode, "mode=outline",
                   "is 'outline', not one of blended, solid, shaded in a 'ttf-render'"},
        SpoiledKey{qvrecords::kCallsFile, callkeys::kButton, "btn=3", "is missing in a 'event' record"},
        SpoiledKey{qvrecords::kCrashFile, qvrecords::crashkeys::kWhy, "why=later",
                   "is 'later', not one of crash, beside, hang in a 'thread' record"},
        SpoiledKey{qvrecords::kCrashFile, qvrecords::crashkeys::kOffset, "offset=near",
                   "is not a whole number: 'near' in a 'frame' record"},
        SpoiledKey{qvrecords::kCrashFile, qvrecords::crashkeys::kSyscall, "call_waited=futex",
                   "is missing in a 'task' record"}),
    [](const ::testing::TestParamInfo<SpoiledKey> &info) {
      // Test names may hold only letters, digits and underscores, which the dot in a file's name
      // would break. The names must also be unique, so a second case for the same file and key
      // would clash; the same key in another file is fine.
      return qv::TestName(std::string(info.param.file) + "_" + info.param.key);
    });

// kernel.txt without the runner's view of the device cannot say where its
// commands were seen: the folder does not read.
TEST_F(RecordsRunFolder, AKernelLogWithoutItsViewIsNamed) {
  const std::string path = In(run_.dir, qvrecords::kKernelFile);
  // Truncating drops the view and both commands; one command, sound in itself, is written back, so
  // the missing view is the one thing left to complain of.
  std::ofstream(path, std::ios::trunc) << qvrecords::FormatLine(
                                              ToRecord(qvrecords::KernelCommand{7, 0x80047600, 1, 100.5, false, 0}))
                                       << "\n";
  const qvrecords::RunFolder folder = qvrecords::ReadRunFolder(run_.dir);
  EXPECT_NE(folder.error.find(path + ": no kernel-view record"), std::string::npos) << folder.error;
}

}  // namespace

// runs.txt names the board only for runs made on one (scripts/board.sh adds
// its lines to the sheet the board's check wrote); without them it reads as
// the check's own.
TEST(RecordsRunsSheet, NamesTheBoardOnlyForRunsMadeOnOne) {
  qvrecords::RunsSheet own{"fbcon", "dummy", 0};
  // The key is looked for as a plain substring of the sheet, so no other key or value in it may
  // contain that word.
  const std::string text = qvrecords::FormatSheet(ToRecord(own));
  EXPECT_EQ(text.find(keys::kBoard), std::string::npos) << text;
  qvrecords::Reader read(qvrecords::kRunsFile);
  const qvrecords::RunsSheet back = qvrecords::FromRecord<qvrecords::RunsSheet>(read, qvrecords::ParseSheet(text));
  EXPECT_TRUE(read.ok()) << read.error();
  EXPECT_FALSE(back.on_board);
  // Adds the two lines to the end of the same text, as plain key=value lines. The reader is used
  // again, which works because the first read left no error in it.
  const qvrecords::RunsSheet booted = qvrecords::FromRecord<qvrecords::RunsSheet>(
      read, qvrecords::ParseSheet(text + "board=vexpress-a9\nkernel=6.1.0-61-armmp\n"));
  EXPECT_TRUE(read.ok()) << read.error();
  EXPECT_TRUE(booted.on_board);
  EXPECT_EQ(booted.board, "vexpress-a9");
  EXPECT_EQ(booted.kernel, "6.1.0-61-armmp");
  // A field from the first part of the sheet, to show that the added lines leave what was there
  // before them readable.
  EXPECT_EQ(booted.video, "fbcon");
}
