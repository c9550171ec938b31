// The audio checks' verdicts: each screen's checks (name, stable id, bound),
// and the figures of the comparisons held to their bounds, each failure
// saying what differed in the figure's own terms. The last stage of the
// audio judging; it measures nothing.
#pragma once

#include <string>
#include <vector>

#include "check/audio/audio_figures.h"
#include "results/verdict.h"

namespace qvcheck {

// A screen's checks, made before anything is measured so that a run that
// could not be judged still shows what its checks hold to.
class Verdicts {
 public:
  explicit Verdicts(const ScreenInfo &info);
  // A name that is not one of the screen's checks is the check's own fault: it stops there.
  Check &operator[](const std::string &name);
  // Judged against the bound the check was made with.
  void Set(const std::string &name, bool pass, const std::string &measured, const std::string &detail);
  // Judged by the check's own bound (a check that holds one figure): the
  // measured text is the figure with its unit and the note after it; the
  // check fails too when `also_holds` is false.
  void Judge(const std::string &name, double value, const std::string &note, const std::string &detail,
             bool also_holds = true);
  // A check that this run cannot judge (a busy machine mixed too little between two steps).
  void Skip(const std::string &name, const std::string &why);
  // Fails every check not yet judged with the reason.
  void FailRest(const std::string &why);
  void FailAll(const std::string &why);
  void AddImages(const std::vector<std::string> &images);
  std::vector<Check> Take() { return checks_; }
  const ScreenInfo &info() const { return info_; }

 private:
  const ScreenInfo &info_;
  std::vector<Check> checks_;
};

void JudgeFormat(const AudioRun &run, Verdicts &v);
void JudgeCommon(const AudioRun &run, const Expectation &e, const CommonFigures &f, Verdicts &v);
void JudgeWav(const AudioRun &run, const WavFigures &f, Verdicts &v);
void JudgeMusic(const ScreenInfo &info, const AudioRun &run, const Expectation &e, const MusicEvents &m,
                const MusicFigures &f, Verdicts &v);
void JudgeModule(const AudioRun &run, const ModuleFigures &f, Verdicts &v);

}  // namespace qvcheck
