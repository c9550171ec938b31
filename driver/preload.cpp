// The test driver's half inside the program: a library preloaded into the
// unmodified quorvet binary. It plays the script at the program's flips and
// empty polls, saves the frames the script asks for, taps the mixed audio,
// stands in for the button device and a missing joystick 0, shifts SDL's tick
// counter, and records the exec at exit. Everything it learns goes to the run
// folder's records (driver/records.h) in the folder the runner names; without
// that folder every hook passes straight through.
#include <SDL.h>
#include <SDL_mixer.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "driver/records.h"
#include "driver/script.h"

namespace {

namespace keys = qvrecords::keys;
namespace kinds = qvrecords::steps;
using qvrecords::Record;

constexpr double kIdleMs = 40.0;  // no flip for this long: the program waits for a key
constexpr const char *kButtonDevice = "/dev/GPIO";

template <typename F>
F Real(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The driver keeps the program's own time: SDL's tick counter, whatever clock
// the runtime reads it from (classic SDL takes the wall clock, which need not
// keep pace with the monotonic one).
Uint32 RealTicks() {
  static auto real = Real<Uint32 (*)(void)>("SDL_GetTicks");
  return real();
}

// The driver's own work (saving a frame) is not the program's time: while it
// runs, the step clock and the program's tick counter stand still and the
// audio is held, so a saved frame costs the program no scripted wait and no
// mixed audio.
std::atomic<Uint32> g_paused_ms{0};

// Milliseconds of the program's own time since SDL started, less the driver's work.
double ClockMs() { return static_cast<double>(RealTicks() - g_paused_ms.load()); }

std::string GetEnv(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? value : "";
}


struct Driver {
  bool active = false;
  std::string out;
  std::vector<qvdriver::ScriptStep> steps;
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
};

void Log(Driver &d, const Record &record) {
  if (d.log == nullptr) return;
  std::string line = qvrecords::FormatLine(record) + "\n";
  std::fwrite(line.data(), 1, line.size(), d.log);
  std::fflush(d.log);
}

Record Kind(const char *kind) { return Record{kind, {}}; }

Driver &D() {
  static Driver *driver = [] {
    auto *d = new Driver;
    const char *out = std::getenv(qvrecords::kEnvOut);
    if (out == nullptr || *out == '\0') return d;
    d->out = out;
    d->log = std::fopen(qvrecords::In(d->out, qvrecords::kStepsFile).c_str(), "we");
    if (const char *script = std::getenv(qvrecords::kEnvScript)) {
      std::string error, source;
      if (!qvrecords::ReadText(script, source)) error = std::string("cannot read ") + script;
      if (error.empty() && !qvdriver::ParseScript(source, d->steps, error)) d->steps.clear();
      if (!error.empty()) Log(*d, Kind(kinds::kScriptError).Add(keys::kError, error));
    }
    if (const char *ticks = std::getenv(qvrecords::kEnvTicksStart))
      d->ticks_offset = static_cast<Uint32>(std::strtoul(ticks, nullptr, 10));
    d->fake_joystick = std::getenv(qvrecords::kEnvFakeJoystick) != nullptr;
    d->stand_in_gpio = std::getenv(qvrecords::kEnvGpio) != nullptr;
    d->active = true;
    Log(*d, Kind(kinds::kStart).Add(keys::kSteps, d->steps.size()));
    return d;
  }();
  return *driver;
}

// RGB565 widened to 8 bits per channel so that the narrowing back is exact.
void SaveShot(Driver &d, SDL_Surface *surface, const std::string &name) {
  if (surface == nullptr) return;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  const int w = surface->w, h = surface->h;
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    const Uint8 *row = static_cast<const Uint8 *>(surface->pixels) + y * surface->pitch;
    for (int x = 0; x < w; ++x) {
      Uint8 r, g, b;
      const SDL_PixelFormat *f = surface->format;
      if (f->BytesPerPixel == 2 && f->Rmask == 0xF800 && f->Gmask == 0x07E0 && f->Bmask == 0x001F) {
        Uint16 p;
        std::memcpy(&p, row + x * 2, 2);
        Uint8 r5 = p >> 11, g6 = (p >> 5) & 0x3F, b5 = p & 0x1F;
        r = (r5 << 3) | (r5 >> 2);
        g = (g6 << 2) | (g6 >> 4);
        b = (b5 << 3) | (b5 >> 2);
      } else {
        Uint32 p = 0;
        std::memcpy(&p, row + x * f->BytesPerPixel, f->BytesPerPixel);
        SDL_GetRGB(p, surface->format, &r, &g, &b);
      }
      unsigned char *o = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      o[0] = r, o[1] = g, o[2] = b;
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  std::string path = qvrecords::In(d.out, qvrecords::kShotsDir) + "/" + name + ".png";
  if (!stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3))
    Log(d, Kind(kinds::kShotFailed).Add(keys::kPath, path));
}

bool WaitOver(const Driver &d, const qvdriver::ScriptStep &step, double now) {
  double since = d.last_delivery >= 0 ? d.last_delivery : d.first_flip;
  return since >= 0 && now - since >= step.wait_ms;
}

void Deliver(Driver &d, const char *point, double now) {
  const qvdriver::ScriptStep &step = d.steps[d.next];
  int failed = 0;
  for (const qvdriver::ScriptEvent &e : step.events) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = e.type;
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
      event.key.state = e.type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
      event.key.keysym.sym = static_cast<SDLKey>(e.code);
    } else {
      event.jbutton.which = 0;
      event.jbutton.button = static_cast<Uint8>(e.code);
      event.jbutton.state = e.type == SDL_JOYBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    }
    if (SDL_PushEvent(&event) != 0) ++failed;
  }
  Log(d, Kind(kinds::kStep)
             .Add(keys::kIndex, d.next)
             .Add(keys::kLine, step.line)
             .Add(keys::kMark, step.mark)
             .Add(keys::kPoint, point)
             .Add(keys::kMs, now)
             .Add(keys::kTicks, SDL_GetTicks())  // the program's own clock, shifted by --ticks-start
             .Add(keys::kFlips, d.flips)
             .Add(keys::kFrames, d.frames.load())
             .Add(keys::kShot, step.shot)
             .Add(keys::kFailed, failed));
  if (failed > 0) {
    // Events the program never sees make a script mean something else: an
    // error of the script, said here rather than left to look like a hang.
    Log(d, Kind(kinds::kScriptError)
               .Add(keys::kError, "line " + std::to_string(step.line) + ": the queue refused " +
                                      std::to_string(failed) + " of " + std::to_string(step.events.size()) +
                                      " events (it holds " + std::to_string(qvdriver::kQueueEvents) +
                                      ", counting those the program had not taken yet)"));
  }
  d.last_delivery = now;
  if (++d.next == d.steps.size()) Log(d, Kind(kinds::kScriptDone).Add(keys::kMs, now));
}

