// The test kit's own checks: a frame that differs leaves the expected frame
// and a difference image in the run folder and names them; the 565 frame the
// kit and the stack check share keeps every 565 value through a PNG and says
// when a picture is not 565.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/support/menu.h"
#include "tests/support/run.h"

namespace {

TEST(TestKitFrames, AMismatchWritesTheExpectedFrameAndTheDifferenceAndNamesThem) {
  char tmpl[] = "/tmp/quorvet-testkit.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  qv::RunResult run;
  run.dir = tmpl;
  std::filesystem::create_directories(run.dir + "/shots");
  const qv::Frame shown = qv::MenuReference(2);
  ASSERT_TRUE(qv::SavePng(shown, run.dir + "/shots/menu.png"));
  run.shots["menu"] = qv::LoadFrame(run.dir + "/shots/menu.png");

  EXPECT_TRUE(qv::SameFrame(run, "menu", shown));
  const qv::Frame expected = qv::MenuReference(3);
  const long differ = qv::CountDiff(shown, expected);
  ASSERT_GT(differ, 0);
  ::testing::AssertionResult result = qv::SameFrame(run, "menu", expected);
  ASSERT_FALSE(result);
  const std::string message = result.message();
  const std::string wanted = run.dir + "/shots/expected-menu.png";
  const std::string difference = run.dir + "/shots/difference-menu.png";
  EXPECT_NE(message.find("in " + std::to_string(differ) + " pixels"), std::string::npos) << message;
  EXPECT_NE(message.find(wanted), std::string::npos) << message;
  EXPECT_NE(message.find(difference), std::string::npos) << message;
  EXPECT_EQ(qv::CountDiff(qv::LoadFrame(wanted), expected), 0);
  // Red exactly where the frames differ.
  EXPECT_EQ(qv::CountColour(qv::LoadFrame(difference), qv::Pack565(255, 0, 0), {0, 0, 0, 0}), differ);
  std::filesystem::remove_all(run.dir);
}

TEST(Frame565, EveryValueSurvivesAPngAndAPictureNotDrawnAt565IsSaid) {
  char tmpl[] = "/tmp/quorvet-frame565.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  qvframe::Frame every(256, 256, 0);
  for (std::size_t i = 0; i < every.px.size(); ++i) every.px[i] = static_cast<std::uint16_t>(i);
  ASSERT_TRUE(qvframe::SavePng(every, dir + "/every.png"));
  qvframe::Frame back;
  bool exact = false;
  std::string error;
  ASSERT_TRUE(qvframe::LoadPng(dir + "/every.png", back, exact, error)) << error;
  EXPECT_TRUE(exact);
  EXPECT_EQ(qv::CountDiff(back, every), 0);

  // 8-bit red 1 is no widened 5-bit value: the picture was not drawn at 565.
  SDL_Surface *deep = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 1, 24, 0xFF0000, 0xFF00, 0xFF, 0);
  ASSERT_NE(deep, nullptr);
  SDL_FillRect(deep, nullptr, SDL_MapRGB(deep->format, 255, 255, 255));
  SDL_Rect one = {2, 0, 1, 1};
  SDL_FillRect(deep, &one, SDL_MapRGB(deep->format, 1, 0, 0));
  ASSERT_EQ(SDL_SaveBMP(deep, (dir + "/deep.bmp").c_str()), 0);
  SDL_FreeSurface(deep);
  ASSERT_TRUE(qvframe::LoadPng(dir + "/deep.bmp", back, exact, error)) << error;
  EXPECT_FALSE(exact);
  EXPECT_EQ(back.At(2, 0), 0) << "the pixel keeps its top bits";
  EXPECT_FALSE(qvframe::LoadPng(dir + "/none.png", back, exact, error));
  EXPECT_NE(error.find(dir + "/none.png"), std::string::npos) << error;
  std::filesystem::remove_all(dir);
}

// The difference image: a pixel within the tolerance amber, one beyond it red,
// the rest faded; a pixel outside a smaller frame is red.
TEST(Frame565, TheDifferenceImageTellsToleratedFromWrong) {
  const qvframe::Frame expected(3, 2, qvframe::Pack565(0, 0, 0));
  qvframe::Frame got(3, 1, qvframe::Pack565(0, 0, 0));
  got.At(0, 0) = qvframe::Pack565(8, 0, 0);   // one unit of red off
  got.At(1, 0) = qvframe::Pack565(40, 0, 0);  // five
  constexpr std::uint16_t kAmber = qvframe::Pack565(255, 184, 0), kRed = qvframe::kRed565;
  const qvframe::Frame within1 = qvframe::DifferenceImage(got, expected, 1);
  EXPECT_EQ(within1.At(0, 0), kAmber);
  EXPECT_EQ(within1.At(1, 0), kRed);
  EXPECT_EQ(within1.At(2, 0), qvframe::Pack565(192, 192, 192)) << "black faded towards white";
  EXPECT_EQ(within1.At(0, 1), kRed) << "got has no second row";
  EXPECT_EQ(qvframe::DifferenceImage(got, expected).At(0, 0), kRed) << "nothing is tolerated by default";
  EXPECT_EQ(qvframe::Units565(got.At(1, 0), expected.At(1, 0)), 5);
}

}  // namespace
