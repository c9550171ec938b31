// Planted faults of the path between the program and the kernel for the
// handheld's device command, for the stack check's own tests: the program's
// call is as it should be (the driver records it so), and what goes on to the
// kernel is changed, as a shim or a C library's broken ioctl wrapper would.
// Chosen by QV_FAULT=<name>:
//   device-arg-flipped   the command's argument reaches the kernel with its low bit flipped
//                        (the backlight on where off was sent, the LED's end for its start)
#include "device_faults.h"

#include "fault.h"

namespace qvfaults {

namespace {
constexpr unsigned long kDeviceCommand = 0x80047600;  // the handheld's device command ioctl
}  // namespace

unsigned long DeviceArgument(unsigned long request, unsigned long arg) {
  return request == kDeviceCommand && Fault("device-arg-flipped") ? arg ^ 1UL : arg;
}

}  // namespace qvfaults
