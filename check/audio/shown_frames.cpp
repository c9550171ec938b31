// Frames of the audio screens, whichever the audio scripts saved: each is
// read as the nearest of the frames its screen (or the menu) can show, and
// its text lines judged against that one.
#include "check/audio/shown_frames.h"

#include <dirent.h>

#include <algorithm>

#include "check/text_frame.h"

namespace qvcheck {
namespace {

struct Candidate {
  std::string what;
  std::vector<TextLine> lines;
};

std::vector<Candidate> Candidates(const std::string &screen) {
  std::vector<Candidate> all;
  for (int cursor = 1; cursor <= 10; ++cursor)
    all.push_back({"the menu at entry " + std::to_string(cursor), MenuLines(cursor)});
  if (screen == "wav") {
    all.push_back({"'Playing a WAV'", {{"Playing a WAV", 0, 0, 0, 0, 0}}});
    all.push_back({"'Finished playing WAV'", {{"Finished playing WAV", 0, 0, 0, 0, 0}, {kPrompt, 0, 215, 0, 0, 0}}});
  } else if (screen == "mod") {
    all.push_back({"'Playing a .MOD file'",
                   {{"Playing a .MOD file", 0, 0, 0, 0, 0}, {"Press any key to stop playing", 0, 215, 0, 0, 0}}});
  } else if (screen == "ogg" || screen == "mp3") {
    const char *title = screen == "ogg" ? "Playing an .OGG file" : "Playing a .MP3 file";
    for (int volume = 0; volume <= 120; volume += 10)
      for (const char *state : {"Playing", "Stopped"})
        all.push_back({"'" + std::string(title) + "', volume " + std::to_string(volume) + ", " + state,
                       {{title, 0, 0, 0, 0, 0},
                        {"X Button = Pause/Resume music", 0, 12, 0, 0, 0},
                        {"B Button = Rewind music to beginning", 0, 24, 0, 0, 0},
                        {"VOLUME UP/DOWN = Increase/Decrease Volume", 0, 36, 0, 0, 0},
                        {"START BUTTON = Quit Test", 0, 48, 0, 0, 0},
                        {"Volume: ", 0, 72, 0, 0, 0},
                        {std::to_string(volume), 60, 72, 0, 0, 0},
                        {"Music:", 0, 84, 0, 0, 0},
                        {state, 60, 84, 0, 0, 0}}});
  }
  return all;
}

int FrameDistance(const Frame &got, const Frame &expected) {
  int off = 0;
  for (std::size_t i = 0; i < expected.px.size() && i < got.px.size(); ++i)
    off += Units565(got.px[i], expected.px[i]) > 1;
  return off;
}

}  // namespace

std::vector<Check> JudgeShownFrames(const Run &run, const JudgeContext &context) {
  std::vector<Check> checks;
  std::vector<std::string> names;
  const std::string folder = run.dir + "/" + qvrecords::kShotsDir;
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0) names.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  const std::vector<Candidate> candidates = Candidates(run.plan.name);
  for (const std::string &name : names) {
    Shot shot = ReadShot(run, name);
    const std::string frame_id = run.plan.name + ".frame." + name;
    Check text = MakeCheck(frame_id + ".text", "SDL_ttf", run.plan.name, "frame '" + name + "': every text line");
    Check clear = MakeCheck(frame_id + ".clear", "SDL", run.plan.name, "frame '" + name + "': white clear");
    if (!shot.ok || shot.frame.w != kScreenW || shot.frame.h != kScreenH) {
      Judge(text, false, "-", "-", shot.ok ? "the frame is not 320 x 240" : shot.error);
      Judge(clear, false, "-", "-", text.detail);
      checks.push_back(text), checks.push_back(clear);
      continue;
    }
    const Candidate *best = nullptr;
    Frame best_frame;
    int best_d = 1 << 30;
    for (const Candidate &c : candidates) {
      Frame f = ExpectedFrame(c.lines, WhitePage());
      int d = FrameDistance(shot.frame, f);
      if (d < best_d) best_d = d, best = &c, best_frame = std::move(f);
    }
    int worst = 0;
    std::string worst_line, stray_detail;
    std::vector<Rect> boxes;
    for (const TextLine &line : best->lines) {
      Rect box = TextBox(line);
      boxes.push_back(Grow(box, 2));
      int off = 0;
      for (int y = box.y; y < box.y + box.h; ++y)
        for (int x = box.x; x < box.x + box.w; ++x)
          if (best_frame.Holds(x, y) && Units565(shot.frame.At(x, y), best_frame.At(x, y)) > 1) ++off;
      if (off > worst) worst = off, worst_line = line.text;
    }
    Judge(text, worst <= kTextOffBound,
          "read as " + best->what + "; worst line " + std::to_string(worst) + " px off >1 unit",
          "<= " + std::to_string(kTextOffBound) + " px a line off by >1 unit",
          worst <= kTextOffBound ? ""
                                 : "'" + worst_line + "' has " + std::to_string(worst) +
                                       " px that differ by more than 1 unit from FreeType's rendering");
    int stray = 0;
    for (int y = 0; y < kScreenH; ++y)
      for (int x = 0; x < kScreenW; ++x) {
        bool inside = false;
        for (const Rect &b : boxes) inside = inside || b.Holds(x, y);
        stray += !inside && shot.frame.At(x, y) != kWhite565;
      }
    Judge(clear, stray == 0 && shot.exact, std::to_string(stray) + " px not white outside the texts",
          "0 px, every pixel a 565 value",
          stray        ? std::to_string(stray) + " px outside every text are not white"
          : shot.exact ? ""
                       : "the frame holds colours that a 16-bit 565 display cannot show");
    SaveFrames(context, run.plan.name, name, shot.frame, best_frame, clear.images);
    checks.push_back(text), checks.push_back(clear);
  }
  if (!run.outcome.ended)
    for (Check &c : checks)
      if (c.verdict == Verdict::kPass) c.verdict = Verdict::kFail, c.detail = "the run " + run.outcome.Describe();
  return checks;
}

}  // namespace qvcheck
