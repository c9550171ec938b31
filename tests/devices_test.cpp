// The input, handheld controls and timer screens through the real binary: the
// frames they show, the device commands they send, and when.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/menu_reference.h"
#include "tests/support/run.h"

namespace {

constexpr int kInputEntry = 3;
constexpr int kTimerEntry = 8;
constexpr int kControlsEntry = 9;

// From the fresh menu, one burst that moves the cursor to the entry and chooses it.
std::string Choose(int entry) {
  std::string step;
  for (int i = 1; i < entry; ++i) step += "key:down ";
  return step + "key:s\n";
}

// ---------------------------------------------------------------- input

qv::Frame InputScreen(const char *shown) {
  return qv::ReferenceScreen({{"Input Test", 0, 0}, {shown, 0, 30}, {"Press START to exit", 0, 215}});
}

struct Named {
  const char *input;  // a script word
  const char *shown;
};

// Every named button and key but START and x, which end the screen before
// anything is drawn. Neighbours show different names, so each frame proves its
// own input; long names come before short ones now and then.
const std::vector<Named> kNamed = {
    {"btn:0", "Joystick UP"},      {"btn:2", "Joystick LEFT"},   {"btn:4", "Joystick DOWN"},
    {"btn:6", "Joystick RIGHT"},   {"btn:9", "Button SELECT"},   {"btn:10", "Button R"},
    {"btn:11", "Button L"},        {"btn:12", "Button A"},       {"btn:13", "Button B"},
    {"btn:14", "Button Y"},        {"btn:15", "Button X"},       {"btn:16", "Volume UP"},
    {"btn:17", "Volume DOWN"},     {"btn:18", "Joystick BUTTON"}, {"key:a", "Button A"},
    {"key:c", "Volume DOWN"},      {"key:d", "Button B"},        {"key:e", "Button R"},
    {"key:f", "Joystick BUTTON"},  {"key:q", "Button L"},        {"key:s", "Button X"},
    {"key:v", "Volume UP"},        {"key:w", "Button Y"},        {"key:z", "Button SELECT"},
    {"key:up", "Joystick UP"},     {"key:down", "Joystick DOWN"}, {"key:right", "Joystick RIGHT"},
    {"key:left", "Joystick LEFT"},
};

TEST(DeviceScreens, InputNamesEveryButtonAndKey) {
  for (std::size_t i = 1; i < kNamed.size(); ++i)
    ASSERT_STRNE(kNamed[i - 1].shown, kNamed[i].shown) << "neighbours must differ, at " << kNamed[i].input;
  ASSERT_EQ(kNamed.size(), 28u);
  // The reference must itself show the name where the screen's second line stands.
  ASSERT_GT(qv::CountInk(InputScreen("Joystick BUTTON"), {0, 30, 320, 14}), 50);

  // Each input is its own step; the shot of the next step is the frame drawn after it.
  std::string script = Choose(kInputEntry) + "shot:fresh " + kNamed[0].input + "\n";
  for (std::size_t i = 0; i < kNamed.size(); ++i)
    script += "shot:after-" + std::to_string(i) + " " + (i + 1 < kNamed.size() ? kNamed[i + 1].input : "btn:8") + "\n";
  script += "shot:menu key:escape\n";
  qv::RunResult run = qv::Run(script);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);

  EXPECT_EQ(qv::CountDiff(run.Shot("fresh"), InputScreen(" ")), 0) << "before any input: title and hint only";
  for (std::size_t i = 0; i < kNamed.size(); ++i)
    EXPECT_EQ(qv::CountDiff(run.Shot("after-" + std::to_string(i)), InputScreen(kNamed[i].shown)), 0)
        << kNamed[i].input << " must show \"" << kNamed[i].shown << "\"";
  EXPECT_EQ(qv::CountDiff(run.Shot("menu"), qv::MenuReference(kInputEntry)), 0);
  EXPECT_EQ(run.lines, (std::vector<std::string>{qv::kSerialLine, "TestInput function started.",
                                                 "TestInput function ended."}));
}

TEST(DeviceScreens, InputKeepsTheNameOnReleasesUnnamedInputsAndQuitKeys) {
  // None of these changes the shown name, ends the screen or ends the program.
  const std::vector<const char *> kIgnored = {
      "btnup:12", "keyup:a",   "btnup:8",    "keyup:x",   "btn:1",     "btn:3",   "btn:5",
      "btn:7",    "btn:19",    "btn:255",    "key:escape", "key:clear", "key:b",   "key:return",
      "key:space", "key:1",    "key:tab",    "key:lshift",
  };
  std::string script = Choose(kInputEntry) + "shot:fresh btn:12\n";
  for (std::size_t i = 0; i < kIgnored.size(); ++i)
    script += "shot:before-" + std::to_string(i) + " " + kIgnored[i] + "\n";
  script += "shot:last btn:8\nshot:menu key:escape\n";
  qv::RunResult run = qv::Run(script);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);

  const qv::Frame shown = InputScreen("Button A");
  // before-i is the frame drawn before kIgnored[i], so kIgnored[i] shows in before-(i+1), the last in "last".
  for (std::size_t i = 0; i < kIgnored.size(); ++i) {
    std::string next = i + 1 < kIgnored.size() ? "before-" + std::to_string(i + 1) : "last";
    EXPECT_EQ(qv::CountDiff(run.Shot(next), shown), 0) << kIgnored[i] << " changed the screen";
  }
  EXPECT_EQ(qv::CountDiff(run.Shot("menu"), qv::MenuReference(kInputEntry)), 0);
  EXPECT_EQ(run.lines, (std::vector<std::string>{qv::kSerialLine, "TestInput function started.",
                                                 "TestInput function ended."}));
}

