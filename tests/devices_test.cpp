// The input, handheld controls and timer screens through the real binary: the
// frames they show, the device commands they send, and when, against what
// expected/screens.h says of each.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "expected/screens.h"
#include "tests/support/menu.h"
#include "tests/support/run.h"

namespace {

using qv::AfterInput;
using qv::kControlsEntry;
using qv::kInputEntry;
using qv::kTimerEntry;
using qv::OpenEntry;

// ---------------------------------------------------------------- input

qv::Frame InputScreen(const char *shown) {
  return qv::ReferenceScreen({expected::kInputTitle, {shown, 0, expected::kInputNameY}, expected::kInputHint});
}

struct Named {
  const char *input;  // a script word
  const char *shown;
};

// Every named button and key but START and x, which end the screen before
// anything is drawn. Neighbours show different names, so each frame proves its
// own input; long names come before short ones now and then.
const std::vector<Named> kNamed = [] {
  std::vector<Named> named;
  for (const expected::Input &input : expected::kInputs) named.push_back({input.word, input.name});
  return named;
}();

// The input screen fed the inputs one step each, then `ending` to leave it;
// the shot "menu" is the menu that follows.
std::string InputSequence(const std::vector<Named> &inputs, const char *ending) {
  std::vector<std::string> words;
  for (const Named &n : inputs) words.push_back(n.input);
  return OpenEntry(kInputEntry) + qv::OneInputAStep(words, ending) + "shot:menu key:escape\n";
}

TEST(DeviceScreens, InputNamesEveryButtonAndKey) {
  for (std::size_t i = 1; i < kNamed.size(); ++i)
    ASSERT_STRNE(kNamed[i - 1].shown, kNamed[i].shown) << "neighbours must differ, at " << kNamed[i].input;
  ASSERT_EQ(kNamed.size(), 28u);
  // The reference must itself show the name where the screen's second line stands.
  ASSERT_GT(qv::CountInk(InputScreen("Joystick BUTTON"), {0, 30, 320, 14}), 50);

  qv::RunResult run = qv::Run(InputSequence(kNamed, "btn:8"));
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);

  EXPECT_TRUE(qv::SameFrame(run, "fresh", InputScreen(" "))) << "before any input: title and hint only";
  for (std::size_t i = 0; i < kNamed.size(); ++i)
    EXPECT_TRUE(qv::SameFrame(run, AfterInput(i), InputScreen(kNamed[i].shown)))
        << kNamed[i].input << " must show \"" << kNamed[i].shown << "\"";
  EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(kInputEntry)));
  EXPECT_EQ(run.lines, qv::SerialLinesOf({qv::kInputLines}));
}

TEST(DeviceScreens, InputKeepsTheNameOnReleasesUnnamedInputsAndQuitKeys) {
  // None of these changes the shown name, ends the screen or ends the program.
  const std::vector<const char *> kIgnored = {
      "btnup:12", "keyup:a",    "btnup:8",   "keyup:x", "btn:1",      "btn:3",     "btn:5", "btn:7",   "btn:19",
      "btn:255",  "key:escape", "key:clear", "key:b",   "key:return", "key:space", "key:1", "key:tab", "key:lshift",
  };
  // A named button first, then the ignored inputs.
  std::vector<std::string> inputs = {"btn:a"};
  inputs.insert(inputs.end(), kIgnored.begin(), kIgnored.end());
  qv::RunResult run =
      qv::Run(OpenEntry(kInputEntry) + qv::OneInputAStep(inputs, "btn:start") + "shot:menu key:escape\n");
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);

  const qv::Frame shown = InputScreen("Button A");
  for (std::size_t i = 0; i < inputs.size(); ++i)
    EXPECT_TRUE(qv::SameFrame(run, AfterInput(i), shown)) << inputs[i] << " changed the screen";
  EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(kInputEntry)));
  EXPECT_EQ(run.lines, qv::SerialLinesOf({qv::kInputLines}));
}

