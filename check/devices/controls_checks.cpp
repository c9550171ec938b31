// The controls screen's run: its three frames, and the backlight and LED
// commands the device stand-in got, with their spacing.
#include <array>
#include <cmath>
#include <cstdio>

#include "check/devices/devices_checks.h"
#include "check/references/text_frame.h"
#include "results/numbers.h"

namespace qvcheck {
namespace {

std::vector<TextLine> ControlsLines(int cursor) {
  std::vector<TextLine> lines = LinesOf(expected::kControlsScreen);
  lines.push_back({expected::kCursor, expected::kCursorX, expected::kControlsCursorY[cursor - 1], 0, 0, 0});
  return lines;
}

// The device commands.

// SDL_Delay never returns early by its own clock: a correct stack's gaps are
// at most 1 ms short (the commands' stamps; HACKING.md's spread), 3 ms is a
// fault. A busy machine makes it late, by up to 7 % with six checks at once
// and 300 ms of a 500 ms pause on a shared machine under a parallel test
// suite: a pause 75 % longer than asked is a fault.
constexpr double kDelayEarlyMs = 3, kDelayLateShare = 0.75;

void JudgeCommands(const RunFolder &run, std::vector<Check> &checks) {
  const std::string &screen = run.plan.name;
  struct Sent {
    int value;
    unsigned long request;
    double ms;
  };
  std::vector<Sent> sent;
  for (const qvrecords::Command &command : run.records.commands)
    sent.push_back({command.value, command.request, command.ms});
  std::string values;
  for (const Sent &s : sent) values += (values.empty() ? "" : ",") + std::to_string(s.value);

  Check order = MakeCheck(screen + ".commands", "device", screen, "backlight and LED commands");
  const auto &want = expected::kCommands;
  std::string wanted;
  for (int v : want) wanted += (wanted.empty() ? "" : ",") + std::to_string(v);
  char request[32];
  std::snprintf(request, sizeof request, "0x%lx", expected::kCommandRequest);
  bool same = sent.size() == want.size();
  for (std::size_t i = 0; same && i < want.size(); ++i)
    same = sent[i].value == want[i] && sent[i].request == expected::kCommandRequest;
  std::string why = !run.records.ok() ? run.records.error
                    : sent.empty()    ? "no command reached the device: " +
                                         (run.outcome.Clean() ? std::string("the program sent none or its sends failed")
                                                              : run.outcome.Describe())
                                   : "the device got " + values;
  Judge(order, same, values.empty() ? "none" : values, wanted + " as ioctl " + request, same ? "" : why);
  checks.push_back(order);

  Check spacing = MakeCheck(screen + ".spacing", "device", screen, "command spacing");
  spacing.wall_clock = true;
  if (!same) {
    Judge(spacing, false, "-", "-", "the commands were not the ones asked for");
  } else {
    std::string gaps, nominals;
    bool pass = true;
    double worst = 0;
    for (std::size_t i = 1; i < want.size(); ++i) {
      const double nominal = expected::kCommandPauseMs[i], gap = sent[i].ms - sent[i - 1].ms;
      if (nominal == 0) continue;  // the LED's first command follows the backlight's menu choice
      gaps += (gaps.empty() ? "" : ",") + Format("%.0f", gap);
      nominals += (nominals.empty() ? "" : ",") + Format("%.0f", nominal);
      worst = std::max(worst, std::fabs(gap - nominal));
      pass = pass && gap >= nominal - kDelayEarlyMs && gap <= nominal * (1 + kDelayLateShare);
    }
    Judge(spacing, pass, gaps + " ms",
          nominals + Format(" ms, -%.0f ms/+%.0f %%", kDelayEarlyMs, kDelayLateShare * 100),
          pass ? "" : Format("a pause was %.0f ms off its length", worst));
  }
  checks.push_back(spacing);
}
}  // namespace

std::string ControlsScript() {
  return "key:up key:up\nkey:s\n"
         "wait:500 mark:controls-idle shot:controls-1 btn:15\n"  // the backlight entry
         "shot:controls-after-backlight btn:4\n"
         "shot:controls-2 btn:15\n"  // the LED entry
         "shot:controls-after-led btn:4\n"
         "shot:controls-3 key:s\n"  // Quit
         "shot:menu-after key:escape\n";
}

std::vector<Check> JudgeControls(const RunFolder &run, const JudgeContext &context) {
  std::vector<Check> checks;
  for (int cursor = 1; cursor <= 3; ++cursor)
    JudgeTextFrame(run, context, "controls-" + std::to_string(cursor), ControlsLines(cursor), {}, WhitePage(), checks);
  JudgeCommands(run, checks);
  return checks;
}

}  // namespace qvcheck
