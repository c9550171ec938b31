// Planted faults of a video driver's output, for the stack check's own
// tests: the frame the program drew reaches the framebuffer's page intact,
// and is spoiled on its way to the display, at the pan that shows it (as a
// port whose scan-out drops a line or reads its pixels in the wrong byte
// order would). Chosen by QV_FAULT=<name>:
//   display-line-dropped   the shown page loses its line 120 (the lines below move up one)
//   display-565-swapped    the shown page's 16-bit pixels have their two bytes swapped
//   display-update-line-dropped  a flip that no pan shows (SDL copies its software surface into the
//                          framebuffer, as on a display that cannot pan) leaves the visible page
//                          without its line 120 (the lines below move up one), the surface intact
// The framebuffer is found by its mapping: SDL's fbcon driver maps /dev/fb0
// (or the driver's stand-in for it) shared.
#include "display_faults.h"

#include <dlfcn.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "fault.h"

namespace {

unsigned char *g_framebuffer = nullptr;
std::size_t g_framebuffer_len = 0;
int g_framebuffer_fd = -1;

using qvfaults::Fault;

bool IsFramebuffer(int fd) {
  char link[128] = {}, path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  if (readlink(path, link, sizeof link - 1) <= 0) return false;
  const std::string target = link;
  return target.rfind("/dev/fb", 0) == 0 || target.find("memfd:quorvet-fb0") != std::string::npos;
}

}  // namespace

namespace qvfaults {

void SpoilShownPage(unsigned long request, unsigned long arg) {
  if (request != FBIOPAN_DISPLAY || g_framebuffer == nullptr) return;
  const bool drop = Fault("display-line-dropped"), swap = Fault("display-565-swapped");
  if (!drop && !swap) return;
  fb_var_screeninfo v;
  std::memcpy(&v, reinterpret_cast<const void *>(arg), sizeof v);
  const std::size_t line = static_cast<std::size_t>(v.xres_virtual) * (v.bits_per_pixel / 8);
  unsigned char *page = g_framebuffer + v.yoffset * line;
  if (v.yres < 121 || (v.yoffset + v.yres) * line > g_framebuffer_len) return;
  if (drop) std::memmove(page + 120 * line, page + 121 * line, (v.yres - 121) * line);
  if (swap && v.bits_per_pixel == 16)
    for (unsigned char *p = page; p < page + v.yres * line; p += 2) std::swap(p[0], p[1]);
}

void SpoilUpdatedPage(bool paged) {
  if (paged || g_framebuffer == nullptr || !Fault("display-update-line-dropped")) return;
  fb_var_screeninfo v;
  fb_fix_screeninfo f;
  if (ioctl(g_framebuffer_fd, FBIOGET_VSCREENINFO, &v) != 0 || ioctl(g_framebuffer_fd, FBIOGET_FSCREENINFO, &f) != 0)
    return;
  const std::size_t line = f.line_length;
  unsigned char *page = g_framebuffer + v.yoffset * line;
  if (v.yres < 121 || (v.yoffset + v.yres) * line > g_framebuffer_len) return;
  std::memmove(page + 120 * line, page + 121 * line, (v.yres - 121) * line);
}

}  // namespace qvfaults

extern "C" {

void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) __THROW {
  static auto next = reinterpret_cast<void *(*)(void *, size_t, int, int, int, off_t)>(dlsym(RTLD_NEXT, "mmap"));
  void *mapped = next(addr, length, prot, flags, fd, offset);
  if (mapped != MAP_FAILED && fd >= 0 && (flags & MAP_SHARED) && offset == 0 && IsFramebuffer(fd)) {
    g_framebuffer = static_cast<unsigned char *>(mapped);
    g_framebuffer_len = length;
    g_framebuffer_fd = fd;
  }
  return mapped;
}

}  // extern "C"
