// A check's results: the stack it ran on and the verdicts' words.
#include "results/results.h"

#include <sys/utsname.h>

#include <cstdio>
#include <ctime>

namespace qvcheck {

// Gathers the facts about the build, the machine and the SDL libraries that label a set of
// results, and turns verdicts into words and back. DescribeStack fills its sheet in stages: the
// caller's strings and the build's macros, then uname and the clock, and last the run's own
// record. VerdictWord holds the spellings, and VerdictOfWord searches through it, so a word
// changed here changes what is read back too.
std::string VerdictWord(Verdict v) {
  switch (v) {
    case Verdict::kPass:
      return "pass";
    case Verdict::kNotSupported:
      return "not-supported";
    case Verdict::kSkip:
      return "skip";
    case Verdict::kWarning:
      return "warn";
    case Verdict::kFail:
      return "fail";
    case Verdict::kCrash:
      return "crash";
    case Verdict::kTimeout:
      return "timeout";
    case Verdict::kError:
      return "error";
  }
  return "error";
}

std::string BuiltArchitecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__i386__)
  return "i386";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__arm__) && defined(__ARM_PCS_VFP)
  // Both ARM ABIs define __arm__, so the hard-float test has to come before the plain one.
  return "armhf";
#elif defined(__arm__)
  return "armel";
#elif defined(__mips__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return sizeof(void *) == 8 ? "mips64el" : "mipsel";
#elif defined(__s390x__)
  return "s390x";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return "ppc64el";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  return "unknown";
#endif
}

std::string BuiltByteOrder() { return __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? "big-endian" : "little-endian"; }

StackInfo DescribeStack(const qvrecords::StackSheet *stack, const std::string &data_dir, const std::string &freetype) {
  StackInfo info;
  info.data_dir = data_dir;
  info.freetype = freetype;
  info.arch = BuiltArchitecture(), info.byte_order = BuiltByteOrder();
  utsname names{};
  // If uname fails, machine and hostname stay empty.
  if (uname(&names) == 0) info.machine = names.machine, info.hostname = names.nodename;
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  info.timestamp = stamp;
  info.runtime = "sdl-unknown";
  // Without a record the sheet keeps "sdl-unknown" and an empty library list.
  if (stack == nullptr) return info;
  for (const qvrecords::StackLibrary &l : qvrecords::kStackLibraries) {
    // version is a pointer to a member of the sheet; an entry with none shows "-" instead.
    const std::string version = l.version != nullptr ? (*stack).*l.version : "-", file = stack->FileOf(l.file);
    info.libraries.emplace_back(l.name, version + " " + (file.empty() ? "(not mapped)" : file));
  }
  int major = 0, minor = 0, patch = 0;
  // All three numbers must parse or the runtime stays "sdl-unknown"; "1.2.15" gives "sdl-1.2.15",
  // while "1.2.60" has a patch of at least 50 and gives "sdl12-compat-1.2.60".
  if (std::sscanf(stack->sdl.c_str(), "%d.%d.%d", &major, &minor, &patch) == 3)
    info.runtime = (patch >= 50 ? "sdl12-compat-" : "sdl-") + stack->sdl;
  return info;
}

std::string CommandLineOf(int argc, char **argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    const std::string word = argv[i];
    // An empty word is not plain, so it comes out as '' and keeps its place as an argument.
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789-_./=:,+@%") == std::string::npos;
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so each one closes them, adds an escaped
    // quote and reopens them: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += (i ? " " : "") + (plain ? word : quoted + "'");
  }
  return line;
}

Verdict VerdictOfWord(const std::string &word) {
  for (Verdict v : kAllVerdicts)
    if (VerdictWord(v) == word) return v;
  return Verdict::kError;
}

}  // namespace qvcheck
