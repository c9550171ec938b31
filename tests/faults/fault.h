// What every planted fault asks: whether it is the one chosen (QV_FAULT), and
// the library call it stands in front of.
#pragma once

#include <dlfcn.h>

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

}  // namespace qvfaults
