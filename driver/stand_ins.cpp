// The driver's device stand-ins: the handheld's button device (/dev/GPIO)
// opened on a file of the run's own, its commands logged as the program made
// them (and passed on to the kernel, where the runner answers for the
// device); joystick 0,
// handed back to the program when the machine has none; and the opens and
// ioctls of the framebuffer console handed to its stand-in. Every other path
// and descriptor passes through.
#include <SDL.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "driver/driver.h"

namespace qvdriver {

namespace {

constexpr const char *kButtonDevice = "/dev/GPIO";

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

using OpenFn = int (*)(const char *, int, ...);

int OpenButtonDevice(int flags) {
  static OpenFn real_open = Real<OpenFn>("open");
  // A file of the run's own, which the runner knows the device by.
  const std::string stand_in = qvrecords::In(std::getenv(qvrecords::kEnvOut), qvrecords::kGpioStandIn);
  int fd = real_open(stand_in.c_str(), O_RDWR | O_CREAT, 0600);
  Driver &d = D();
  if (fd >= 0) Gpio().Add(fd);
  Log(d, ToRecord(qvrecords::GpioOpen{static_cast<unsigned>(flags), fd, ClockMs()}));
  return fd;
}

// The button device is stood in for, and the framebuffer console when asked;
// every other path opens as asked.
int OpenThrough(OpenFn real, const char *path, int flags, mode_t mode) {
  if (IsButtonDevice(path)) return OpenButtonDevice(flags);
  int fd = FbconOpen(path, flags);
  if (fd != kNotMine) return fd;
  fd = real(path, flags, mode);
  FbconWatchOpen(path, fd);
  return fd;
}

mode_t ModeArg(int flags, va_list ap) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

}  // namespace qvdriver

extern "C" {

SDL_Joystick *SDL_JoystickOpen(int index) {
  using namespace qvdriver;
  static auto real = Real<SDL_Joystick *(*)(int)>("SDL_JoystickOpen");
  SDL_Joystick *joystick = real(index);
  Driver &d = D();
  if (joystick == nullptr && index == 0 && d.active && d.fake_joystick) {
    // Only ever handed back to the program, which passes it to the device
    // command call; SDL itself never sees it.
    alignas(16) static unsigned char stand_in[256];
    Log(d, ToRecord(qvrecords::JoystickStandIn{}));
    return reinterpret_cast<SDL_Joystick *>(stand_in);
  }
  return joystick;
}

int open(const char *path, int flags, ...) {
  using namespace qvdriver;
  static OpenFn real = Real<OpenFn>("open");
  va_list ap;
  va_start(ap, flags);
  mode_t mode = ModeArg(flags, ap);
  va_end(ap);
  return OpenThrough(real, path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  using namespace qvdriver;
  static OpenFn real = Real<OpenFn>("open64");
  va_list ap;
  va_start(ap, flags);
  mode_t mode = ModeArg(flags, ap);
  va_end(ap);
  return OpenThrough(real, path, flags, mode);
}

int __open_2(const char *path, int flags) {
  using namespace qvdriver;
  static auto real = Real<int (*)(const char *, int)>("__open_2");
  if (IsButtonDevice(path)) return OpenButtonDevice(flags);
  int fd = FbconOpen(path, flags);
  if (fd != kNotMine) return fd;
  fd = real(path, flags);
  FbconWatchOpen(path, fd);
  return fd;
}

int close(int fd) {
  using namespace qvdriver;
  static auto real = Real<int (*)(int)>("close");
  if (fd >= 0) Gpio().Remove(fd), FbconClose(fd);
  return real(fd);
}

int ioctl(int fd, unsigned long request, ...) __THROW {
  using namespace qvdriver;
  static auto real = Real<int (*)(int, unsigned long, ...)>("ioctl");
  va_list ap;
  va_start(ap, request);
  unsigned long arg = va_arg(ap, unsigned long);
  va_end(ap);
  // A library preloaded behind the driver that hooks ioctl (a fault library,
  // a user's shim) stands where the device stands: it sees the stand-ins'
  // calls first, and may refuse a device command. A stand-in file's own
  // answer is no refusal, whatever it is: ENOTTY natively (it is /dev/null or
  // memory), ENOSYS under qemu-user, which has no translation for the
  // device's command. It is asked of libc itself, and only an answer that
  // differs from it is the library's.
  using Ioctl = int (*)(int, unsigned long, ...);
  static auto libc_ioctl = reinterpret_cast<Ioctl>(dlsym(dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD), "ioctl"));
  const bool behind = real != libc_ioctl;
  if (Gpio().Has(fd) && std::getenv(qvrecords::kEnvKernelDevice) != nullptr) {
    // The runner answers for the device at the kernel and records what got
    // there: the command goes on through whatever stands behind the driver,
    // and its answer is the device's (or what refused it on the way).
    Driver &d = D();
    Log(d, ToRecord(qvrecords::Command{static_cast<int>(arg), request, ClockMs()}));
    return real(fd, request, arg);
  }
  if (Gpio().Has(fd)) {
    if (behind && real(fd, request, arg) < 0) {
      const int refused = errno;
      errno = 0;
      const bool file_says_so = libc_ioctl != nullptr ? libc_ioctl(fd, request, arg) < 0 && errno == refused
                                                      : refused == ENOTTY || refused == ENOSYS;
      errno = refused;
      if (!file_says_so) return -1;
    }
    Driver &d = D();
    Log(d, ToRecord(qvrecords::Command{static_cast<int>(arg), request, ClockMs()}));
    return 0;
  }
  int result = 0;
  if (behind && FbconOwns(fd)) {
    const int saved = errno;
    real(fd, request, arg);
    errno = saved;
  }
  if (FbconIoctl(fd, request, arg, result)) return result;
  result = real(fd, request, arg);
  FbconWatchIoctl(fd, request, arg, result);
  return result;
}

}  // extern "C"
