// The emulated board's own view of its display at each shot: after the flip
// that shows a shot's frame, the driver asks the host (through the folder
// QV_SCREEN_DUMP names, shared with it) for the emulator's dump of the
// display, waits for it with the clock and the audio held, and keeps it as
// screen/NAME.png beside shots/NAME.png. The host's half is scripts/board.sh:
// it sees NAME.want, has the emulator write its screendump (PPM) and renames
// it to NAME.ppm once it is whole; the driver removes both.
#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace qvdriver {

namespace {

constexpr Uint32 kWaitMs = 30000;  // a loaded host under a full-system emulator answers within seconds

// A binary PPM (P6, 8-bit channels) into its RGB rows.
bool ReadPpm(const std::string &path, int &w, int &h, std::vector<unsigned char> &rgb) {
  std::string bytes;
  if (!qvrecords::ReadText(path, bytes)) return false;
  int max = 0, used = 0;
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || max != 255 || w <= 0 || h <= 0)
    return false;
  const std::size_t size = static_cast<std::size_t>(w) * h * 3, at = static_cast<std::size_t>(used) + 1;
  if (bytes.size() < at + size) return false;
  rgb.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + size));
  return true;
}

void Sleep(long ms) {
  const timespec ts{ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&ts, nullptr);
}

}  // namespace

void DumpScreen(Driver &d, const std::string &shot) {
  static const std::string dir = GetEnv(qvrecords::kEnvScreenDump);
  static long serial = 0;
  if (dir.empty() || shot.empty() || !d.active) return;
  SDL_LockAudio();
  const Uint32 begin = RealTicks();
  const std::string base = dir + "/" + std::to_string(getpid()) + "-" + std::to_string(serial++);
  std::string error;
  const int fd = ::open((base + ".want").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) error = std::string("cannot ask in ") + dir + ": " + std::strerror(errno);
  if (fd >= 0) close(fd);
  struct stat st;
  while (error.empty() && stat((base + ".ppm").c_str(), &st) != 0) {
    if (RealTicks() - begin > kWaitMs) error = "no answer in " + std::to_string(kWaitMs / 1000) + " s";
    Sleep(5);
  }
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  if (error.empty() && !ReadPpm(base + ".ppm", w, h, rgb)) error = "cannot read " + base + ".ppm";
  const std::string folder = qvrecords::In(d.out, qvrecords::kScreenDir);
  mkdir(folder.c_str(), 0755);
  if (error.empty() && !SavePng(folder + "/" + shot + ".png", w, h, rgb)) error = "cannot write " + folder;
  unlink((base + ".ppm").c_str());
  unlink((base + ".want").c_str());
  // The judge finds no dump of this shot and says so; the reason is here.
  if (!error.empty())
    std::fprintf(stderr, "quorvet driver: no screendump of shot %s: %s\n", shot.c_str(), error.c_str());
  PauseClock(RealTicks() - begin);
  SDL_UnlockAudio();
}

}  // namespace qvdriver
