// The typed records of a run folder: one struct per kind of record the driver
// and the runner write (a step, a device command, the exec, the run's outcome,
// the audio format, the stack, each library call, ...), and one list of its
// keys per kind, in Fields, which both the writer (ToRecord, WriteSheetOf) and
// the reader (FromRecord, ReadSheetOf, ReadRunFolder) walk. A kind's keys are
// spelled once; a missing or spoiled key reads as an error naming the key and
// the file.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "records/records.h"

namespace qvrecords {

// How a run ended (result.txt). kNone: the runner left no result.
enum class End { kNone, kExit, kSignal, kTimeout };

struct Outcome {
  End end = End::kNone;
  int exit_status = -1;    // when it exited
  long max_rss_kb = 0;     // peak resident memory of the program, when it exited
  int signal = 0;          // the signal that killed it
  int timeout_s = 0;       // the bound it hung past
  std::string report;      // the runner's word on where a hung run stood
  bool timed = false;      // a hang's run_ms, expect_end_ms and sign are there (a runner before them left none)
  long run_ms = 0;         // how long the hung run had gone when it was killed
  long expect_end_ms = 0;  // when the run was expected to end, 0 when the runner was not told
  std::string sign;  // what showed the hang before the bound ("SDL_FillRect did not return in 5 s"); empty: the bound

