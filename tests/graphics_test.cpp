// The font and image screens through the real binary: what they show, how
// their wait ends, what happens with missing or spoiled pictures, and that
// running the image screen again and again leaves no surfaces behind.
#include <SDL_image.h>
#include <SDL_rotozoom.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/menu.h"
#include "tests/support/run.h"

namespace {

using expected::kPrompt;

// The font screen as the user must see it, stated apart from the program
// (expected/) so that a moved, missing or recoloured line in the program shows
// as a difference.
const std::vector<qv::Line> kFontScreen(expected::kFontScreen.begin(), expected::kFontScreen.end());

// The image screen's texts.
const std::vector<qv::Line> kImageLabels(expected::kImageScreen.begin(), expected::kImageScreen.end());

const std::string kOpenFont = qv::OpenEntry(qv::kFontEntry);
const std::string kOpenImage = qv::OpenEntry(qv::kImageEntry);

// ---- pictures made by the test ----

struct Rgb {
  Uint8 r, g, b;
};
constexpr Rgb kMagenta = {255, 0, 255};

struct Patch {
  int x, y, w, h;
  Rgb colour;
};

// A fixture picture that is not square and not symmetric, so that a flip, a
// wrong rotation or a transposed copy shows: a magenta block near the top-left,
// a red bar down the right, a green block at the bottom-left, and single
// magenta pixels in two corners.
constexpr int kFixtureW = 27, kFixtureH = 33;
const std::vector<Patch> kFixturePatches = {
    {0, 0, kFixtureW, kFixtureH, {40, 120, 200}},
    {3, 4, 10, 12, kMagenta},
    {20, 0, 5, kFixtureH, {255, 0, 0}},
    {2, 24, 9, 7, {0, 160, 0}},
    {0, 0, 1, 1, kMagenta},
    {kFixtureW - 1, kFixtureH - 1, 1, 1, kMagenta},
    {14, 20, 3, 3, {0, 0, 0}},
};

// A 24-bit picture made of the patches, painted in order.
SDL_Surface *PaintPicture(int w, int h, const std::vector<Patch> &patches) {
  SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0);
  for (const Patch &p : patches) {
    SDL_Rect r = {static_cast<Sint16>(p.x), static_cast<Sint16>(p.y), static_cast<Uint16>(p.w),
                  static_cast<Uint16>(p.h)};
    SDL_FillRect(s, &r, SDL_MapRGB(s->format, p.colour.r, p.colour.g, p.colour.b));
  }
  return s;
}

// The colour that the fixture holds at (x, y): the last patch that covers it.
Rgb FixtureAt(int x, int y) {
  Rgb c = {0, 0, 0};
  for (const Patch &p : kFixturePatches)
    if (x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h) c = p.colour;
  return c;
}

bool IsMagenta(Rgb c) { return c.r == 255 && c.g == 0 && c.b == 255; }

// Writes the picture as a BMP under all three picture names of the folder.
// IMG_Load tells the format by content, so the same bytes load as ".png" and
// ".jpg" too.
void WritePictures(const std::string &folder, SDL_Surface *picture) {
  for (const char *name : {"quorvet.png", "quorvet.bmp", "quorvet.jpg"}) {
    std::string path = folder + "/quorvet/" + name;
    ASSERT_EQ(SDL_SaveBMP(picture, path.c_str()), 0) << path;
  }
}

// A copy of the data folder with the fixture as all three pictures.
std::string FixtureFolder() {
  std::string folder = qv::CopyOfDataFolder();
  SDL_Surface *picture = PaintPicture(kFixtureW, kFixtureH, kFixturePatches);
  WritePictures(folder, picture);
  SDL_FreeSurface(picture);
  return folder;
}

// ---- the image screen's reference, drawn by the test with SDL itself ----

SDL_Surface *LoadConverted(const std::string &folder, const char *name, const SDL_PixelFormat *format) {
  SDL_Surface *loaded = IMG_Load((folder + "/quorvet/" + name).c_str());
  if (loaded == nullptr) return nullptr;
  SDL_Surface *converted = SDL_ConvertSurface(loaded, const_cast<SDL_PixelFormat *>(format), SDL_SWSURFACE);
  SDL_FreeSurface(loaded);
  return converted;
}

void Key(SDL_Surface *s) {
  if (s != nullptr) SDL_SetColorKey(s, SDL_SRCCOLORKEY, SDL_MapRGB(s->format, 255, 0, 255));
}

