// The audio screens of the stack check: the script each is played with, and
// the judging of what the mixer mixed (the driver's post-mix tap) against an
// independent decode of the same data file, tied to the program's Mix_* calls
// by the frames mixed before each.
//
// The judging goes one way through its stages, each in a file of its own:
// the run read once (audio_run), the reference decoded (references), the
// sound the screen should have mixed placed along the calls (audio_expected),
// the capture compared with it (audio_figures), and the figures held to their
// bounds (audio_verdicts).
#include "check/audio/audio_checks.h"

#include <algorithm>
#include <future>

#include "check/audio/audio_expected.h"
#include "check/audio/audio_figures.h"
#include "check/audio/audio_run.h"
#include "check/audio/audio_verdicts.h"
#include "check/audio/module_file.h"
#include "check/audio/references.h"
#include "check/audio/screen_info.h"

namespace qvcheck {
namespace {

std::string OpenLine(int entry) {
  std::string s = "mark:open";
  for (int i = 1; i < entry; ++i) s += " key:down";
  return s + " key:s\n";
}

std::string Repeat(const std::string &word, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += " " + word;
  return s;
}

// The music screens: play, pause, resume, rewind while playing, then volume
// steps down to 110, 60 and 0 and back up to 120, then x back to the menu.
// Each control is followed by a step at the next flip, after which the
// control has been handled.
std::string MusicScript(const ScreenInfo &info) {
  const int after_rewind = info.screen == AudioScreen::kMp3 ? 1700 : 500;
  return OpenLine(info.entry) +
         "mark:entry\n"
         "wait:700 mark:pause key:s\n"
         "mark:pause-set\n"
         "wait:300 mark:resume key:s\n"
         "mark:resume-set\n"
         "wait:500 mark:rewind key:d\n"
         "mark:rewind-set\n"
         "wait:" +
         std::to_string(after_rewind) +
         " mark:vol110 key:c\n"
         "mark:vol110-set\n"
         "wait:400 mark:vol60" +
         Repeat("key:c", 5) +
         "\n"
         "mark:vol60-set\n"
         "wait:400 mark:vol0" +
         Repeat("key:c", 6) +
         "\n"
         "mark:vol0-set\n"
         "wait:300 mark:vol120" +
         Repeat("key:v", 12) +
         "\n"
         "mark:vol120-set\n"
         "wait:600 mark:quit key:x\n"
         "mark:menu\n"
         "wait:100 key:escape\n";
}

}  // namespace

std::string AudioScript(AudioScreen screen) {
  const ScreenInfo &info = Info(screen);
  switch (screen) {
    case AudioScreen::kWav:
      // Played whole: the step at the screen's first flip, then the one at the "Finished" flip.
      return OpenLine(info.entry) + "mark:playing\nmark:finished key:a\nwait:100 key:escape\n";
    case AudioScreen::kOgg:
    case AudioScreen::kMp3:
      return MusicScript(info);
    case AudioScreen::kMod:
      return OpenLine(info.entry) + "mark:playing\nwait:3000 mark:stop key:a\nmark:menu\nwait:400 key:escape\n";
  }
  return "";
}

void StartAudioReference(const std::string &screen, const std::string &data_dir) {
  for (const ScreenInfo &info : kAudioScreens)
    if (screen == info.name) StartReference(info.decoder, data_dir + "/" + info.file, kRate);
}

std::vector<Check> JudgeAudio(AudioScreen screen, const qvrecords::RunFolder &folder, const std::string &data_dir,
                              const std::string &out_root, const RunOutcome &outcome) {
  const ScreenInfo &info = Info(screen);
  Verdicts v(info);
  if (!outcome.Clean()) {
    std::string why = "the run " + outcome.Describe();
    const std::string last = LastStderrLine(folder);
    if (!last.empty()) why += "; its last word on stderr: '" + last + "'";
    // What the mixer had to do with the file is evidence for the cause (a resampler that writes past its buffer).
    const int rate = screen == AudioScreen::kMod ? 0 : ReferenceFileRate(info.decoder, data_dir + "/" + info.file);
    if (rate > 0 && rate != kRate)
      why += "; " + std::string(info.file) + " is " + std::to_string(rate) + " Hz, resampled by the mixer to " +
             std::to_string(kRate) + " Hz";
    v.FailAll(why);
    return v.Take();
  }
  // Reading.
  const AudioRun run = ReadAudioRun(folder);
  if (!run.error.empty()) {
    v.FailAll(run.error);
    return v.Take();
  }
  JudgeFormat(run, v);

  for (const char *mark : {"open",       "playing",  "finished",   "entry",      "pause",      "pause-set", "resume",
                           "resume-set", "rewind",   "rewind-set", "vol110",     "vol110-set", "vol60",     "vol60-set",
                           "vol0",       "vol0-set", "vol120",     "vol120-set", "quit",       "menu",      "stop"}) {
    const std::string script = AudioScript(screen);
    if (script.find(std::string("mark:") + mark + "\n") == std::string::npos &&
        script.find(std::string("mark:") + mark + " ") == std::string::npos)
      continue;
    if (run.at.count(mark) == 0) {
      v.FailRest(std::string("the step '") + mark + "' was never delivered (" + qvrecords::kStepsFile + ")");
      return v.Take();
    }
  }

  // The calls the screen makes, each made and each given what it needs: what
  // follows is judged from them.
  std::vector<const char *> needed = {"Mix_PlayMusic", "Mix_HaltMusic"};
  if (screen == AudioScreen::kWav) needed = {"Mix_LoadWAV_RW", "Mix_PlayChannelTimed"};
  if (IsMusic(screen))
    for (const char *call : {"Mix_PauseMusic", "Mix_ResumeMusic", "Mix_RewindMusic", "Mix_VolumeMusic"})
      needed.push_back(call);
  for (const char *call : needed)
    if (run.First(call) == nullptr) {
      v.FailRest(std::string("the program made no ") + call + " call (" + qvrecords::kCallsFile + ")");
      return v.Take();
    }
  const MixCall *load = run.First(screen == AudioScreen::kWav ? "Mix_LoadWAV_RW" : "Mix_LoadMUS");
  if (load != nullptr && load->result == "0") {
    const std::string file = load->call == "Mix_LoadMUS" && !load->args.empty() ? "(\"" + load->args[0] + "\")" : "";
    v.FailRest(load->call + file + " returned NULL: SDL_mixer did not load " + info.file);
    return v.Take();
  }
  const MixCall *play = run.First(screen == AudioScreen::kWav ? "Mix_PlayChannelTimed" : "Mix_PlayMusic");
  if (play->result == "-1") {
    v.FailRest(play->call + " returned -1: SDL_mixer played nothing");
    return v.Take();
  }

  // The reference, and the module's own rows.
  Sound ref;
  std::string error;
  const std::string path = data_dir + "/" + info.file;
  if (!DecodeReference(info.decoder, path, run.sound.rate, ref, error)) {
    v.FailRest("no reference: " + path + ": " + error);
    return v.Take();
  }
  ModuleFile module;
  if (screen == AudioScreen::kMod && !ReadModule(path, module, error)) {
    v.FailRest("the module cannot be read: " + path + ": " + error);
    return v.Take();
  }

  // The expected sound, the comparisons, the verdicts.
  MusicEvents events;
  long stop = 0;
  const Expectation e = screen == AudioScreen::kWav ? ExpectWav(run, ref)
                        : IsMusic(screen)           ? ExpectMusic(info, run, ref, events)
                                                    : ExpectModule(run, ref, module, &stop);
  // The plots read what the comparisons read and change nothing: drawn beside them.
  std::future<std::vector<std::string>> plots =
      std::async(std::launch::async, [&] { return WritePlots(info, out_root, run, e); });
  // The screen's own comparisons beside the common ones, which they do not read.
  WavFigures wav;
  MusicFigures music;
  ModuleFigures mod;
  std::future<void> own = std::async(std::launch::async, [&] {
    if (screen == AudioScreen::kWav) wav = CompareWav(run, ref, e);
    if (IsMusic(screen)) music = CompareMusic(info, run, ref, e, events);
    if (screen == AudioScreen::kMod) mod = CompareModule(run, module, e, stop);
  });
  const CommonFigures common = CompareCommon(info, run, e);
  own.get();
  std::vector<std::string> images = plots.get();

  if (screen == AudioScreen::kWav) JudgeWav(run, wav, v);
  if (IsMusic(screen)) JudgeMusic(info, run, e, events, music, v);
  JudgeCommon(run, e, common, v);
  if (screen == AudioScreen::kMod) JudgeModule(run, mod, v);
  v.FailRest("not measured");
  // A failure shows each side and the residual too: the mix's envelope alone hides sides exchanged or shifted.
  std::vector<Check> judged = v.Take();
  if (std::any_of(judged.begin(), judged.end(), [](const Check &c) { return c.verdict == Verdict::kFail; })) {
    const std::vector<std::string> more = WriteFailurePlots(info, out_root, run, e);
    images.insert(images.end(), more.begin(), more.end());
  }
  v.AddImages(images);
  return v.Take();
}

}  // namespace qvcheck
