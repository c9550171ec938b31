// Where the program stood when it crashed or hung, written to crash.txt: at a
// fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) the faulting thread's
// recorded library call in flight and its frames, each frame's shared object
// and nearest exported symbol; at a hang's bound the runner sends each thread
// the where signal and each writes the same. The handlers run on an alternate
// stack where the thread has one, allocate nothing and write with write(2);
// a fatal signal then gets back what was there before the driver (the default
// action, a sanitizer's handler) and is raised again, so the run still ends
// by it.
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/record_log.h"
#include "records/records.h"

namespace {

namespace ck = qvrecords::crashkeys;

constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMostFrames = 48;

// crash.txt's path, made at start-up; opened only when there is something to
// write (open is safe in a handler), so that no descriptor of the driver's is
// held open for the program and what it execs to inherit.
char g_crash_path[4096] = {};
struct sigaction g_before[NSIG];
volatile sig_atomic_t g_crashed = 0;
alignas(16) char g_alt_stack[64 * 1024];

// One record line, built without allocating; a line too long is cut.
struct Line {
  char text[1024];
  std::size_t n = 0;
  void Put(const char *s) {
    while (*s != '\0' && n + 1 < sizeof text) text[n++] = *s++;
  }
  void Char(char c) {
    if (n + 1 < sizeof text) text[n++] = c;
  }
  void Key(const char *key) {
    Char(' ');
    Put(key);
    Char('=');
  }
  // A value escaped as records.h's Escape does it.
  void Value(const char *s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (; s != nullptr && *s != '\0'; ++s) {
      const auto c = static_cast<unsigned char>(*s);
      if (c == '%' || c == '=' || c <= ' ' || c == 0x7F) {
        Char('%'), Char(kHex[c >> 4]), Char(kHex[c & 15]);
      } else {
        Char(static_cast<char>(c));
      }
    }
  }
  void Number(long v) {
    char digits[24];
    int k = 0;
    unsigned long u = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do digits[k++] = static_cast<char>('0' + u % 10), u /= 10;
    while (u != 0);
    if (v < 0) Char('-');
    while (k > 0) Char(digits[--k]);
  }
  void Hex(unsigned long v) {
    static constexpr char kHex[] = "0123456789abcdef";
    char digits[20];
    int k = 0;
    do digits[k++] = kHex[v & 15], v >>= 4;
    while (v != 0);
    Put("0x");
    while (k > 0) Char(digits[--k]);
  }
  void WriteTo(int fd) {
    Char('\n');
    for (std::size_t done = 0; done < n;) {
      const ssize_t w = write(fd, text + done, n - done);
      if (w <= 0 && errno != EINTR) return;
      if (w > 0) done += static_cast<std::size_t>(w);
    }
  }
};

// The interrupted instruction, where the machine's context says it.
unsigned long InterruptedAt(const void *context) {
  const auto *uc = static_cast<const ucontext_t *>(context);
  if (uc == nullptr) return 0;
#if defined(__x86_64__)
  return static_cast<unsigned long>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return static_cast<unsigned long>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return static_cast<unsigned long>(uc->uc_mcontext.pc);
#elif defined(__arm__)
  return static_cast<unsigned long>(uc->uc_mcontext.arm_pc);
#else
  return 0;
#endif
}

// The thread's record and its frames from the interrupted one outwards.
void WriteWhere(const char *why, int signal, const void *context) {
  if (g_crash_path[0] == '\0') return;
  const int fd = open(g_crash_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  const long tid = syscall(SYS_gettid);
  const qvrecord::InFlight in_flight = qvrecord::CallInFlight();
  Line thread;
  thread.Put(qvrecords::crash::kThread);
  thread.Key(ck::kTid), thread.Number(tid);
  thread.Key(ck::kWhy), thread.Put(why);
  thread.Key(ck::kSignal), thread.Number(signal);
  thread.Key(ck::kCall), thread.Value(in_flight.call);
  thread.Key(ck::kLibrary), thread.Value(in_flight.library);
  thread.WriteTo(fd);
  void *frames[kMostFrames];
  const int n = backtrace(frames, kMostFrames);
  // The handler's own frames and the kernel's trampoline are not the
  // program's: its stack starts at the interrupted instruction; where that is
  // not among the frames, after the driver's frames and the trampoline.
  const unsigned long at = InterruptedAt(context);
  Dl_info own{};
  dladdr(reinterpret_cast<void *>(&WriteWhere), &own);
  int first = -1;
  for (int i = 0; i < n && first < 0; ++i)
    if (reinterpret_cast<unsigned long>(frames[i]) == at) first = i;
  if (first < 0) {
    first = 0;
    Dl_info info{};
    while (first < n && dladdr(frames[first], &info) != 0 && info.dli_fbase == own.dli_fbase) ++first;
    ++first;
  }
  for (int i = first; i < n; ++i) {
    // A return address is past its call: looked up a byte before it.
    const unsigned long address = reinterpret_cast<unsigned long>(frames[i]);
    const unsigned long looked = i == first ? address : address - 1;
    Dl_info info{};
    const bool known = dladdr(reinterpret_cast<void *>(looked), &info) != 0;
    Line frame;
    frame.Put(qvrecords::crash::kFrame);
    frame.Key(ck::kTid), frame.Number(tid);
    frame.Key(ck::kIndex), frame.Number(i - first);
    frame.Key(ck::kObject), frame.Value(known ? info.dli_fname : nullptr);
    frame.Key(ck::kSymbol), frame.Value(known ? info.dli_sname : nullptr);
    frame.Key(ck::kOffset), frame.Hex(known ? address - reinterpret_cast<unsigned long>(info.dli_fbase) : address);
    frame.WriteTo(fd);
  }
  close(fd);
}

volatile sig_atomic_t g_answered = 0;

// Asks every other thread of the process where it stands and waits a little
// for their answers: a heap spoiled by one thread is found by another's
// allocation, and what the others were doing then tells which.
void AskTheOtherThreads() {
  const int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  const long self = syscall(SYS_gettid), pid = getpid();
  int asked = 0;
  alignas(8) char entries[4096];
  for (long got; (got = syscall(SYS_getdents64, dir, entries, sizeof entries)) > 0;)
    for (long at = 0; at < got;) {
      struct Entry {
        unsigned long long ino;
        long long off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
      };
      const auto *e = reinterpret_cast<const Entry *>(entries + at);
      at += e->reclen;
      long tid = 0;
      for (const char *c = e->name; *c >= '0' && *c <= '9'; ++c) tid = tid * 10 + (*c - '0');
      if (tid <= 0 || tid == self) continue;
      if (syscall(SYS_tgkill, pid, tid, SIGRTMIN + qvrecords::kWhereSignalAboveRtMin) == 0) ++asked;
    }
  close(dir);
  for (int waited = 0; g_answered < asked && waited < 50; ++waited) {
    const timespec step{0, 10 * 1000 * 1000};
    nanosleep(&step, nullptr);
  }
}

void OnFatal(int signal, siginfo_t *info, void *context) {
  const int saved = errno;
  // The first fatal signal only: another thread's at once, or one within.
  if (g_crashed == 0) {
    g_crashed = 1;
    WriteWhere("crash", signal, context);
    AskTheOtherThreads();
  }
  // What was there before, and the signal again: one sent (raise, abort)
  // comes back pending; a fault comes back by itself at the instruction.
  sigaction(signal, &g_before[signal], nullptr);
  if (info == nullptr || info->si_code <= 0) raise(signal);
  errno = saved;
}

void OnWhere(int, siginfo_t *, void *context) {
  const int saved = errno;
  WriteWhere(g_crashed != 0 ? "beside" : "hang", 0, context);
  g_answered = g_answered + 1;
  errno = saved;
}

__attribute__((constructor)) void InstallCrashHandlers() {
  const char *out = std::getenv(qvrecords::kEnvOut);
  if (out == nullptr || *out == '\0') return;
  const int made = std::snprintf(g_crash_path, sizeof g_crash_path, "%s/%s", out, qvrecords::kCrashFile);
  if (made <= 0 || made >= static_cast<int>(sizeof g_crash_path)) {
    g_crash_path[0] = '\0';
    return;
  }
  // backtrace loads its unwinder at its first call: here, not in a handler.
  void *warm[2];
  backtrace(warm, 2);
  // An alternate stack for this thread, unless one is there (a sanitizer's).
  stack_t old{};
  if (sigaltstack(nullptr, &old) == 0 && (old.ss_flags & SS_DISABLE) != 0) {
    stack_t alt{};
    alt.ss_sp = g_alt_stack, alt.ss_size = sizeof g_alt_stack;
    sigaltstack(&alt, nullptr);
  }
  struct sigaction action {};
  action.sa_sigaction = OnFatal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kFatal) sigaction(signal, &action, &g_before[signal]);
  action.sa_sigaction = OnWhere;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigaction(SIGRTMIN + qvrecords::kWhereSignalAboveRtMin, &action, nullptr);
}

}  // namespace
