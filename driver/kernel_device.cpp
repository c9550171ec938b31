// The runner's seccomp supervisor for the button device: the filter the
// program's process installs before its exec, the listener handed to the
// runner over a socket, and the runner's answers, which record each ioctl of
// the device's stand-in as the kernel got it (kernel.txt). The runner's own
// ioctls here are system calls made directly: a library preloaded into the
// runner (a fault library, a user's shim) must not stand between it and its
// listener.
#include "driver/kernel_device.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "records/records.h"
#include "records/run_records.h"

namespace qvdriver {

namespace {

// The button device's command request, as the program sends it (_IOR('v',
// 0, int) in the handheld's encoding); the probe goes with this request, so
// that whatever answers the device's command before the listener shows.
constexpr unsigned long kDeviceRequest = 0x80047600UL;
// The probe's argument: no command of the device's.
constexpr unsigned long kProbeArgument = 0x51567072UL;

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#elif defined(__arm__) && !defined(__ARMEB__)
constexpr std::uint32_t kArch = AUDIT_ARCH_ARM;
#elif defined(__i386__)
constexpr std::uint32_t kArch = AUDIT_ARCH_I386;
#else
constexpr std::uint32_t kArch = 0;
#endif

#if defined(SECCOMP_USER_NOTIF_FLAG_CONTINUE) && defined(SECCOMP_IOCTL_NOTIF_ID_VALID)
constexpr bool kHeadersHaveIt = true;
#else
constexpr bool kHeadersHaveIt = false;
#endif

double MonoMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

void Append(const KernelDevice &k, const qvrecords::Record &record) {
  if (k.log_fd < 0) return;
  const std::string line = qvrecords::FormatLine(record) + "\n";
  // One write a record: the file is opened to append.
  if (::write(k.log_fd, line.data(), line.size()) < 0) return;
}

// A packet to the runner, with a descriptor when fd >= 0.
void Tell(int socket, const std::string &text, int fd = -1) {
  iovec iov{const_cast<char *>(text.data()), text.size()};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  while (sendmsg(socket, &msg, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

// A packet from the child, and the descriptor it carried (-1 when none);
// text empty when the child's end closed.
int Hear(int socket, std::string &text) {
  char buffer[512];
  iovec iov{buffer, sizeof buffer};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  while ((n = recvmsg(socket, &msg, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  text.assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  int fd = -1;
  for (cmsghdr *c = CMSG_FIRSTHDR(&msg); n > 0 && c != nullptr; c = CMSG_NXTHDR(&msg, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
  return fd;
}

// In the child: the filter that hands each ioctl of this machine's system
// call table to the listener; -1 and why when it cannot be had.
int InstallFilter(std::string &why) {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    return why = std::string("PR_SET_NO_NEW_PRIVS: ") + std::strerror(errno), -1;
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ioctl, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  const long listener = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
  if (listener < 0) return why = std::string("no seccomp user notification here: ") + std::strerror(errno), -1;
  return static_cast<int>(listener);
}

// Whether descriptor fd of task pid is the device's stand-in, by its path.
bool IsStandIn(const KernelDevice &k, int pid, std::uint64_t fd) {
  if (fd > 1u << 30) return false;
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  char target[4096];
  const ssize_t n = readlink(link.c_str(), target, sizeof target);
  return n > 0 && static_cast<std::size_t>(n) == k.stand_in.size() && k.stand_in.compare(0, n, target, n) == 0;
}

struct Buffers {
  std::vector<unsigned char> notif, resp;
};

Buffers MakeBuffers() {
  seccomp_notif_sizes sizes{};
  if (syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) sizes = {};
  return {std::vector<unsigned char>(std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif))),
          std::vector<unsigned char>(std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)))};
}

// Takes one notification and answers it: an ioctl of the stand-in as the
// device (0 for its command, ENOTTY for a request it has not), recorded as it
// reached the kernel; every other ioctl goes on to the kernel. probe, when
// given, is set by the child's probe instead of recording it.
void AnswerOne(KernelDevice &k, Buffers &b, bool *probe) {
#if defined(SECCOMP_USER_NOTIF_FLAG_CONTINUE) && defined(SECCOMP_IOCTL_NOTIF_ID_VALID)
  std::fill(b.notif.begin(), b.notif.end(), 0);
  auto *req = reinterpret_cast<seccomp_notif *>(b.notif.data());
  if (syscall(SYS_ioctl, k.listener, SECCOMP_IOCTL_NOTIF_RECV, req) != 0) return;  // gone meanwhile
  std::fill(b.resp.begin(), b.resp.end(), 0);
  auto *resp = reinterpret_cast<seccomp_notif_resp *>(b.resp.data());
  resp->id = req->id;
  const seccomp_data &call = req->data;
  const bool device = (probe != nullptr || k.recording) && call.nr == __NR_ioctl &&
                      IsStandIn(k, static_cast<int>(req->pid), call.args[0]);
  if (!device) {
    resp->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
  } else {
    qvrecords::KernelCommand c;
    c.fd = static_cast<int>(call.args[0]);
    c.request = static_cast<std::uint32_t>(call.args[1]);  // the kernel's ioctl takes an unsigned int
    c.argument = static_cast<unsigned long>(call.args[2]);
    c.mono_ms = MonoMs();
    int word = 0;
    iovec here{&word, sizeof word},
        there{reinterpret_cast<void *>(static_cast<std::uintptr_t>(call.args[2])), sizeof word};
    c.pointer = call.args[2] != 0 && process_vm_readv(static_cast<pid_t>(req->pid), &here, 1, &there, 1, 0) ==
                                         static_cast<ssize_t>(sizeof word);
    if (c.pointer) c.points_to = word;
    // What /proc and the program's memory said is the call's only while the
    // task still waits in it.
    if (syscall(SYS_ioctl, k.listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &req->id) != 0) return;
    resp->error = c.request == kDeviceRequest ? 0 : -ENOTTY;
    if (probe != nullptr && c.request == kDeviceRequest && c.argument == kProbeArgument)
      *probe = true;
    else
      Append(k, qvrecords::ToRecord(c));
  }
  syscall(SYS_ioctl, k.listener, SECCOMP_IOCTL_NOTIF_SEND, resp);
#else
  (void)k, (void)b, (void)probe;
#endif
}

void Answer(KernelDevice *k) {
  Buffers b = MakeBuffers();
  while (!k->stop.load()) {
    pollfd p = {k->listener, POLLIN, 0};
    const int ready = poll(&p, 1, 100);
    if (ready <= 0) continue;
    if (p.revents & POLLIN)
      AnswerOne(*k, b, nullptr);
    else if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
      break;  // no task of the program is left under the filter
  }
}

// "valgrind" of "/usr/bin/valgrind --tool=memcheck ...".
std::string WrapperName(const std::string &wrap) {
  const std::string first = wrap.substr(0, wrap.find(' '));
  return first.substr(first.rfind('/') + 1);
}

}  // namespace

void PrepareKernelDevice(KernelDevice &k, int out_fd, const std::string &out, const std::string &emulator,
                         const std::string &wrap) {
  k.stand_in = out + "/" + qvrecords::kGpioStandIn;
  unlinkat(out_fd, qvrecords::kGpioStandIn, 0);
  const int stand_in =
      openat(out_fd, qvrecords::kGpioStandIn, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  const int stand_in_error = errno;
  if (stand_in >= 0) close(stand_in);
  unlinkat(out_fd, qvrecords::kKernelFile, 0);
  k.log_fd =
      openat(out_fd, qvrecords::kKernelFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0644);
  if (!emulator.empty())
    k.why = "the program runs under an emulator, which answers an ioctl it has no translation for itself";
  else if (!wrap.empty())
    k.why = "the program runs under a wrapper (" + WrapperName(wrap) +
            "), which would check the command's value as the pointer its request's encoding names";
  else if (!kHeadersHaveIt || kArch == 0)
    k.why = "quorvet-run was built without seccomp user notification for this machine";
  else if (stand_in < 0)
    k.why = std::string("cannot make the device's stand-in: ") + std::strerror(stand_in_error);
  int ends[2];
  if (k.why.empty() && socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
    k.why = std::string("socketpair: ") + std::strerror(errno);
  else if (k.why.empty())
    k.runner_end = ends[0], k.child_end = ends[1];
}

void InstallKernelDevice(KernelDevice &k) {
  if (k.child_end < 0) return;
  close(k.runner_end);
  std::string why;
  // Without the driver's stand-in there is no device of the runner's to see.
  const int listener = std::getenv(qvrecords::kEnvGpio) == nullptr
                           ? (why = "the runner stands in for no device (no --gpio)", -1)
                           : InstallFilter(why);
  if (listener < 0) {
    Tell(k.child_end, "no " + why);
    close(k.child_end);
    return;
  }
  Tell(k.child_end, "listener", listener);
  close(listener);
  // The probe goes to the kernel by the system call itself, as the C
  // library's wrapper would send it; it returns once the runner answered.
  const int fd = ::open(k.stand_in.c_str(), O_RDWR | O_CLOEXEC);
  errno = 0;
  const long result = fd >= 0 ? syscall(SYS_ioctl, fd, kDeviceRequest, kProbeArgument) : -1;
  const int error = errno;
  if (fd >= 0) close(fd);
  if (result == 0) setenv(qvrecords::kEnvKernelDevice, "1", 1);
  Tell(k.child_end, result == 0 ? "probe" : std::string("probe ") + std::strerror(error));
  close(k.child_end);
}

void StartKernelDevice(KernelDevice &k) {
  if (k.child_end >= 0) close(k.child_end), k.child_end = -1;
  if (k.runner_end >= 0) {
    std::string said;
    k.listener = Hear(k.runner_end, said);
    if (k.listener < 0) {
      k.why = said.rfind("no ", 0) == 0 ? said.substr(3) : "the program's process ended before it installed the filter";
    } else {
      // The child waits in its probe until it is answered here.
      Buffers b = MakeBuffers();
      bool probed = false;
      for (said.clear();;) {
        pollfd p[2] = {{k.listener, POLLIN, 0}, {k.runner_end, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
          if (errno == EINTR) continue;
          break;
        }
        if (p[0].revents & POLLIN) AnswerOne(k, b, &probed);
        if (p[1].revents & (POLLIN | POLLHUP)) {
          Hear(k.runner_end, said);
          break;
        }
      }
      k.recording = probed && said == "probe";
      if (!k.recording)
        k.why = said.rfind("probe ", 0) == 0
                    ? "the device's command was answered before it reached the runner's listener: " + said.substr(6)
                    : "the program's process ended before its probe of the device was answered";
    }
    close(k.runner_end);
    k.runner_end = -1;
  }
  Append(k, qvrecords::ToRecord(qvrecords::KernelView{k.recording ? "kernel" : "program", k.why}));
  // Even when nothing is recorded, a filter that was installed needs its
  // answers: every ioctl of the program waits for one.
  if (k.listener >= 0) k.answering = std::thread(Answer, &k);
}

void StopKernelDevice(KernelDevice &k) {
  k.stop = true;
  if (k.answering.joinable()) k.answering.join();
  if (k.listener >= 0) close(k.listener), k.listener = -1;
  if (k.log_fd >= 0) close(k.log_fd), k.log_fd = -1;
}

}  // namespace qvdriver