void Put(SDL_Surface *s, SDL_Surface *screen, int x, int y) {
  if (s == nullptr) return;
  SDL_Rect at = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
  SDL_BlitSurface(s, nullptr, screen, &at);
}

// What the image screen must show with the pictures of this folder; a picture
// that does not load is left out, its label stays.
qv::Frame ImageReference(const std::string &folder) {
  SDL_Surface *screen = qv::NewScreen();
  for (const qv::Line &l : kImageLabels) qv::DrawReferenceText(screen, l.text, l.x, l.y);

  SDL_Surface *png = LoadConverted(folder, "quorvet.png", screen->format);
  Put(png, screen, 4, 5);
  Key(png);
  Put(png, screen, 39, 5);
  SDL_Surface *bmp = LoadConverted(folder, "quorvet.bmp", screen->format);
  Put(bmp, screen, 4, 40);
  Key(bmp);
  Put(bmp, screen, 40, 40);
  SDL_Surface *jpg = LoadConverted(folder, "quorvet.jpg", screen->format);
  Put(jpg, screen, 5, 75);
  // The second BMP, keyed, then rotated 90 degrees and doubled, keyed again
  // through the zoomed copy's own format.
  SDL_Surface *second = LoadConverted(folder, "quorvet.bmp", screen->format);
  Key(second);
  SDL_Surface *zoomed = second != nullptr ? rotozoomSurfaceXY(second, 90.0, 2.0, 2.0, 1) : nullptr;
  Key(zoomed);
  Put(zoomed, screen, 5, 110);

  for (SDL_Surface *s : {png, bmp, jpg, second, zoomed}) SDL_FreeSurface(s);
  qv::Frame f = qv::FrameOf(screen);
  SDL_FreeSurface(screen);
  return f;
}

// Pixels in the box whose colour differs from what the fixture puts there,
// copied at (x, y); with keyed, magenta must show the white screen instead.
long FixtureCopyErrors(const qv::Frame &frame, int x, int y, bool keyed) {
  long errors = 0;
  for (int fy = 0; fy < kFixtureH; ++fy)
    for (int fx = 0; fx < kFixtureW; ++fx) {
      Rgb c = FixtureAt(fx, fy);
      std::uint16_t want = keyed && IsMagenta(c) ? qv::kWhite : qv::Pack565(c.r, c.g, c.b);
      if (frame.At(x + fx, y + fy) != want) ++errors;
    }
  return errors;
}

struct Bounds {
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
  int W() const { return x1 - x0 + 1; }
  int H() const { return y1 - y0 + 1; }
};

Bounds InkBounds(const qv::Frame &f, qv::Box box) {
  Bounds b;
  for (int y = box.y; y < box.y + box.h; ++y)
    for (int x = box.x; x < box.x + box.w; ++x)
      if (f.At(x, y) != qv::kWhite) {
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
      }
  return b;
}

// ---- the font screen ----

TEST(GraphicsScreens, FontScreenShowsThreeColouredCopiesAndThePrompt) {
  qv::RunResult run = qv::Run(kOpenFont + "shot:font\nkey:space\nshot:menu\nkey:escape\n");
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  const qv::Frame &font = run.Shot("font");
  const qv::Frame reference = qv::ReferenceScreen(kFontScreen);

  // The reference itself has the three coloured copies and the prompt.
  ASSERT_GT(qv::CountInk(reference, {0, 20, 120, 12}), 100);
  ASSERT_GT(qv::CountInk(reference, {0, 215, 200, 14}), 100);
  EXPECT_TRUE(qv::SameFrame(run, "font", reference)) << qv::Describe(run);

  // The white copy at the top is invisible, and nothing stands between the
  // blue copy and the prompt or beside the lines.
  EXPECT_EQ(qv::CountInk(font, {0, 0, 320, 20}), 0);
  EXPECT_EQ(qv::CountInk(font, {0, 60, 320, 150}), 0);
  // Each copy is in its own colour: full-strength glyph cores of that colour,
  // and none of the other two.
  struct Copy {
    int y;
    std::uint16_t own;
  };
  const std::array<std::uint16_t, 3> pure = {qv::Pack565(255, 0, 0), qv::Pack565(0, 255, 0), qv::Pack565(0, 0, 255)};
  const std::array<Copy, 3> copies = {{{20, pure[0]}, {32, pure[1]}, {44, pure[2]}}};
  for (const Copy &c : copies) {
    SCOPED_TRACE("copy at y " + std::to_string(c.y));
    qv::Box box = {0, c.y, 320, 12};
    for (std::uint16_t colour : pure) {
      if (colour == c.own)
        EXPECT_GT(qv::CountColour(font, colour, box), 20);
      else
        EXPECT_EQ(qv::CountColour(font, colour, box), 0);
    }
  }

  // Back in the menu, cursor still on the first entry.
  EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(qv::kFontEntry)));
  EXPECT_EQ(run.lines, qv::SerialLinesOf({qv::kFontLines})) << qv::Describe(run);
  EXPECT_EQ(run.outcome.exit_status, 0);
}

