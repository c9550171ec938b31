// The drawing and waiting helpers, called directly where the driver is the
// wrong tool: exact text rendering, clipping, and WaitForKey's queue rules.
#include "kit/kit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/frames.h"

namespace {

// The tests share one screen surface, one font and one working directory, all process-wide, so a
// test that changes the font or the directory has to put it back. The pixels and the event queue
// are reset before each test instead.
class ShellKit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // SDL reads the driver names during SDL_Init, so both variables must be set first; the dummy
    // drivers let the suite run without a display or a sound device.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK);
    g_screen = SDL_SetVideoMode(320, 240, 16, SDL_HWSURFACE | SDL_DOUBLEBUF);
    TTF_Init();
    // The font is looked up relative to the working directory, so this has to come before
    // LoadFont.
    ASSERT_EQ(chdir(QV_RUN_DIR), 0);
    ASSERT_NE(LoadFont(12), nullptr);
  }
  void SetUp() override {
    ASSERT_NE(g_screen, nullptr);
    SDL_Event drop;
    // Events left by SDL's start or by an earlier test would otherwise sit in front of the ones a
    // WaitForKey case pushes.
    while (SDL_PollEvent(&drop)) {
    }
    ClearScreen();
  }
  static qv::Frame Screen() { return qv::FrameOf(g_screen); }
};

// Queues one synthetic event. The meaning of code follows the type: a key symbol, a button number,
// or a position on axis 0. For other types it is ignored.
void Push(Uint8 type, int code) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_KEYDOWN || type == SDL_KEYUP) {
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = static_cast<SDLKey>(code);
  } else if (type == SDL_JOYBUTTONDOWN || type == SDL_JOYBUTTONUP) {
    e.jbutton.button = static_cast<Uint8>(code);
    e.jbutton.state = type == SDL_JOYBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  } else if (type == SDL_JOYAXISMOTION) {
    e.jaxis.axis = 0;
    e.jaxis.value = static_cast<Sint16>(code);
  }
  // A fatal assertion here leaves only Push; the calling test goes on.
  ASSERT_EQ(SDL_PushEvent(&e), 0);
}

// --- DrawNumber and DrawText ---------------------------------------------------

struct NumberCase {
  int value;
  const char *text;
};