  bool Exited() const { return end == End::kExit; }
  // Exited by itself within its bound with status 0: the program ends by the
  // exec at exit failing on a machine without the handheld's menu program.
  bool Clean() const { return end == End::kExit && exit_status == 0; }
  bool Killed() const { return end == End::kSignal; }
  bool TimedOut() const { return end == End::kTimeout; }
  // "ended", "exited with status 1", "killed by signal 11 (Segmentation fault)", "hung past its bound of 20 s",
  // "hung: IMG_Load did not return in 5 s"
  std::string Describe() const {
    switch (end) {
      case End::kExit:
        return exit_status == 0 ? "ended" : "exited with status " + std::to_string(exit_status);
      case End::kSignal:
        return "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
      case End::kTimeout:
        if (!sign.empty()) return "hung: " + sign;
        return "hung past its bound" + (timeout_s ? " of " + std::to_string(timeout_s) + " s" : std::string());
      case End::kNone:
        break;
    }
    return "left no result";
  }
};

// steps.txt's records, one struct a kind.
struct Start {
  long steps = 0;
};
struct Step {
  int index = 0;
  int line = 0;
  std::string mark;
  std::string point;        // "flip" or "poll"
  double ms = 0;            // since the program started
  std::uint32_t ticks = 0;  // SDL_GetTicks as the program saw it: its own clock, wrapping at 2^32
  long flips = 0;           // flips before this step
  long frames = 0;          // audio frames mixed before this step
  std::string shot;         // the frame saved, empty when none
  long failed = 0;          // events the queue refused
};
struct ScriptDone {
  double ms = 0;
};
struct ScriptError {
  std::string error;
};
struct ShotFailed {
  std::string path;
};
struct ShotSaved {
  std::string shot;
  long spent = 0;   // ms the driver took, on SDL's clock
  long mixed = 0;   // audio frames mixed meanwhile (held: 0)
  long passed = 0;  // the program's ticks that passed meanwhile (stopped: 0)
};
struct GpioOpen {
  unsigned long flags = 0;
  int fd = -1;
  double ms = 0;
};
struct Command {
  int value = 0;
  unsigned long request = 0;
  double ms = 0;
};
// kernel.txt's records (the runner's).
struct KernelView {
  std::string view;  // "kernel" or "program"
  std::string why;   // why not "kernel"
  bool Kernel() const { return view == "kernel"; }
};
struct KernelCommand {
  int fd = -1;
  unsigned long request = 0;   // as the kernel acts on it (its low 32 bits)
  unsigned long argument = 0;  // the third argument, the machine word as it reached the kernel
  double mono_ms = 0;
  bool pointer = false;  // the argument is a readable address of the program: points_to follows
  int points_to = 0;
};
struct JoystickStandIn {};
struct AudioFormat {
  int rate = 0;
  int channels = 0;
  int format = 0;  // SDL audio format number, e.g. 32784 for AUDIO_S16LSB
};
struct AudioOpen {
  AudioFormat obtained;
  double mono_ms = 0;
};
struct TimingSheet {  // the stack check's timing.txt, in its --out folder
  double whole_ms = 0, screens_ms = 0, judging_ms = 0, longest_ms = 0;
  std::string longest;        // the longest screen
  double judging_cpu_ms = 0;  // the judging's own CPU time, beside the runs and after them
};
struct RunsSheet {  // the stack check's runs/runs.txt: how its runs were made
  std::string video, audio;
  long xvfb = 0;
  // How short of CPU the machine was as they ended (-1: not read): the
  // share of the last minute some task waited for a CPU, the load a CPU.
  double cpu_pressure = -1, load_per_cpu = -1;
  // Made on a board (an emulated one, whose display was dumped at each
  // shot): its name and its kernel's release; absent otherwise.
  bool on_board = false;
  std::string board{}, kernel{};
};
struct AudioFailed {
  std::string error;
};
struct VideoMode {
  long w = 0, h = 0, bpp = 0;
  unsigned long flags = 0;
  bool got = false;  // SDL_SetVideoMode returned a surface; the got_ keys follow
  long got_w = 0, got_h = 0, got_bpp = 0;
  unsigned long got_flags = 0;
  long pitch = 0;
  unsigned long rmask = 0, gmask = 0, bmask = 0;
  long mode_flips = 0;
};
struct DisplayDiffers {
  long flips = 0;
  std::string at;  // "flip" or "next"
  long pixels = 0;
};

// calls.txt's records: the library calls the program made, what went in and
// what came out. Surfaces are named by their "surface" record's id (-1 for
// NULL); their pixels are raw files in calls/.
struct CallFormat {  // a pixel format: bits per pixel and masks
  long bpp = 0;
  std::uint32_t rmask = 0, gmask = 0, bmask = 0, amask = 0;
};
struct CallBox {  // the box of pixels changed where they should not be
  long x = 0, y = 0, w = 0, h = 0;
};
struct CallSpill {       // what a blit or fill changed outside its rectangle
  bool checked = false;  // looked for: the first of a kind of call only
  long pixels = 0;       // pixels changed outside it
  bool boxed = false;    // pixels > 0: their box follows
  CallBox box;
};
struct CallSurface {
  long id = -1;
  std::string file;  // its raw pixels, rows packed, in the run folder
  unsigned long ptr = 0;
  long w = 0, h = 0;
  CallFormat format;
  std::uint32_t flags = 0, colorkey = 0;
  int alpha = 255;
  bool paletted = false;
  std::string palette;  // RRGGBB hex, one after another
};
struct ImgLoadCall {
  std::string file;
  long out = -1;
  double ms = 0;
};
struct ConvertCall {
  std::string call;  // SDL_ConvertSurface, SDL_DisplayFormat or SDL_DisplayFormatAlpha
  long in = -1;
  bool targeted = false;  // the target format is known: its keys follow
  CallFormat target;
  std::uint32_t flags = 0;
  long out = -1;
  double ms = 0;
};
struct SetColorKeyCall {
  unsigned long ptr = 0;
  std::uint32_t flag = 0, key = 0;
  int result = 0;
  std::uint32_t flags = 0, colorkey = 0;  // the surface's after the call
};
struct SetAlphaCall {
  unsigned long ptr = 0;
  std::uint32_t flag = 0;
  int value = 0;
  int result = 0;
  std::uint32_t flags = 0;  // the surface's after the call
};
struct MapRgbCall {
  CallFormat format;
  int r = 0, g = 0, b = 0;
  std::uint32_t result = 0;
};
struct FillRectCall {
  unsigned long ptr = 0;
  long x = 0, y = 0, w = -1, h = -1;  // w -1: the whole surface (NULL)
  std::uint32_t colour = 0;
  long unfilled = 0;  // pixels of the rectangle not the colour after the fill
  int result = 0;
  CallSpill outside;
};
struct BlitCall {
  long src = -1;
  long sx = 0, sy = 0, sw = -1, sh = -1;  // sw -1: the whole source
  long dx = 0, dy = 0;
  long rx = 0, ry = 0, rw = 0, rh = 0;  // the region of the destination saved
  long before = -1, after = -1;
  long got_x = 0, got_y = 0, got_w = 0, got_h = 0;  // what SDL says it drew
  int result = 0;
  unsigned long ptr = 0;  // the destination
  CallSpill outside;
};
struct FlipCall {
  long index = 0;  // from 1
  std::string shot;
  int result = 0;
  long stray = 0;  // pixels not as the drawing calls left them, in box
  CallBox box;
  bool paged = false;
  long changed = -1;  // pixels the flip changed, -1 where it turned a page
  long before = -1, after = -1;
};
struct RenderCall {
  std::string mode;  // "blended", "solid", "shaded"
  std::string text;
  int r = 0, g = 0, b = 0;
  long out = -1;
};
struct RotozoomCall {
  long in = -1;
  double angle = 0, zoomx = 1, zoomy = 1;
  int smooth = 0;
  long out = -1;
};
struct DelayCall {
  long asked = 0;
  double slept = 0;  // by CLOCK_MONOTONIC
  double ms = 0;
};
struct TicksCall {
  long ticks = 0;   // SDL_GetTicks as the program saw it
  long paused = 0;  // ms the driver held the program's clock so far
  double ms = 0;
};
struct EventCall {
  int type = 0;    // SDL's event type number
  long code = -1;  // the key symbol, button, axis or hat its type carries
  long value = 0;  // an axis's or hat's value
  double ms = 0;
};
// The SDL 1.2 event types an event record carries (SDL_events.h's numbers),
// the key its code goes under, and whether a value follows.
struct EventCode {
  int type;
  const char *key;
  bool valued;
};
inline constexpr EventCode kEventCodes[] = {{2, callkeys::kKey, false},     {3, callkeys::kKey, false},
                                            {7, callkeys::kAxis, true},     {9, callkeys::kHat, true},
                                            {10, callkeys::kButton, false}, {11, callkeys::kButton, false}};
constexpr const EventCode *EventCodeOf(int type) {
  for (const EventCode &e : kEventCodes)
    if (e.type == type) return &e;
  return nullptr;
}

// calls.txt's Mix_* calls of the program.
struct MixCall {
  std::string call;
  std::string args;  // comma-separated, as the program passed them
  std::string result;
  double ms = 0;
  long frames = 0;  // audio frames mixed before the call
  long until = 0;   // and by its return
};

// crash.txt's records: where a run that crashed or hung stood.
struct CrashThread {
  long tid = 0;
  std::string
      why;  // "crash": the thread the fatal signal hit; "beside": another at that crash; "hang": one asked at the bound
  int signal = 0;
  std::string call, library;  // the recorded library call in flight, empty for none
};
struct CrashFrame {
  long tid = 0;
  long index = 0;      // 0 innermost
  std::string object;  // its shared object's file, empty when unknown
  std::string symbol;  // the nearest exported symbol, empty when none
  unsigned long offset = 0;
};
struct HungTask {
  long tid = 0;
  std::string name;
  std::string syscall;  // "futex", "nanosleep", a number, or "running"
};

// The sheets.
struct AudioSheet {  // audio.txt
  AudioFormat obtained;
  int chunk = 0;
};
struct ExecSheet {  // exec.txt
  std::string path;
  std::string cwd;
  long argc = 0;
  double ms = 0;
  std::vector<std::string> argv;  // argv[0] first
  bool returned = false;          // the exec returned: the failure's keys follow
  int error = 0;                  // its errno
  std::string reason;             // strerror of it
};
struct StackSheet {  // stack.txt
  std::string sdl, sdl_image, sdl_mixer, sdl_ttf;
  std::vector<std::string> libraries, music_decoders, chunk_decoders;

