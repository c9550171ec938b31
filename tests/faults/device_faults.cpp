// Planted faults of the path between the program and the kernel for the
// handheld's device command, for the stack check's own tests: the program's
// call is as it should be (the driver records it so), and what goes on to the
// kernel is changed, as a shim or a C library's broken ioctl wrapper would.
// Chosen by QV_FAULT=<name>:
//   device-arg-flipped   the command's argument reaches the kernel with its low bit flipped
//                        (the backlight on where off was sent, the LED's end for its start)
//   device-arg-pointer   the command goes as a pointer to its value, as the request's encoding
//                        (_IOR, 4 bytes) would have it, where the device takes the value itself
#include "device_faults.h"

#include "fault.h"

namespace qvfaults {

namespace {
constexpr unsigned long kDeviceCommand = 0x80047600;  // the handheld's device command ioctl
}  // namespace

unsigned long DeviceArgument(unsigned long request, unsigned long arg) {
  if (request != kDeviceCommand) return arg;
  if (Fault("device-arg-flipped")) return arg ^ 1UL;
  if (Fault("device-arg-pointer")) {
    // Alive until the thread's next command, long after this one returned.
    static thread_local int value;
    value = static_cast<int>(arg);
    return reinterpret_cast<unsigned long>(&value);
  }
  return arg;
}

}  // namespace qvfaults
