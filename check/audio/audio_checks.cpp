// Placeholder until the audio references land: every audio check is skipped.
#include "check/audio/audio_checks.h"

namespace qvcheck {

ScreenPlan AudioPlan(AudioScreen screen) {
  static const char *names[] = {"wav", "ogg", "mp3", "mod"};
  ScreenPlan plan;
  plan.name = names[static_cast<int>(screen)];
  return plan;
}

std::vector<Check> JudgeAudio(AudioScreen screen, const std::string &, const std::string &, const std::string &,
                              const RunOutcome &) {
  Check c;
  c.library = "SDL_mixer";
  c.screen = AudioPlan(screen).name;
  c.name = "mixed output";
  c.verdict = Verdict::kSkip;
  c.detail = "audio references not built";
  return {c};
}

}  // namespace qvcheck
