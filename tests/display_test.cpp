// The program on the handheld's own kind of display: a hardware, double-
// buffered 320 x 240 x 16 surface from SDL's real fbcon driver, on the
// driver's stand-in for /dev/fb0 and the console. The script must start at
// the program's first flip, not at the one SDL_SetVideoMode makes itself to
// clear the second page, and the page the display shows after each flip must
// be the frame the program drew. And the same through SDL's X11 driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/records.h"
#include "tests/support/menu.h"
#include "tests/support/run.h"

namespace {

namespace keys = qvrecords::keys;

constexpr unsigned kHwSurface = 0x00000001, kDoubleBuf = 0x40000000;

qvrecords::Record VideoMode(const qv::RunResult &run) {
  std::vector<qvrecords::Record> log;
  qvrecords::LoadLog(qvrecords::In(run.dir, qvrecords::kStepsFile), log);
  for (const qvrecords::Record &r : log)
    if (r.kind == qvrecords::steps::kVideoMode) return r;
  return {};
}

long long Figure(const qvrecords::Record &sheet, const char *key) {
  const std::string *value = sheet.Find(key);
  return value != nullptr ? std::stoll(*value, nullptr, 0) : -1;
}

TEST(HardwareDoubleBuffer, ScriptsStartAtTheProgramsFirstFlipAndTheDisplayShowsEachFrame) {
  qv::RunOptions options;
  options.video = "fbcon";
  const qv::RunResult run = qv::Run("shot:menu\nkey:down\nwait:100 shot:second\nkey:escape\n", options);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.exit_status, 0) << qv::Describe(run);

  // Proof that the run was on the surface the fault needs.
  const qvrecords::Record mode = VideoMode(run);
  const unsigned got_flags = static_cast<unsigned>(Figure(mode, keys::kGotFlags));
  EXPECT_EQ(got_flags & (kHwSurface | kDoubleBuf), kHwSurface | kDoubleBuf) << std::hex << got_flags;
  EXPECT_GE(Figure(mode, keys::kModeFlips), 1) << "SDL_SetVideoMode made no flip of its own";

  EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(1)));
  EXPECT_TRUE(qv::SameFrame(run, "second", qv::MenuReference(2)));

  qvrecords::Record display;
  ASSERT_TRUE(qvrecords::LoadSheet(qvrecords::In(run.dir, qvrecords::kDisplayFile), display));
  EXPECT_EQ(*display.Find(keys::kReadback), "fbcon");
  EXPECT_EQ(Figure(display, keys::kDisplayDepth), 16);
  EXPECT_GT(Figure(display, keys::kCompared), 2);
  EXPECT_EQ(Figure(display, keys::kExact), Figure(display, keys::kCompared));
  EXPECT_EQ(Figure(display, keys::kNextExact), Figure(display, keys::kNextCompared));
}

// The same read-back of SDL's X11 window, on an X server of the run's own at
// the handheld's depth: the window equals the frame at every flip.
TEST(X11Window, ShowsEveryFrameAtDepth16) {
  if (!qv::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  qv::RunOptions options;
  options.video = "x11";
  options.xvfb = 16;
  const qv::RunResult run = qv::Run("shot:menu\nkey:down\nwait:100 shot:second\nkey:escape\n", options);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(1)));
  EXPECT_TRUE(qv::SameFrame(run, "second", qv::MenuReference(2)));
  qvrecords::Record display;
  ASSERT_TRUE(qvrecords::LoadSheet(qvrecords::In(run.dir, qvrecords::kDisplayFile), display)) << qv::Describe(run);
  EXPECT_EQ(*display.Find(keys::kReadback), "x11");
  EXPECT_EQ(Figure(display, keys::kDisplayDepth), 16);
  EXPECT_GT(Figure(display, keys::kCompared), 2);
  EXPECT_EQ(Figure(display, keys::kExact), Figure(display, keys::kCompared));
  EXPECT_EQ(Figure(display, keys::kNextExact), Figure(display, keys::kNextCompared));
}

}  // namespace
