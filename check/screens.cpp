// The check's table of its screens: each screen's name, plan and judge, from
// which the command line's screens, the usage and the stack-wide checks come.
#include "check/screens.h"

#include <cstdio>

#include "check/audio/audio_checks.h"
#include "check/audio/shown_frames.h"
#include "check/devices/devices_checks.h"
#include "check/graphics/graphics_checks.h"

namespace qvcheck {
namespace {

// The audio screens: what the mixer mixed, and the frames their scripts save.
template <AudioScreen kScreen>
ScreenPlan PlanOf() {
  return AudioPlan(kScreen);
}

// One instance per audio screen gives the table a plain function taking only the run and its
// context, with the screen fixed at compile time.
template <AudioScreen kScreen>
std::vector<Check> JudgeSound(const Run &run, const JudgeContext &context) {
  std::vector<Check> checks = JudgeAudio(kScreen, run.records, context.data_dir, context.out_root, run.outcome);
  // A plan with an empty script gets the sound checks alone. Otherwise the frame checks follow
  // them in the same list.
  if (!run.plan.script.empty()) {
    std::vector<Check> frames = JudgeShownFrames(run, context);
    checks.insert(checks.end(), frames.begin(), frames.end());
  }
  return checks;
}

// The screens in the menu's order.
const ScreenEntry kScreens[] = {
    {"font", "the menu and TrueType text in four colours (SDL_ttf)", FontPlan, JudgeFont, true, false},
    {"image", "PNG, BMP and JPEG pictures, keyed, rotated and zoomed (SDL_image, SDL_gfx)", ImagePlan, JudgeImage,
     false, false},
    {"input", "each button's and key's name (SDL)", InputPlan, JudgeInput, true, false},
    {"wav", "a sound effect played once (SDL_mixer)", PlanOf<AudioScreen::kWav>, JudgeSound<AudioScreen::kWav>, false,
     true},
    {"ogg", "streamed Ogg music with pause, rewind and volume (SDL_mixer)", PlanOf<AudioScreen::kOgg>,
     JudgeSound<AudioScreen::kOgg>, true, true},
    {"mp3", "streamed MP3 music with pause, rewind and volume (SDL_mixer)", PlanOf<AudioScreen::kMp3>,
     JudgeSound<AudioScreen::kMp3>, true, true},
    {"mod", "a tracker module until a key (SDL_mixer)", PlanOf<AudioScreen::kMod>, JudgeSound<AudioScreen::kMod>, false,
     true},
    {"timer", "SDL's tick counter over five seconds (SDL)", TimerPlan, JudgeTimer, false, false},
    {"controls", "the backlight and battery LED commands (device)", ControlsPlan, JudgeControls, true, false},
};

}  // namespace

const ScreenEntry *Screens(std::size_t &count) {
  // Taken from the array itself, so a new row in the table needs no count changed by hand.
  count = sizeof kScreens / sizeof kScreens[0];
  return kScreens;
}

const ScreenEntry *FindScreen(const std::string &name) {
  // An exact, case-sensitive match: "font" is found, "Font" gives null. The pointer leads into the
  // static table, so the caller never frees it.
  for (const ScreenEntry &s : kScreens)
    if (name == s.name) return &s;
  return nullptr;
}

std::string ScreenNames() {
  std::string names;
  for (const ScreenEntry &s : kScreens) names += (names.empty() ? "" : " ") + std::string(s.name);
  return names;
}

std::string ScreenList() {
  std::string list;
  for (const ScreenEntry &s : kScreens) {
    char line[160];
    // Names are padded to nine columns and a space, so each description starts at the eleventh, as
    // in the stack line below. A row over 159 characters would be cut and lose its newline.
    std::snprintf(line, sizeof line, "%-9s %s\n", s.name, s.about);
    list += line;
  }
  // "stack" is no row of the table, so FindScreen returns null for it and ScreenNames leaves it
  // out.
  return list + "stack     the video mode, the audio format, the decoders and the versions linked, from every run\n";
}

bool ScreenPlanFor(const std::string &name, ScreenPlan &plan) {
  const ScreenEntry *s = FindScreen(name);
  // An unknown name leaves the caller's plan as it was.
  if (s == nullptr) return false;
  plan = s->plan();
  return true;
}

std::vector<Check> JudgeScreen(const Run &run, const JudgeContext &context) {
  // The judge is found by the plan's own name, so that name must match a table row; otherwise the
  // result is an empty list.
  const ScreenEntry *s = FindScreen(run.plan.name);
  return s == nullptr ? std::vector<Check>() : s->judge(run, context);
}

void ApplyOutcome(const Run &run, std::vector<Check> &checks) {
  Check c = MakeCheck(run.plan.name + ".run", "run", run.plan.name, "the run ends by itself");
  // Unreadable records outweigh a clean exit: a run that ended with status 0 but whose folder did
  // not read still becomes an error, with the read error as its reason.
  const bool unreadable = !run.records.ok();
  const std::string why = unreadable ? run.records.error : "the run " + run.outcome.Describe();
  if (run.outcome.Clean() && !unreadable) {
    Judge(c, true, run.outcome.Describe(), "exit status 0 within " + std::to_string(run.plan.timeout_s) + " s");
  } else {
    Judge(c, false, unreadable ? "records unreadable" : run.outcome.Describe(),
          "exit status 0 within " + std::to_string(run.plan.timeout_s) + " s", why);
    // Set after Judge so that it replaces the verdict given there: a broken run counts as an
    // error, not as a failure.
    c.verdict = Verdict::kError;
    // What the run left says nothing of the libraries: its checks are not judged.
    for (Check &other : checks) {
      // Passes and failures alike are overwritten here.
      other.verdict = Verdict::kSkip;
      other.detail = "not judged: " + why;
    }
  }
  // Inserted only after the loop, which would otherwise skip this check too; it comes first in the
  // screen's list.
  checks.insert(checks.begin(), c);
}

}  // namespace qvcheck
