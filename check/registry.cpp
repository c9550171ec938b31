// The check's registry of its screens: each row's plan and judge, from which
// the command line's screens, the usage and the stack-wide checks come.
#include "check/registry.h"

#include <cstdio>

#include "check/audio/audio_checks.h"
#include "check/audio/shown_frames.h"
#include "check/devices/devices_checks.h"
#include "check/graphics/graphics_checks.h"

namespace qvcheck {
namespace {

// The audio screens: what the mixer mixed, and the frames their scripts save.
template <AudioScreen kScreen>
std::string ScriptOf() {
  return AudioScript(kScreen);
}

template <AudioScreen kScreen>
std::vector<Check> JudgeSound(const RunFolder &run, const JudgeContext &context) {
  std::vector<Check> checks = JudgeAudio(kScreen, run.records, context.data_dir, context.out_root, run.outcome);
  std::vector<Check> frames = JudgeShownFrames(run, context);
  checks.insert(checks.end(), frames.begin(), frames.end());
  return checks;
}

using expected::ScreenId;
using expected::ScreenOf;

// Every run's outer bound is 60 s: a hang is seen from the program's progress
// within seconds of its expected end, and a slow machine (a booted board
// waiting on its host for each screen's dump) takes its time. The last column
// is each run's length as measured on an idle machine, for the order the runs
// start in and the expected end a hang is seen from.
constexpr Registry kRows = {{
    {ScreenOf(ScreenId::kFont), "the menu and TrueType text in four colours (SDL_ttf)", FontScript, JudgeFont, 60, true,
     true, true, false, 800},
    {ScreenOf(ScreenId::kImage), "PNG, BMP and JPEG pictures, keyed, rotated and zoomed (SDL_image, SDL_gfx)",
     ImageScript, JudgeImage, 60, true, true, false, false, 200},
    {ScreenOf(ScreenId::kInput), "each button's and key's name (SDL)", InputScript, JudgeInput, 60, true, true, true,
     false, 4400},
    {ScreenOf(ScreenId::kWav), "a sound effect played once (SDL_mixer)", ScriptOf<AudioScreen::kWav>,
     JudgeSound<AudioScreen::kWav>, 60, false, true, false, true, 900},
    {ScreenOf(ScreenId::kOgg), "streamed Ogg music with pause, rewind and volume (SDL_mixer)",
     ScriptOf<AudioScreen::kOgg>, JudgeSound<AudioScreen::kOgg>, 60, false, true, true, true, 4900},
    {ScreenOf(ScreenId::kMp3), "streamed MP3 music with pause, rewind and volume (SDL_mixer)",
     ScriptOf<AudioScreen::kMp3>, JudgeSound<AudioScreen::kMp3>, 60, false, true, true, true, 5700},
    {ScreenOf(ScreenId::kMod), "a tracker module until a key (SDL_mixer)", ScriptOf<AudioScreen::kMod>,
     JudgeSound<AudioScreen::kMod>, 60, false, true, false, true, 5100},
    {ScreenOf(ScreenId::kTimer), "SDL's tick counter over five seconds (SDL)", TimerScript, JudgeTimer, 60, true, true,
     false, false, 5700},
    {ScreenOf(ScreenId::kControls), "the backlight and battery LED commands (device)", ControlsScript, JudgeControls,
     60, true, true, true, false, 6700},
}};

constexpr bool RowsInMenuOrder(const Registry &rows) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (&rows[i].screen != &expected::kScreens[i]) return false;
  return true;
}
static_assert(RowsInMenuOrder(kRows), "a row for each screen of expected::kScreens, in the menu's order");

}  // namespace

const Registry &Screens() { return kRows; }

const ScreenRow *RowNamed(const std::string &name) {
  for (const ScreenRow &row : kRows)
    if (name == row.name()) return &row;
  return nullptr;
}

std::string ScreenNames() {
  std::string names;
  for (const ScreenRow &row : kRows) names += (names.empty() ? "" : " ") + std::string(row.name());
  return names;
}

std::string ScreenList() {
  std::string list;
  for (const ScreenRow &row : kRows) {
    char line[160];
    std::snprintf(line, sizeof line, "%-9s %s\n", row.name(), row.about);
    list += line;
  }
  return list + "stack     the video mode, the audio format, the decoders and the versions linked, from every run\n";
}

ScreenPlan PlanOf(const ScreenRow &row, const std::vector<std::string> &output_args) {
  ScreenPlan plan;
  plan.name = row.name();
  plan.script = row.script();
  plan.timeout_s = row.timeout_s;
  plan.expect_end_ms = row.expected_ms;
  if (row.stand_ins) plan.runner_args = {"--gpio", "--fake-joystick"};
  if (row.records_calls)
    plan.runner_args.insert(plan.runner_args.end(), {"--env", std::string(qvrecords::kEnvRecord) + "=1"});
  plan.runner_args.insert(plan.runner_args.end(), output_args.begin(), output_args.end());
  return plan;
}

}  // namespace qvcheck