  // The library file mapped whose name starts so, or "" when none is.
  std::string FileOf(const char *start) const {
    std::string file;
    for (const std::string &f : libraries)
      if (f.compare(f.rfind('/') + 1, std::strlen(start), start) == 0) file = f;
    return file;
  }
};

// The libraries of the stack as stack.txt tells of them: each one's version
// ("-" when its library has no such call) and the start of its file's name.
struct StackLibrary {
  const char *name;                  // "SDL_image"
  const char *id;                    // "sdl_image"
  std::string StackSheet::*version;  // none: it has no version call (SDL_gfx: its file name carries it)
  const char *file;                  // "libSDL_image"
};
inline constexpr const char kSdl[] = "SDL", kSdlImage[] = "SDL_image", kSdlMixer[] = "SDL_mixer", kSdlTtf[] = "SDL_ttf",
                            kSdlGfx[] = "SDL_gfx";
inline const StackLibrary kStackLibraries[] = {{kSdl, "sdl", &StackSheet::sdl, "libSDL-"},
                                               {kSdlImage, "sdl_image", &StackSheet::sdl_image, "libSDL_image"},
                                               {kSdlMixer, "sdl_mixer", &StackSheet::sdl_mixer, "libSDL_mixer"},
                                               {kSdlTtf, "sdl_ttf", &StackSheet::sdl_ttf, "libSDL_ttf"},
                                               {kSdlGfx, "sdl_gfx", nullptr, "libSDL_gfx"}};
// The library of the stack a shared object's file is, or nullptr.
inline const StackLibrary *StackLibraryOfFile(const std::string &path) {
  const std::string base = path.substr(path.rfind('/') + 1);
  for (const StackLibrary &l : kStackLibraries)
    if (base.compare(0, std::strlen(l.file), l.file) == 0) return &l;
  return nullptr;
}
struct DisplaySheet {    // display.txt
  std::string readback;  // "fbcon", "x11" or "none"
  std::string video_driver;
  long depth = 0;
  long compared = 0, exact = 0, worst_pixels = 0, first_bad = -1;
  long next_compared = 0, next_exact = 0, next_worst_pixels = 0;
  long widen_max = 0;
  double readback_ms = 0;
};
struct SpeakerSheet {  // speaker.txt
  int rate = 0;
  int channels = 0;
  double mono_ms = 0;
};

// Each kind: its record kind (empty for a sheet), its file, and its keys. A
// Fields walks the keys with a visitor V (the writer or the reader below):
//   v(key, member)                 a number or a text
//   v.Hex(key, member)             a number written 0x...
//   v.Word(key, member, words)     one of a few words
//   v.Many(key, member)            a key that repeats
//   v.Has(key, present)            whether the optional keys that follow are there
template <typename T>
struct Kind;

#define QV_KIND(TYPE, KIND, FILE)              \
  template <>                                  \
  struct Kind<TYPE> {                          \
    static constexpr const char *kKind = KIND; \
    static constexpr const char *kFile = FILE; \
    template <typename V, typename M>          \
    static void Fields(V &v, M &m);            \
  };                                           \
  template <typename V, typename M>            \
  void Kind<TYPE>::Fields(V &v, M &m)

namespace detail {
template <typename V, typename M>
void FormatFields(V &v, M &f) {
  v(keys::kRate, f.rate);
  v(keys::kChannels, f.channels);
  v(keys::kFormat, f.format);
}
inline constexpr std::pair<End, const char *> kEnds[] = {
    {End::kExit, keys::kEndExit}, {End::kSignal, keys::kEndSignal}, {End::kTimeout, keys::kEndTimeout}};
}  // namespace detail

QV_KIND(Start, steps::kStart, kStepsFile) { v(keys::kSteps, m.steps); }
QV_KIND(Step, steps::kStep, kStepsFile) {
  v(keys::kIndex, m.index);
  v(keys::kLine, m.line);
  v(keys::kMark, m.mark);
  v.Word(keys::kPoint, m.point, {"flip", "poll"});
  v(keys::kMs, m.ms);
  v(keys::kTicks, m.ticks);
  v(keys::kFlips, m.flips);
  v(keys::kFrames, m.frames);
  v(keys::kShot, m.shot);
  v(keys::kFailed, m.failed);
}
QV_KIND(ScriptDone, steps::kScriptDone, kStepsFile) { v(keys::kMs, m.ms); }
QV_KIND(ScriptError, steps::kScriptError, kStepsFile) { v(keys::kError, m.error); }
QV_KIND(ShotFailed, steps::kShotFailed, kStepsFile) { v(keys::kPath, m.path); }
QV_KIND(ShotSaved, steps::kShotSaved, kStepsFile) {
  v(keys::kShot, m.shot);
  v(keys::kSpent, m.spent);
  v(keys::kMixed, m.mixed);
  v(keys::kPassed, m.passed);
}
QV_KIND(GpioOpen, steps::kGpioOpen, kStepsFile) {
  v.Hex(keys::kFlags, m.flags);
  v(keys::kFd, m.fd);
  v(keys::kMs, m.ms);
}
QV_KIND(Command, steps::kCommand, kStepsFile) {
  v(keys::kValue, m.value);
  v.Hex(keys::kRequest, m.request);
  v(keys::kMs, m.ms);
}
QV_KIND(KernelView, kernel::kView, kKernelFile) {
  v.Word(keys::kView, m.view, {"kernel", "program"});
  v(keys::kWhy, m.why);
}
QV_KIND(KernelCommand, kernel::kCommand, kKernelFile) {
  v(keys::kFd, m.fd);
  v.Hex(keys::kRequest, m.request);
  v.Hex(keys::kArgument, m.argument);
  v(keys::kMonoMs, m.mono_ms);
  if (v.Has(keys::kPointsTo, m.pointer)) v(keys::kPointsTo, m.points_to);
}
QV_KIND(JoystickStandIn, steps::kJoystickStandIn, kStepsFile) {
  (void)v;
  (void)m;
}
QV_KIND(AudioOpen, steps::kAudioOpen, kStepsFile) {
  detail::FormatFields(v, m.obtained);
  v(keys::kMonoMs, m.mono_ms);
}
QV_KIND(AudioFailed, steps::kAudioFailed, kStepsFile) { v(keys::kError, m.error); }
QV_KIND(VideoMode, steps::kVideoMode, kStepsFile) {
  v(keys::kW, m.w);
  v(keys::kH, m.h);
  v(keys::kBpp, m.bpp);
  v.Hex(keys::kFlags, m.flags);
  if (v.Has(keys::kGotW, m.got)) {
    v(keys::kGotW, m.got_w);
    v(keys::kGotH, m.got_h);
    v(keys::kGotBpp, m.got_bpp);
    v.Hex(keys::kGotFlags, m.got_flags);
    v(keys::kPitch, m.pitch);
    v.Hex(keys::kRmask, m.rmask);
    v.Hex(keys::kGmask, m.gmask);
    v.Hex(keys::kBmask, m.bmask);
  }
  v(keys::kModeFlips, m.mode_flips);
}
QV_KIND(DisplayDiffers, steps::kDisplayDiffers, kStepsFile) {
  v(keys::kFlips, m.flips);
  v.Word(keys::kAt, m.at, {"flip", "next"});
  v(keys::kPixels, m.pixels);
}
QV_KIND(MixCall, calls::kMix, kCallsFile) {
  v(callkeys::kCall, m.call);
  v(callkeys::kArgs, m.args);
  v(callkeys::kResult, m.result);
  v(callkeys::kMs, m.ms);
  v(callkeys::kFrames, m.frames);
  v(callkeys::kUntil, m.until);
}
namespace detail {
template <typename V, typename M>
void CallFormatFields(V &v, M &f) {
  v(callkeys::kBpp, f.bpp);
  v.Hex(callkeys::kRmask, f.rmask);
  v.Hex(callkeys::kGmask, f.gmask);
  v.Hex(callkeys::kBmask, f.bmask);
  v.Hex(callkeys::kAmask, f.amask);
}
template <typename V, typename M>
void CallBoxFields(V &v, M &b) {
  v(callkeys::kOx, b.x);
  v(callkeys::kOy, b.y);
  v(callkeys::kOw, b.w);
  v(callkeys::kOh, b.h);
}
template <typename V, typename M>
void CallSpillFields(V &v, M &s) {
  if (!v.Has(callkeys::kOutside, s.checked)) return;
  v(callkeys::kOutside, s.pixels);
  if (v.Has(callkeys::kOx, s.boxed)) CallBoxFields(v, s.box);
}
}  // namespace detail

QV_KIND(CallSurface, calls::kSurface, kCallsFile) {
  v(callkeys::kId, m.id);
  v(callkeys::kFile, m.file);
  v.Hex(callkeys::kPtr, m.ptr);
  v(callkeys::kW, m.w);
  v(callkeys::kH, m.h);
  detail::CallFormatFields(v, m.format);
  v.Hex(callkeys::kFlags, m.flags);
  v.Hex(callkeys::kColorKey, m.colorkey);
  v(callkeys::kAlpha, m.alpha);
  if (v.Has(callkeys::kPalette, m.paletted)) v(callkeys::kPalette, m.palette);
}
QV_KIND(ImgLoadCall, calls::kImgLoad, kCallsFile) {
  v(callkeys::kFile, m.file);
  v(callkeys::kOut, m.out);
  v(callkeys::kMs, m.ms);
}
QV_KIND(ConvertCall, calls::kConvert, kCallsFile) {
  v.Word(callkeys::kCall, m.call, {"SDL_ConvertSurface", "SDL_DisplayFormat", "SDL_DisplayFormatAlpha"});
  v(callkeys::kIn, m.in);
  if (v.Has(callkeys::kBpp, m.targeted)) detail::CallFormatFields(v, m.target);
  v.Hex(callkeys::kFlags, m.flags);
  v(callkeys::kOut, m.out);
  v(callkeys::kMs, m.ms);
}
QV_KIND(SetColorKeyCall, calls::kSetColorKey, kCallsFile) {
  v.Hex(callkeys::kPtr, m.ptr);
  v.Hex(callkeys::kFlag, m.flag);
  v.Hex(callkeys::kKey, m.key);
  v(callkeys::kResult, m.result);
  v.Hex(callkeys::kFlags, m.flags);
  v.Hex(callkeys::kColorKey, m.colorkey);
}
QV_KIND(SetAlphaCall, calls::kSetAlpha, kCallsFile) {
  v.Hex(callkeys::kPtr, m.ptr);
  v.Hex(callkeys::kFlag, m.flag);
  v(callkeys::kValue, m.value);
  v(callkeys::kResult, m.result);
  v.Hex(callkeys::kFlags, m.flags);
}
QV_KIND(MapRgbCall, calls::kMapRgb, kCallsFile) {
  detail::CallFormatFields(v, m.format);
  v(callkeys::kR, m.r);
  v(callkeys::kG, m.g);
  v(callkeys::kB, m.b);
  v.Hex(callkeys::kResult, m.result);
}
QV_KIND(FillRectCall, calls::kFillRect, kCallsFile) {
  v.Hex(callkeys::kPtr, m.ptr);
  v(callkeys::kX, m.x);
  v(callkeys::kY, m.y);
  v(callkeys::kW, m.w);
  v(callkeys::kH, m.h);
  v.Hex(callkeys::kColour, m.colour);
  v(callkeys::kUnfilled, m.unfilled);
  v(callkeys::kResult, m.result);
  detail::CallSpillFields(v, m.outside);
}
QV_KIND(BlitCall, calls::kBlit, kCallsFile) {
  v(callkeys::kSrc, m.src);
  v(callkeys::kSx, m.sx);
  v(callkeys::kSy, m.sy);
  v(callkeys::kSw, m.sw);
  v(callkeys::kSh, m.sh);
  v(callkeys::kDx, m.dx);
  v(callkeys::kDy, m.dy);
  v(callkeys::kRx, m.rx);
  v(callkeys::kRy, m.ry);
  v(callkeys::kRw, m.rw);
  v(callkeys::kRh, m.rh);
  v(callkeys::kBefore, m.before);
  v(callkeys::kAfter, m.after);
  v(callkeys::kGotX, m.got_x);
  v(callkeys::kGotY, m.got_y);
  v(callkeys::kGotW, m.got_w);
  v(callkeys::kGotH, m.got_h);
  v(callkeys::kResult, m.result);
  v.Hex(callkeys::kPtr, m.ptr);
  detail::CallSpillFields(v, m.outside);
}
QV_KIND(FlipCall, calls::kFlip, kCallsFile) {
  v(callkeys::kIndex, m.index);
  v(callkeys::kShot, m.shot);
  v(callkeys::kResult, m.result);
  v(callkeys::kStray, m.stray);
  detail::CallBoxFields(v, m.box);
  v(callkeys::kPaged, m.paged);
  v(callkeys::kChanged, m.changed);
  v(callkeys::kBefore, m.before);
  v(callkeys::kAfter, m.after);
}
QV_KIND(RenderCall, calls::kRender, kCallsFile) {
  v.Word(callkeys::kMode, m.mode, {"blended", "solid", "shaded"});
  v(callkeys::kText, m.text);
  v(callkeys::kR, m.r);
  v(callkeys::kG, m.g);
  v(callkeys::kB, m.b);
  v(callkeys::kOut, m.out);
}
QV_KIND(RotozoomCall, calls::kRotozoom, kCallsFile) {
  v(callkeys::kIn, m.in);
  v(callkeys::kAngle, m.angle);
  v(callkeys::kZoomX, m.zoomx);
  v(callkeys::kZoomY, m.zoomy);
  v(callkeys::kSmooth, m.smooth);
  v(callkeys::kOut, m.out);
}
QV_KIND(DelayCall, calls::kDelay, kCallsFile) {
  v(callkeys::kAsked, m.asked);
  v(callkeys::kSlept, m.slept);
  v(callkeys::kMs, m.ms);
}
QV_KIND(TicksCall, calls::kTicks, kCallsFile) {
  v(callkeys::kTicks, m.ticks);
  v(callkeys::kPaused, m.paused);
  v(callkeys::kMs, m.ms);
}
QV_KIND(EventCall, calls::kEvent, kCallsFile) {
  v(callkeys::kType, m.type);
  if (const EventCode *e = EventCodeOf(m.type)) {
    v(e->key, m.code);
    if (e->valued) v(callkeys::kValue, m.value);
  }
  v(callkeys::kMs, m.ms);
}
QV_KIND(CrashThread, crash::kThread, kCrashFile) {
  v(crashkeys::kTid, m.tid);
  v.Word(crashkeys::kWhy, m.why, {"crash", "beside", "hang"});
  v(crashkeys::kSignal, m.signal);
  v(crashkeys::kCall, m.call);
  v(crashkeys::kLibrary, m.library);
}
QV_KIND(CrashFrame, crash::kFrame, kCrashFile) {
  v(crashkeys::kTid, m.tid);
  v(crashkeys::kIndex, m.index);
  v(crashkeys::kObject, m.object);
  v(crashkeys::kSymbol, m.symbol);
  v.Hex(crashkeys::kOffset, m.offset);
}
QV_KIND(HungTask, crash::kTask, kCrashFile) {
  v(crashkeys::kTid, m.tid);
  v(crashkeys::kName, m.name);
  v(crashkeys::kSyscall, m.syscall);
}
QV_KIND(AudioSheet, "", kAudioFile) {
  detail::FormatFields(v, m.obtained);
  v(keys::kChunk, m.chunk);
}
QV_KIND(ExecSheet, "", kExecFile) {
  v(keys::kPath, m.path);
  v(keys::kCwd, m.cwd);
  v(keys::kArgc, m.argc);
  v(keys::kMs, m.ms);
  v.Many(keys::kArg, m.argv);
  if (v.Has(keys::kFailed, m.returned)) {
    v(keys::kFailed, m.error);
    v(keys::kError, m.reason);
  }
}
QV_KIND(Outcome, "", kResultFile) {
  v.Word(keys::kEnd, m.end, detail::kEnds);
  switch (m.end) {
    case End::kExit:
      v(keys::kExit, m.exit_status);
      v(keys::kMaxRssKb, m.max_rss_kb);
      break;
    case End::kSignal:
      v(keys::kSignal, m.signal);
      break;
    case End::kTimeout:
      v(keys::kTimeout, m.timeout_s);
      v(keys::kReport, m.report);
      if (v.Has(keys::kRunMs, m.timed)) {
        v(keys::kRunMs, m.run_ms);
        v(keys::kExpectEndMs, m.expect_end_ms);
        v(keys::kSign, m.sign);
      }
      break;
    case End::kNone:
      break;
  }
}
QV_KIND(StackSheet, "", kStackFile) {
  v(keys::kSdl, m.sdl);
  v(keys::kSdlImage, m.sdl_image);
  v(keys::kSdlMixer, m.sdl_mixer);
  v(keys::kSdlTtf, m.sdl_ttf);
  v.Many(keys::kLibrary, m.libraries);
  v.Many(keys::kMusicDecoder, m.music_decoders);
  v.Many(keys::kChunkDecoder, m.chunk_decoders);
}
QV_KIND(DisplaySheet, "", kDisplayFile) {
  v.Word(keys::kReadback, m.readback, {"fbcon", "x11", "none"});
  v(keys::kVideoDriver, m.video_driver);
  v(keys::kDisplayDepth, m.depth);
  v(keys::kCompared, m.compared);
  v(keys::kExact, m.exact);
  v(keys::kWorstPixels, m.worst_pixels);
  v(keys::kFirstBad, m.first_bad);
  v(keys::kNextCompared, m.next_compared);
  v(keys::kNextExact, m.next_exact);
  v(keys::kNextWorstPixels, m.next_worst_pixels);
  v(keys::kWidenMax, m.widen_max);
  v(keys::kReadbackMs, m.readback_ms);
}
QV_KIND(SpeakerSheet, "", kSpeakerFile) {
  v(keys::kRate, m.rate);
  v(keys::kChannels, m.channels);
  v(keys::kMonoMs, m.mono_ms);
}
QV_KIND(TimingSheet, "", kTimingFile) {
  v(keys::kWholeMs, m.whole_ms);
  v(keys::kScreensMs, m.screens_ms);
  v(keys::kJudgingMs, m.judging_ms);
  v(keys::kLongestMs, m.longest_ms);
  v(keys::kLongest, m.longest);
  v(keys::kJudgingCpuMs, m.judging_cpu_ms);
}
QV_KIND(RunsSheet, "", kRunsFile) {
  v(keys::kVideoDriverAsked, m.video);
  v(keys::kAudioDriverAsked, m.audio);
  v(keys::kXvfbDepth, m.xvfb);
  v(keys::kCpuPressure, m.cpu_pressure);
  v(keys::kLoadPerCpu, m.load_per_cpu);
  if (v.Has(keys::kBoard, m.on_board)) {
    v(keys::kBoard, m.board);
    v(keys::kKernel, m.kernel);
  }
}

#undef QV_KIND

namespace detail {

// Walks a kind's keys adding each to a record.
class Writer {
 public:
  explicit Writer(Record &r) : r_(r) {}
  template <typename T>
  void operator()(const char *key, const T &value) {
    r_.Add(key, value);
  }
  template <typename T>
  void Hex(const char *key, const T &value) {
    r_.AddHex(key, static_cast<unsigned long>(value));
  }
  void Word(const char *key, const std::string &value, std::initializer_list<const char *>) { r_.Add(key, value); }
  template <typename E, std::size_t N>
  void Word(const char *key, const E &value, const std::pair<E, const char *> (&words)[N]) {
    for (const auto &w : words)
      if (w.first == value) r_.Add(key, w.second);
  }
  void Many(const char *key, const std::vector<std::string> &values) {
    for (const std::string &value : values) r_.Add(key, value);
  }
  bool Has(const char *, bool present) { return present; }