TEST(DeviceScreens, InputShorterNameReplacesALongerOneCompletely) {
  const std::vector<Named> kPairs = {
      {"key:f", "Joystick BUTTON"}, {"btn:12", "Button A"},    {"btn:6", "Joystick RIGHT"},
      {"key:e", "Button R"},        {"btn:17", "Volume DOWN"}, {"key:v", "Volume UP"},
  };
  qv::RunResult run = qv::Run(InputSequence(kPairs, "key:x"));
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  for (std::size_t i = 0; i < kPairs.size(); ++i)
    EXPECT_TRUE(qv::SameFrame(run, AfterInput(i), InputScreen(kPairs[i].shown)))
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
  std::vector<std::string> inputs;
  for (const Burst &b : kBursts) inputs.push_back(b.events);
  qv::RunResult run = qv::Run(OpenEntry(kInputEntry) + qv::OneInputAStep(inputs, "key:x") + "shot:menu key:escape\n");
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  for (std::size_t i = 0; i < kBursts.size(); ++i)
    EXPECT_TRUE(qv::SameFrame(run, AfterInput(i), InputScreen(kBursts[i].shown)))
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
  std::string script = OpenEntry(kInputEntry) + "shot:fresh btn:13\nshot:shown " + c.burst +
                       "\nshot:next\nshot:again key:s\nshot:entered-again btn:8\nshot:menu key:escape\n";
  qv::RunResult run = qv::Run(script);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_TRUE(qv::SameFrame(run, "shown", InputScreen("Button B")));
  EXPECT_TRUE(qv::SameFrame(run, "next", qv::MenuReference(kInputEntry)))
      << "the frame after " << c.burst << " must be the menu's";
  // Each entry from the menu starts afresh, with nothing shown.
  EXPECT_TRUE(qv::SameFrame(run, "entered-again", InputScreen(" ")));
  EXPECT_EQ(run.lines, qv::SerialLinesOf({qv::kInputLines, qv::kInputLines})) << qv::Describe(run);
}

INSTANTIATE_TEST_SUITE_P(, DeviceScreensInputEnd,
                         ::testing::Values(EndCase{"StartButton", "btn:8"}, EndCase{"XKey", "key:x"},
                                           EndCase{"StartThenS", "btn:8 key:s"},
                                           EndCase{"XThenEscape", "key:x key:escape btnup:8"}),
                         [](const auto &info) { return info.param.name; });

// ---------------------------------------------------------------- controls

using expected::kCommandRequest;
const std::vector<int> kBacklightCommands(expected::kBacklightCommands.begin(), expected::kBacklightCommands.end());
const std::vector<int> kLedCommands(expected::kLedCommands.begin(), expected::kLedCommands.end());
// The least each pause and each entry's whole sequence may take: a clock read
// may round 1 ms away.
constexpr int kBacklightOffAtLeast = expected::kBacklightOffMs - 1;
constexpr int kLedStepAtLeast = expected::kLedStepMs - 1;
constexpr int kLedFlashesAtLeast = static_cast<int>(expected::kLedCommands.size()) * expected::kLedStepMs - 1;

int SequenceAtLeast(const std::vector<int> &commands) {
  return commands == kLedCommands ? kLedFlashesAtLeast : kBacklightOffAtLeast;
}

qv::Frame ControlsScreen(int cursor) {
  std::vector<qv::Line> lines(expected::kControlsScreen.begin(), expected::kControlsScreen.end());
  lines.push_back({expected::kCursor, expected::kCursorX, expected::kControlsCursorY[cursor - 1]});
  return qv::ReferenceScreen(lines);
}

std::vector<int> Values(const qv::RunResult &run) {
  std::vector<int> values;
  for (const qv::Command &c : run.commands) values.push_back(c.value);
  return values;
}

// Every command is one request on the button device, opened read-write and non-blocking.
void ExpectDeviceRequests(const qv::RunResult &run) {
  for (const qv::Command &c : run.commands) EXPECT_EQ(c.request, kCommandRequest) << "command " << c.value;
  ASSERT_EQ(run.gpio_open_flags.size(), run.commands.size()) << "one open of /dev/GPIO per command";
  for (int flags : run.gpio_open_flags) EXPECT_EQ(flags & (O_ACCMODE | O_NONBLOCK), O_RDWR | O_NONBLOCK);
}

qv::RunOptions WithDevice() {
  qv::RunOptions options;
  options.gpio = true;
  options.fake_joystick = true;
  return options;
}