TEST(DeviceScreens, InputShorterNameReplacesALongerOneCompletely) {
  const std::vector<Named> kPairs = {
      {"key:f", "Joystick BUTTON"}, {"btn:12", "Button A"},    {"btn:6", "Joystick RIGHT"},
      {"key:e", "Button R"},        {"btn:17", "Volume DOWN"}, {"key:v", "Volume UP"},
  };
  std::string script = Choose(kInputEntry) + "shot:fresh " + kPairs[0].input + "\n";
  for (std::size_t i = 0; i < kPairs.size(); ++i)
    script += "shot:after-" + std::to_string(i) + " " + (i + 1 < kPairs.size() ? kPairs[i + 1].input : "key:x") + "\n";
  script += "shot:menu key:escape\n";
  qv::RunResult run = qv::Run(script);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  for (std::size_t i = 0; i < kPairs.size(); ++i)
    EXPECT_EQ(qv::CountDiff(run.Shot("after-" + std::to_string(i)), InputScreen(kPairs[i].shown)), 0)
        << kPairs[i].input << " must show exactly \"" << kPairs[i].shown << "\"";
}

TEST(DeviceScreens, InputShowsOnlyTheLastRecognisedInputOfABurst) {
  struct Burst {
    const char *events;
    const char *shown;
  };
  const std::vector<Burst> kBursts = {
      {"btn:12 key:f btn:9", "Button SELECT"},
      {"key:w btn:16 btn:3 keyup:v btnup:16 key:b", "Volume UP"},  // ignored inputs after the last name
      {"key:left key:right key:up", "Joystick UP"},
  };
  std::string script = Choose(kInputEntry);
  for (std::size_t i = 0; i < kBursts.size(); ++i)
    script += std::string(i == 0 ? "shot:fresh " : "shot:after-" + std::to_string(i - 1) + " ") + kBursts[i].events + "\n";
  script += "shot:after-" + std::to_string(kBursts.size() - 1) + " key:x\nshot:menu key:escape\n";
  qv::RunResult run = qv::Run(script);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  for (std::size_t i = 0; i < kBursts.size(); ++i)
    EXPECT_EQ(qv::CountDiff(run.Shot("after-" + std::to_string(i)), InputScreen(kBursts[i].shown)), 0)
        << "after the burst " << kBursts[i].events;
}

struct EndCase {
  const char *name;
  const char *burst;  // pushed at a frame of the input screen
};

void PrintTo(const EndCase &c, std::ostream *os) { *os << c.name; }

class DeviceScreensInputEnd : public ::testing::TestWithParam<EndCase> {};

// START and x end the screen at the next empty poll, so the next frame flipped
// is the menu's: "Button START" is never drawn. What is queued behind them is
// still the input screen's: an s there names "Button X" and does not choose
// the entry again from the menu.
TEST_P(DeviceScreensInputEnd, ReturnsToTheMenuWithoutDrawingStart) {
  const EndCase &c = GetParam();
  std::string script = Choose(kInputEntry) + "shot:fresh btn:13\nshot:shown " + c.burst +
                       "\nshot:next\nshot:again key:s\nshot:entered-again btn:8\nshot:menu key:escape\n";
  qv::RunResult run = qv::Run(script);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(qv::CountDiff(run.Shot("shown"), InputScreen("Button B")), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("next"), qv::MenuReference(kInputEntry)), 0)
      << "the frame after " << c.burst << " must be the menu's";
  // Each entry from the menu starts afresh, with nothing shown.
  EXPECT_EQ(qv::CountDiff(run.Shot("entered-again"), InputScreen(" ")), 0);
  EXPECT_EQ(run.lines, (std::vector<std::string>{qv::kSerialLine, "TestInput function started.",
                                                 "TestInput function ended.", "TestInput function started.",
                                                 "TestInput function ended."}))
      << qv::Describe(run);
}

INSTANTIATE_TEST_SUITE_P(, DeviceScreensInputEnd,
                         ::testing::Values(EndCase{"StartButton", "btn:8"}, EndCase{"XKey", "key:x"},
                                           EndCase{"StartThenS", "btn:8 key:s"},
                                           EndCase{"XThenEscape", "key:x key:escape btnup:8"}),
                         [](const auto &info) { return info.param.name; });

}  // namespace