 private:
  Record &r_;
};

// Walks a kind's keys reading each out of a record, strictly.
class Parser {
 public:
  Parser(Reader &read, const Record &r) : read_(read), r_(r) {}
  void operator()(const char *key, std::string &value) { value = read_.Text(r_, key); }
  void operator()(const char *key, double &value) { value = read_.Real(r_, key); }
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
  void operator()(const char *key, T &value) {
    value = static_cast<T>(read_.Int(r_, key));
  }
  template <typename T>
  void Hex(const char *key, T &value) {
    value = static_cast<T>(read_.Int(r_, key, 16));
  }
  void Word(const char *key, std::string &value, std::initializer_list<const char *> words) {
    value = read_.OneOf(r_, key, std::vector<std::string>(words.begin(), words.end()));
  }
  template <typename E, std::size_t N>
  void Word(const char *key, E &value, const std::pair<E, const char *> (&words)[N]) {
    std::vector<std::string> list;
    for (const auto &w : words) list.push_back(w.second);
    const std::string &text = read_.OneOf(r_, key, list);
    for (const auto &w : words)
      if (text == w.second) value = w.first;
  }
  void Many(const char *key, std::vector<std::string> &values) { values = r_.All(key); }
  bool Has(const char *key, bool &present) { return present = r_.Find(key) != nullptr; }

