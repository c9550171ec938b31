// The controls screen's run: its three frames, and the backlight and LED
// commands as they reached the device (at the kernel where the runner saw
// them there), with their spacing.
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

// A command as one side saw it: the machine word ioctl's third argument
// was, its request, and when (ms on that side's clock).
struct Sent {
  unsigned long word;
  unsigned long request;
  double ms;
  bool pointer = false;  // the word is an address of the program's (the kernel's record only)
  int points_to = 0;     // what it points to
};

// The program sends each command as the value itself, widened to the
// machine word.
unsigned long WordOf(int value) { return static_cast<unsigned long>(static_cast<long>(value)); }

// "0,1,2": the values; a request other than the device's is named beside its value.
std::string ValuesOf(const std::vector<Sent> &sent) {
  std::string values;
  for (const Sent &s : sent) {
    values += (values.empty() ? "" : ",") + (s.pointer ? Format("0x%lx (pointing to %d)", s.word, s.points_to)
                                                       : std::to_string(static_cast<long>(s.word)));
    if (s.request != expected::kCommandRequest) values += Format(" (request 0x%lx)", s.request);
  }
  return values.empty() ? "none" : values;
}

bool SameAs(const std::vector<Sent> &a, const std::vector<Sent> &b) {
  bool same = a.size() == b.size();
  for (std::size_t i = 0; same && i < a.size(); ++i) same = a[i].word == b[i].word && a[i].request == b[i].request;
  return same;
}

// The commands are judged where they reached the device: at the kernel, where
// the runner's listener saw them, else (an emulator, a kernel without seccomp
// user notification) at the program's call, the one view left.
void JudgeCommands(const RunFolder &run, std::vector<Check> &checks) {
  const std::string &screen = run.plan.name;
  const qvrecords::RunFolder &records = run.records;
  std::vector<Sent> program, kernel, want;
  for (const qvrecords::Command &command : records.commands)
    program.push_back({WordOf(command.value), command.request, command.ms, false, 0});
  for (const qvrecords::KernelCommand &command : records.kernel_commands)
    kernel.push_back({command.argument, command.request, command.mono_ms, command.pointer, command.points_to});
  for (int v : expected::kCommands) want.push_back({WordOf(v), expected::kCommandRequest, 0, false, 0});
  const bool at_kernel = records.kernel_view && records.kernel_view->Kernel();
  const std::string seen_at = at_kernel
                                  ? "device seen at the kernel"
                                  : "device seen at the program's call: " +
                                        (records.kernel_view ? records.kernel_view->why
                                                             : std::string("the run has no ") + qvrecords::kKernelFile);
  const std::vector<Sent> &sent = at_kernel ? kernel : program;

  Check order = MakeCheck(screen + ".commands", "device", screen, "backlight and LED commands");
  std::string wanted;
  for (int v : expected::kCommands) wanted += (wanted.empty() ? "" : ",") + std::to_string(v);
  const bool same = SameAs(sent, want);
  const std::string nothing_sent =
      run.outcome.Clean() ? "the program sent none or its sends failed" : run.outcome.Describe();
  std::string why;
  if (!records.ok())
    why = records.error;
  else if (sent.empty() && (!at_kernel || program.empty()))
    why = "no command reached the device: " + nothing_sent;
  else if (sent.empty())
    why = "no command reached the device: the program sent " + ValuesOf(program) + " and none reached the kernel";
  else if (at_kernel && !SameAs(kernel, program))
    why = "the command reached the kernel changed: the program sent " + ValuesOf(program) + ", the kernel got " +
          ValuesOf(kernel);
  else
    why = "the device got " + ValuesOf(sent);
  Judge(order, same, ValuesOf(sent) + (at_kernel ? " at the kernel" : " at the program's call"),
        wanted + Format(" as ioctl 0x%lx", expected::kCommandRequest), same ? seen_at : why + " (" + seen_at + ")");
  checks.push_back(order);

  Check spacing = MakeCheck(screen + ".spacing", "device", screen, "command spacing");
  spacing.wall_clock = true;
  // The pauses are the program's (SDL_Delay's), on its own clock at its calls,
  // wherever the commands are seen.
  if (!SameAs(program, want)) {
    Judge(spacing, false, "-", "-", "the commands were not the ones asked for");
  } else {
    std::string gaps, nominals;
    bool pass = true;
    double worst = 0;
    for (std::size_t i = 1; i < want.size(); ++i) {
      const double nominal = expected::kCommandPauseMs[i], gap = program[i].ms - program[i - 1].ms;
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
