// The driver's record of the exec at exit: exec.txt written before the
// program's execl replaces it (the failure added when it returns). The driver
// stands in for that exec: it fails as on a machine without the handheld's
// menu program, whatever is installed there. Only when asked is the successor
// really started (under an emulator through the same emulator).
#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/emulator.h"

namespace qvdriver {

namespace {

// An executable ELF file for this program's own machine, looked at through
// an open (under qemu-user only an open sees the emulator's library prefix).
bool RunsHere(const char *path) {
  int fd = ::open(path, O_RDONLY);
  if (fd < 0) return false;
  unsigned char header[20] = {};
  struct stat st {};
  bool elf = read(fd, header, sizeof header) == static_cast<ssize_t>(sizeof header) && fstat(fd, &st) == 0 &&
             std::memcmp(header, "\177ELF", 4) == 0 && (st.st_mode & 0111) != 0;
  ::close(fd);
  Uint16 machine = 0;
  std::memcpy(&machine, header + 18, 2);  // e_machine, in the file's (and this machine's) byte order
#if defined(__arm__)
  return elf && machine == 40;  // EM_ARM
#else
  return elf && machine != 0;
#endif
}

// Under an emulator the program's successor is started through the same
// emulator, which keeps the name it was started by (-0 for qemu-user) and
// hands the preload to the guest only. Anything else (a missing file, a
// script, a file that is not a program or may not run) is exec'd as it is,
// to fail or run as it would on the device.
int ExecThroughEmulator(const char *path, std::vector<char *> &argv) {
  std::vector<std::string> words = EmulatorWords(GetEnv(qvrecords::kEnvEmulator));
  if (words.empty() || !RunsHere(path)) return execv(path, argv.data());
  if (words[0].find("qemu-") != std::string::npos)
    words.insert(words.end(), {"-0", argv[0] != nullptr ? argv[0] : path});
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "LD_PRELOAD=", 11) == 0)
      words.insert(words.end(), {"-E", *e});
    else
      env.push_back(*e);
  }
  words.push_back(path);
  for (std::size_t i = 1; i < argv.size() && argv[i] != nullptr; ++i) words.push_back(argv[i]);
  std::vector<char *> command, environment;
  for (std::string &w : words) command.push_back(w.data());
  for (std::string &e : env) environment.push_back(e.data());
  command.push_back(nullptr);
  environment.push_back(nullptr);
  return execve(command[0], command.data(), environment.data());
}

// The program's one execl is the exit to the handheld's menu program. A menu
// program that is installed would stay (the run hangs past its bound) or
// leave children behind, so the exec is stood in for: it fails as it does
// where there is none, the end every run is judged by. Said on standard error
// when something is there, since the program's own word is then misleading.
int StandInForExec(const char *path) {
  if (::access(path, F_OK) == 0)
    std::fprintf(stderr, "quorvet-driver: %s is not started: the driver stands in for the exec at exit\n", path);
  errno = ENOENT;
  return -1;
}

}  // namespace

}  // namespace qvdriver

extern "C" {

int execl(const char *path, const char *arg, ...) __THROW {
  using namespace qvdriver;
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(arg));
  va_list ap;
  va_start(ap, arg);
  while (char *next = va_arg(ap, char *)) argv.push_back(next);
  va_end(ap);
  argv.push_back(nullptr);

  // Written before the exec, which replaces this process when it works; the
  // failure's keys are added only when it returns. Closed by the exec, so the
  // menu program inherits nothing of the driver's.
  WriteDisplay(D());
  const char *out = std::getenv(qvrecords::kEnvOut);
  FILE *record = out != nullptr ? std::fopen(qvrecords::In(out, qvrecords::kExecFile).c_str(), "we") : nullptr;
  qvrecords::ExecSheet sheet;
  if (record != nullptr) {
    char cwd[4096];
    sheet.path = path;
    sheet.cwd = getcwd(cwd, sizeof cwd) ? cwd : "?";
    sheet.argc = static_cast<long>(argv.size() - 1);
    sheet.ms = ClockMs();
    for (std::size_t i = 0; i + 1 < argv.size(); ++i) sheet.argv.push_back(argv[i]);
    std::string text = qvrecords::FormatSheet(ToRecord(sheet));
    std::fwrite(text.data(), 1, text.size(), record);
    std::fflush(record);
  }
  int result = GetEnv(qvrecords::kEnvRealExec) == "1" ? ExecThroughEmulator(path, argv) : StandInForExec(path);
  int error = errno;
  if (record != nullptr) {
    // The same sheet again from its start, the failure's keys after it.
    sheet.returned = true;
    sheet.error = error;
    sheet.reason = std::strerror(error);
    std::string text = qvrecords::FormatSheet(ToRecord(sheet));
    std::rewind(record);
    std::fwrite(text.data(), 1, text.size(), record);
    std::fclose(record);
  }
  errno = error;
  return result;
}

}  // extern "C"