void AudioTap(void *, Uint8 *stream, int len) {
  Driver &d = D();
  if (d.audio_fd >= 0 && write(d.audio_fd, stream, len) < 0) {
    // a full disk only shortens the capture
  }
  d.frames += len / d.frame_bytes;
}

struct GpioFds {
  std::mutex lock;
  std::vector<int> fds;
  bool Has(int fd) {
    std::lock_guard<std::mutex> g(lock);
    for (int f : fds)
      if (f == fd) return true;
    return false;
  }
  void Add(int fd) {
    std::lock_guard<std::mutex> g(lock);
    fds.push_back(fd);
  }
  void Remove(int fd) {
    std::lock_guard<std::mutex> g(lock);
    for (std::size_t i = 0; i < fds.size(); ++i)
      if (fds[i] == fd) fds.erase(fds.begin() + i), --i;
  }
};

GpioFds &Gpio() {
  static GpioFds *g = new GpioFds;
  return *g;
}

bool IsButtonDevice(const char *path) {
  return path != nullptr && std::strcmp(path, kButtonDevice) == 0 && std::getenv(qvrecords::kEnvGpio) != nullptr &&
         std::getenv(qvrecords::kEnvOut) != nullptr;
}

// The libraries the program runs on, as they say themselves: looked up by
// name, since an old port may lack a call.
std::string LinkedVersion(const char *call) {
  auto get = reinterpret_cast<const SDL_version *(*)()>(dlsym(RTLD_DEFAULT, call));
  const SDL_version *v = get != nullptr ? get() : nullptr;
  if (v == nullptr) return "-";
  return std::to_string(v->major) + "." + std::to_string(v->minor) + "." + std::to_string(v->patch);
}

