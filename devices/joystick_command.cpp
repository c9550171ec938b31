// The program's own JoystickCommand, built only when the SDL library has none:
// the same request the handheld's port makes, sent to the button device.
#include "devices/joystick_command.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr const char *kButtonDevice = "/dev/GPIO";

// Direction read, a 4-byte argument, type 'v', number 0, as the handheld's
// (generic) encoding has it: written out, since MIPS, PowerPC and SPARC place
// the direction bits elsewhere and their _IOR gives another number.
constexpr unsigned long kCommandRequest = 0x80047600UL;
#if !defined(__mips__) && !defined(__powerpc__) && !defined(__sparc__) && !defined(__alpha__)
static_assert(kCommandRequest == _IOR('v', 0, int), "the button device's command request");
#endif

}  // namespace

int JoystickCommand(SDL_Joystick *joystick, int command) {
  // No joystick open means no device behind it: nothing is sent.
  if (joystick == nullptr) return -1;
  int fd = open(kButtonDevice, O_RDWR | O_NONBLOCK);
  if (fd < 0) return -1;
  // The command goes as the value itself, not as a pointer to it, widened to
  // the machine word that ioctl's third argument is read as.
  int result = ioctl(fd, kCommandRequest, static_cast<long>(command));
  close(fd);
  return result;
}
