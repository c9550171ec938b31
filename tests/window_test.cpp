// The program in a real window: Xvfb with SDL's x11 driver, real key presses
// from xdotool, a screenshot of the window, and the serial lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/menu.h"
#include "tests/support/run.h"

namespace {

bool Have(const char *tool) { return qv::OnPath(tool); }

// Goes through uint8_t first because a plain char may be signed, and a byte of 0x80 or more would
// spread its sign over the upper bits. Bytes 00 00 02 80 give 640. The caller checks that at + 3
// is inside b.
std::uint32_t Big32(const std::string &b, std::size_t at) {
  return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

// Counts the zero bits below the mask's lowest set bit: 0xFF00 gives 8. The test for a zero mask
// ends the loop, which would otherwise never find a set bit.
int Shift(std::uint32_t mask) {
  int s = 0;
  while (mask && !(mask & 1)) mask >>= 1, ++s;
  return s;
}

// A window dump from xwd (TrueColor, 24 or 32 bits per pixel) narrowed to RGB565.
qv::Frame ReadXwd(const std::string &b) {
  qv::Frame f;
  // The last header field read below ends at byte 79, so this keeps every Big32 call within the
  // buffer.
  if (b.size() < 100) return f;
  std::uint32_t header_size = Big32(b, 0), width = Big32(b, 16), height = Big32(b, 20), byte_order = Big32(b, 28),
                bits_per_pixel = Big32(b, 44), bytes_per_line = Big32(b, 48), red = Big32(b, 56), green = Big32(b, 60),
                blue = Big32(b, 64), colours = Big32(b, 76);
  // The pixels come after the header and a colour map of 12 bytes per entry.
  std::size_t data = header_size + colours * 12;
  if (bits_per_pixel != 32 && bits_per_pixel != 24) return f;
  if (b.size() < data + std::size_t(bytes_per_line) * height) return f;
  f.w = int(width), f.h = int(height);
  f.px.resize(std::size_t(width) * height);
  const int bytes = int(bits_per_pixel / 8);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint32_t p = 0;
      for (int i = 0; i < bytes; ++i) {
        // Rows are stepped by bytes_per_line, not width * bytes, since a row may carry padding at
        // its end.
        std::uint32_t byte = std::uint8_t(b[data + y * bytes_per_line + x * bytes + i]);
        // Byte order 0 puts the least significant byte first: 11 22 33 becomes 0x332211, otherwise
        // 0x112233.
        p |= byte_order == 0 ? byte << (8 * i) : byte << (8 * (bytes - 1 - i));
      }
      int r = int((p & red) >> Shift(red)), g = int((p & green) >> Shift(green)), bl = int((p & blue) >> Shift(blue));
      f.px[std::size_t(y) * width + x] = qv::Pack565(r, g, bl);
    }
  return f;
}

class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves both pids at -1, so TearDown, which still runs, signals nothing.
    for (const char *tool : {"Xvfb", "xdotool", "xwd"})
      if (!Have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup.sh installs it)";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    xvfb_ = fork();
    if (xvfb_ == 0) {
      // Descriptor 3 is the one named to -displayfd below.
      dup2(ready[1], 3);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1), dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset", nullptr);
      _exit(127);
    }
    // With the parent's write end closed, an Xvfb that dies early ends the pipe, so poll returns
    // at once and number stays empty.
    close(ready[1]);
    // Xvfb writes its display number once it accepts clients.
    pollfd p = {ready[0], POLLIN, 0};
    char number[16] = {};
    if (poll(&p, 1, 15000) > 0) (void)!read(ready[0], number, sizeof number - 1);
    close(ready[0]);
    ASSERT_NE(number[0], '\0') << "Xvfb did not start";
    display_ = ":" + std::to_string(std::atoi(number));
  }
  void TearDown() override {
    // The check matters: kill with pid -1 would signal every process the user may signal. The
    // program goes before the display it draws on.
    if (program_ > 0) kill(program_, SIGKILL), waitpid(program_, nullptr, 0);
    if (xvfb_ > 0) kill(xvfb_, SIGTERM), waitpid(xvfb_, nullptr, 0);
  }
  // A tool's standard output, run on this display.
  std::string X(std::vector<std::string> command) {
    command.insert(command.begin(), {"env", "DISPLAY=" + display_});
    return qv::ProgramOutput(command);
  }

  // The window's content, taken again until it matches or time runs out.
  qv::Frame ShotUntil(const std::string &window, const qv::Frame &wanted, long &diff) {
    qv::Frame shot;
    // Up to 40 tries, 100 ms apart, give the program time to draw. A shot of another size sets
    // diff to -1, which can't pass for a match.
    for (int attempt = 0; attempt < 40; ++attempt) {
      shot = ReadXwd(X({"xwd", "-silent", "-id", window}));
      diff = shot.w == wanted.w && shot.h == wanted.h ? qv::CountDiff(shot, wanted) : -1;
      if (diff == 0) break;
      usleep(100000);
    }
    return shot;
  }

  pid_t xvfb_ = -1, program_ = -1;
  std::string display_;
};

TEST_F(RealWindow, MenuInAWindowAnswersRealKeys) {
  const std::string log = std::string("/tmp/quorvet-window-") + std::to_string(getpid()) + ".txt";
  program_ = fork();
  if (program_ == 0) {
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    if (chdir(QV_RUN_DIR) != 0) _exit(126);
    std::vector<std::string> args = qv::EmulatorPrefix();  // empty in a native build
    args.push_back(QV_PROGRAM);
    std::vector<char *> argv;
    // argv points into the strings of args, so args must not change from here until execv.
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The caption names the window.
  std::string window = X({"timeout", "20", "xdotool", "search", "--sync", "--name", "^SDL Library Test$"});
  // The search may print several ids, one per line; the first is kept.
  window = window.substr(0, window.find('\n'));
  ASSERT_FALSE(window.empty()) << "no window captioned \"SDL Library Test\"";
  std::string geometry = X({"xdotool", "getwindowgeometry", window});
  EXPECT_NE(geometry.find("320x240"), std::string::npos) << geometry;

  long diff = -1;
  qv::Frame first = ShotUntil(window, qv::MenuReference(1), diff);
  EXPECT_EQ(diff, 0) << "the window does not show the menu with the cursor on entry 1";

  // Without a window argument, the key command types into whatever has the focus, so focus must be
  // set first.
  X({"xdotool", "windowfocus", "--sync", window});
  X({"xdotool", "key", "Down"});
  qv::Frame moved = ShotUntil(window, qv::MenuReference(2), diff);
  EXPECT_EQ(diff, 0) << "after Down the cursor is not on entry 2";

  // s chooses "Test SDL_Image"; Escape then quits, from that screen's wait or from the menu.
  X({"xdotool", "key", "s"});
  usleep(500000);
  X({"xdotool", "key", "Escape"});
  int status = 0;
  // Polls for about 10 s; waitpid returns nonzero once it has reaped the program, with its status
  // filled in.
  for (int i = 0; i < 100 && waitpid(program_, &status, WNOHANG) == 0; ++i) usleep(100000);
  // Signal 0 only asks whether the pid still exists. On failure program_ stays set, so TearDown
  // kills the process.
  if (kill(program_, 0) == 0) FAIL() << "the program did not end after Escape";
  // The pid is reaped and could be reused, so TearDown must not signal it.
  program_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Read only after the program has exited, when its buffered output has reached the log.
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], qv::kSerialLine);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], qv::kImageLines.started);
  std::remove(log.c_str());
}

}  // namespace
