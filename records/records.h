// The driver's records: the files a run leaves in its folder, the keys in
// them, the environment that tells the preloaded half where to write, and one
// writer and one strict reader for all of it. The preload library, the runner,
// the tests and the stack check all read and write runs through this header,
// so that a renamed key fails the reader with the key's and the file's name
// instead of reading as 0.
//
// Two shapes of file:
//  - a log (steps.txt): one record a line, "kind key=value key=value ...";
//  - a sheet (audio.txt, exec.txt, result.txt): one "key=value" a line, a key
//    may repeat (exec.txt's arg).
// Values are written with '%', whitespace and '=' escaped as %XX, so a path
// with spaces stays one value.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace qvrecords {

// Files of a run folder.
inline constexpr const char kStepsFile[] = "steps.txt";    // log: what the driver did, in order
inline constexpr const char kAudioFile[] = "audio.txt";    // sheet: the audio format obtained
inline constexpr const char kAudioRaw[] = "audio.raw";     // the mixed output, as obtained
inline constexpr const char kAudioWav[] = "audio.wav";     // the same with a WAV header (runner)
inline constexpr const char kExecFile[] = "exec.txt";      // sheet: the exec at exit
inline constexpr const char kResultFile[] = "result.txt";  // sheet: how the run ended (runner)
inline constexpr const char kStackFile[] = "stack.txt";    // sheet: the libraries the program runs on
inline constexpr const char kStdoutFile[] = "stdout.txt";
inline constexpr const char kStderrFile[] = "stderr.txt";
inline constexpr const char kScriptFile[] = "script.txt";
inline constexpr const char kShotsDir[] = "shots";
inline constexpr const char kDisplayFile[] = "display.txt";         // sheet: what the display showed at the flips
inline constexpr const char kDisplayFrame[] = "display-frame.png";  // the first frame the display did not show
inline constexpr const char kDisplayShown[] = "display-shown.png";  // what it showed instead
inline constexpr const char kDiskAudio[] = "disk-audio.raw";        // SDL's disk audio driver's output
inline constexpr const char kSpeakerRaw[] = "speaker.raw";          // what the sound server's sink played (its monitor)
inline constexpr const char kSpeakerFile[] = "speaker.txt";         // sheet: how speaker.raw was recorded (runner)
// The program's progress, which the runner makes and the driver maps shared
// (ProgressMap below): no records, read while the program runs.
inline constexpr const char kProgressFile[] = "progress.bin";
inline constexpr const char kKernelFile[] = "kernel.txt";  // log: the device's commands as the kernel got them (runner)
// The file the driver stands in for the button device with: a file of the
// run's own, so that the runner knows the device's descriptor by its path.
inline constexpr const char kGpioStandIn[] = "gpio-stand-in";
// On a board run under an emulator: the emulator's dump of the display after
// each shot's flip, as screen/NAME.png beside shots/NAME.png (24-bit RGB).
inline constexpr const char kScreenDir[] = "screen";
// In the stack check's --out folder (not a run's): how long the check took.
inline constexpr const char kTimingFile[] = "timing.txt";
// In its runs/ folder: the output drivers the runs went through, so that the
// runs can be judged again without the command line that made them.
inline constexpr const char kRunsFile[] = "runs.txt";

// Environment the runner hands to the preloaded half.
inline constexpr const char kEnvOut[] = "QV_DRIVER_OUT";
inline constexpr const char kEnvScript[] = "QV_DRIVER_SCRIPT";
inline constexpr const char kEnvTicksStart[] = "QV_TICKS_START";
inline constexpr const char kEnvFakeJoystick[] = "QV_FAKE_JOYSTICK";
inline constexpr const char kEnvGpio[] = "QV_GPIO";
// Set to 1 by the runner when its listener answers the device's stand-in at
// the kernel: the driver then passes each command on, through whatever is
// preloaded behind it, for the kernel's record.
inline constexpr const char kEnvKernelDevice[] = "QV_KERNEL_DEVICE";
// Stand in for the framebuffer console (/dev/fb0 and the tty) on a machine without one.
inline constexpr const char kEnvFbconStandIn[] = "QV_FBCON_STAND_IN";
// The command that runs a program built for another machine (e.g. "qemu-arm -L
// /sysroot"), its words separated by spaces: the runner starts the program
// through it and the driver starts the program's exec through it
// (driver/emulator.h splits it).
inline constexpr const char kEnvEmulator[] = "QV_EMULATOR";
// Set to 1: the exec at exit really starts the handheld's menu program (for
// tests of what it inherits); otherwise the driver stands in for it.
inline constexpr const char kEnvRealExec[] = "QV_REAL_EXEC";
// A folder shared with the host of an emulated board: after each shot's flip
// the driver asks there for the emulator's dump of the display and waits for
// it (driver/screen_dump.cpp; scripts/board.sh answers).
inline constexpr const char kEnvScreenDump[] = "QV_SCREEN_DUMP";