void WriteStack(Driver &d) {
  Record stack;
  stack.Add(keys::kSdl, LinkedVersion("SDL_Linked_Version"))
      .Add(keys::kSdlImage, LinkedVersion("IMG_Linked_Version"))
      .Add(keys::kSdlMixer, LinkedVersion("Mix_Linked_Version"))
      .Add(keys::kSdlTtf, LinkedVersion("TTF_Linked_Version"));
  // SDL_gfx has no version call: its file is the evidence, as for the rest.
  std::vector<std::string> seen;
  if (FILE *maps = std::fopen("/proc/self/maps", "re")) {
    char line[4096];
    while (std::fgets(line, sizeof line, maps)) {
      const char *path = std::strchr(line, '/');
      if (path == nullptr || std::strstr(path, "/libSDL") == nullptr) continue;
      std::string file(path, std::strcspn(path, "\n"));
      bool known = false;
      for (const std::string &s2 : seen) known = known || s2 == file;
      if (!known) seen.push_back(file), stack.Add(keys::kLibrary, file);
    }
    std::fclose(maps);
  }
  using Count = int (*)();
  using Name = const char *(*)(int);
  auto music_n = reinterpret_cast<Count>(dlsym(RTLD_DEFAULT, "Mix_GetNumMusicDecoders"));
  auto music = reinterpret_cast<Name>(dlsym(RTLD_DEFAULT, "Mix_GetMusicDecoder"));
  auto chunk_n = reinterpret_cast<Count>(dlsym(RTLD_DEFAULT, "Mix_GetNumChunkDecoders"));
  auto chunk = reinterpret_cast<Name>(dlsym(RTLD_DEFAULT, "Mix_GetChunkDecoder"));
  if (music_n != nullptr && music != nullptr)
    for (int i = 0; i < music_n(); ++i) stack.Add(keys::kMusicDecoder, music(i) ? music(i) : "?");
  if (chunk_n != nullptr && chunk != nullptr)
    for (int i = 0; i < chunk_n(); ++i) stack.Add(keys::kChunkDecoder, chunk(i) ? chunk(i) : "?");
  qvrecords::WriteSheet(qvrecords::In(d.out, qvrecords::kStackFile), stack);
}

using OpenFn = int (*)(const char *, int, ...);

int OpenButtonDevice(int flags) {
  static OpenFn real_open = Real<OpenFn>("open");
  int fd = real_open("/dev/null", O_RDWR);
  Driver &d = D();
  if (fd >= 0) Gpio().Add(fd);
  Log(d, Kind(kinds::kGpioOpen)
             .AddHex(keys::kFlags, static_cast<unsigned>(flags))
             .Add(keys::kFd, fd)
             .Add(keys::kMs, ClockMs()));
  return fd;
}

// The button device is stood in for; every other path opens as asked.
int OpenThrough(OpenFn real, const char *path, int flags, mode_t mode) {
  if (IsButtonDevice(path)) return OpenButtonDevice(flags);
  return real(path, flags, mode);
}

mode_t ModeArg(int flags, va_list ap) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

// An executable ELF file for this program's own machine, looked at through
// an open (under qemu-user only an open sees the emulator's library prefix).
bool RunsHere(const char *path) {
  int fd = ::open(path, O_RDONLY);
  if (fd < 0) return false;
  unsigned char header[20] = {};
  struct stat st{};
  bool elf = read(fd, header, sizeof header) == static_cast<ssize_t>(sizeof header) && fstat(fd, &st) == 0 &&
             std::memcmp(header, "\177ELF", 4) == 0 && (st.st_mode & 0111) != 0;
  ::close(fd);
  Uint16 machine = 0;
  std::memcpy(&machine, header + 18, 2);  // e_machine, in the file's (and this machine's) byte order
#if defined(__arm__)
  return elf && machine == 40;  // EM_ARM
#else
  return elf && machine != 0;
#endif
}

// Under an emulator the program's successor is started through the same
// emulator, which keeps the name it was started by (-0 for qemu-user) and
// hands the preload to the guest only. Anything else (a missing file, a
// script, a file that is not a program or may not run) is exec'd as it is,
// to fail or run as it would on the device.
int ExecThroughEmulator(const char *path, std::vector<char *> &argv) {
  std::vector<std::string> words = qvrecords::EmulatorWords(GetEnv(qvrecords::kEnvEmulator));
  if (words.empty() || !RunsHere(path)) return execv(path, argv.data());
  if (words[0].find("qemu-") != std::string::npos) words.insert(words.end(), {"-0", argv[0] != nullptr ? argv[0] : path});
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "LD_PRELOAD=", 11) == 0)
      words.insert(words.end(), {"-E", *e});
    else
      env.push_back(*e);
  }
  words.push_back(path);
  for (std::size_t i = 1; i < argv.size() && argv[i] != nullptr; ++i) words.push_back(argv[i]);
  std::vector<char *> command, environment;
  for (std::string &w : words) command.push_back(w.data());
  for (std::string &e : env) environment.push_back(e.data());
  command.push_back(nullptr);
  environment.push_back(nullptr);
  return execve(command[0], command.data(), environment.data());
}

}  // namespace

