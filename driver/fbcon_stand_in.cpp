// The framebuffer console stand-in, for a machine without one: /dev/fb0 is
// memory (a memfd SDL maps as it would the device) and the console is a
// pseudo-terminal, and the fbdev and VT/KD ioctls SDL's fbcon driver asks
// are answered as the handheld's kernel would, for a 320 x 240 panel of 16
// bits with room for two pages. On a machine with a framebuffer the device
// itself is used, and only watched: either way the page shown is known from
// the last pan, for the display read-back.
#include <fcntl.h>
#include <linux/fb.h>
#include <linux/kd.h>
#include <linux/keyboard.h>
#include <linux/vt.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "driver/driver.h"

namespace qvdriver {

namespace {

constexpr unsigned kPanelW = 320, kPanelH = 240;
constexpr unsigned kMemory = kPanelW * kPanelH * 4 * 2;  // two pages at 32 bits
constexpr int kConsoleVt = 7;

struct Fbcon {
  std::mutex lock;
  bool stand_in = false;         // the runner asked for the stand-in
  int memory = -1;               // the stand-in's framebuffer, the descriptor every open of it dups
  int pty_master = -1;           // kept open, so the console never reads as hung up
  std::string pty_slave;         // the console's path
  std::vector<int> fb_fds;       // descriptors open on the framebuffer (stand-in or device)
  std::vector<int> console_fds;  // descriptors open on the stand-in console
  fb_var_screeninfo var{};       // the stand-in's mode; on a device, the last mode read or set
  fb_fix_screeninfo fix{};
  unsigned shown_x = 0, shown_y = 0;  // the last pan's offsets
  int kb_mode = K_XLATE, kd_mode = KD_TEXT;
  vt_mode vt{};
  std::vector<__u16> cmap = std::vector<__u16>(256 * 4);
};

Fbcon &F() {
  static Fbcon *f = [] {
    auto *f = new Fbcon;
    f->stand_in = std::getenv(qvrecords::kEnvFbconStandIn) != nullptr && std::getenv(qvrecords::kEnvOut) != nullptr;
    return f;
  }();
  return *f;
}

bool Has(const std::vector<int> &fds, int fd) {
  for (int f : fds)
    if (f == fd) return true;
  return false;
}

void Drop(std::vector<int> &fds, int fd) {
  for (std::size_t i = 0; i < fds.size(); ++i)
    if (fds[i] == fd) fds.erase(fds.begin() + i), --i;
}

bool IsFramebuffer(const char *path) {
  const char *chosen = std::getenv("SDL_FBDEV");
  return std::strcmp(path, "/dev/fb0") == 0 || std::strcmp(path, "/dev/fb/0") == 0 ||
         (chosen != nullptr && std::strcmp(path, chosen) == 0);
}

// The paths SDL's fbcon driver tries for the console: tty0 to ask for a free
// terminal, then that terminal, then the process's own.
bool IsConsole(const char *path) {
  if (std::strcmp(path, "/dev/tty") == 0 || std::strcmp(path, "/dev/tty0") == 0 || std::strcmp(path, "/dev/vc/0") == 0)
    return true;
  const char *number = nullptr;
  if (std::strncmp(path, "/dev/tty", 8) == 0) number = path + 8;
  if (std::strncmp(path, "/dev/vc/", 8) == 0) number = path + 8;
  if (number == nullptr || *number == '\0') return false;
  for (const char *c = number; *c != '\0'; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

void SetFormat(fb_var_screeninfo &v) {
  v.red = v.green = v.blue = v.transp = fb_bitfield{};
  if (v.bits_per_pixel == 16) {
    v.red = {11, 5, 0}, v.green = {5, 6, 0}, v.blue = {0, 5, 0};
  } else {
    v.red = {16, 8, 0}, v.green = {8, 8, 0}, v.blue = {0, 8, 0};
  }
}

void UpdateFix(Fbcon &f) { f.fix.line_length = f.var.xres_virtual * f.var.bits_per_pixel / 8; }

bool SetUp(Fbcon &f) {
  if (f.memory >= 0) return true;
  int memory = memfd_create("quorvet-fb0", MFD_CLOEXEC);
  if (memory < 0 || ftruncate(memory, kMemory) != 0) return false;
  // Under an emulator with a library prefix /dev/ptmx may be the prefix's
  // own node, on a file system without devices: devpts's own then serves.
  static auto real_open = Real<int (*)(const char *, int, ...)>("open");
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) master = real_open("/dev/pts/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr) return false;
  f.pty_slave = ptsname(master);
  f.memory = memory, f.pty_master = master;
  f.var.xres = f.var.xres_virtual = kPanelW;
  f.var.yres = kPanelH;
  f.var.yres_virtual = kPanelH * 2;
  f.var.bits_per_pixel = 16;
  f.var.width = 53, f.var.height = 40;  // millimetres, a 3.5-inch panel
  SetFormat(f.var);
  std::strncpy(f.fix.id, "quorvet-fb", sizeof f.fix.id - 1);
  f.fix.smem_start = 0;
  f.fix.smem_len = kMemory;
  f.fix.type = FB_TYPE_PACKED_PIXELS;
  f.fix.visual = FB_VISUAL_TRUECOLOR;
  f.fix.accel = FB_ACCEL_NONE;
  f.fix.ypanstep = 1;
  UpdateFix(f);
  f.vt.mode = VT_AUTO;
  return true;
}

// A mode the panel takes: its own size, 16 or 32 bits, pages that fit.
bool Takes(const fb_var_screeninfo &v) {
  return v.xres == kPanelW && v.yres == kPanelH && v.xres_virtual == kPanelW && v.yres_virtual >= kPanelH &&
         (v.bits_per_pixel == 16 || v.bits_per_pixel == 32) &&
         v.yres_virtual * v.xres_virtual * (v.bits_per_pixel / 8) <= kMemory;
}

int Fail(int error) {
  errno = error;
  return -1;
}

int FramebufferIoctl(Fbcon &f, unsigned long request, void *arg) {
  switch (request) {
    case FBIOGET_VSCREENINFO:
      std::memcpy(arg, &f.var, sizeof f.var);
      return 0;
    case FBIOGET_FSCREENINFO:
      std::memcpy(arg, &f.fix, sizeof f.fix);
      return 0;
    case FBIOPUT_VSCREENINFO: {
      fb_var_screeninfo asked;
      std::memcpy(&asked, arg, sizeof asked);
      if (!Takes(asked)) return Fail(EINVAL);
      SetFormat(asked);
      if (asked.yoffset + asked.yres > asked.yres_virtual) asked.yoffset = 0;
      asked.xoffset = 0;
      std::memcpy(arg, &asked, sizeof asked);
      if ((asked.activate & FB_ACTIVATE_MASK) == FB_ACTIVATE_TEST) return 0;
      f.var = asked;
      f.shown_x = 0, f.shown_y = asked.yoffset;
      UpdateFix(f);
      return 0;
    }
    case FBIOPAN_DISPLAY: {
      fb_var_screeninfo pan;
      std::memcpy(&pan, arg, sizeof pan);
      if (pan.xoffset != 0 || pan.yoffset + f.var.yres > f.var.yres_virtual) return Fail(EINVAL);
      f.var.yoffset = pan.yoffset;
      f.shown_x = 0, f.shown_y = pan.yoffset;
      return 0;
    }
    case FBIOGETCMAP:
    case FBIOPUTCMAP: {
      fb_cmap cmap;
      std::memcpy(&cmap, arg, sizeof cmap);
      if (cmap.start + cmap.len > 256) return Fail(EINVAL);
      __u16 *channels[4] = {cmap.red, cmap.green, cmap.blue, cmap.transp};
      for (int c = 0; c < 4; ++c) {
        if (channels[c] == nullptr) continue;
        __u16 *mine = &f.cmap[c * 256 + cmap.start];
        if (request == FBIOGETCMAP)
          std::memcpy(channels[c], mine, cmap.len * sizeof(__u16));
        else
          std::memcpy(mine, channels[c], cmap.len * sizeof(__u16));
      }
      return 0;
    }
    case FBIOBLANK:
      return 0;
    default:
      return Fail(EINVAL);
  }
}

// The console's answers; the terminal's own requests (tcgetattr and the
// like) go to the pseudo-terminal.
bool ConsoleIoctl(Fbcon &f, unsigned long request, unsigned long arg, int &result) {
  result = 0;
  switch (request) {
    case VT_OPENQRY:
      *reinterpret_cast<int *>(arg) = kConsoleVt;
      return true;
    case VT_GETSTATE: {
      auto *state = reinterpret_cast<vt_stat *>(arg);
      state->v_active = kConsoleVt, state->v_signal = 0, state->v_state = 1 << kConsoleVt;
      return true;
    }
    case VT_GETMODE:
      std::memcpy(reinterpret_cast<void *>(arg), &f.vt, sizeof f.vt);
      return true;
    case VT_SETMODE:
      std::memcpy(&f.vt, reinterpret_cast<void *>(arg), sizeof f.vt);
      return true;
    case VT_ACTIVATE:
    case VT_WAITACTIVE:
    case VT_RELDISP:
    case VT_LOCKSWITCH:
    case VT_UNLOCKSWITCH:
    case KDSETLED:
    case KDSKBLED:
      return true;
    case KDGKBMODE:
      *reinterpret_cast<int *>(arg) = f.kb_mode;
      return true;
    case KDSKBMODE:
      f.kb_mode = static_cast<int>(arg);
      return true;
    case KDGETMODE:
      *reinterpret_cast<int *>(arg) = f.kd_mode;
      return true;
    case KDSETMODE:
      f.kd_mode = static_cast<int>(arg);
      return true;
    case KDGKBTYPE:
      *reinterpret_cast<char *>(arg) = KB_101;
      return true;
    case KDGETLED:
    case KDGKBLED:
      *reinterpret_cast<char *>(arg) = 0;
      return true;
    case KDGKBENT: {
      auto *entry = reinterpret_cast<kbentry *>(arg);
      entry->kb_value = K_HOLE;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

int FbconOpen(const char *path, int flags) {
  Fbcon &f = F();
  if (path == nullptr || !f.stand_in) return kNotMine;
  const bool framebuffer = IsFramebuffer(path);
  if (!framebuffer && !IsConsole(path)) return kNotMine;
  std::lock_guard<std::mutex> g(f.lock);
  if (!SetUp(f)) return Fail(ENODEV);
  static auto real_open = Real<int (*)(const char *, int, ...)>("open");
  int fd = framebuffer ? fcntl(f.memory, (flags & O_CLOEXEC) ? F_DUPFD_CLOEXEC : F_DUPFD, 0)
                       : real_open(f.pty_slave.c_str(), (flags & ~O_CREAT) | O_NOCTTY, 0);
  if (fd >= 0) (framebuffer ? f.fb_fds : f.console_fds).push_back(fd);
  return fd;
}

void FbconWatchOpen(const char *path, int fd) {
  Fbcon &f = F();
  if (fd < 0 || path == nullptr || f.stand_in || !IsFramebuffer(path)) return;
  std::lock_guard<std::mutex> g(f.lock);
  f.fb_fds.push_back(fd);
}

void FbconClose(int fd) {
  Fbcon &f = F();
  std::lock_guard<std::mutex> g(f.lock);
  Drop(f.fb_fds, fd);
  Drop(f.console_fds, fd);
}

bool FbconOwns(int fd) {
  Fbcon &f = F();
  std::lock_guard<std::mutex> g(f.lock);
  return f.stand_in && (Has(f.fb_fds, fd) || Has(f.console_fds, fd));
}

bool FbconIoctl(int fd, unsigned long request, unsigned long arg, int &result) {
  Fbcon &f = F();
  std::lock_guard<std::mutex> g(f.lock);
  if (f.stand_in && Has(f.fb_fds, fd)) {
    result = FramebufferIoctl(f, request, reinterpret_cast<void *>(arg));
    return true;
  }
  if (f.stand_in && Has(f.console_fds, fd)) return ConsoleIoctl(f, request, arg, result);
  return false;
}

void FbconWatchIoctl(int fd, unsigned long request, unsigned long arg, int result) {
  Fbcon &f = F();
  if (f.stand_in || result != 0) return;
  std::lock_guard<std::mutex> g(f.lock);
  if (!Has(f.fb_fds, fd)) return;
  void *p = reinterpret_cast<void *>(arg);
  if (request == FBIOGET_VSCREENINFO || request == FBIOPUT_VSCREENINFO) {
    fb_var_screeninfo v;
    std::memcpy(&v, p, sizeof v);
    if (request == FBIOPUT_VSCREENINFO && (v.activate & FB_ACTIVATE_MASK) == FB_ACTIVATE_TEST) return;
    f.var = v;
    f.shown_x = v.xoffset, f.shown_y = v.yoffset;
  } else if (request == FBIOGET_FSCREENINFO) {
    std::memcpy(&f.fix, p, sizeof f.fix);
  } else if (request == FBIOPAN_DISPLAY) {
    fb_var_screeninfo v;
    std::memcpy(&v, p, sizeof v);
    f.shown_x = v.xoffset, f.shown_y = v.yoffset;
  }
}

bool FbconShown(FbPage &page) {
  Fbcon &f = F();
  std::lock_guard<std::mutex> g(f.lock);
  if (f.fb_fds.empty() || f.fix.line_length == 0) return false;
  const int bytes = static_cast<int>(f.var.bits_per_pixel / 8);
  if (bytes != 2 && bytes != 4) return false;
  page.w = static_cast<int>(f.var.xres), page.h = static_cast<int>(f.var.yres);
  page.bytes = bytes;
  page.red = f.var.red, page.green = f.var.green, page.blue = f.var.blue;
  page.pitch = static_cast<int>(f.fix.line_length);
  page.data.resize(static_cast<std::size_t>(page.pitch) * page.h);
  const off_t at = static_cast<off_t>(f.shown_y) * f.fix.line_length + static_cast<off_t>(f.shown_x) * bytes;
  const int fd = f.stand_in ? f.memory : f.fb_fds.back();
  return pread(fd, page.data.data(), page.data.size(), at) == static_cast<ssize_t>(page.data.size());
}

}  // namespace qvdriver
