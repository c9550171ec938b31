// What every planted fault asks: whether it is the one chosen (QV_FAULT), and
// the library call it stands in front of; and, for the crashes planted inside
// a library's call, an object that cannot be read.
#pragma once

#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace qvfaults {

inline bool Fault(const char *name) {
  const char *fault = std::getenv("QV_FAULT");
  return fault != nullptr && std::strcmp(fault, name) == 0;
}

// The next definition of a library call: the stack's own, or another
// preloaded library's.
template <typename F>
F Next(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// An object on a page that cannot be read: a library handed it crashes
// (SIGSEGV) in its own code at the first field it reads.
template <typename T>
T *Unreadable() {
  static void *page = mmap(nullptr, 1 << 16, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return static_cast<T *>(page);
}

// A call that never returns.
[[noreturn]] inline void Hang() {
  for (;;) pause();
}

}  // namespace qvfaults
