// Bad data files on the real binary: each of the eight files spoiled in each
// of eight ways, and a few odd files that are valid in form. The program must
// survive every one of them (status 0, no crash of its own making), name the
// file on stderr when a library refused it, show its screen's texts and come
// back to the menu. Crashes inside a library, which the program cannot avoid,
// are probed in a child process and skipped with their reason.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/audio_screens.h"
#include "tests/support/frames.h"
#include "tests/support/menu.h"
#include "tests/support/run.h"
#include "tests/support/serial.h"

namespace {

// ---- the screens that read each file ----

enum class Screen { Font, Image, Sound, Ogg, Mp3, Module };

struct DataFile {
  const char *name;
  Screen screen;
  int entry;  // its entry in the main menu
  qv::ScreenLines lines;
};

const std::vector<DataFile> kFiles = {
    {"arial.ttf", Screen::Font, qv::kFontEntry, qv::kFontLines},
    {"quorvet.png", Screen::Image, qv::kImageEntry, qv::kImageLines},
    {"quorvet.bmp", Screen::Image, qv::kImageEntry, qv::kImageLines},
    {"quorvet.jpg", Screen::Image, qv::kImageEntry, qv::kImageLines},
    {"sound.wav", Screen::Sound, qv::kWavEntry, qv::kWavLines},
    {"music.ogg", Screen::Ogg, qv::kOggEntry, qv::kOggLines},
    {"music.mp3", Screen::Mp3, qv::kMp3Entry, qv::kMp3Lines},
    {"music.mod", Screen::Module, qv::kModEntry, qv::kModLines},
};

const DataFile &FileNamed(const std::string &name) {
  for (const DataFile &f : kFiles)
    if (name == f.name) return f;
  std::abort();
}

constexpr const char *kPrompt = "Press any key to continue";

// What the screen shows whatever its file held; for the image screen only
// its labels, compared in their own boxes, since the pictures come and go.
std::vector<qv::Line> ScreenTexts(Screen screen) {
  switch (screen) {
    case Screen::Font:
      return {{"SDL_TTF Test", 0, 0, 255, 255, 255},
              {"SDL_TTF Test", 0, 20, 255, 0, 0},
              {"SDL_TTF Test", 0, 32, 0, 255, 0},
              {"SDL_TTF Test", 0, 44, 0, 0, 255},
              {kPrompt, 0, 215}};
    case Screen::Image:
      return {{"PNG Image: Normal/Transparent", 85, 16},
              {"BMP Image: Normal/Transparent", 85, 50},
              {"JPG Image: Normal", 85, 86},
              {"BMP Image: RotoZoom", 85, 135},
              {kPrompt, 0, 215}};
    case Screen::Sound:
      return qv::kWavFinished;
    case Screen::Module:
      return qv::kModScreen;
    case Screen::Ogg:
    case Screen::Mp3:
      break;  // drawn by MusicScreen
  }
  return {};
}

qv::Frame ScreenReference(Screen screen) {
  if (screen == Screen::Ogg) return qv::MusicScreen(qv::kOggCase.title, 120, true);
  if (screen == Screen::Mp3) return qv::MusicScreen(qv::kMp3Case.title, 120, true);
  return qv::ReferenceScreen(ScreenTexts(screen));
}

// Opens the file's screen from the fresh menu, saves what it shows, leaves it
// with a key (START on the music screens), saves the menu and quits.
std::string Script(const DataFile &file) {
  // The sound screen flips twice: while it plays and once it has finished.
  const std::string before = file.screen == Screen::Sound ? "shot:playing\n" : "";
  const std::string leave = file.screen == Screen::Ogg || file.screen == Screen::Mp3 ? "key:x" : "key:a";
  return qv::OpenEntry(file.entry) + before + "shot:screen " + leave + "\nshot:menu key:escape\n";
}

// ---- the damage ----

enum class Damage { Missing, Empty, Half, Garbage, OtherFormat, Huge, Directory, Unreadable };

const char *DamageName(Damage d) {
  switch (d) {
    case Damage::Missing:
      return "Missing";
    case Damage::Empty:
      return "Empty";
    case Damage::Half:
      return "Half";
    case Damage::Garbage:
      return "Garbage";
    case Damage::OtherFormat:
      return "OtherFormat";
    case Damage::Huge:
      return "Huge";
    case Damage::Directory:
      return "Directory";
    case Damage::Unreadable:
      return "Unreadable";
  }
  return "?";
}

constexpr std::size_t kHugeBytes = 16u << 20;

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Garbage(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char &c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::string GoodBytes(const std::string &name) { return ReadAll(qv::DataFile(name)); }

// Spoils quorvet/NAME in folder. "Another format" is a file of another kind
// of medium (a sound for a picture or the font, a picture for the sounds and
// music), since SDL_image reads any picture format whatever the name says.
// "Unreadable": we run as root, for whom no permission bit stops a read, so
// the file is a symbolic link to itself, which no open gets through (ELOOP).
void Spoil(const std::string &folder, const DataFile &file, Damage damage) {
  const std::string path = folder + "/quorvet/" + file.name;
  const std::string good = GoodBytes(file.name);
  ASSERT_FALSE(good.empty()) << path;
  if (damage != Damage::Huge) {
    ASSERT_EQ(unlink(path.c_str()), 0) << path;
  }
  switch (damage) {
    case Damage::Missing:
      break;
    case Damage::Empty:
      qv::WriteFile(path, "");
      break;
    case Damage::Half:
      qv::WriteFile(path, good.substr(0, good.size() / 2));
      break;
    case Damage::Garbage:
      qv::WriteFile(path, Garbage(good.size(), 10));
      break;
    case Damage::OtherFormat: {
      const bool picture_or_font = file.screen == Screen::Image || file.screen == Screen::Font;
      qv::WriteFile(path, GoodBytes(picture_or_font ? "sound.wav" : "quorvet.png"));
      break;
    }
    case Damage::Huge:
      qv::WriteFile(path, good + Garbage(kHugeBytes - good.size(), 11));
      break;
    case Damage::Directory:
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
      break;
    case Damage::Unreadable:
      ASSERT_EQ(symlink(file.name, path.c_str()), 0) << path;
      break;
  }
}

// Whether the libraries refuse a spoiled file, so that the program names it.
// Some they take as they are, and then nothing failed and there is nothing to
// name: a file with bytes after its end reads as the file it begins with;
// FreeType opens a font cut in half (its tables are read as needed), libjpeg
// draws a cut picture with its lower part grey and says so only in a warning,
// and libvorbisfile plays a cut piece to where it stops. SDL_mixer's MP3
// decoder takes whatever it can open, an empty file or a folder too, and finds
// out only as it plays, silently. A WAV cut in half is refused by classic
// SDL 1.2 and played as far as it goes by sdl12-compat (SDL2's loader).
enum class Verdict { Refused, Accepted, Either };

Verdict LibrariesTake(const DataFile &file, Damage damage) {
  if (damage == Damage::Huge) return Verdict::Accepted;
  if (file.screen == Screen::Mp3)
    return damage == Damage::Missing || damage == Damage::Unreadable ? Verdict::Refused : Verdict::Accepted;
  if (damage != Damage::Half) return Verdict::Refused;
  if (file.screen == Screen::Sound) return Verdict::Either;
  if (file.screen == Screen::Font || file.screen == Screen::Ogg || std::string(file.name) == "quorvet.jpg")
    return Verdict::Accepted;
  return Verdict::Refused;
}

enum class Texts { Shown, None, Unknown };

// Without a font no screen has a text to draw. A font cut in half draws what
// glyphs FreeType finds in what is left, which depends on the font.
Texts TextsFor(const DataFile &file, Damage damage) {
  if (file.screen != Screen::Font || damage == Damage::Huge) return Texts::Shown;
  return damage == Damage::Half ? Texts::Unknown : Texts::None;
}

// ---- checks shared by every case ----

bool NamesFile(const std::string &stderr_text, const std::string &name) {
  return stderr_text.find("quorvet: quorvet/" + name + ": ") != std::string::npos;
}

void ExpectSurvived(const qv::RunResult &run, const DataFile &file) {
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.exit_status, 0) << qv::Describe(run);
  EXPECT_EQ(run.lines, qv::SerialLinesOf({file.lines})) << qv::Describe(run);
  EXPECT_TRUE(run.exec.attempted) << qv::Describe(run);
}

void ExpectTexts(const qv::RunResult &run, const DataFile &file, Texts texts) {
  const qv::Frame &screen = run.Shot("screen");
  const qv::Frame &menu = run.Shot("menu");
  if (texts == Texts::Unknown) return;
  if (texts == Texts::None) {
    // White, and still shown.
    EXPECT_EQ(qv::CountInk(screen, {0, 0, 320, 240}), 0) << qv::Describe(run);
    EXPECT_EQ(qv::CountInk(menu, {0, 0, 320, 240}), 0) << qv::Describe(run);
    return;
  }
  const qv::Frame reference = ScreenReference(file.screen);
  if (file.screen == Screen::Image) {
    for (const qv::Line &l : ScreenTexts(file.screen))
      EXPECT_EQ(qv::CountDiff(screen, reference, {l.x, l.y, 320 - l.x, 14}), 0) << l.text << "\n" << qv::Describe(run);
  } else {
    EXPECT_EQ(qv::CountDiff(screen, reference), 0) << qv::Describe(run);
  }
  EXPECT_EQ(qv::CountDiff(menu, qv::MenuReference(file.entry)), 0) << "the menu afterwards\n" << qv::Describe(run);
}

// SDL_mixer leaks what it opened for a module it cannot read, which the leak
// checker of the sanitizer build must tell from a leak of the program's: that
// takes the whole stack, and SDL's frames need the slow unwinder.
std::vector<std::string> LeakStacks(const DataFile &file) {
  if (file.screen != Screen::Module) return {};
  const char *options = std::getenv("ASAN_OPTIONS");
  return {std::string("ASAN_OPTIONS=") + (options != nullptr ? options : "") +
          ":fast_unwind_on_malloc=0:verify_asan_link_order=0"};
}

// ---- the table: every file x every damage ----

struct BadInput {
  const char *file;
  Damage damage;
};

void PrintTo(const BadInput &input, std::ostream *out) { *out << input.file << " " << DamageName(input.damage); }

std::vector<BadInput> AllBadInputs() {
  std::vector<BadInput> all;
  for (const DataFile &f : kFiles)
    for (Damage d : {Damage::Missing, Damage::Empty, Damage::Half, Damage::Garbage, Damage::OtherFormat, Damage::Huge,
                     Damage::Directory, Damage::Unreadable})
      all.push_back({f.name, d});
  return all;
}

std::string CaseName(const ::testing::TestParamInfo<BadInput> &info) {
  std::string name = std::string(info.param.file) + "_" + DamageName(info.param.damage);
  for (char &c : name)
    if (c == '.') c = '_';
  return name;
}


class BadDataFile : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadDataFile, IsSurvivedNamedAndTheScreenAndMenuStillShow) {
  const DataFile &file = FileNamed(GetParam().file);
  const Damage damage = GetParam().damage;
  // A cut or padded MP3 still holds MP3 frames, and plays.
  if (file.screen == Screen::Mp3 && (damage == Damage::Half || damage == Damage::Huge)) {
    const std::string crash = qv::Mp3PlaybackCrash();
    if (!crash.empty())
      GTEST_SKIP() << "known library fault: SDL_mixer's MP3 decoder crashes playing MP3 frames resampled to 22050 Hz "
                      "in this stack (probed: "
                   << crash << "); the program cannot prevent it";
  }
  const std::string folder = qv::CopyOfDataFolder();
  Spoil(folder, file, damage);
  if (HasFatalFailure()) return;