extern "C" {

int SDL_Flip(SDL_Surface *screen) {
  static auto real = Real<int (*)(SDL_Surface *)>("SDL_Flip");
  Driver &d = D();
  if (!d.active) return real(screen);
  double now = ClockMs();
  if (d.first_flip < 0) d.first_flip = now;
  bool due = d.next < d.steps.size() && WaitOver(d, d.steps[d.next], now);
  if (due && !d.steps[d.next].shot.empty()) {
    SDL_LockAudio();
    const long frames_before = d.frames.load();
    const Uint32 ticks_before = SDL_GetTicks();
    const Uint32 begin = RealTicks();
    SaveShot(d, screen, d.steps[d.next].shot);
    const Uint32 spent = RealTicks() - begin;
    g_paused_ms += spent;
    const long mixed = d.frames.load() - frames_before;
    SDL_UnlockAudio();
    Log(d, Kind(kinds::kShotSaved)
               .Add(keys::kShot, d.steps[d.next].shot)
               .Add(keys::kSpent, spent)
               .Add(keys::kMixed, mixed)
               .Add(keys::kPassed, SDL_GetTicks() - ticks_before));
  }
  int result = real(screen);
  ++d.flips;
  d.polled_empty = false;
  d.last_flip = now;
  if (due) Deliver(d, "flip", now);
  return result;
}

int SDL_PollEvent(SDL_Event *event) {
  static auto real = Real<int (*)(SDL_Event *)>("SDL_PollEvent");
  int result = real(event);
  Driver &d = D();
  if (!d.active) return result;
  // A loop that drains the queue stops at its first empty poll and goes on to
  // draw or return; only a wait for input polls an empty queue again and again.
  // So a step is delivered only at a second empty poll in a row, and only when
  // the program has neither flipped nor been given a step for a while.
  bool waiting = d.polled_empty;
  d.polled_empty = result == 0;
  if (result != 0 || !waiting || event == nullptr || d.next >= d.steps.size()) return result;
  const qvdriver::ScriptStep &step = d.steps[d.next];
  double now = ClockMs();
  double idle_since = d.last_delivery > d.last_flip ? d.last_delivery : d.last_flip;
  if (step.shot.empty() && d.flips > 0 && now - idle_since >= kIdleMs && WaitOver(d, step, now)) {
    Deliver(d, "poll", now);
    result = real(event);
    d.polled_empty = result == 0;
  }
  return result;
}

Uint32 SDL_GetTicks(void) {
  static auto real = Real<Uint32 (*)(void)>("SDL_GetTicks");
  // wraps modulo 2^32 like the real counter
  return real() + D().ticks_offset - g_paused_ms.load();
}

SDL_Joystick *SDL_JoystickOpen(int index) {
  static auto real = Real<SDL_Joystick *(*)(int)>("SDL_JoystickOpen");
  SDL_Joystick *joystick = real(index);
  Driver &d = D();
  if (joystick == nullptr && index == 0 && d.active && d.fake_joystick) {
    // Only ever handed back to the program, which passes it to the device
    // command call; SDL itself never sees it.
    alignas(16) static unsigned char stand_in[256];
    Log(d, Kind(kinds::kJoystickStandIn));
    return reinterpret_cast<SDL_Joystick *>(stand_in);
  }
  return joystick;
}

SDL_Surface *SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
  static auto real = Real<SDL_Surface *(*)(int, int, int, Uint32)>("SDL_SetVideoMode");
  SDL_Surface *screen = real(width, height, bpp, flags);
  Driver &d = D();
  if (!d.active) return screen;
  Record mode = Kind(kinds::kVideoMode);
  mode.Add(keys::kW, width).Add(keys::kH, height).Add(keys::kBpp, bpp).AddHex(keys::kFlags, flags);
  if (screen != nullptr)
    mode.Add(keys::kGotW, screen->w)
        .Add(keys::kGotH, screen->h)
        .Add(keys::kGotBpp, screen->format->BitsPerPixel)
        .AddHex(keys::kGotFlags, screen->flags)
        .Add(keys::kPitch, screen->pitch)
        .AddHex(keys::kRmask, screen->format->Rmask)
        .AddHex(keys::kGmask, screen->format->Gmask)
        .AddHex(keys::kBmask, screen->format->Bmask);
  Log(d, mode);
  return screen;
}