// progress.bin: what the runner needs to see a hang early, kept by the driver
// with plain stores (no system call) and read by the runner every 100 ms. Only
// 32-bit fields, so that an ARM guest under an emulator maps the same layout and
// every field is written whole. The runner times the call in flight itself,
// from when it first sees `entered` differ from `returned`.
struct ProgressMap {
  static constexpr std::uint32_t kMagic = 0x71767031;  // "qvp1"
  std::uint32_t magic;                                 // kMagic once the driver has mapped it
  std::uint32_t entered;      // recorded calls of the program's thread entered (outermost; flips included)
  std::uint32_t returned;     // of those, returned: entered != returned while one is in flight
  std::int32_t asked_ms;      // the call in flight's own wait (SDL_Delay's ms), -1 for none
  std::uint32_t steps;        // the script's steps delivered
  std::uint32_t script_done;  // 1 once the last step is delivered
  std::uint32_t exiting;      // 1 once the driver's exit has run (the program's own exit is over)
  char call[40];              // the call in flight's name, NUL-terminated
};

// Record kinds of steps.txt (the keys each carries follow it).
namespace steps {
inline constexpr const char kStart[] = "start";               // steps
inline constexpr const char kStep[] = "step";                 // index line mark point ms ticks flips frames shot failed
inline constexpr const char kScriptDone[] = "script-done";    // ms
inline constexpr const char kScriptError[] = "script-error";  // error
inline constexpr const char kShotFailed[] = "shot-failed";    // path
inline constexpr const char kShotSaved[] = "shot-saved";      // shot spent mixed passed
inline constexpr const char kGpioOpen[] = "gpio-open";        // flags fd ms
inline constexpr const char kCommand[] = "command";           // value request ms
inline constexpr const char kJoystickStandIn[] = "joystick-stand-in";
inline constexpr const char kAudioOpen[] = "audio-open";      // rate channels format mono_ms
inline constexpr const char kAudioFailed[] = "audio-failed";  // error
inline constexpr const char kVideoMode[] =
    "video-mode";  // w h bpp flags got_w got_h got_bpp got_flags pitch rmask gmask bmask mode_flips
inline constexpr const char kDisplayDiffers[] = "display-differs";  // flip at pixels
}  // namespace steps

// Record kinds of kernel.txt: how the runner saw the device (once, before
// the program runs), then each ioctl of the device's stand-in as it reached
// the kernel, in order.
namespace kernel {
inline constexpr const char kView[] = "kernel-view";        // view why
inline constexpr const char kCommand[] = "kernel-command";  // fd request argument mono_ms [points_to]
}  // namespace kernel

