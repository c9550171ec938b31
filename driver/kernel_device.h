// The runner's view of the button device at the kernel: a seccomp filter,
// installed in the program's process before its exec, hands each ioctl to
// the runner, which answers those of the device's stand-in as the device
// would and records them as they reached the kernel (kernel.txt); every
// other ioctl goes on to the kernel untouched. What stands between the
// program and the kernel (a preloaded library, a C library's wrapper) can
// then not change a command unseen. Where the filter cannot be had (under an
// emulator, on a kernel without user notification) kernel.txt says why, and
// the device is seen at the program's call alone.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace qvdriver {

struct KernelDevice {
  std::string stand_in;  // the device's stand-in file, its absolute path
  std::string why;       // why the kernel's view is not to be had; empty while it may be
  int log_fd = -1;       // kernel.txt
  int runner_end = -1, child_end = -1;
  int listener = -1;
  bool recording = false;  // the probe's command reached the runner: the stand-in's ioctls are recorded
  std::atomic<bool> stop{false};
  std::thread answering;
};

// Before the fork: makes the stand-in file and kernel.txt in the results
// folder (out_fd, its path out). Under an emulator (which answers an ioctl
// it cannot translate itself) or a wrapper (a memory checker, which reads
// an ioctl's argument by its request's encoding, and the device's command
// is a value in a request that names a pointer) the device is seen at the
// program's call alone.
void PrepareKernelDevice(KernelDevice &k, int out_fd, const std::string &out, const std::string &emulator,
                         const std::string &wrap);
// In the child, before its exec: installs the filter, hands its listener to
// the runner and sends the device a probe; once the probe went through the
// listener, tells the driver so in the environment. Never fails the child.
void InstallKernelDevice(KernelDevice &k);
// In the runner right after the fork: takes the listener, answers the probe,
// says in kernel.txt how the device is seen and answers the program's
// ioctls on a thread of its own until StopKernelDevice.
void StartKernelDevice(KernelDevice &k);
// Once the program has ended.
void StopKernelDevice(KernelDevice &k);

}  // namespace qvdriver
