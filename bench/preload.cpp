// The benchmark's preload: one library put into the program and into its
// floors alike, so that both are measured at the same points. It counts
// flips, brackets a run of frames for callgrind, stops the process at a given
// flip, times exec to the first flip, pushes keys to see which frame shows
// them, and notes the heap and resident size each time a screen says it
// ended. What it finds goes, one "key=value" a line, to QV_BENCH_OUT.
//
//   QV_BENCH_OUT=FILE         where the figures go (nothing is measured without it)
//   QV_BENCH_T0=NS            CLOCK_MONOTONIC at the exec (set by quorvet-bench-launch)
//   QV_BENCH_COLLECT=FROM:TO  callgrind collects from the end of flip FROM to the end of flip TO
//   QV_BENCH_EXIT_AT=N        the process ends right after flip N
//   QV_BENCH_PROBES=N         from flip 10 on, N key presses (down, up, ...), each once the
//                             last one has shown; the flips each took to show go out, and
//                             the SDL version linked (sdl=1.2.15) at the first flip
#include <SDL.h>
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "process/clock.h"

namespace {

constexpr long kProbeStart = 10;   // flips left to the program before the first key
constexpr long kProbeGiveUp = 20;  // flips after which a key counts as never shown
constexpr const char kEndedSuffix[] = " function ended.";

long EnvLong(const char *name, long otherwise) {
  const char *value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtol(value, nullptr, 10) : otherwise;
}

struct Bench {
  FILE *out = nullptr;
  long long t0 = -1;
  long flips = 0;
  long collect_from = -1, collect_to = -1;
  long exit_at = -1;
  long probes = 0;
  // the probe under way
  long probe_flip = -1;
  unsigned long long probe_frame = 0;
  bool probe_due = false;
  long probes_done = 0;
  long ended = 0;
};

Bench &B() {
  static Bench *bench = [] {
    auto *b = new Bench;
    const char *out = std::getenv("QV_BENCH_OUT");
    if (out == nullptr || *out == '\0') return b;
    b->out = std::fopen(out, "a");
    b->t0 = EnvLong("QV_BENCH_T0", -1);
    if (const char *collect = std::getenv("QV_BENCH_COLLECT"))
      std::sscanf(collect, "%ld:%ld", &b->collect_from, &b->collect_to);
    b->exit_at = EnvLong("QV_BENCH_EXIT_AT", -1);
    b->probes = EnvLong("QV_BENCH_PROBES", 0);
    return b;
  }();
  return *bench;
}

void Put(Bench &b, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Put(Bench &b, const char *format, ...) {
  if (b.out == nullptr) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(b.out, format, ap);
  va_end(ap);
  std::fputc('\n', b.out);
  std::fflush(b.out);
}

// FNV-1a over the visible pixels: enough to tell one frame from the next.
unsigned long long FrameHash(SDL_Surface *screen) {
  unsigned long long hash = 1469598103934665603ULL;
  if (screen == nullptr || screen->pixels == nullptr) return hash;
  const int row_bytes = screen->w * screen->format->BytesPerPixel;
  for (int y = 0; y < screen->h; ++y) {
    const unsigned char *row = static_cast<const unsigned char *>(screen->pixels) + y * screen->pitch;
    for (int x = 0; x < row_bytes; ++x) hash = (hash ^ row[x]) * 1099511628211ULL;
  }
  return hash;
}

void PushKey(SDLKey key) {
  SDL_Event event;
  std::memset(&event, 0, sizeof event);
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.sym = key;
  SDL_PushEvent(&event);
}

// The frame about to be shown by flip number b.flips + 1, as its hash: it
// either shows the key under way, or the next key goes in after it.
void Probe(Bench &b, unsigned long long frame) {
  const long flip = b.flips + 1;
  if (b.probe_flip >= 0 && (frame != b.probe_frame || flip - b.probe_flip >= kProbeGiveUp)) {
    if (frame != b.probe_frame)
      Put(b, "latency_flips=%ld", flip - b.probe_flip);
    else
      Put(b, "latency_flips=never");
    b.probe_flip = -1;
    ++b.probes_done;
    return;
  }
  if (b.probe_flip >= 0 || b.probes_done >= b.probes || flip < kProbeStart) return;
  b.probe_frame = frame;
  b.probe_flip = flip;
  b.probe_due = true;
}

}  // namespace

extern "C" {

int SDL_Flip(SDL_Surface *screen) {
  static auto real = reinterpret_cast<int (*)(SDL_Surface *)>(dlsym(RTLD_NEXT, "SDL_Flip"));
  Bench &b = B();
  if (b.out == nullptr) return real(screen);
  if (b.probes > 0) Probe(b, FrameHash(screen));
  const int result = real(screen);
  ++b.flips;
  if (b.flips == 1 && b.t0 >= 0) Put(b, "first_flip_ns=%lld", qvprocess::MonotonicNs() - b.t0);
  if (b.flips == 1 && b.probes > 0) {  // not where the instructions are counted
    const SDL_version *linked = SDL_Linked_Version();
    Put(b, "sdl=%d.%d.%d", linked->major, linked->minor, linked->patch);
  }
  if (b.flips == b.collect_from) CALLGRIND_TOGGLE_COLLECT;
  if (b.flips == b.collect_to) {
    CALLGRIND_TOGGLE_COLLECT;
    Put(b, "collected_frames=%ld", b.collect_to - b.collect_from);
  }
  if (b.probe_due) {
    // Pushed once this frame is out, so the next drain of the queue finds it.
    PushKey(b.probes_done % 2 == 0 ? SDLK_DOWN : SDLK_UP);
    b.probe_due = false;
  }
  if (b.probes > 0 && b.probes_done >= b.probes) b.exit_at = b.flips;
  if (b.flips == b.exit_at) {
    Put(b, "flips=%ld", b.flips);
    std::fclose(b.out);
    _exit(0);
  }
  return result;
}

// A screen's end line is where its run is over: the heap and the resident
// size are noted there, the n-th time as run n.
int puts(const char *text) {
  static auto real = reinterpret_cast<int (*)(const char *)>(dlsym(RTLD_NEXT, "puts"));
  const int result = real(text);
  Bench &b = B();
  const std::size_t length = std::strlen(text), suffix = sizeof kEndedSuffix - 1;
  if (b.out != nullptr && length > suffix && std::strcmp(text + length - suffix, kEndedSuffix) == 0) {
    struct mallinfo2 heap = mallinfo2();
    long pages = 0, resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
      std::fclose(statm);
    }
    ++b.ended;
    Put(b, "ended run=%ld heap=%zu rss=%ld", b.ended, heap.uordblks + heap.hblkhd, resident * sysconf(_SC_PAGESIZE));
  }
  return result;
}

}  // extern "C"