// Keys, shared by every file that carries them.
namespace keys {
// steps.txt
inline constexpr const char kSteps[] = "steps";    // how many steps the script has
inline constexpr const char kIndex[] = "index";    // 0-based step number
inline constexpr const char kLine[] = "line";      // the step's script line
inline constexpr const char kMark[] = "mark";      // the step's mark, empty when none
inline constexpr const char kPoint[] = "point";    // "flip" or "poll": where it was delivered
inline constexpr const char kFlips[] = "flips";    // flips before the step
inline constexpr const char kFrames[] = "frames";  // audio frames mixed before the step
inline constexpr const char kTicks[] = "ticks";    // SDL_GetTicks as the program sees it at the step
inline constexpr const char kShot[] = "shot";      // the frame saved, empty when none
inline constexpr const char kSpent[] = "spent";    // ms the driver took to save a frame, on SDL's clock
inline constexpr const char kMixed[] = "mixed";    // audio frames mixed meanwhile (held: 0)
inline constexpr const char kPassed[] = "passed";  // the program's ticks that passed meanwhile (stopped: 0)
inline constexpr const char kFailed[] = "failed";  // events the queue refused; in exec.txt: the exec's errno
inline constexpr const char kFlags[] = "flags";    // open flags, hexadecimal
inline constexpr const char kFd[] = "fd";
inline constexpr const char kValue[] = "value";      // the device command's value
inline constexpr const char kRequest[] = "request";  // the ioctl request, hexadecimal
// kernel.txt
inline constexpr const char kView[] = "view";           // "kernel" (each ioctl seen there) or "program" (why says)
inline constexpr const char kWhy[] = "why";             // why the kernel's view is not to be had; empty for "kernel"
inline constexpr const char kArgument[] = "argument";   // ioctl's third argument as the kernel got it, hexadecimal
inline constexpr const char kPointsTo[] = "points_to";  // the 4 bytes it points to, as an int, when it is an address
// steps.txt, exec.txt
inline constexpr const char kMs[] = "ms";        // milliseconds since the program started
inline constexpr const char kError[] = "error";  // a readable reason
inline constexpr const char kPath[] = "path";
// audio.txt (and audio-open)
inline constexpr const char kRate[] = "rate";
inline constexpr const char kChannels[] = "channels";
inline constexpr const char kFormat[] = "format";   // SDL audio format number, e.g. 32784 for AUDIO_S16LSB
inline constexpr const char kChunk[] = "chunk";     // the chunk size asked for
inline constexpr const char kMonoMs[] = "mono_ms";  // CLOCK_MONOTONIC in ms, shared by the runner and the driver
// speaker.txt: rate channels mono_ms (when the recording started) source
// video-mode: what the program asked for, and the got_ surface it was given
inline constexpr const char kW[] = "w";
inline constexpr const char kH[] = "h";
inline constexpr const char kBpp[] = "bpp";
inline constexpr const char kGotW[] = "got_w";
inline constexpr const char kGotH[] = "got_h";
inline constexpr const char kGotBpp[] = "got_bpp";
inline constexpr const char kGotFlags[] = "got_flags";  // hexadecimal
inline constexpr const char kPitch[] = "pitch";
inline constexpr const char kRmask[] = "rmask";  // hexadecimal
inline constexpr const char kGmask[] = "gmask";
inline constexpr const char kBmask[] = "bmask";
inline constexpr const char kModeFlips[] = "mode_flips";  // flips SDL_SetVideoMode made itself
// display.txt: the read-back of the display at each flip, in the 565 domain
// (a deeper display's channels narrowed to their top 5, 6 and 5 bits)
inline constexpr const char kReadback[] = "readback";           // "fbcon", "x11" or "none"
inline constexpr const char kVideoDriver[] = "video_driver";    // SDL_VideoDriverName
inline constexpr const char kDisplayDepth[] = "depth";          // bits per pixel of the display read back
inline constexpr const char kCompared[] = "compared";           // flips whose display was read back
inline constexpr const char kExact[] = "exact";                 // of those, the display equal to the frame
inline constexpr const char kWorstPixels[] = "worst_pixels";    // most pixels that differed in one flip
inline constexpr const char kFirstBad[] = "first_bad";          // the first flip that differed, -1 when none
inline constexpr const char kNextCompared[] = "next_compared";  // the same at the next flip, before it
inline constexpr const char kNextExact[] = "next_exact";
inline constexpr const char kNextWorstPixels[] = "next_worst_pixels";
inline constexpr const char kWidenMax[] = "widen_max";      // most a deeper channel was off the frame's widening
inline constexpr const char kReadbackMs[] = "readback_ms";  // the read-backs' time, all flips
// display-differs (steps.txt)
inline constexpr const char kAt[] = "at";  // "flip" (right after it) or "next" (at the next flip)
inline constexpr const char kPixels[] = "pixels";
// stack.txt: linked versions as "1.2.15" ("-" when the library has no such
// call), the library files mapped into the program (repeats), the decoders
// SDL_mixer offers (repeat)
inline constexpr const char kSdl[] = "sdl";
inline constexpr const char kSdlImage[] = "sdl_image";
inline constexpr const char kSdlMixer[] = "sdl_mixer";
inline constexpr const char kSdlTtf[] = "sdl_ttf";
inline constexpr const char kLibrary[] = "library";
inline constexpr const char kMusicDecoder[] = "music_decoder";
inline constexpr const char kChunkDecoder[] = "chunk_decoder";
// exec.txt
inline constexpr const char kCwd[] = "cwd";
inline constexpr const char kArgc[] = "argc";
inline constexpr const char kArg[] = "arg";  // repeats, argv[0] first
// result.txt: "end" says how the run ended and which keys follow
inline constexpr const char kEnd[] = "end";
inline constexpr const char kEndExit[] = "exit";               // exit maxrss_kb
inline constexpr const char kEndSignal[] = "signal";           // signal
inline constexpr const char kEndTimeout[] = "timeout";         // timeout report
inline constexpr const char kExit[] = "exit";                  // exit status
inline constexpr const char kMaxRssKb[] = "maxrss_kb";         // peak resident memory of the program
inline constexpr const char kSignal[] = "signal";              // the signal that killed it
inline constexpr const char kTimeout[] = "timeout";            // the bound in seconds
inline constexpr const char kReport[] = "report";              // where the hung run stood
inline constexpr const char kRunMs[] = "run_ms";               // a hang's: how long the run had gone at the kill
inline constexpr const char kExpectEndMs[] = "expect_end_ms";  // the run's expected end as the runner was told, 0 none
inline constexpr const char kSign[] = "sign";                  // what showed the hang early; empty: the bound itself
// timing.txt (the check's): milliseconds on the monotonic clock
inline constexpr const char kWholeMs[] = "whole_ms";             // the whole check
inline constexpr const char kScreensMs[] = "screens_ms";         // its screens' runs, side by side
inline constexpr const char kJudgingMs[] = "judging_ms";         // what came after them
inline constexpr const char kLongestMs[] = "longest_ms";         // the longest screen's run
inline constexpr const char kLongest[] = "longest";              // its screen
inline constexpr const char kJudgingCpuMs[] = "judging_cpu_ms";  // the judging's own CPU time
// runs.txt (the check's): SDL's drivers and the X server's depth, 0 for none
inline constexpr const char kVideoDriverAsked[] = "video";
inline constexpr const char kAudioDriverAsked[] = "audio";
inline constexpr const char kXvfbDepth[] = "xvfb";
inline constexpr const char kCpuPressure[] = "cpu_pressure";  // /proc/pressure/cpu's some avg60, 0..1
inline constexpr const char kLoadPerCpu[] = "load_per_cpu";   // the 1-minute load over the CPUs online
// and, for runs made on a board, which board and the kernel it booted (uname -r)
inline constexpr const char kBoard[] = "board";
inline constexpr const char kKernel[] = "kernel";
}  // namespace keys

