// Frames of the audio screens, whichever the audio scripts saved: each is
// read as the nearest of the frames its screen (or the menu) can show, and
// its text lines judged against that one.
#include "check/audio/shown_frames.h"

#include <algorithm>
#include <sstream>

#include "check/references/text_frame.h"

namespace qvcheck {
namespace {

// One picture a frame may turn out to show: `what` names it in the verdict, and `lines` are both
// drawn for the comparison and used to mark where text may stand.
struct Candidate {
  std::string what;
  std::vector<TextLine> lines;
};

// The ten menu entries go in for every screen, so the list is never empty and the caller can count
// on a nearest candidate. A screen name that matches none below leaves the menu alone.
std::vector<Candidate> Candidates(const std::string &screen) {
  std::vector<Candidate> all;
  for (int cursor = 1; cursor <= 10; ++cursor)
    all.push_back({"the menu at entry " + std::to_string(cursor), MenuLines(cursor)});
  auto named = [](const expected::Line &first, std::vector<TextLine> lines) {
    return Candidate{"'" + std::string(first.text) + "'", lines};
  };
  if (screen == expected::kWavAudio.name) {
    all.push_back(named(expected::kWavPlaying, {LineOf(expected::kWavPlaying)}));
    all.push_back(named(expected::kWavFinished, {LineOf(expected::kWavFinished), LineOf(expected::kPromptLine)}));
  } else if (screen == expected::kModAudio.name) {
    all.push_back(named(expected::kModPlaying, {LineOf(expected::kModPlaying), LineOf(expected::kModHint)}));
  } else if (screen == expected::kOggAudio.name || screen == expected::kMp3Audio.name) {
    const char *title = screen == expected::kOggAudio.name ? expected::kOggAudio.title : expected::kMp3Audio.title;
    // Each volume is paired with both states, as either may be on screen when a frame is saved. A
    // start of 4 and a step of 2 would give volumes 0, 2 and 4, so six candidates.
    for (int volume = 0; volume <= expected::kMusicVolumeStart; volume += expected::kMusicVolumeStep)
      for (const char *state : {expected::kMusicPlaying, expected::kMusicStopped}) {
        std::vector<TextLine> lines = {{title, 0, 0, 0, 0, 0}};
        for (const TextLine &l : LinesOf(expected::kMusicLines)) lines.push_back(l);
        lines.push_back({std::to_string(volume), expected::kMusicVolumeX, expected::kMusicVolumeY, 0, 0, 0});
        lines.push_back({state, expected::kMusicStateX, expected::kMusicStateY, 0, 0, 0});
        all.push_back({"'" + std::string(title) + "', volume " + std::to_string(volume) + ", " + state, lines});
      }
  }
  return all;
}

// Counts differing pixels rather than summing differences, so a pixel one unit off costs nothing
// and a far one costs no more than a near one.
int FrameDistance(const Frame &got, const Frame &expected) {
  int off = 0;
  for (std::size_t i = 0; i < expected.px.size() && i < got.px.size(); ++i)
    off += Units565(got.px[i], expected.px[i]) > 1;
  return off;
}

}  // namespace

std::vector<Check> JudgeShownFrames(const RunFolder &run, const JudgeContext &context) {
  std::vector<Check> checks;
  // The frames the script saves, whether or not the run got to them.
  std::vector<std::string> names;
  // Words are split at white space, and what follows the five characters of "shot:" is the name:
  // "shot:a" gives "a".
  std::istringstream words(run.plan.script);
  for (std::string word; words >> word;)
    if (word.rfind("shot:", 0) == 0) names.push_back(word.substr(5));
  // The checks come out in order of name, not in the order of the script.
  std::sort(names.begin(), names.end());
  const std::vector<Candidate> candidates = Candidates(run.plan.name);
  for (const std::string &name : names) {
    Shot shot = ReadShot(run, name);
    const std::string frame_id = run.plan.name + ".frame." + name;
    Check text = MakeCheck(frame_id + ".text", "SDL_ttf", run.plan.name, "frame '" + name + "': every text line");
    Check clear = MakeCheck(frame_id + ".clear", "SDL", run.plan.name, "frame '" + name + "': white clear");
    // A frame that is missing or of another size still gets both its checks, failed. The loops
    // below run over the full screen size, so they rely on this test.
    if (!shot.ok || shot.frame.w != kScreenW || shot.frame.h != kScreenH) {
      Judge(text, false, "-", "-", shot.ok ? "the frame is not 320 x 240" : shot.error);
      Judge(clear, false, "-", "-", text.detail);
      checks.push_back(text), checks.push_back(clear);
      continue;
    }
    const Candidate *best = nullptr;
    Frame best_frame;
    // Above any possible distance (320 x 240 is 76800 pixels), so the first candidate is always
    // taken and `best` is set. On a tie the earlier candidate stays.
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
      // The grown box serves only the white check below; the text is counted within the box
      // itself.
      boxes.push_back(Grow(box, 2));
      int off = 0;
      // A box may reach past the frame's edge, hence the test by Holds before a pixel is read.
      for (int y = box.y; y < box.y + box.h; ++y)
        for (int x = box.x; x < box.x + box.w; ++x)
          if (best_frame.Holds(x, y) && Units565(shot.frame.At(x, y), best_frame.At(x, y)) > 1) ++off;
      // Lines are judged by the worst one, not by their sum: 3, 0 and 5 pixels off give 5.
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
        // A pixel within several boxes is simply inside; one outside them all must equal white
        // exactly, without the one unit allowed to text.
        bool inside = false;
        for (const Rect &b : boxes) inside = inside || b.Holds(x, y);
        stray += !inside && shot.frame.At(x, y) != kWhite565;
      }
    Judge(clear, stray == 0 && shot.exact, std::to_string(stray) + " px not white outside the texts",
          "0 px, every pixel a 565 value",
          stray        ? std::to_string(stray) + " px outside every text are not white"
          : shot.exact ? ""
                       : "the frame holds colours that a 16-bit 565 display cannot show");
    // Comes before the push, which copies `clear` along with its images.
    SaveFrames(context, run.plan.name, name, shot.frame, best_frame, clear.images);
    checks.push_back(text), checks.push_back(clear);
  }
  return checks;
}

}  // namespace qvcheck