  qv::RunOptions options;
  options.cwd = folder;
  options.env = LeakStacks(file);
  qv::RunResult run = qv::Run(Script(file), options);
  ExpectSurvived(run, file);
  switch (LibrariesTake(file, damage)) {
    case Verdict::Refused:
      EXPECT_TRUE(NamesFile(run.stderr_text, file.name)) << qv::Describe(run);
      break;
    case Verdict::Accepted:
      EXPECT_FALSE(NamesFile(run.stderr_text, file.name)) << "nothing failed, nothing to say\n" << qv::Describe(run);
      break;
    case Verdict::Either:
      break;
  }
  ExpectTexts(run, file, TextsFor(file, damage));
}

INSTANTIATE_TEST_SUITE_P(EveryFileEveryDamage, BadDataFile, ::testing::ValuesIn(AllBadInputs()), CaseName);

// ---- odd files, valid in form ----

void Put16(std::string &s, unsigned v) {
  for (int i = 0; i < 2; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put32(std::string &s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A 54-byte BMP: a header and no pixels, with the sides it claims.
std::string BmpClaiming(std::int32_t width, std::int32_t height) {
  std::string b = "BM";
  Put32(b, 54);
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, static_cast<std::uint32_t>(width));
  Put32(b, static_cast<std::uint32_t>(height));
  Put16(b, 1);
  Put16(b, 24);
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  return b;
}

// A 48-byte PCM WAV that claims no channels.
std::string WavWithNoChannels() {
  std::string w = "RIFF";
  Put32(w, 40);
  w += "WAVEfmt ";
  Put32(w, 16);
  Put16(w, 1);      // PCM
  Put16(w, 0);      // channels
  Put32(w, 22050);  // rate
  Put32(w, 0);
  Put16(w, 0);
  Put16(w, 16);
  w += "data";
  Put32(w, 4);
  Put32(w, 0);
  return w;
}

// Whether the library survives reading these bytes, tried in a child process
// with nothing of the program's: 0 when it does, else how the child ended.
// A library that crashes here crashes in the program too, whatever it does.
std::string LibraryCrash(bool sound, const std::string &bytes) {
  pid_t child = fork();
  if (child == 0) {
    freopen("/dev/null", "w", stderr);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_RWops *source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (sound) {
      SDL_Init(SDL_INIT_AUDIO);
      Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 128);
      Mix_FreeChunk(Mix_LoadWAV_RW(source, 1));
    } else {
      SDL_Init(SDL_INIT_VIDEO);
      SDL_FreeSurface(IMG_Load_RW(source, 1));
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "ended with status " + std::to_string(WEXITSTATUS(status)) + " (a sanitizer's report)";
}


struct OddFile {
  const char *name;
  const char *file;
  std::string (*bytes)();
  const char *library_call;  // where a crash would be the library's
  bool named;                // the program must name it (its own containment)
};

const std::vector<OddFile> kOddFiles = {
    {"BmpHeightMinus2To31Width1000", "quorvet.bmp", [] { return BmpClaiming(1000, INT_MIN); }, "IMG_Load", true},
    {"BmpHeightMinus2To31Width32", "quorvet.bmp", [] { return BmpClaiming(32, INT_MIN); }, "IMG_Load", true},
    {"BmpWidth40000", "quorvet.bmp", [] { return BmpClaiming(40000, 1); }, "IMG_Load", true},
    {"WavWithNoChannels", "sound.wav", WavWithNoChannels, "Mix_LoadWAV_RW (SDL_BuildAudioCVT)", false},
};

void PrintTo(const OddFile &odd, std::ostream *out) { *out << odd.name; }

class OddDataFile : public ::testing::TestWithParam<OddFile> {};

TEST_P(OddDataFile, IsSurvivedOrIsAKnownLibraryFault) {
  const OddFile &odd = GetParam();
  const DataFile &file = FileNamed(odd.file);
  const std::string bytes = odd.bytes();
  const std::string crash = LibraryCrash(file.screen == Screen::Sound, bytes);
  const std::string folder = qv::CopyOfDataFolder();
  qv::WriteFile(folder + "/quorvet/" + file.name, bytes);
  qv::RunOptions options;
  options.cwd = folder;
  if (!crash.empty()) {
#if !defined(__SANITIZE_ADDRESS__)  // where the sanitizer would take the crash for the program's
    // Killed inside the library, the program has still written its serial
    // lines up to there: standard output is line-buffered, on a file too.
    qv::RunResult run = qv::Run(Script(file), options);
    EXPECT_FALSE(run.Ended() && run.exit_status == 0) << "the probe said this crashes\n" << qv::Describe(run);
    EXPECT_EQ(run.lines, qv::SerialLines({file.lines.started})) << qv::Describe(run);
#endif
    GTEST_SKIP() << "known library fault: " << odd.library_call
                 << " crashes on this file in this stack (probed: " << crash << "); the program cannot prevent it";
  }

  qv::RunResult run = qv::Run(Script(file), options);
  ExpectSurvived(run, file);
  if (odd.named) {
    EXPECT_TRUE(NamesFile(run.stderr_text, file.name)) << qv::Describe(run);
  }
  ExpectTexts(run, file, Texts::Shown);
}

INSTANTIATE_TEST_SUITE_P(OddFiles, OddDataFile, ::testing::ValuesIn(kOddFiles),
                         [](const ::testing::TestParamInfo<OddFile> &info) { return std::string(info.param.name); });

}  // namespace