// Library calls recorded at the boundary (QV_RECORD set): calls.txt is a log
// of what went into each call the check judges and what came out; surfaces
// are raw pixel files in calls/ (rows packed, w * bytes-per-pixel each),
// described by a "surface" record that the calls name by id. Only the first
// of identical calls is kept: a screen that redraws repeats the same ones.
inline constexpr const char kCallsFile[] = "calls.txt";
inline constexpr const char kCallsDir[] = "calls";
inline constexpr const char kEnvRecord[] = "QV_RECORD";

namespace calls {
inline constexpr const char kSurface[] =
    "surface";  // id file ptr w h bpp rmask gmask bmask amask flags colorkey alpha [palette]
inline constexpr const char kImgLoad[] = "img-load";          // file out (surface id, -1 for NULL)
inline constexpr const char kConvert[] = "convert";           // call in bpp rmask gmask bmask amask flags out
inline constexpr const char kSetColorKey[] = "set-colorkey";  // ptr flag key result flags colorkey (after)
inline constexpr const char kSetAlpha[] = "set-alpha";        // ptr flag value result flags (after)
inline constexpr const char kMapRgb[] = "map-rgb";            // bpp rmask gmask bmask amask r g b result
inline constexpr const char kFillRect[] =
    "fill-rect";  // ptr x y w h (w -1: whole) colour unfilled result [outside ox oy ow oh]
inline constexpr const char kBlit[] =
    "blit";  // src sx sy sw sh dx dy rx ry rw rh before after got_x got_y got_w got_h result [outside ox oy ow oh]
// SDL_Flip at a script step's shot, and at the program's first: the pixels
// of the screen not as the drawing calls left them (stray, in the box o*),
// and those the flip changed (changed, -1 where it turned a page: paged 1),
// the frame before and after.
inline constexpr const char kFlip[] = "flip";          // index shot result stray ox oy ow oh paged changed before after
inline constexpr const char kRender[] = "ttf-render";  // mode text r g b out
inline constexpr const char kRotozoom[] = "rotozoom";  // in angle zoomx zoomy smooth out
inline constexpr const char kDelay[] = "delay";        // asked slept ms (monotonic)
inline constexpr const char kTicks[] = "ticks";        // ticks paused ms: SDL_GetTicks as the program saw it
inline constexpr const char kEvent[] = "event";        // type key|button|axis value|hat value ms: one the program took
inline constexpr const char kMix[] = "mix";            // call args result ms frames until: a Mix_* call of the program
}  // namespace calls

