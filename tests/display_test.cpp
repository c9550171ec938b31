// The program on the handheld's own kind of display: a hardware, double-
// buffered 320 x 240 x 16 surface from SDL's real fbcon driver, on the
// driver's stand-in for /dev/fb0 and the console. The script must start at
// the program's first flip, not at the one SDL_SetVideoMode makes itself to
// clear the second page, and the page the display shows after each flip must
// be the frame the program drew. And the same through SDL's X11 driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/records.h"
#include "tests/support/menu.h"
#include "tests/support/run.h"

namespace {

constexpr unsigned kHwSurface = 0x00000001, kDoubleBuf = 0x40000000;

// The display's read-back at every flip: each frame shown as it was drawn, at
// the flip and still at the next.
void ExpectEveryFrameShown(const qvrecords::RunFolder &folder, const char *readback) {
  ASSERT_TRUE(folder.ok()) << folder.error;
  ASSERT_TRUE(folder.display.has_value()) << "no " << qvrecords::kDisplayFile << " in " << folder.dir;
  const qvrecords::DisplaySheet &display = *folder.display;
  EXPECT_EQ(display.readback, readback);
  EXPECT_EQ(display.depth, 16);
  EXPECT_GT(display.compared, 2);
  EXPECT_EQ(display.exact, display.compared);
  EXPECT_EQ(display.next_exact, display.next_compared);
}

TEST(HardwareDoubleBuffer, ScriptsStartAtTheProgramsFirstFlipAndTheDisplayShowsEachFrame) {
  qv::RunOptions options;
  options.video = "fbcon";
  const qv::RunResult run = qv::Run("shot:menu\nkey:down\nwait:100 shot:second\nkey:escape\n", options);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.outcome.exit_status, 0) << qv::Describe(run);

  // Proof that the run was on the surface the fault needs.
  const qvrecords::RunFolder folder = qvrecords::ReadRunFolder(run.dir);
  ASSERT_FALSE(folder.video_modes.empty()) << qv::Describe(run);
  const qvrecords::VideoMode &mode = folder.video_modes.front();
  ASSERT_TRUE(mode.got) << "SDL_SetVideoMode gave no surface";
  EXPECT_EQ(mode.got_flags & (kHwSurface | kDoubleBuf), kHwSurface | kDoubleBuf) << std::hex << mode.got_flags;
  EXPECT_GE(mode.mode_flips, 1) << "SDL_SetVideoMode made no flip of its own";

  EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(1)));
  EXPECT_TRUE(qv::SameFrame(run, "second", qv::MenuReference(2)));

  ExpectEveryFrameShown(folder, "fbcon");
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
  ExpectEveryFrameShown(qvrecords::ReadRunFolder(run.dir), "x11");
}

}  // namespace