// ---- how the wait of both screens ends ----

struct Screen {
  const char *name;
  int entry;
  qv::ScreenLines lines;
};
const std::array<Screen, 2> kScreens = {{
    {"font", qv::kFontEntry, qv::kFontLines},
    {"image", qv::kImageEntry, qv::kImageLines},
}};

TEST(GraphicsScreens, AnyOtherKeyOrButtonEndsTheWaitAndTheMenuComesBack) {
  // Releases queued before the press do not end the wait on their own, and a
  // press of s in the test does not choose the entry again.
  const std::array<const char *, 6> presses = {"key:space",         "key:return", "key:s",
                                               "keyup:space key:a", "btn:15",     "btnup:4 btn:3"};
  for (const Screen &screen : kScreens)
    for (const char *press : presses) {
      SCOPED_TRACE(std::string(screen.name) + " with " + press);
      qv::RunResult run = qv::Run(qv::OpenEntry(screen.entry) + "shot:screen\n" + press + "\nshot:menu\nkey:escape\n");
      ASSERT_TRUE(run.Ended()) << qv::Describe(run);
      EXPECT_EQ(run.lines, qv::SerialLinesOf({screen.lines})) << qv::Describe(run);
      EXPECT_GT(qv::CountDiff(run.Shot("screen"), run.Shot("menu")), 100);
      EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(screen.entry))) << qv::Describe(run);
      EXPECT_EQ(run.outcome.exit_status, 0);
    }
}

TEST(GraphicsScreens, QuitKeyInTheWaitEndsTheProgramWithoutTheEndLine) {
  for (const Screen &screen : kScreens)
    for (const char *quit : {"key:escape", "key:clear", "key:space key:escape"}) {
      SCOPED_TRACE(std::string(screen.name) + " with " + quit);
      qv::RunResult run = qv::Run(qv::OpenEntry(screen.entry) + "shot:screen\n" + quit + "\n");
      ASSERT_TRUE(run.Ended()) << qv::Describe(run);
      EXPECT_EQ(run.lines, qv::SerialLines({screen.lines.started})) << qv::Describe(run);
      EXPECT_TRUE(run.exec.attempted);
      EXPECT_EQ(run.exec.path, "/usr/gp2x/gp2xmenu");
      EXPECT_EQ(run.outcome.exit_status, 0);
    }
}

// ---- the image screen ----

TEST(GraphicsScreens, ImageScreenMatchesAReferenceFromTheDataFolder) {
  // Whatever pictures the build ships: the test draws them with SDL itself.
  qv::RunResult run = qv::Run(kOpenImage + "shot:image\nkey:space\nshot:menu key:escape\n");
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  // The build ships all three pictures, and they decode.
  for (const char *name : {"quorvet.png", "quorvet.bmp", "quorvet.jpg"}) {
    SDL_Surface *picture = IMG_Load((std::string(QV_RUN_DIR) + "/quorvet/" + name).c_str());
    ASSERT_NE(picture, nullptr) << name << ": " << IMG_GetError();
    EXPECT_LE(picture->w, 35) << name;
    EXPECT_LE(picture->h, 35) << name;
    SDL_FreeSurface(picture);
  }
  const qv::Frame reference = ImageReference(QV_RUN_DIR);
  ASSERT_GT(qv::CountInk(reference, {85, 16, 200, 14}), 100);
  const qv::Frame &image = run.Shot("image");
  EXPECT_TRUE(qv::SameFrame(run, "image", reference)) << qv::Describe(run);
  // The pictures have magenta parts: shown by the plain copies, none by the keyed ones.
  EXPECT_GT(qv::CountColour(image, qv::kMagenta, {4, 5, 35, 35}), 50);
  EXPECT_EQ(qv::CountColour(image, qv::kMagenta, {39, 5, 35, 35}), 0);
  EXPECT_GT(qv::CountColour(image, qv::kMagenta, {4, 40, 35, 35}), 50);
  EXPECT_EQ(qv::CountColour(image, qv::kMagenta, {40, 40, 35, 35}), 0);
  EXPECT_GT(qv::CountInk(image, {39, 5, 35, 35}), 50);
  EXPECT_GT(qv::CountInk(image, {40, 40, 35, 35}), 50);
  EXPECT_GT(qv::CountInk(image, {5, 75, 35, 35}), 500);
  EXPECT_EQ(run.lines, qv::SerialLinesOf({qv::kImageLines})) << qv::Describe(run);
}