// Where a judged flip went wrong, its frames as PNG beside the raw surfaces
// (565 screens only): "given" to SDL_Flip, "drawn" by the drawing calls (with
// stray pixels), "left" by the flip (when it changed the frame).
inline std::string FlipPicture(long index, const char *what) {
  return std::string(kCallsDir) + "/flip-" + std::to_string(index) + "-" + what + ".png";
}

namespace callkeys {
inline constexpr const char kId[] = "id";
inline constexpr const char kFile[] = "file";
inline constexpr const char kPtr[] = "ptr";  // the surface's address, hexadecimal, to follow one surface
inline constexpr const char kW[] = "w";
inline constexpr const char kH[] = "h";
inline constexpr const char kBpp[] = "bpp";  // bits per pixel
inline constexpr const char kRmask[] = "rmask";
inline constexpr const char kGmask[] = "gmask";
inline constexpr const char kBmask[] = "bmask";
inline constexpr const char kAmask[] = "amask";
inline constexpr const char kFlags[] = "flags";  // hexadecimal
inline constexpr const char kColorKey[] = "colorkey";
inline constexpr const char kAlpha[] = "alpha";
inline constexpr const char kPalette[] = "palette";  // RRGGBB hex, one after another
inline constexpr const char kCall[] = "call";        // which of the conversion calls
inline constexpr const char kIn[] = "in";
inline constexpr const char kOut[] = "out";
inline constexpr const char kSrc[] = "src";
inline constexpr const char kFlag[] = "flag";
inline constexpr const char kKey[] = "key";
inline constexpr const char kValue[] = "value";
inline constexpr const char kResult[] = "result";
inline constexpr const char kR[] = "r";
inline constexpr const char kG[] = "g";
inline constexpr const char kB[] = "b";
inline constexpr const char kX[] = "x";
inline constexpr const char kY[] = "y";
inline constexpr const char kColour[] = "colour";
inline constexpr const char kUnfilled[] = "unfilled";  // pixels of the rectangle not the colour after the fill
// Pixels a blit or fill changed outside the rectangle it may draw (its first
// call of a kind only), and their box.
inline constexpr const char kOutside[] = "outside";
inline constexpr const char kOx[] = "ox";
inline constexpr const char kOy[] = "oy";
inline constexpr const char kOw[] = "ow";
inline constexpr const char kOh[] = "oh";
inline constexpr const char kIndex[] = "index";  // the flip's number, from 1
inline constexpr const char kShot[] = "shot";
inline constexpr const char kStray[] = "stray";
inline constexpr const char kPaged[] = "paged";
inline constexpr const char kChanged[] = "changed";
// blit: the source rectangle asked (sw -1: the whole source), the destination
// corner asked, the region of the destination saved before and after (the
// asked rectangle within the destination's clip), and the rectangle SDL says
// it drew.
inline constexpr const char kSx[] = "sx";
inline constexpr const char kSy[] = "sy";
inline constexpr const char kSw[] = "sw";
inline constexpr const char kSh[] = "sh";
inline constexpr const char kDx[] = "dx";
inline constexpr const char kDy[] = "dy";
inline constexpr const char kRx[] = "rx";
inline constexpr const char kRy[] = "ry";
inline constexpr const char kRw[] = "rw";
inline constexpr const char kRh[] = "rh";
inline constexpr const char kBefore[] = "before";
inline constexpr const char kAfter[] = "after";
inline constexpr const char kGotX[] = "got_x";
inline constexpr const char kGotY[] = "got_y";
inline constexpr const char kGotW[] = "got_w";
inline constexpr const char kGotH[] = "got_h";
inline constexpr const char kMode[] = "mode";  // "blended", "solid", "shaded"
inline constexpr const char kText[] = "text";
inline constexpr const char kAngle[] = "angle";
inline constexpr const char kZoomX[] = "zoomx";
inline constexpr const char kZoomY[] = "zoomy";
inline constexpr const char kSmooth[] = "smooth";
inline constexpr const char kAsked[] = "asked";  // ms asked of SDL_Delay
inline constexpr const char kSlept[] = "slept";  // ms it took by CLOCK_MONOTONIC
inline constexpr const char kMs[] = "ms";        // CLOCK_MONOTONIC ms at the call's start since the first recorded call
inline constexpr const char kType[] = "type";    // SDL event type number
inline constexpr const char kTicks[] = "ticks";  // SDL_GetTicks as the program saw it
inline constexpr const char kPaused[] = "paused";  // ms the driver held the program's clock so far
inline constexpr const char kButton[] = "button";
inline constexpr const char kAxis[] = "axis";
inline constexpr const char kHat[] = "hat";
// mix: the call's name, its arguments as the program passed them (comma-separated; a chunk or music
// as 1, NULL as 0; a file by its name), its result the same way, and the frames mixed before it and
// by its return (what it did to the mix starts in between)
inline constexpr const char kArgs[] = "args";
inline constexpr const char kFrames[] = "frames";
inline constexpr const char kUntil[] = "until";
}  // namespace callkeys

