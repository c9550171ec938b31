// The preloaded driver's shared state, shared by its hook files: the run
// folder and script the runner named, the step clock, the counters the hooks
// keep, the log of steps.txt, and the lookup of the real call behind a hook.
// Every hook file includes this header and nothing of another hook file; a
// hook with no run folder passes straight through (Driver::active is false).
#pragma once

#include <SDL.h>
#include <dlfcn.h>
#include <linux/fb.h>

#include <atomic>
#include <string>
#include <vector>

#include "driver/script.h"
#include "records/records.h"
#include "records/run_records.h"

namespace qvdriver {

namespace keys = qvrecords::keys;
namespace kinds = qvrecords::steps;
using qvrecords::Record;
using qvrecords::ToRecord;

// The call a hook stands in front of.
template <typename F>
F Real(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

struct Driver {
  bool active = false;
  std::string out;
  std::vector<ScriptStep> steps;
  std::size_t next = 0;
  FILE *log = nullptr;  // steps.txt: one line per delivered step and per notable event
  double first_flip = -1;
  double last_flip = -1;
  double last_delivery = -1;
  long flips = 0;
  bool polled_empty = false;  // the last poll found the queue empty, and nothing flipped since
  std::atomic<long> frames{0};
  int audio_fd = -1;
  int frame_bytes = 4;
  Uint32 ticks_offset = 0;
  bool fake_joystick = false;
  bool stand_in_gpio = false;
  int mode_flips = 0;              // flips SDL_SetVideoMode made itself (a hardware double buffer's clear)
  bool in_set_video_mode = false;  // SDL_SetVideoMode is running: its flips are not the program's
};

// The one driver of this process, set up from the environment at first use.
Driver &D();

// One record appended to steps.txt (nothing without a run folder).
void Log(Driver &d, const Record &record);
inline Record Kind(const char *kind) { return Record{kind, {}}; }

// SDL's own tick counter, unshifted and with the driver's work included.
Uint32 RealTicks();

// The driver's own work (saving a frame) is not the program's time: while it
// runs, the step clock and the program's tick counter stand still and the
// audio is held, so a saved frame costs the program no scripted wait and no
// mixed audio. PauseClock adds such work's milliseconds.
void PauseClock(Uint32 ms);
Uint32 PausedMs();

// Milliseconds of the program's own time since SDL started, less the driver's work.
inline double ClockMs() { return static_cast<double>(RealTicks() - PausedMs()); }

std::string GetEnv(const char *name);

// Saves the screen surface as shots/NAME.png with the clock and the audio
// held, and logs what it cost (shots.cpp).
void TakeShot(Driver &d, SDL_Surface *surface, const std::string &name);
// Writes 8-bit RGB rows as a PNG file (shots.cpp); false when it cannot.
bool SavePng(const std::string &path, int w, int h, const std::vector<unsigned char> &rgb);
// On an emulated board (QV_SCREEN_DUMP set): after the flip that showed shot
// NAME, the emulator's dump of the display as screen/NAME.png, waited for
// with the clock and the audio held (screen_dump.cpp).
void DumpScreen(Driver &d, const std::string &shot);

// The libraries the program runs on, written to stack.txt (census.cpp).
void WriteStack(Driver &d);

// The framebuffer console (fbcon_stand_in.cpp): the stand-in answers opens
// and ioctls of /dev/fb0 and the console when the runner asks for it; on a
// machine with a framebuffer the device's own opens and ioctls are watched.
constexpr int kNotMine = -2;  // FbconOpen: not a path of the stand-in
int FbconOpen(const char *path, int flags);
void FbconWatchOpen(const char *path, int fd);
void FbconClose(int fd);
bool FbconIoctl(int fd, unsigned long request, unsigned long arg, int &result);  // true: answered
bool FbconOwns(int fd);  // a descriptor of the stand-in (framebuffer or console)
void FbconWatchIoctl(int fd, unsigned long request, unsigned long arg, int result);

// A page of the framebuffer as it is shown: rows of pitch bytes.
struct FbPage {
  int w = 0, h = 0, bytes = 0, pitch = 0;
  fb_bitfield red{}, green{}, blue{};
  std::vector<unsigned char> data;
};
// The page at the last pan's offset, read from the framebuffer.
bool FbconShown(FbPage &page);

// The display read-back (display.cpp), around the real flip: the frame the
// program drew, then what the display shows after the flip, compared.
void DisplayBeforeFlip(Driver &d, SDL_Surface *screen);
void DisplayAfterFlip(Driver &d, SDL_Surface *screen, int result);
// The read-back's figures, written to display.txt (at shots and at exit).
void WriteDisplay(Driver &d);

}  // namespace qvdriver