TEST(DeviceScreens, ControlsBacklightGoesOffForThreeSecondsAndTheLedFlashesThreeTimes) {
  std::string script = OpenEntry(kControlsEntry) +
                       "mark:fresh shot:fresh btn:15\n"
                       "mark:after-backlight shot:after-backlight key:down\n"
                       "mark:led shot:led btn:15\n"
                       "mark:after-led shot:after-led key:escape\n"
                       "shot:menu key:escape\n";
  qv::RunResult run = qv::Run(script, WithDevice());
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  ASSERT_TRUE(run.joystick_stand_in);
  std::vector<int> expected = kBacklightCommands;
  expected.insert(expected.end(), kLedCommands.begin(), kLedCommands.end());
  ASSERT_EQ(Values(run), expected) << qv::Describe(run);
  ExpectDeviceRequests(run);

  const std::vector<qv::Command> &c = run.commands;
  // The backlight: off, then on again 3000 ms later; the screen holds meanwhile.
  EXPECT_GE(c[1].ms - c[0].ms, kBacklightOffAtLeast);
  EXPECT_LT(c[1].ms - c[0].ms, expected::kBacklightOffMs + 400);
  EXPECT_GE(c[0].ms, run.StepAt("fresh").ms);
  EXPECT_GE(run.StepAt("after-backlight").ms, c[1].ms);
  // The LED: six commands 500 ms apart, and a last 500 ms pause before input is read again.
  for (std::size_t i = 3; i < c.size(); ++i) {
    EXPECT_GE(c[i].ms - c[i - 1].ms, kLedStepAtLeast) << "pause before command " << i;
    EXPECT_LT(c[i].ms - c[i - 1].ms, expected::kLedStepMs + 300) << "pause before command " << i;
  }
  EXPECT_GE(run.StepAt("after-led").ms - c[2].ms, kLedFlashesAtLeast);
  EXPECT_GE(run.StepAt("after-led").ms - c.back().ms, kLedStepAtLeast);

  EXPECT_TRUE(qv::SameFrame(run, "fresh", ControlsScreen(1)));
  EXPECT_TRUE(qv::SameFrame(run, "after-backlight", ControlsScreen(1)));
  EXPECT_TRUE(qv::SameFrame(run, "led", ControlsScreen(2)));
  EXPECT_TRUE(qv::SameFrame(run, "after-led", ControlsScreen(2)));
  EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(kControlsEntry)));
  EXPECT_EQ(run.lines, qv::SerialLinesOf({qv::kControlsLines}));
}

TEST(DeviceScreens, ControlsCursorWrapsAndOtherInputsDoNothing) {
  struct Move {
    const char *input;
    int cursor;  // after the input
  };
  // START, s on a device entry, releases and other keys and buttons leave the
  // cursor where it is and send nothing.
  const std::vector<Move> kMoves = {
      {"key:up", 3},     {"key:down", 1}, {"btn:0", 3},   {"btn:4", 1},  {"btn:8", 1}, {"key:s", 1},
      {"btnup:15", 1},   {"key:down", 2}, {"key:s", 2},   {"btn:8", 2},  {"key:x", 2}, {"btn:12", 2},
      {"key:return", 2}, {"keyup:s", 2},  {"btn:4", 3},   {"btn:4", 1},  {"btn:0", 3}, {"btn:0", 2},
      {"btn:0", 1},      {"key:up", 3},   {"btnup:8", 3}, {"btn:19", 3}, {"key:a", 3},
  };
  std::vector<std::string> inputs;
  for (const Move &m : kMoves) inputs.push_back(m.input);
  qv::RunResult run =
      qv::Run(OpenEntry(kControlsEntry) + qv::OneInputAStep(inputs, "key:s") + "shot:menu key:escape\n", WithDevice());
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_TRUE(qv::SameFrame(run, "fresh", ControlsScreen(1)));
  for (std::size_t i = 0; i < kMoves.size(); ++i)
    EXPECT_TRUE(qv::SameFrame(run, AfterInput(i), ControlsScreen(kMoves[i].cursor)))
        << "after input " << i << " (" << kMoves[i].input << ") the cursor must be on entry " << kMoves[i].cursor;
  // s on Quit leaves for the menu.
  EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(kControlsEntry)));
  EXPECT_TRUE(run.commands.empty()) << "sent " << run.commands.size() << " commands";
}

TEST(DeviceScreens, ControlsQuitKeysLeaveForTheMenuFromEveryEntry) {
  struct Leave {
    const char *moves;  // from the first entry
    int cursor;
    const char *quit;
  };
  const std::vector<Leave> kLeaves = {
      {"", 1, "key:escape"}, {"key:down", 2, "key:escape"}, {"key:up", 3, "key:escape"},
      {"", 1, "key:clear"},  {"btn:4", 2, "key:clear"},     {"btn:0", 3, "key:clear"},
  };
  // The menu keeps its cursor on the controls entry, so s there chooses the screen again.
  std::string script = OpenEntry(kControlsEntry);
  for (std::size_t i = 0; i < kLeaves.size(); ++i) {
    std::string n = std::to_string(i);
    if (i > 0) script += "shot:menu-" + std::to_string(i - 1) + " key:s\n";
    script += "shot:fresh-" + n + " " + kLeaves[i].moves + "\n";
    script += "shot:on-" + n + " " + kLeaves[i].quit + "\n";
  }
  script += "shot:menu-" + std::to_string(kLeaves.size() - 1) + " key:escape\n";
  qv::RunResult run = qv::Run(script, WithDevice());
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  for (std::size_t i = 0; i < kLeaves.size(); ++i) {
    std::string n = std::to_string(i);
    // Chosen again, the screen starts on the first entry.
    EXPECT_TRUE(qv::SameFrame(run, "fresh-" + n, ControlsScreen(1))) << "entry " << n;
    EXPECT_TRUE(qv::SameFrame(run, "on-" + n, ControlsScreen(kLeaves[i].cursor))) << "entry " << n;
    EXPECT_TRUE(qv::SameFrame(run, "menu-" + n, qv::MenuReference(kControlsEntry)))
        << kLeaves[i].quit << " on entry " << kLeaves[i].cursor << " must leave for the menu";
  }
  std::vector<std::string> lines = {qv::kSerialLine};
  for (std::size_t i = 0; i < kLeaves.size(); ++i) {
    lines.insert(lines.end(), {qv::kControlsLines.started, qv::kControlsLines.ended});
  }
  EXPECT_EQ(run.lines, lines);
  EXPECT_TRUE(run.commands.empty());
}

