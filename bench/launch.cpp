// quorvet-bench-launch: notes the monotonic clock in QV_BENCH_T0 and execs
// the given program in its own place, so the benchmark's preload can time
// the program from its exec to its first flip.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "process/clock.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: quorvet-bench-launch PROGRAM [ARG]...\n");
    return 2;
  }
  setenv("QV_BENCH_T0", std::to_string(qvprocess::MonotonicNs()).c_str(), 1);
  execv(argv[1], argv + 1);
  std::fprintf(stderr, "quorvet-bench-launch: cannot run %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}
