// The preloaded driver's state and clock: the driver set up from the
// environment the runner hands over, the steps.txt log, and SDL's tick
// counter as the program sees it (shifted by --ticks-start, less the
// driver's own work).
#include "driver/driver.h"

#include <cstdio>
#include <cstdlib>

#include "driver/record_log.h"

namespace qvdriver {

namespace {

// The driver keeps the program's own time: SDL's tick counter, whatever clock
// the runtime reads it from (classic SDL takes the wall clock, which need not
// keep pace with the monotonic one).
std::atomic<Uint32> g_paused_ms{0};

}  // namespace

Uint32 RealTicks() {
  // SDL's own, looked up in libSDL itself: a library preloaded behind the
  // driver (a fault library, a user's shim) may change what the program's
  // SDL_GetTicks says, never the clock the driver keeps the steps by.
  static auto real = [] {
    void *sdl = dlopen("libSDL-1.2.so.0", RTLD_LAZY | RTLD_NOLOAD);
    auto own = sdl != nullptr ? reinterpret_cast<Uint32 (*)(void)>(dlsym(sdl, "SDL_GetTicks")) : nullptr;
    return own != nullptr ? own : Real<Uint32 (*)(void)>("SDL_GetTicks");
  }();
  return real();
}

void PauseClock(Uint32 ms) { g_paused_ms += ms; }
Uint32 PausedMs() { return g_paused_ms.load(); }

std::string GetEnv(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? value : "";
}

void Log(Driver &d, const Record &record) {
  if (d.log == nullptr) return;
  std::string line = qvrecords::FormatLine(record) + "\n";
  std::fwrite(line.data(), 1, line.size(), d.log);
  std::fflush(d.log);
}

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
      if (error.empty() && !ParseScript(source, d->steps, error)) d->steps.clear();
      if (!error.empty()) Log(*d, ToRecord(qvrecords::ScriptError{error}));
    }
    if (const char *ticks = std::getenv(qvrecords::kEnvTicksStart))
      d->ticks_offset = static_cast<Uint32>(std::strtoul(ticks, nullptr, 10));
    d->fake_joystick = std::getenv(qvrecords::kEnvFakeJoystick) != nullptr;
    d->stand_in_gpio = std::getenv(qvrecords::kEnvGpio) != nullptr;
    d->active = true;
    Log(*d, ToRecord(qvrecords::Start{static_cast<long>(d->steps.size())}));
    return d;
  }();
  return *driver;
}

}  // namespace qvdriver

extern "C" {

Uint32 SDL_GetTicks(void) {
  using namespace qvdriver;
  static auto real = Real<Uint32 (*)(void)>("SDL_GetTicks");
  // wraps modulo 2^32 like the real counter
  const double before = qvrecord::NowMs();
  Uint32 ticks = real() + D().ticks_offset - PausedMs();
  // The driver's pauses are measured on SDL's own counter: one that stood
  // still meanwhile (a broken port's) would be set back by them. The
  // program's counter never goes back.
  static std::atomic<Uint32> last{0};
  static std::atomic<bool> seen{false};
  const Uint32 previous = last.load();
  if (seen.load() && static_cast<Sint32>(ticks - previous) < 0) ticks = previous;
  last = ticks, seen = true;
  qvrecord::Ticks(ticks, PausedMs(), before);
  return ticks;
}

}  // extern "C"