TEST_F(ShellKit, DrawNumberWritesDecimalIncludingSignAndTheMostNegativeInt) {
  // INT_MIN is the hard case: its magnitude, 2147483648, does not fit in an int, so negating the
  // value before taking its digits would overflow.
  const NumberCase cases[] = {
      {0, "0"}, {7, "7"}, {-1, "-1"}, {-305, "-305"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
  for (const NumberCase &c : cases) {
    SCOPED_TRACE(c.text);
    ClearScreen();
    DrawNumber(g_screen, c.value, 7, 50, 0, 0, 0);
    qv::Frame reference = qv::ReferenceScreen({{c.text, 7, 50}});
    // Guards the comparison below: if the reference were blank, a DrawNumber that drew nothing
    // would match it.
    ASSERT_GT(qv::CountInk(reference, {0, 0, 0, 0}), 10);
    EXPECT_EQ(qv::CountDiff(Screen(), reference), 0);
  }
}

// Text partly off the screen shows exactly the part of it that is on the
// screen: drawn on a larger canvas and cut to the screen, it is the same.
TEST_F(ShellKit, TextPastTheEdgesIsClippedNotWrapped) {
  struct EdgeCase {
    const char *where;
    int x, y;
  };
  // On the 320x240 screen, x 262 leaves 58 columns for the text and y 232 leaves 8 rows; the
  // negative position cuts off its first 9 columns and 6 rows.
  const EdgeCase cases[] = {{"right", 262, 100}, {"bottom", 10, 232}, {"top left", -9, -6}, {"bottom right", 300, 235}};
  const std::string text = "Clipped at the edge of the screen";
  for (const EdgeCase &c : cases) {
    SCOPED_TRACE(c.where);
    ClearScreen();
    DrawText(g_screen, text.c_str(), c.x, c.y, 0, 0, 0);
    // The canvas is three screens wide and three high, with the tested screen as its middle cell,
    // so text crossing an edge still lands on real pixels.
    SDL_Surface *canvas = SDL_CreateRGBSurface(SDL_SWSURFACE, 960, 720, 16, 0xF800, 0x07E0, 0x001F, 0);
    SDL_FillRect(canvas, nullptr, SDL_MapRGB(canvas->format, 255, 255, 255));
    // The shift by one screen keeps negative positions on the canvas: (-9, -6) becomes (311, 234).
    qv::DrawReferenceText(canvas, text, c.x + 320, c.y + 240);
    SDL_Rect visible = {320, 240, 320, 240};
    SDL_Surface *cut = qv::NewScreen();
    SDL_BlitSurface(canvas, &visible, cut, nullptr);
    qv::Frame expected = qv::FrameOf(cut);
    SDL_FreeSurface(cut);
    SDL_FreeSurface(canvas);
    ASSERT_GT(qv::CountInk(expected, {0, 0, 0, 0}), 5);
    EXPECT_EQ(qv::CountDiff(Screen(), expected), 0);
  }
}

TEST_F(ShellKit, WhiteTextOnTheWhiteScreenLeavesItWhite) {
  DrawText(g_screen, "SDL_TTF Test", 0, 0, 255, 255, 255);
  EXPECT_EQ(qv::CountInk(Screen(), {0, 0, 0, 0}), 0);
}

TEST_F(ShellKit, WithoutAFontNothingIsDrawnAndNothingFaults) {
  // The failed load below sets g_font to null, so the pointer is kept here and restored at the end
  // for the tests that follow.
  TTF_Font *font = g_font;
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(LoadFont(12), nullptr) << "no quorvet/arial.ttf under /";
  EXPECT_EQ(g_font, nullptr);
  DrawText(g_screen, "no font", 10, 10, 0, 0, 0);
  DrawNumber(g_screen, -12, 10, 30, 0, 0, 0);
  EXPECT_EQ(qv::CountInk(Screen(), {0, 0, 0, 0}), 0);
  g_font = font;
  ASSERT_EQ(chdir(QV_RUN_DIR), 0);
}

TEST_F(ShellKit, BlitAtCopiesTheRectangleClipsAtTheEdgeAndRefusesNull) {
  SDL_Surface *red = SDL_CreateRGBSurface(SDL_SWSURFACE, 12, 12, 16, 0xF800, 0x07E0, 0x001F, 0);
  SDL_FillRect(red, nullptr, SDL_MapRGB(red->format, 255, 0, 0));
  EXPECT_EQ(BlitAt(red, g_screen, 0, 0, 4, 5, 12, 12), 0);
  // Only 6 columns (314 to 319) and 6 rows (234 to 239) of the 12x12 square fit, hence the 36
  // pixels counted below.
  EXPECT_EQ(BlitAt(red, g_screen, 0, 0, 314, 234, 12, 12), 0);
  qv::Frame f = Screen();
  const std::uint16_t kRed = qv::Pack565(255, 0, 0);
  EXPECT_EQ(qv::CountColour(f, kRed, {4, 5, 12, 12}), 144);
  EXPECT_EQ(qv::CountColour(f, kRed, {314, 234, 6, 6}), 36);
  // The total over the whole screen shows that no clipped pixel turned up elsewhere, for example
  // wrapped to the opposite edge.
  EXPECT_EQ(qv::CountColour(f, kRed, {0, 0, 0, 0}), 144 + 36);
  EXPECT_EQ(BlitAt(nullptr, g_screen, 0, 0, 0, 0, 10, 10), -1);
  EXPECT_EQ(BlitAt(red, nullptr, 0, 0, 0, 0, 10, 10), -1);
  SDL_FreeSurface(red);
}

// --- WaitForKey ------------------------------------------------------------------
// Each case runs in a child process: a wait that never returns is caught by
// the alarm, and a quit key ends the child through the exit.

constexpr int kReturned = 7;

// The events are pushed inside the EXPECT_EXIT statement, so they exist only in the child's queue.
// Death by the alarm's signal is not an exit with kReturned, so a hang fails the case.
TEST_F(ShellKit, WaitForKeyReturnsForAPressAlreadyQueued) {
  EXPECT_EXIT(
      {
        alarm(5);
        Push(SDL_KEYDOWN, SDLK_a);
        WaitForKey();
        std::exit(kReturned);
      },
      ::testing::ExitedWithCode(kReturned), "");
  EXPECT_EXIT(
      {
        alarm(5);
        Push(SDL_JOYBUTTONDOWN, 8);
        WaitForKey();
        std::exit(kReturned);
      },
      ::testing::ExitedWithCode(kReturned), "");
}

// The press comes first and two more events follow it, so a wait that returned at the first press
// would leave events behind and the child would exit with 1.
TEST_F(ShellKit, WaitForKeyDrainsTheQueueBeforeItReturns) {
  EXPECT_EXIT(
      {
        alarm(5);
        Push(SDL_KEYDOWN, SDLK_a);
        Push(SDL_KEYUP, SDLK_a);
        Push(SDL_JOYBUTTONDOWN, 3);
        WaitForKey();
        SDL_Event left;
        std::exit(SDL_PollEvent(&left) == 0 ? kReturned : 1);
      },
      ::testing::ExitedWithCode(kReturned), "");
}

TEST_F(ShellKit, WaitForKeyIgnoresReleasesAndMotion) {
  EXPECT_EXIT(
      {
        alarm(5);
        Push(SDL_KEYUP, SDLK_s);
        Push(SDL_JOYBUTTONUP, 15);
        Push(SDL_JOYAXISMOTION, 12000);
        static std::atomic<bool> pressed{false};
        std::thread later([] {
          SDL_Delay(300);
          pressed = true;
          // The main thread is blocked in the wait, so the press has to come from a second thread;
          // SDL_PushEvent locks the queue.
          Push(SDL_KEYDOWN, SDLK_d);
        });
        WaitForKey();
        later.join();
        std::exit(pressed ? kReturned : 1);
      },
      ::testing::ExitedWithCode(kReturned), "");
}

// The ordinary press is queued ahead of the quit key. Exit code 7 would mean that WaitForKey
// returned for that press without acting on the quit key behind it.
TEST_F(ShellKit, WaitForKeyEndsTheProgramOnAQuitKeyEvenBehindAPress) {
  for (SDLKey quit : {SDLK_ESCAPE, SDLK_CLEAR}) {
    SCOPED_TRACE(quit);
    // The exec of the handheld's menu fails here, and the process ends with 0
    // instead of going back to a caller whose resources are released.
    EXPECT_EXIT(
        {
          alarm(5);
          Push(SDL_KEYDOWN, SDLK_a);
          Push(SDL_KEYDOWN, quit);
          WaitForKey();
          std::exit(kReturned);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(ShellKit, WaitForKeyTreatsQuitCodesAsOrdinaryButtons) {
  // Button 12 and 27 are not the quit keys: only key-down events are looked at for those.
  EXPECT_EXIT(
      {
        alarm(5);
        Push(SDL_JOYBUTTONDOWN, SDLK_CLEAR);
        Push(SDL_JOYBUTTONDOWN, SDLK_ESCAPE);
        WaitForKey();
        std::exit(kReturned);
      },
      ::testing::ExitedWithCode(kReturned), "");
}

}  // namespace
