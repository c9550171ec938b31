// Which SDL 1.2 runtime the suite really runs on: the library the unmodified
// program maps, read from its /proc/PID/maps while it sits in its menu. The
// runtime is the one named in QV_SDL_LIBRARY (scripts/test.sh --runtime sets
// it), else the one this test process itself loaded through the same search.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/run.h"

namespace {

using FileId = std::pair<unsigned long long, unsigned long long>;  // device, inode

struct Mapping {
  FileId id;
  std::string path;
};

// File-backed mappings of a process, by their device and inode: paths differ
// under an emulator's library prefix, the file is the same.
std::vector<Mapping> MappedFiles(pid_t pid) {
  std::vector<Mapping> files;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode >> path;
    if (path.empty() || path[0] != '/' || inode == "0") continue;
    unsigned major = 0, minor = 0;
    std::sscanf(device.c_str(), "%x:%x", &major, &minor);
    files.push_back({{makedev(major, minor), std::stoull(inode)}, path});
  }
  return files;
}

// Opened rather than stat'ed: under qemu-user only an open sees the files of
// the emulator's library prefix.
bool SameFile(const std::string &path, FileId *id) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  bool known = fstat(fd, &st) == 0;
  close(fd);
  if (known) *id = {st.st_dev, st.st_ino};
  return known;
}

std::string Basename(const std::string &path) { return path.substr(path.rfind('/') + 1); }

// The libSDL this process runs on, as the dynamic linker found it.
std::string OwnLibrary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&SDL_Linked_Version), &info) == 0 || info.dli_fname == nullptr) return "";
  return info.dli_fname;
}

std::string ExpectedLibrary() {
  const char *chosen = std::getenv("QV_SDL_LIBRARY");
  return chosen != nullptr && *chosen != '\0' ? chosen : OwnLibrary();
}

// Starts the program on SDL's disk audio driver: the audio file appears once
// SDL is initialised and the mixer open, and then its maps are complete.
class Runtime : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(qv::CopyOfDataFolder());
    std::string audio = *dir_ + "/audio.raw";
    pid_ = fork();
    if (pid_ == 0) {
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      setenv("SDL_AUDIODRIVER", "disk", 1);
      setenv("SDL_DISKAUDIOFILE", audio.c_str(), 1);
      if (chdir(dir_->c_str()) != 0) _exit(127);
      std::freopen("/dev/null", "w", stdout);
      std::vector<std::string> args = qv::EmulatorPrefix();
      args.push_back(QV_PROGRAM);
      std::vector<char *> argv;
      for (std::string &a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    struct stat st;
    for (int i = 0; i < 3000 && !(stat(audio.c_str(), &st) == 0 && st.st_size > 0); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    started_ = stat(audio.c_str(), &st) == 0 && st.st_size > 0;
    maps_ = new std::vector<Mapping>(MappedFiles(pid_));
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  static void TearDownTestSuite() {
    delete maps_;
    delete dir_;
  }
  void SetUp() override {
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(started_) << "the program never opened its audio on SDL's disk driver";
  }
  // Distinct files mapped whose name starts with prefix.
  static std::vector<Mapping> Files(const std::string &prefix) {
    std::vector<Mapping> found;
    std::set<FileId> seen;
    for (const Mapping &m : *maps_)
      if (Basename(m.path).rfind(prefix, 0) == 0 && seen.insert(m.id).second) found.push_back(m);
    return found;
  }

  static inline pid_t pid_ = -1;
  static inline bool started_ = false;
  static inline std::string *dir_ = nullptr;
  static inline std::vector<Mapping> *maps_ = nullptr;
};

TEST_F(Runtime, TheProgramMapsTheChosenLibSdlAndNoOther) {
  const std::string expected = ExpectedLibrary();
  FileId want{};
  ASSERT_TRUE(SameFile(expected, &want)) << "no library at " << expected;
  std::vector<Mapping> sdl = Files("libSDL-1.2.so");
  ASSERT_EQ(sdl.size(), 1u) << "the program should map exactly one libSDL-1.2";
  EXPECT_EQ(sdl[0].id, want) << "the program mapped " << sdl[0].path << ", not " << expected;

  // This process runs on it too, so the tests' own SDL calls meet the same library.
  FileId own{};
  ASSERT_TRUE(SameFile(OwnLibrary(), &own));
  EXPECT_EQ(own, want) << "the test process loaded " << OwnLibrary() << ", not " << expected;
  const SDL_version *version = SDL_Linked_Version();
  std::printf("runtime: %s, SDL %d.%d.%d\n", sdl[0].path.c_str(), version->major, version->minor, version->patch);
}

}  // namespace