TEST(DeviceScreens, ControlsRunsWhatIsQueuedBehindQuitFirst) {
  struct Queued {
    const char *moves;  // from the first entry, before the burst
    const char *burst;
    std::vector<int> commands;
  };
  const std::vector<Queued> kQueued = {
      {"key:up", "btn:15 key:up btn:15", kLedCommands},         // X on Quit, then X on the LED entry
      {"key:up", "key:s key:down btn:15", kBacklightCommands},  // s on Quit, down wraps to the backlight
      {"", "key:clear btn:4 btn:15", kLedCommands},             // CLEAR on the first entry
  };
  std::string script = OpenEntry(kControlsEntry);
  std::vector<int> expected;
  for (std::size_t i = 0; i < kQueued.size(); ++i) {
    std::string n = std::to_string(i);
    if (i > 0) script += "shot:menu-" + std::to_string(i - 1) + " key:s\n";
    script += "shot:fresh-" + n + " " + kQueued[i].moves + "\n";
    script += "mark:burst-" + n + " shot:before-" + n + " " + kQueued[i].burst + "\n";
    expected.insert(expected.end(), kQueued[i].commands.begin(), kQueued[i].commands.end());
  }
  script += "shot:menu-" + std::to_string(kQueued.size() - 1) + " key:escape\n";
  qv::RunResult run = qv::Run(script, WithDevice());
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(Values(run), expected) << qv::Describe(run);
  ExpectDeviceRequests(run);
  for (std::size_t i = 0; i < kQueued.size(); ++i) {
    std::string n = std::to_string(i);
    // The entry runs to its end, then the screen leaves without drawing again.
    EXPECT_TRUE(qv::SameFrame(run, "menu-" + n, qv::MenuReference(kControlsEntry)))
        << "after the burst " << kQueued[i].burst;
    if (i + 1 < kQueued.size()) {
      EXPECT_GE(run.StepAt("burst-" + std::to_string(i + 1)).ms - run.StepAt("burst-" + n).ms,
                SequenceAtLeast(kQueued[i].commands));
    }
  }
  EXPECT_EQ(run.LineIndex(qv::kControlsLines.ended), 2);
}

struct MissingCase {
  const char *name;
  bool fake_joystick;
  bool gpio;
};

void PrintTo(const MissingCase &c, std::ostream *os) { *os << c.name; }

class DeviceScreensControlsWithout : public ::testing::TestWithParam<MissingCase> {};

// No joystick: nothing is sent, not even an open of the device. No device
// behind the joystick: the command fails. Either way the screen keeps its
// pauses and its course.
TEST_P(DeviceScreensControlsWithout, KeepsItsCourse) {
  const MissingCase &c = GetParam();
  qv::RunOptions options;
  options.fake_joystick = c.fake_joystick;
  options.gpio = c.gpio;
  std::string script = OpenEntry(kControlsEntry) +
                       "mark:backlight shot:fresh btn:15\n"
                       "mark:after-backlight shot:after-backlight key:down\n"
                       "mark:led shot:led btn:15\n"
                       "mark:after-led shot:after-led key:up\n"
                       "shot:first key:escape\n"
                       "shot:menu key:escape\n";
  qv::RunResult run = qv::Run(script, options);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.outcome.exit_status, 0);
  EXPECT_EQ(run.joystick_stand_in, c.fake_joystick);
  EXPECT_TRUE(run.commands.empty());
  EXPECT_TRUE(run.gpio_open_flags.empty());
  EXPECT_GE(run.StepAt("after-backlight").ms - run.StepAt("backlight").ms, kBacklightOffAtLeast);
  EXPECT_GE(run.StepAt("after-led").ms - run.StepAt("led").ms, kLedFlashesAtLeast);
  EXPECT_TRUE(qv::SameFrame(run, "after-backlight", ControlsScreen(1)));
  EXPECT_TRUE(qv::SameFrame(run, "after-led", ControlsScreen(2)));
  EXPECT_TRUE(qv::SameFrame(run, "first", ControlsScreen(1)));
  EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(kControlsEntry)));
  EXPECT_EQ(run.lines, qv::SerialLinesOf({qv::kControlsLines}));
}