TEST(GraphicsScreens, ImageScreenShowsPlainKeyedAndZoomedCopiesOfAPicture) {
  std::string folder = FixtureFolder();
  qv::RunOptions options = qv::InFolder(folder);
  qv::RunResult run = qv::Run(kOpenImage + "shot:image\nkey:space\nshot:menu key:escape\n", options);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  const qv::Frame &image = run.Shot("image");
  EXPECT_TRUE(qv::SameFrame(run, "image", ImageReference(folder))) << qv::Describe(run);

  // Pixel for pixel against the fixture: plain copies keep its magenta, the
  // keyed copies beside them show the white screen through it; the JPEG row is plain.
  EXPECT_EQ(FixtureCopyErrors(image, 4, 5, false), 0) << "PNG plain";
  EXPECT_EQ(FixtureCopyErrors(image, 39, 5, true), 0) << "PNG keyed";
  EXPECT_EQ(FixtureCopyErrors(image, 4, 40, false), 0) << "BMP plain";
  EXPECT_EQ(FixtureCopyErrors(image, 40, 40, true), 0) << "BMP keyed";
  EXPECT_EQ(FixtureCopyErrors(image, 5, 75, false), 0) << "JPG plain";
  EXPECT_EQ(qv::CountColour(image, qv::kMagenta, {4, 5, kFixtureW, kFixtureH}), 10 * 12 + 2);
  EXPECT_EQ(qv::CountColour(image, qv::kMagenta, {39, 5, kFixtureW, kFixtureH}), 0);
  EXPECT_EQ(qv::CountInk(image, {40 + kFixtureW, 40, 85 - 40 - kFixtureW, kFixtureH}), 0);
  EXPECT_EQ(qv::CountInk(image, {5 + kFixtureW, 75, 85 - 5 - kFixtureW, kFixtureH}), 0) << "one JPEG copy only";

  // The zoomed copy: turned a quarter (twice the picture's height wide, twice
  // its width high, give or take the smoothing's edge), its corner at (5, 110);
  // turned anticlockwise, the red bar down the picture's right runs along its top.
  Bounds zoom = InkBounds(image, {0, 75 + kFixtureH, 85, 215 - 75 - kFixtureH});
  EXPECT_NEAR(zoom.x0, 5, 2);
  EXPECT_NEAR(zoom.y0, 110, 2);
  EXPECT_NEAR(zoom.W(), 2 * kFixtureH, 3);
  EXPECT_NEAR(zoom.H(), 2 * kFixtureW, 3);
  const std::uint16_t red = qv::Pack565(255, 0, 0);
  EXPECT_GT(qv::CountColour(image, red, {5, 110, 2 * kFixtureH, 12}), 300);
  EXPECT_EQ(qv::CountColour(image, red, {5, 110 + 20, 2 * kFixtureH, 2 * kFixtureW - 20}), 0);
  // The zoomed copy has per-pixel alpha, so SDL leaves its key out of the blit
  // and the magenta block stays visible there (at least most of its 20 x 24).
  EXPECT_GT(qv::CountColour(image, qv::kMagenta, {5, 110, 2 * kFixtureH, 2 * kFixtureW}), 300);
}