 private:
  Reader &read_;
  const Record &r_;
};

}  // namespace detail

// A typed record as the record written, its kind included.
template <typename T>
Record ToRecord(const T &value) {
  Record r{Kind<T>::kKind, {}};
  detail::Writer w(r);
  Kind<T>::Fields(w, value);
  return r;
}

// A record read as its type; errors go to read (which names the file).
template <typename T>
T FromRecord(Reader &read, const Record &r) {
  T value;
  detail::Parser p(read, r);
  Kind<T>::Fields(p, value);
  return value;
}

// Writes a sheet kind's file in the run folder; false when it cannot.
template <typename T>
bool WriteSheetOf(const std::string &dir, const T &value) {
  return WriteSheet(In(dir, Kind<T>::kFile), ToRecord(value));
}

// Reads a sheet kind's file of the run folder: nullopt when there is no such
// file; a key missing or spoiled is added to errors ("; " between), naming
// the key and the file.
template <typename T>
std::optional<T> ReadSheetOf(const std::string &dir, std::string &errors) {
  const std::string path = In(dir, Kind<T>::kFile);
  Record sheet;
  if (!LoadSheet(path, sheet)) return std::nullopt;
  Reader read(path);
  T value = FromRecord<T>(read, sheet);
  if (!read.ok()) errors += (errors.empty() ? "" : "; ") + read.error();
  return value;
}

// calls.txt's records but the Mix_* calls, each kind in the order made.
struct CallLog {
  std::vector<CallSurface> surfaces;
  std::vector<ImgLoadCall> loads;
  std::vector<ConvertCall> conversions;
  std::vector<SetColorKeyCall> colour_keys;
  std::vector<SetAlphaCall> alphas;
  std::vector<MapRgbCall> mappings;
  std::vector<FillRectCall> fills;
  std::vector<BlitCall> blits;
  std::vector<FlipCall> flips;
  std::vector<RenderCall> renders;
  std::vector<RotozoomCall> rotozooms;
  std::vector<DelayCall> delays;
  std::vector<TicksCall> ticks;
  std::vector<EventCall> events;
  // The fills and blits together in the order the program made them.
  struct Drawing {
    bool blit;          // else a fill
    std::size_t index;  // in blits or fills
  };
  std::vector<Drawing> drawing;
  std::string error;  // calls.txt's records that did not read, key and file named; empty when all did
};

// Everything a run folder holds, read and typed once.
struct RunFolder {
  std::string dir;
  Outcome outcome;                  // End::kNone when the runner left no result.txt
  std::vector<std::string> serial;  // stdout.txt, a line each
  std::string stderr_text;
  bool driver_log = false;  // steps.txt is there: the program reached the driver
  std::vector<Record> log;  // steps.txt as read, every kind (for kinds not typed here)
  std::optional<Start> start;
  std::vector<Step> steps;
  std::optional<ScriptDone> script_done;
  std::vector<ScriptError> script_errors;
  std::vector<ShotFailed> shots_failed;
  std::vector<ShotSaved> shots_saved;
  std::vector<GpioOpen> gpio_opens;
  std::vector<Command> commands;
  bool joystick_stand_in = false;
  std::vector<AudioOpen> audio_opens;
  std::vector<AudioFailed> audio_failures;
  std::vector<VideoMode> video_modes;
  std::vector<DisplayDiffers> display_differs;
  std::optional<AudioSheet> audio;
  std::optional<ExecSheet> exec;
  std::optional<StackSheet> stack;
  std::optional<DisplaySheet> display;
  std::optional<SpeakerSheet> speaker;
  bool calls_log = false;          // calls.txt is there: the driver recorded the library calls
  CallLog calls;                   // its calls, each kind in order
  std::vector<MixCall> mix_calls;  // its Mix_* calls, in order
  bool crash_log = false;          // crash.txt is there: the run crashed or hung
  std::vector<CrashThread> crash_threads;
  std::vector<CrashFrame> crash_frames;
  std::vector<HungTask> hung_tasks;
  bool kernel_log = false;                     // kernel.txt is there: the runner said how it saw the device
  std::optional<KernelView> kernel_view;       // its view of the device
  std::vector<KernelCommand> kernel_commands;  // the stand-in's ioctls as the kernel got them, in order
  std::string error;                           // every record that did not read, key and file named; empty when all did