// Where a run that crashed or hung stood: at a fatal signal the driver writes
// the faulting thread's library call in flight and its frames; at a hang's
// bound the runner asks each thread of the program for the same (the where
// signal below) and adds each thread's state as /proc shows it.
inline constexpr const char kCrashFile[] = "crash.txt";
// The signal the runner sends each thread of a hung program, as SIGRTMIN plus
// this: a real-time one that neither glibc nor the stack takes.
inline constexpr int kWhereSignalAboveRtMin = 5;

namespace crash {
inline constexpr const char kThread[] = "thread";  // tid why signal call library: a thread and its call in flight
inline constexpr const char kFrame[] = "frame";    // tid index object symbol offset: a frame, innermost first
inline constexpr const char kTask[] = "task";      // tid name syscall: a hung thread as /proc shows it (runner)
}  // namespace crash

namespace crashkeys {
inline constexpr const char kTid[] = "tid";
inline constexpr const char kWhy[] =
    "why";  // "crash" (the faulting thread), "beside" (another then), "hang" (at the bound)
inline constexpr const char kSignal[] = "signal";    // the fatal signal (0 at a hang)
inline constexpr const char kCall[] = "call";        // the recorded library call in flight, empty for none
inline constexpr const char kLibrary[] = "library";  // its library ("SDL_mixer"), empty for none
inline constexpr const char kIndex[] = "index";      // the frame's depth, 0 innermost
inline constexpr const char kObject[] = "object";    // the shared object's file, empty when unknown
inline constexpr const char kSymbol[] = "symbol";    // the nearest exported symbol, empty when none
inline constexpr const char kOffset[] = "offset";    // the address less the object's base (hex)
inline constexpr const char kName[] = "name";        // the thread's name
inline constexpr const char kSyscall[] = "syscall";  // the system call it waits in, or "running"
}  // namespace crashkeys

// path of a record file in a run folder
inline std::string In(const std::string &dir, const char *file) { return dir + "/" + file; }

struct Field {
  std::string key;
  std::string value;
};

struct Record {
  std::string kind;  // empty for a sheet
  std::vector<Field> fields;

  // The first value under key, or nullptr.
  const std::string *Find(const std::string &key) const {
    for (const Field &f : fields)
      if (f.key == key) return &f.value;
    return nullptr;
  }
  // Every value under key, in order.
  std::vector<std::string> All(const std::string &key) const {
    std::vector<std::string> values;
    for (const Field &f : fields)
      if (f.key == key) values.push_back(f.value);
    return values;
  }
  Record &Add(const std::string &key, const std::string &value) {
    fields.push_back({key, value});
    return *this;
  }
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
  Record &Add(const std::string &key, T value) {
    return Add(key, std::to_string(value));
  }
  // Hexadecimal with 0x, for flags and requests.
  Record &AddHex(const std::string &key, unsigned long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", value);
    return Add(key, std::string(text));
  }
  Record &Add(const std::string &key, const char *value) { return Add(key, std::string(value ? value : "")); }
  Record &Add(const std::string &key, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return Add(key, std::string(text));
  }
};