INSTANTIATE_TEST_SUITE_P(, DeviceScreensControlsWithout,
                         ::testing::Values(MissingCase{"NoJoystick", false, true},
                                           MissingCase{"NoButtonDevice", true, false}),
                         [](const auto &info) { return info.param.name; });

// ---------------------------------------------------------------- timer

constexpr long long kTwoTo32 = 4294967296LL;

struct TimerCase {
  const char *name;
  long long ticks_start;  // -1: the real counter
  const char *during;     // pushed at the "Counting" frame, "" for nothing
  bool quits;             // the input pushed during the count is a quit key
};

void PrintTo(const TimerCase &c, std::ostream *os) { *os << c.name; }

class DeviceScreensTimer : public ::testing::TestWithParam<TimerCase> {};

// The "Counted" frame comes at least 5000 ms after the start tick, which is
// read after the menu handed over the s; a wrap of the counter changes
// nothing; input made during the count is left to the wait, which then ends at
// once (or ends the program, for a quit key).
TEST_P(DeviceScreensTimer, CountsFiveSeconds) {
  const TimerCase &c = GetParam();
  const bool during = c.during[0] != '\0';
  std::string script = "mark:chosen " + OpenEntry(kTimerEntry) + "mark:counting shot:counting " + c.during + "\n" +
                       "mark:counted shot:counted " + (during ? "" : "key:space") + "\n";
  if (!c.quits) script += "shot:menu key:escape\n";
  qv::RunOptions options;
  options.ticks_start = c.ticks_start;
  options.timeout_s = 30;
  qv::RunResult run = qv::Run(script, options);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);

  const qv::Frame counting = qv::ReferenceScreen({expected::kTimerCounting});
  const qv::Frame counted = qv::ReferenceScreen({expected::kTimerCounted, expected::kPromptLine});
  EXPECT_TRUE(qv::SameFrame(run, "counting", counting));
  // A full match also says the first message is gone.
  EXPECT_TRUE(qv::SameFrame(run, "counted", counted));

  // Counted on the program's own clock, SDL_GetTicks, which may drift from
  // the driver's: its start tick is read after the chosen step was handed
  // over, and the "Counted" frame is flipped after its end tick.
  const std::uint32_t counted_ticks = run.StepAt("counted").ticks - run.StepAt("chosen").ticks;  // wraps too
  const double since_counting = run.StepAt("counted").ms - run.StepAt("counting").ms;
  EXPECT_GE(counted_ticks, 5000u) << "the count ended early";
  EXPECT_LT(since_counting, 6000) << "the count ran long";
  if (c.ticks_start >= 0) {
    EXPECT_LT(run.StepAt("counted").ticks, run.StepAt("counting").ticks) << "the wrap must fall inside the count";
  }

  std::vector<std::string> lines = qv::SerialLines({qv::kTimerLines.started});
  if (c.quits) {
    EXPECT_TRUE(run.exec.attempted);
    EXPECT_EQ(run.outcome.exit_status, 0);
  } else {
    lines.push_back(qv::kTimerLines.ended);
    EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(kTimerEntry)));
  }
  EXPECT_EQ(run.lines, lines) << qv::Describe(run);
}

INSTANTIATE_TEST_SUITE_P(, DeviceScreensTimer,
                         ::testing::Values(TimerCase{"RealCounter", -1, "", false},
                                           // The program starts a few ms after the offset applies: these wrap
                                           // about 2 s and about 10 ms before the end of the count.
                                           TimerCase{"WrapTwoSecondsIn", kTwoTo32 - 2000, "", false},
                                           TimerCase{"WrapJustBeforeTheEnd", kTwoTo32 - 4990, "", false},
                                           TimerCase{"KeyDuringTheCount", -1, "key:a", false},
                                           TimerCase{"ButtonDuringTheCount", kTwoTo32 - 2000, "btn:3", false},
                                           TimerCase{"QuitKeyDuringTheCount", -1, "key:escape", true}),
                         [](const auto &info) { return info.param.name; });

}  // namespace