  bool ok() const { return error.empty(); }
  // The step with this mark, or nullptr.
  const Step *StepAt(const std::string &mark) const {
    for (const Step &s : steps)
      if (s.mark == mark) return &s;
    return nullptr;
  }
};

namespace detail {
inline std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}
template <typename T>
bool Collect(Reader &read, const Record &r, std::vector<T> &into) {
  if (r.kind != Kind<T>::kKind) return false;
  into.push_back(FromRecord<T>(read, r));
  return true;
}
template <typename T>
bool Collect(Reader &read, const Record &r, std::optional<T> &into) {
  if (r.kind != Kind<T>::kKind) return false;
  into = FromRecord<T>(read, r);
  return true;
}
}  // namespace detail

// Reads the typed records of steps.txt's log into folder.
inline void ReadLog(const std::string &path, RunFolder &folder) {
  Reader read(path);
  for (const Record &r : folder.log) {
    if (r.kind == steps::kJoystickStandIn) folder.joystick_stand_in = true;
    detail::Collect(read, r, folder.start) || detail::Collect(read, r, folder.steps) ||
        detail::Collect(read, r, folder.script_done) || detail::Collect(read, r, folder.script_errors) ||
        detail::Collect(read, r, folder.shots_failed) || detail::Collect(read, r, folder.shots_saved) ||
        detail::Collect(read, r, folder.gpio_opens) || detail::Collect(read, r, folder.commands) ||
        detail::Collect(read, r, folder.audio_opens) || detail::Collect(read, r, folder.audio_failures) ||
        detail::Collect(read, r, folder.video_modes) || detail::Collect(read, r, folder.display_differs);
  }
  if (!read.ok()) folder.error += (folder.error.empty() ? "" : "; ") + read.error();
}