// Running the screen many times in one process: each run releases its four
// unconverted pictures, and each new copy in the two slots releases the old.
// A big picture makes any surface left behind show in the peak memory.
TEST(GraphicsScreens, ManyRunsOfTheImageScreenLeaveNoSurfacesBehind) {
  std::string folder = qv::CopyOfDataFolder();
  SDL_Surface *big = PaintPicture(160, 120, {{0, 0, 160, 120, {90, 30, 10}}, {10, 10, 60, 40, kMagenta}});
  WritePictures(folder, big);
  SDL_FreeSurface(big);
  qv::RunOptions options = qv::InFolder(folder);
  options.timeout_s = 240;
  auto peak_after = [&](int runs) {
    // Each step is taken at a flip, the menu's or the screen's, so no press
    // can land in the drain of the wait before it.
    std::string script = "key:down\n";
    for (int i = 0; i < runs; ++i) script += "shot:menu key:s\nshot:image key:space\n";
    script += "shot:menu key:escape\n";
    qv::RunResult run = qv::Run(script, options);
    EXPECT_TRUE(run.Ended()) << qv::Describe(run);
    long ended = std::count(run.lines.begin(), run.lines.end(), std::string(qv::kImageLines.ended));
    EXPECT_EQ(ended, runs) << qv::Describe(run);
    EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(qv::kImageEntry)));
    return run.outcome.max_rss_kb;
  };
  long few = peak_after(20);
  long many = peak_after(200);
  ASSERT_GT(few, 0);
  std::printf("peak memory: %ld KB after 20 runs, %ld KB after 200 runs\n", few, many);
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer holds freed memory back, so the peak grows anyway; here
  // LeakSanitizer at the program's exit reports any surface left unreachable,
  // and the run then fails.
#else
  // One surface of this picture left behind per run would be 180 x at least
  // 37 KB, over 6 MB; the allocator's own slack on a loaded machine was
  // measured up to 1.5 MB, so the line is drawn at half a leak.
  EXPECT_LT(many - few, 3000) << "peak KB after 20 runs " << few << ", after 200 runs " << many;
#endif
}

// A picture that is missing or does not decode: its copies are left out, the
// labels and the other pictures are drawn, and the screen waits and returns as
// usual. Run twice, then quit, so that the slots' releases after a failed
// load are exercised too.
TEST(GraphicsScreens, MissingOrSpoiledPicturesLeaveTheRestOfTheScreen) {
  struct Spoil {
    const char *name;
    std::vector<const char *> files;
    const char *bytes;  // nullptr: remove the files
  };
  const std::vector<Spoil> cases = {
      {"png missing", {"quorvet.png"}, nullptr},
      {"bmp missing", {"quorvet.bmp"}, nullptr},
      {"jpg missing", {"quorvet.jpg"}, nullptr},
      {"all missing", {"quorvet.png", "quorvet.bmp", "quorvet.jpg"}, nullptr},
      {"png empty", {"quorvet.png"}, ""},
      {"png spoiled", {"quorvet.png"}, "\x89PNG\r\n\x1a\n not a picture at all"},
      {"bmp spoiled", {"quorvet.bmp"}, "BM but not a bitmap"},
      {"jpg spoiled", {"quorvet.jpg"}, "\xff\xd8\xff\xe0 no picture here"},
  };
  const qv::Frame labels = qv::ReferenceScreen(kImageLabels);
  const qv::Frame full = ImageReference(FixtureFolder());
  for (const Spoil &c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = FixtureFolder();
    for (const char *file : c.files) qv::SpoilDataFile(folder, file, c.bytes);
    qv::RunOptions options = qv::InFolder(folder);
    qv::RunResult run = qv::Run(
        kOpenImage + "shot:first\nkey:space\nshot:back key:s\nshot:second\nbtn:15\nshot:menu key:escape\n", options);
    ASSERT_TRUE(run.Ended()) << qv::Describe(run);
    EXPECT_EQ(run.outcome.exit_status, 0) << qv::Describe(run);
    EXPECT_EQ(run.lines, qv::SerialLinesOf({qv::kImageLines, qv::kImageLines})) << qv::Describe(run);
    EXPECT_TRUE(run.exec.attempted);

    const qv::Frame reference = ImageReference(folder);
    EXPECT_GT(qv::CountDiff(reference, full), 100) << "the spoiling must take something off the screen";
    for (const char *shot : {"first", "second"}) {
      const qv::Frame &image = run.Shot(shot);
      EXPECT_TRUE(qv::SameFrame(run, shot, reference)) << qv::Describe(run);
      // Every label and the prompt, whatever is missing.
      for (const qv::Line &l : kImageLabels) {
        qv::Box box = {l.x, l.y, 320 - l.x, 14};
        EXPECT_EQ(qv::CountDiff(image, labels, box), 0) << shot << ": label " << l.text;
      }
    }
    EXPECT_TRUE(qv::SameFrame(run, "menu", qv::MenuReference(qv::kImageEntry)));
  }
}

}  // namespace
