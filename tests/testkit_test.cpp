// The test kit's own checks: a frame that differs leaves the expected frame
// and a difference image in the run folder and names them.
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

}  // namespace