// Reads one record of calls.txt into calls (not a Mix_* call: false).
inline bool ReadCall(Reader &read, const Record &r, CallLog &calls) {
  if (detail::Collect(read, r, calls.fills)) {
    calls.drawing.push_back({false, calls.fills.size() - 1});
    return true;
  }
  if (detail::Collect(read, r, calls.blits)) {
    calls.drawing.push_back({true, calls.blits.size() - 1});
    return true;
  }
  return detail::Collect(read, r, calls.surfaces) || detail::Collect(read, r, calls.loads) ||
         detail::Collect(read, r, calls.conversions) || detail::Collect(read, r, calls.colour_keys) ||
         detail::Collect(read, r, calls.alphas) || detail::Collect(read, r, calls.mappings) ||
         detail::Collect(read, r, calls.flips) || detail::Collect(read, r, calls.renders) ||
         detail::Collect(read, r, calls.rotozooms) || detail::Collect(read, r, calls.delays) ||
         detail::Collect(read, r, calls.ticks) || detail::Collect(read, r, calls.events);
}

// Reads a run folder whole. Files the run did not leave stay empty (a program
// that never reached the driver has no steps.txt, one that did not exec has no
// exec.txt); a record that is there and does not read is named in error.
inline RunFolder ReadRunFolder(const std::string &dir) {
  RunFolder f;
  f.dir = dir;
  if (std::optional<Outcome> o = ReadSheetOf<Outcome>(dir, f.error)) f.outcome = *o;
  std::string text;
  if (ReadText(In(dir, kStdoutFile), text)) f.serial = detail::Lines(text);
  ReadText(In(dir, kStderrFile), f.stderr_text);
  const std::string log = In(dir, kStepsFile);
  f.driver_log = LoadLog(log, f.log);
  ReadLog(log, f);
  f.audio = ReadSheetOf<AudioSheet>(dir, f.error);
  f.exec = ReadSheetOf<ExecSheet>(dir, f.error);
  if (f.exec && f.ok() && f.exec->argc != static_cast<long>(f.exec->argv.size()))
    f.error = In(dir, kExecFile) + ": argc=" + std::to_string(f.exec->argc) + " but " +
              std::to_string(f.exec->argv.size()) + " 'arg' keys";
  f.stack = ReadSheetOf<StackSheet>(dir, f.error);
  f.display = ReadSheetOf<DisplaySheet>(dir, f.error);
  f.speaker = ReadSheetOf<SpeakerSheet>(dir, f.error);
  const std::string calls = In(dir, kCallsFile);
  std::vector<Record> call_log;
  f.calls_log = LoadLog(calls, call_log);
  Reader read_calls(calls);
  for (const Record &r : call_log) ReadCall(read_calls, r, f.calls) || detail::Collect(read_calls, r, f.mix_calls);
  if (!read_calls.ok()) {
    f.calls.error = read_calls.error();
    f.error += (f.error.empty() ? "" : "; ") + read_calls.error();
  }
  const std::string crash = In(dir, kCrashFile);
  std::vector<Record> crash_log;
  f.crash_log = LoadLog(crash, crash_log);
  Reader read_crash(crash);
  for (const Record &r : crash_log)
    detail::Collect(read_crash, r, f.crash_threads) || detail::Collect(read_crash, r, f.crash_frames) ||
        detail::Collect(read_crash, r, f.hung_tasks);
  if (!read_crash.ok()) f.error += (f.error.empty() ? "" : "; ") + read_crash.error();
  const std::string kernel = In(dir, kKernelFile);
  std::vector<Record> kernel_log;
  f.kernel_log = LoadLog(kernel, kernel_log);
  Reader read_kernel(kernel);
  for (const Record &r : kernel_log)
    detail::Collect(read_kernel, r, f.kernel_view) || detail::Collect(read_kernel, r, f.kernel_commands);
  if (f.kernel_log && !f.kernel_view) read_kernel.Fail(std::string("no ") + kernel::kView + " record");
  if (!read_kernel.ok()) f.error += (f.error.empty() ? "" : "; ") + read_kernel.error();
  return f;
}

}  // namespace qvrecords