int Mix_OpenAudio(int frequency, Uint16 format, int channels, int chunksize) {
  static auto real = Real<int (*)(int, Uint16, int, int)>("Mix_OpenAudio");
  int result = real(frequency, format, channels, chunksize);
  Driver &d = D();
  if (!d.active) return result;
  if (result != 0) {
    Log(d, Kind(kinds::kAudioFailed).Add(keys::kError, Mix_GetError()));
    return result;
  }
  int rate = 0, got_channels = 0;
  Uint16 got_format = 0;
  Mix_QuerySpec(&rate, &got_format, &got_channels);
  d.frame_bytes = got_channels * ((got_format & 0xFF) / 8);
  if (d.frame_bytes <= 0) d.frame_bytes = 4;
  Record obtained;
  obtained.Add(keys::kRate, rate).Add(keys::kChannels, got_channels).Add(keys::kFormat, got_format);
  Record sheet = obtained;
  qvrecords::WriteSheet(qvrecords::In(d.out, qvrecords::kAudioFile), sheet.Add(keys::kChunk, chunksize));
  d.audio_fd =
      ::open(qvrecords::In(d.out, qvrecords::kAudioRaw).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Mix_SetPostMix(AudioTap, nullptr);
  WriteStack(d);
  obtained.kind = kinds::kAudioOpen;
  Log(d, obtained);
  return result;
}

int open(const char *path, int flags, ...) {
  static OpenFn real = Real<OpenFn>("open");
  va_list ap;
  va_start(ap, flags);
  mode_t mode = ModeArg(flags, ap);
  va_end(ap);
  return OpenThrough(real, path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  static OpenFn real = Real<OpenFn>("open64");
  va_list ap;
  va_start(ap, flags);
  mode_t mode = ModeArg(flags, ap);
  va_end(ap);
  return OpenThrough(real, path, flags, mode);
}

int __open_2(const char *path, int flags) {
  static auto real = Real<int (*)(const char *, int)>("__open_2");
  if (IsButtonDevice(path)) return OpenButtonDevice(flags);
  return real(path, flags);
}

int close(int fd) {
  static auto real = Real<int (*)(int)>("close");
  if (fd >= 0) Gpio().Remove(fd);
  return real(fd);
}

int ioctl(int fd, unsigned long request, ...) __THROW {
  static auto real = Real<int (*)(int, unsigned long, ...)>("ioctl");
  va_list ap;
  va_start(ap, request);
  unsigned long arg = va_arg(ap, unsigned long);
  va_end(ap);
  if (Gpio().Has(fd)) {
    Driver &d = D();
    Log(d, Kind(kinds::kCommand)
               .Add(keys::kValue, static_cast<int>(arg))
               .AddHex(keys::kRequest, request)
               .Add(keys::kMs, ClockMs()));
    return 0;
  }
  return real(fd, request, arg);
}

int execl(const char *path, const char *arg, ...) __THROW {
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(arg));
  va_list ap;
  va_start(ap, arg);
  while (char *next = va_arg(ap, char *)) argv.push_back(next);
  va_end(ap);
  argv.push_back(nullptr);

  // Written before the exec, which replaces this process when it works; the
  // failure's keys are added only when it returns. Closed by the exec, so the
  // menu program inherits nothing of the driver's.
  const char *out = std::getenv(qvrecords::kEnvOut);
  FILE *record = out != nullptr ? std::fopen(qvrecords::In(out, qvrecords::kExecFile).c_str(), "we") : nullptr;
  if (record != nullptr) {
    char cwd[4096];
    Record sheet;
    sheet.Add(keys::kPath, path)
        .Add(keys::kCwd, getcwd(cwd, sizeof cwd) ? cwd : "?")
        .Add(keys::kArgc, argv.size() - 1)
        .Add(keys::kMs, ClockMs());
    for (std::size_t i = 0; i + 1 < argv.size(); ++i) sheet.Add(keys::kArg, argv[i]);
    std::string text = qvrecords::FormatSheet(sheet);
    std::fwrite(text.data(), 1, text.size(), record);
    std::fflush(record);
  }
  int result = ExecThroughEmulator(path, argv);
  int error = errno;
  if (record != nullptr) {
    std::string text =
        qvrecords::FormatSheet(Record{}.Add(keys::kFailed, error).Add(keys::kError, std::strerror(error)));
    std::fwrite(text.data(), 1, text.size(), record);
    std::fclose(record);
  }
  errno = error;
  return result;
}

}  // extern "C"