inline std::string Escape(const std::string &value) {
  std::string out;
  for (unsigned char c : value) {
    if (c == '%' || c == '=' || c <= ' ' || c == 0x7F) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

inline std::string Unescape(const std::string &value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      out += static_cast<char>(std::strtol(value.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

// "kind key=value ..." without the newline.
inline std::string FormatLine(const Record &record) {
  std::string line = record.kind;
  for (const Field &f : record.fields) line += " " + f.key + "=" + Escape(f.value);
  return line;
}

// "key=value\n" a field.
inline std::string FormatSheet(const Record &record) {
  std::string text;
  for (const Field &f : record.fields) text += f.key + "=" + Escape(f.value) + "\n";
  return text;
}

inline Record ParseLine(const std::string &line) {
  Record record;
  std::istringstream words(line);
  std::string word;
  bool first = true;
  while (words >> word) {
    std::size_t eq = word.find('=');
    if (first && eq == std::string::npos) {
      record.kind = word;
    } else if (eq != std::string::npos) {
      record.Add(word.substr(0, eq), Unescape(word.substr(eq + 1)));
    }
    first = false;
  }
  return record;
}

inline Record ParseSheet(const std::string &text) {
  Record record;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t eq = line.find('=');
    if (eq != std::string::npos) record.Add(line.substr(0, eq), Unescape(line.substr(eq + 1)));
  }
  return record;
}

inline bool ReadText(const std::string &path, std::string &text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

// Reads a log file into its records; false when it cannot be read.
inline bool LoadLog(const std::string &path, std::vector<Record> &records) {
  std::string text;
  if (!ReadText(path, text)) return false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    if (line.find_first_not_of(" \t\r") != std::string::npos) records.push_back(ParseLine(line));
  return true;
}

// Reads a sheet file; false when it cannot be read.
inline bool LoadSheet(const std::string &path, Record &sheet) {
  std::string text;
  if (!ReadText(path, text)) return false;
  sheet = ParseSheet(text);
  return true;
}

// Writes a sheet file whole; false when it cannot be written.
inline bool WriteSheet(const std::string &path, const Record &sheet) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << FormatSheet(sheet);
  return static_cast<bool>(out.flush());
}

// Reads typed values out of records of one file, strictly: a missing key, or a
// value that is not the number asked for, is kept as an error that names the
// key, the record and the file. Callers check ok() (or error()) once they are
// done reading.
class Reader {
 public:
  explicit Reader(std::string file) : file_(std::move(file)) {}

  const std::string &Text(const Record &r, const std::string &key) {
    static const std::string empty;
    const std::string *v = r.Find(key);
    if (v == nullptr) {
      Fail(r, key, "is missing");
      return empty;
    }
    return *v;
  }
  long long Int(const Record &r, const std::string &key, int base = 10) {
    const std::string *v = r.Find(key);
    if (v == nullptr) return Fail(r, key, "is missing"), 0;
    char *end = nullptr;
    long long n = std::strtoll(v->c_str(), &end, base);
    if (v->empty() || *end != '\0') Fail(r, key, "is not a whole number: '" + *v + "'");
    return n;
  }
  double Real(const Record &r, const std::string &key) {
    const std::string *v = r.Find(key);
    if (v == nullptr) return Fail(r, key, "is missing"), 0;
    char *end = nullptr;
    double n = std::strtod(v->c_str(), &end);
    if (v->empty() || *end != '\0') Fail(r, key, "is not a number: '" + *v + "'");
    return n;
  }
  // One of the given words, else an error listing them.
  const std::string &OneOf(const Record &r, const std::string &key, const std::vector<std::string> &words) {
    const std::string &v = Text(r, key);
    if (r.Find(key) == nullptr) return v;
    for (const std::string &w : words)
      if (v == w) return v;
    std::string list;
    for (const std::string &w : words) list += (list.empty() ? "" : ", ") + w;
    Fail(r, key, "is '" + v + "', not one of " + list);
    return v;
  }
  // A record or file that is wrong as a whole.
  void Fail(const std::string &what) {
    if (!error_.empty()) error_ += "; ";
    error_ += file_ + ": " + what;
  }

  bool ok() const { return error_.empty(); }
  const std::string &error() const { return error_; }
  const std::string &file() const { return file_; }

 private:
  void Fail(const Record &r, const std::string &key, const std::string &what) {
    std::string where = r.kind.empty() ? "" : " in a '" + r.kind + "' record";
    Fail("key '" + key + "' " + what + where);
  }
  std::string file_;
  std::string error_;
};

}  // namespace qvrecords
