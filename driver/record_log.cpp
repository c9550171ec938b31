// The recorder behind record_*.cpp: the switch, the log and the surface files.
#include "driver/record_log.h"

#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <vector>

#include "driver/progress.h"
#include "records/frame565.h"

namespace qvrecord {
namespace {

namespace ck = qvrecords::callkeys;

// The lock covers next_id, origin, seen and writes to log; out, log and on are set once, while R()
// builds the object, and only read afterwards.
struct Recorder {
  bool on = false;
  std::string out;
  FILE *log = nullptr;
  long next_id = 0;
  // A negative value means no time has been asked for yet; NowMs replaces it on its first call.
  double origin = -1;
  std::mutex lock;
  std::unordered_set<std::uint64_t> seen;
};

Recorder &R() {
  // Built once on first use and never deleted, so calls made late in the program's exit still find
  // it. Without a folder, or with the switch unset, empty or "0", it stays off and creates
  // nothing.
  static Recorder *r = [] {
    auto *rec = new Recorder;
    const char *out = std::getenv(qvrecords::kEnvOut);
    const char *on = std::getenv(qvrecords::kEnvRecord);
    if (out == nullptr || *out == '\0' || on == nullptr || *on == '\0' || std::strcmp(on, "0") == 0) return rec;
    rec->out = out;
    mkdir(qvrecords::In(rec->out, qvrecords::kCallsDir).c_str(), 0755);
    // The e flag closes the log on exec, so a program started in this one's place does not inherit
    // it.
    rec->log = std::fopen(qvrecords::In(rec->out, qvrecords::kCallsFile).c_str(), "we");
    rec->on = rec->log != nullptr;
    return rec;
  }();
  return *r;
}

thread_local int t_depth = 0;
// Read from a signal handler: the driver is preloaded, so its thread-locals
// are in the static block, and initial-exec makes reading them a plain load.
__attribute__((tls_model("initial-exec"))) thread_local const char *t_call = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local const char *t_library = nullptr;

double Monotonic() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// The rows of a region packed, w * bytes-per-pixel each.
std::vector<unsigned char> Pixels(const SDL_Surface *s, const SDL_Rect &r) {
  const int bpp = s->format->BytesPerPixel;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(r.w) * r.h * bpp);
  SDL_Surface *locked = const_cast<SDL_Surface *>(s);
  if (SDL_MUSTLOCK(locked)) SDL_LockSurface(locked);
  if (s->pixels != nullptr)
    for (int y = 0; y < r.h; ++y)
      std::memcpy(&bytes[static_cast<std::size_t>(y) * r.w * bpp],
                  static_cast<const Uint8 *>(s->pixels) + (r.y + y) * s->pitch + r.x * bpp,
                  static_cast<std::size_t>(r.w) * bpp);
  if (SDL_MUSTLOCK(locked)) SDL_UnlockSurface(locked);
  // Kept little-endian whatever this machine's byte order (the check reads them so).
  if (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ && bpp > 1)
    for (std::size_t at = 0; at + bpp <= bytes.size(); at += bpp)
      qvframe::PutLittle(qvframe::PixelAt(&bytes[at], bpp), bpp, &bytes[at]);
  return bytes;
}

long Save(const SDL_Surface *s, SDL_Rect r) {
  if (s == nullptr || s->format == nullptr) return -1;
  Recorder &rec = R();
  long id;
  {
    // Held only to take the number: Log locks the same non-recursive mutex below, so keeping it
    // would deadlock.
    std::lock_guard<std::mutex> g(rec.lock);
    id = rec.next_id++;
  }
  const std::string name = std::string(qvrecords::kCallsDir) + "/" + std::to_string(id) + ".raw";
  std::vector<unsigned char> bytes = Pixels(s, r);
  if (FILE *f = std::fopen(qvrecords::In(rec.out, name.c_str()).c_str(), "we")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  qvrecords::CallSurface d;
  d.id = id, d.file = name, d.ptr = reinterpret_cast<unsigned long>(s), d.w = r.w, d.h = r.h;
  d.format = FormatOf(s->format);
  d.flags = s->flags, d.colorkey = s->format->colorkey, d.alpha = s->format->alpha;
  if (const SDL_Palette *p = s->format->palette) {
    // Six digits and the terminator fit; the colour 255,128,0 is appended as ff8000.
    char hex[8];
    for (int i = 0; i < p->ncolors; ++i) {
      std::snprintf(hex, sizeof hex, "%02x%02x%02x", p->colors[i].r, p->colors[i].g, p->colors[i].b);
      d.palette += hex;
    }
    d.paletted = true;
  }
  // Logged before the id is returned, so the surface's record precedes that of a call naming the
  // id.
  Log(qvrecords::ToRecord(d));
  return id;
}

}  // namespace

// Whether this thread is the program's own, asked once a thread: two system
// calls a recorded call were most of a timer screen's system time. A child
// of fork() is its forking thread, which asks again there.
thread_local int t_main = -1;
void ForgetMainThread() { t_main = -1; }
bool MainThread() {
  if (t_main < 0) {
    static std::once_flag atfork;
    std::call_once(atfork, [] { pthread_atfork(nullptr, nullptr, ForgetMainThread); });
    t_main = syscall(SYS_gettid) == getpid() ? 1 : 0;
  }
  return t_main == 1;
}

// Only the program's own thread: SDL's audio thread sleeps in SDL_Delay too.
bool Recording() { return t_depth == 0 && R().on && MainThread(); }

Inside::Inside(const char *call, const char *library, long asked_ms) {
  if (t_depth++ != 0) return;
  t_call = call, t_library = library;
  if (MainThread()) qvprogress::Entered(call, asked_ms);
}
Inside::~Inside() {
  if (--t_depth != 0) return;
  t_call = nullptr, t_library = nullptr;
  if (MainThread()) qvprogress::Returned();
}

InFlight CallInFlight() { return InFlight{t_call, t_library}; }

// XXH3, each block seeded with the hash so far: a frame's pixels are hashed
// at every blit of a screen that redraws, and most of the recording's own
// cost was this.
Hash &Hash::Bytes(const void *data, std::size_t n) {
  h = XXH3_64bits_withSeed(data, n, h);
  return *this;
}

Hash &Hash::Surface(const SDL_Surface *s) {
  if (s == nullptr) return Value(0);
  const SDL_PixelFormat *f = s->format;
  Value(s->w).Value(s->h).Value(s->flags).Value(f->BitsPerPixel).Value(f->Rmask).Value(f->Gmask).Value(f->Bmask);
  Value(f->Amask).Value(f->colorkey).Value(f->alpha);
  return Region(s, SDL_Rect{0, 0, static_cast<Uint16>(s->w), static_cast<Uint16>(s->h)});
}

Hash &Hash::Region(const SDL_Surface *s, const SDL_Rect &r) {
  Value(r.x).Value(r.y).Value(r.w).Value(r.h);
  if (s == nullptr || s->pixels == nullptr) return *this;
  const int bpp = s->format->BytesPerPixel;
  const auto *first = static_cast<const Uint8 *>(s->pixels) + r.y * s->pitch + r.x * bpp;
  // Whole rows lie end to end: hashed at once, as XXH3 is fastest over long runs.
  if (r.x == 0 && static_cast<long>(r.w) * bpp == s->pitch)
    return Bytes(first, static_cast<std::size_t>(r.h) * s->pitch);
  for (int y = 0; y < r.h; ++y) Bytes(first + y * s->pitch, static_cast<std::size_t>(r.w) * bpp);
  return *this;
}

bool FirstTime(std::uint64_t hash) {
  Recorder &rec = R();
  std::lock_guard<std::mutex> g(rec.lock);
  return rec.seen.insert(hash).second;
}

long SaveSurface(const SDL_Surface *s) {
  if (s == nullptr) return -1;
  return Save(s, SDL_Rect{0, 0, static_cast<Uint16>(s->w), static_cast<Uint16>(s->h)});
}

long SaveRegion(const SDL_Surface *s, const SDL_Rect &r) { return Save(s, r); }

qvrecords::CallFormat FormatOf(const SDL_PixelFormat *f) {
  qvrecords::CallFormat format;
  format.bpp = f->BitsPerPixel, format.rmask = f->Rmask, format.gmask = f->Gmask, format.bmask = f->Bmask;
  format.amask = f->Amask;
  return format;
}

double NowMs() {
  Recorder &rec = R();
  double now = Monotonic();
  std::lock_guard<std::mutex> g(rec.lock);
  // The first caller gets 0; if the clock read 5000 then, a reading of 5012.5 gives 12.5.
  if (rec.origin < 0) rec.origin = now;
  return now - rec.origin;
}

void Log(const qvrecords::Record &record) {
  Recorder &rec = R();
  if (rec.log == nullptr) return;
  // Formatted before locking, then written in one piece under the lock so lines from two threads
  // do not mix. The flush keeps finished lines if the program dies.
  std::string line = qvrecords::FormatLine(record) + "\n";
  std::lock_guard<std::mutex> g(rec.lock);
  std::fwrite(line.data(), 1, line.size(), rec.log);
  std::fflush(rec.log);
}

// The event types an event record carries, by SDL's own numbers.
static_assert(qvrecords::EventCodeOf(SDL_KEYDOWN)->key == ck::kKey &&
              qvrecords::EventCodeOf(SDL_KEYUP)->key == ck::kKey);
static_assert(qvrecords::EventCodeOf(SDL_JOYBUTTONDOWN)->key == ck::kButton &&
              qvrecords::EventCodeOf(SDL_JOYBUTTONUP)->key == ck::kButton);
static_assert(qvrecords::EventCodeOf(SDL_JOYAXISMOTION)->key == ck::kAxis &&
              qvrecords::EventCodeOf(SDL_JOYHATMOTION)->key == ck::kHat);

void Received(const SDL_Event *e) {
  if (e == nullptr || !Recording()) return;
  qvrecords::EventCall c;
  c.type = e->type;
  switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      c.code = e->key.keysym.sym;
      break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      c.code = e->jbutton.button;
      break;
    case SDL_JOYAXISMOTION:
      c.code = e->jaxis.axis, c.value = e->jaxis.value;
      break;
    case SDL_JOYHATMOTION:
      c.code = e->jhat.hat, c.value = e->jhat.value;
      break;
    // Other types leave before NowMs, so they neither write a line nor start the clock.
    default:
      return;
  }
  c.ms = NowMs();
  Log(qvrecords::ToRecord(c));
}

std::string Hex(unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", value);
  return text;
}

}  // namespace qvrecord
