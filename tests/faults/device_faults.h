// The device path's faults' hook into the fault library's one ioctl.
#pragma once

namespace qvfaults {

// The third argument the device's command goes on with, after the driver
// saw the program's: changed when a device path fault is chosen.
unsigned long DeviceArgument(unsigned long request, unsigned long arg);

}  // namespace qvfaults
