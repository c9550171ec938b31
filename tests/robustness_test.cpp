// Bad data files on the real binary: each of the eight files spoiled in each
// of eight ways, and a few odd files that are valid in form. The program must
// survive every one of them (status 0, no crash of its own making), name the
// file on stderr when a library refused it, show its screen's texts and come
// back to the menu. Crashes inside a library, which the program cannot avoid,
// are probed in a child process and skipped with their reason.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

using expected::kPrompt;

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
  // The sound screen flips twice: while it plays and once it has finished. A
  // music screen names a piece that stops right after it started, once the
  // mixer has tried to play it.
  const bool music = file.screen == Screen::Ogg || file.screen == Screen::Mp3;
  const std::string before = file.screen == Screen::Sound ? "shot:playing\n" : music ? "wait:200\n" : "";
  const std::string leave = music ? "key:x" : "key:a";
  return qv::OpenEntry(file.entry) + before + "shot:screen " + leave + "\nshot:menu key:escape\n";
}

// ---- the damage ----

enum class Damage { Missing, Empty, Half, Garbage, OtherFormat, Huge, Directory, Unreadable, Fifo, Device };

constexpr Damage kEveryDamage[] = {Damage::Missing,     Damage::Empty, Damage::Half,      Damage::Garbage,
                                   Damage::OtherFormat, Damage::Huge,  Damage::Directory, Damage::Unreadable,
                                   Damage::Fifo,        Damage::Device};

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
    case Damage::Fifo:
      return "Fifo";
    case Damage::Device:
      return "Device";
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
// A FIFO blocks an open until a writer comes; "Device" is a link to /dev/zero,
// which never ends.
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
    case Damage::Fifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
      break;
    case Damage::Device:
      ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0) << path;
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
// out only as it plays, so the screen names a piece that stops right after
// its start (empty, another format); in garbage libmad finds frames for a
// moment or longer, depending on the bytes. A WAV cut in half is refused by classic
// SDL 1.2 and played as far as it goes by sdl12-compat (SDL2's loader).
enum class Verdict { Refused, Accepted, Either };

Verdict LibrariesTake(const DataFile &file, Damage damage) {
  if (damage == Damage::Huge) return Verdict::Accepted;
  if (file.screen == Screen::Mp3 && damage == Damage::Half) return Verdict::Accepted;
  if (file.screen == Screen::Mp3 && damage == Damage::Garbage) return Verdict::Either;
  if (damage != Damage::Half) return Verdict::Refused;
  if (file.screen == Screen::Sound) return Verdict::Either;
  // A font cut in half opens; the texts whose glyphs went with the cut are named.
  if (file.screen == Screen::Font) return Verdict::Either;
  if (file.screen == Screen::Ogg || std::string(file.name) == "quorvet.jpg") return Verdict::Accepted;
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
  EXPECT_EQ(run.outcome.exit_status, 0) << qv::Describe(run);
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
    for (Damage d : kEveryDamage) all.push_back({f.name, d});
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

// A PCM WAV of silence in this format, as its format chunk states it.
std::string WavOf(unsigned channels, std::uint32_t rate, unsigned bits, unsigned frames = 16) {
  const unsigned frame = channels * bits / 8;
  const std::string samples(frames * (frame != 0 ? frame : 1), '\0');
  std::string w = "RIFF";
  Put32(w, static_cast<std::uint32_t>(36 + samples.size()));
  w += "WAVEfmt ";
  Put32(w, 16);
  Put16(w, 1);  // PCM
  Put16(w, channels);
  Put32(w, rate);
  Put32(w, rate * frame);
  Put16(w, frame);
  Put16(w, bits);
  w += "data";
  Put32(w, static_cast<std::uint32_t>(samples.size()));
  return w + samples;
}

// A 4 x 4 BMP with this bit count in its header and 4 KiB of pixels behind it.
std::string BmpOfBits(unsigned bits) {
  std::string b = "BM";
  Put32(b, 54 + 4096);
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, 4);
  Put32(b, 4);
  Put16(b, 1);
  Put16(b, bits);
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  return b + std::string(4096, '\x55');
}

// Whether the library survives these bytes as the file's screen takes them,
// tried in a child process with nothing of the program's: empty when it does,
// else how the child ended (a hang ends by SIGALRM).
std::string LibraryCrash(const DataFile &file, const std::string &bytes) {
  pid_t child = fork();
  if (child == 0) {
    freopen("/dev/null", "w", stderr);
    alarm(20);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_RWops *source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO);
    SDL_Surface *screen = SDL_SetVideoMode(320, 240, 16, SDL_HWSURFACE | SDL_DOUBLEBUF);
    Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 128);
    switch (file.screen) {
      case Screen::Font: {
        TTF_Init();
        if (TTF_Font *font = TTF_OpenFontRW(source, 1, 12)) {
          SDL_FreeSurface(TTF_RenderText_Blended(font, "SDL_TTF Test", SDL_Color{0, 0, 0, 0}));
          TTF_CloseFont(font);
        }
        break;
      }
      case Screen::Image: {
        // Decoded, then converted to the screen's format.
        SDL_Surface *picture = IMG_Load_RW(source, 1);
        if (screen != nullptr && picture != nullptr) SDL_FreeSurface(SDL_ConvertSurface(picture, screen->format, 0));
        SDL_FreeSurface(picture);
        break;
      }
      case Screen::Sound:
        Mix_FreeChunk(Mix_LoadWAV_RW(source, 1));
        break;
      case Screen::Ogg:
      case Screen::Mp3:
      case Screen::Module: {
        // The mixer tells music by its file's name: played for a moment from a file so named.
        char folder[] = "/tmp/quorvet-probe.XXXXXX";
        if (mkdtemp(folder) == nullptr) _exit(0);
        const std::string path = std::string(folder) + "/" + file.name;
        qv::WriteFile(path, bytes);
        if (Mix_Music *music = Mix_LoadMUS(path.c_str())) {
          Mix_PlayMusic(music, 0);
          SDL_Delay(300);
          Mix_FreeMusic(music);
        }
        unlink(path.c_str());
        rmdir(folder);
        break;
      }
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "ended with status " + std::to_string(WEXITSTATUS(status)) + " (a sanitizer's report)";
}

// What the program does with an odd file: refuses it, named, before a library
// call that crashes on it in classic SDL 1.2; names it (its own refusal or the
// library's); or takes it as a valid one, saying nothing.
enum class Odd { Refused, Named, Taken };

struct OddFile {
  const char *name;
  const char *file;
  std::string (*bytes)();
  Odd expect;
};

// SDL 1.2.15's audio converter holds nine conversion steps: a step each for
// sign and sample size, one for mono to stereo, one for each doubling or
// halving of the rate on the way to the mixer's 22050 Hz; with 0 channels
// (the count is 8 bits to SDL: 256 and 8192 are 0) it never ends. Each edge is
// shown from both sides. Its picture conversion crashes on a 1-bit surface
// with no palette, which SDL_image makes of a BMP bit count of 257 or 8193.
const std::vector<OddFile> kOddFiles = {
    {"BmpHeightMinus2To31Width1000", "quorvet.bmp", [] { return BmpClaiming(1000, INT_MIN); }, Odd::Named},
    {"BmpHeightMinus2To31Width32", "quorvet.bmp", [] { return BmpClaiming(32, INT_MIN); }, Odd::Named},
    {"BmpWidth40000", "quorvet.bmp", [] { return BmpClaiming(40000, 1); }, Odd::Named},
    {"Bmp8193BitsOneBitNoPalette", "quorvet.bmp", [] { return BmpOfBits(8193); }, Odd::Refused},
    {"Bmp257BitsOneBitNoPalette", "quorvet.bmp", [] { return BmpOfBits(257); }, Odd::Refused},
    {"Bmp0Bits", "quorvet.bmp", [] { return BmpOfBits(0); }, Odd::Named},
    {"Bmp40BitsFiveBytes", "quorvet.bmp", [] { return BmpOfBits(40); }, Odd::Named},
    {"Wav0Channels", "sound.wav", [] { return WavOf(0, 22050, 16); }, Odd::Refused},
    {"Wav256Channels", "sound.wav", [] { return WavOf(256, 22050, 16); }, Odd::Refused},
    {"Wav8192Channels", "sound.wav", [] { return WavOf(8192, 22050, 16); }, Odd::Refused},
    {"WavRate0", "sound.wav", [] { return WavOf(2, 0, 16); }, Odd::Refused},
    {"WavStereo16Rate21", "sound.wav", [] { return WavOf(2, 21, 16); }, Odd::Refused},
    {"WavStereo16Rate22", "sound.wav", [] { return WavOf(2, 22, 16); }, Odd::Taken},
    {"WavMono8Rate172", "sound.wav", [] { return WavOf(1, 172, 8); }, Odd::Refused},
    {"WavMono8Rate173", "sound.wav", [] { return WavOf(1, 173, 8); }, Odd::Taken},
    {"WavMono16Rate2To24", "sound.wav", [] { return WavOf(1, 1u << 24, 16); }, Odd::Refused},
    // Enough frames that some are left at the mixer's rate.
    {"WavStereo16Rate2To24", "sound.wav", [] { return WavOf(2, 1u << 24, 16, 4096); }, Odd::Taken},
    {"WavStereo16Rate1024Times22050", "sound.wav", [] { return WavOf(2, 1024 * 22050, 16); }, Odd::Refused},
    {"WavStereo16Rate2To31", "sound.wav", [] { return WavOf(2, 1u << 31, 16); }, Odd::Refused},
};

void PrintTo(const OddFile &odd, std::ostream *out) { *out << odd.name; }

class OddDataFile : public ::testing::TestWithParam<OddFile> {};

TEST_P(OddDataFile, IsNamedOrTakenAndTheScreenAndMenuStillShow) {
  const OddFile &odd = GetParam();
  const DataFile &file = FileNamed(odd.file);
  const std::string folder = qv::CopyOfDataFolder();
  qv::WriteFile(folder + "/quorvet/" + file.name, odd.bytes());
  qv::RunOptions options;
  options.cwd = folder;
  qv::RunResult run = qv::Run(Script(file), options);
  ExpectSurvived(run, file);
  if (odd.expect != Odd::Taken)
    EXPECT_TRUE(NamesFile(run.stderr_text, file.name)) << qv::Describe(run);
  else
    EXPECT_FALSE(NamesFile(run.stderr_text, file.name)) << "a valid file, nothing to say\n" << qv::Describe(run);
  ExpectTexts(run, file, Texts::Shown);
}

// The files the program refuses before the call are ones the library crashes
// on by itself: without that, each would end the program.
TEST(OddDataFileProbe, WhatIsRefusedBeforeTheCallCrashesClassicSdl) {
  if (SDL_Linked_Version()->patch >= 50)
    GTEST_SKIP() << "sdl12-compat's converters take these; the program refuses them all the same";
  for (const OddFile &odd : kOddFiles) {
    if (odd.expect != Odd::Refused) continue;
    EXPECT_NE(LibraryCrash(FileNamed(odd.file), odd.bytes()), "") << odd.name;
  }
}

INSTANTIATE_TEST_SUITE_P(OddFiles, OddDataFile, ::testing::ValuesIn(kOddFiles),
                         [](const ::testing::TestParamInfo<OddFile> &info) { return std::string(info.param.name); });

// The font with one bit of its head table flipped: the glyph offsets read as
// 16-bit where they are 32-bit. FreeType opens it, and then SDL_ttf renders
// no text at all ("Text has zero width").
std::string FontWithItsLocaFormatFlipped() {
  std::string font = GoodBytes("arial.ttf");
  auto be = [&font](std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(font[at + i]);
    return v;
  };
  const std::uint32_t tables = be(4, 2);
  for (std::uint32_t i = 0; i < tables; ++i) {
    const std::size_t entry = 12 + 16 * i;
    if (font.compare(entry, 4, "head") != 0) continue;
    font[be(entry + 8, 4) + 51] ^= 1;  // indexToLocFormat, the head table's last field
    return font;
  }
  ADD_FAILURE() << "no head table in the font";
  return font;
}

std::size_t CountOf(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The font cut in half, as a copy that stopped short leaves it: FreeType
// opens it, and SDL_ttf renders each text to a surface without ink.
std::string FontCutShort() {
  const std::string font = GoodBytes("arial.ttf");
  return font.substr(0, font.size() / 2);
}

struct BlankFont {
  const char *name;
  std::string (*bytes)();
};

void PrintTo(const BlankFont &f, std::ostream *os) { *os << f.name; }

class FontThatRendersNothing : public ::testing::TestWithParam<BlankFont> {};

// Every screen is then blank, each redraw failing again: each text is named
// once with the font, however often it is drawn (the menu many times, the
// font screen's line in four colours), on standard error alone.
TEST_P(FontThatRendersNothing, NamesEachTextOnceNotEachFrame) {
  const std::string folder = qv::CopyOfDataFolder();
  qv::WriteFile(folder + "/quorvet/arial.ttf", GetParam().bytes());
  qv::RunOptions options;
  options.cwd = folder;
  qv::RunResult run =
      qv::Run("shot:menu\nwait:200 key:s\nshot:font key:a\nwait:200 mark:back shot:back key:escape\n", options);
  ExpectSurvived(run, FileNamed("arial.ttf"));
  EXPECT_EQ(run.stderr_text.find("TTF_OpenFont"), std::string::npos) << "the font opens\n" << qv::Describe(run);
  ASSERT_GT(run.StepAt("back").flips, 2) << qv::Describe(run);
  for (const char *text :
       {"SDL Test Program Wompet :) By Halbrenn", "Test SDL_TTF", "Quit", ">", "SDL_TTF Test", kPrompt})
    EXPECT_EQ(CountOf(run.stderr_text,
                      "quorvet: quorvet/arial.ttf: text \"" + std::string(text) + "\": TTF_RenderText_Blended: "),
              1u)
        << text << "\n"
        << run.stderr_text;
  for (const std::string &line : run.lines) EXPECT_EQ(line.find("arial"), std::string::npos) << line;
  for (const char *shot : {"menu", "font", "back"})
    EXPECT_EQ(qv::CountInk(run.Shot(shot), {0, 0, 320, 240}), 0) << shot;
}

INSTANTIATE_TEST_SUITE_P(Damaged, FontThatRendersNothing,
                         ::testing::Values(BlankFont{"LocaFormatFlipped", FontWithItsLocaFormatFlipped},
                                           BlankFont{"CutShort", FontCutShort}),
                         [](const ::testing::TestParamInfo<BlankFont> &info) { return std::string(info.param.name); });

// ---- the fuzz campaign, on demand (scripts/fuzz.sh), and what it found ----

constexpr unsigned kFuzzSeed = 20261221;

// A few random changes to a good file, half of them in its first kilobyte,
// where the headers are: bits flipped, bytes set to edge values, or a cut.
std::string Mutate(const std::string &good, std::mt19937 &random) {
  constexpr char kEdges[] = {0, '\x01', '\x7f', '\x80', '\xff'};
  std::string bytes = good;
  const int changes = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < changes && !bytes.empty(); ++i) {
    const std::size_t span = random() % 2 == 0 ? std::min<std::size_t>(bytes.size(), 1024) : bytes.size();
    const std::size_t at = random() % span;
    const unsigned kind = random() % 10;
    if (kind == 0)
      bytes.resize(at);
    else if (kind <= 3)
      bytes[at] = kEdges[random() % sizeof kEdges];
    else
      bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
  }
  return bytes;
}

// Ogg pages carry a CRC, and libogg drops a page whose CRC is wrong before
// the decoder sees it: each page's is set again after a change, so that the
// changes reach libvorbis.
std::uint32_t OggCrc(const std::string &bytes, std::size_t at, std::size_t length) {
  std::uint32_t crc = 0;
  for (std::size_t i = at; i < at + length; ++i) {
    crc ^= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
  }
  return crc;
}

void SetOggCrcs(std::string &bytes) {
  for (std::size_t at = bytes.find("OggS"); at != std::string::npos && at + 27 <= bytes.size();
       at = bytes.find("OggS", at + 4)) {
    const std::size_t segments = static_cast<unsigned char>(bytes[at + 26]);
    if (at + 27 + segments > bytes.size()) return;
    std::size_t length = 27 + segments;
    for (std::size_t i = 0; i < segments; ++i) length += static_cast<unsigned char>(bytes[at + 27 + i]);
    if (at + length > bytes.size()) return;
    for (int i = 22; i < 26; ++i) bytes[at + i] = 0;
    const std::uint32_t crc = OggCrc(bytes, at, length);
    for (int i = 0; i < 4; ++i) bytes[at + 22 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
  }
}

bool EndedWell(const qv::RunResult &run, const DataFile &file) {
  return run.Ended() && run.outcome.exit_status == 0 && run.lines == qv::SerialLinesOf({file.lines});
}

// Run by scripts/fuzz.sh: QV_FUZZ_RUNS mutated files from the seed QV_FUZZ_SEED
// on, the seed choosing the file (seed % 8) and its changes. A run that fails
// is probed: where the library alone crashes on the file it is a known library
// fault; else the program failed. Either file is kept in QV_FUZZ_OUT as
// KIND-SEED--NAME (KIND "library" or "program"); tests/regressions/ takes the
// small ones.
TEST(FuzzOnDemand, DISABLED_Campaign) {
  const char *runs_text = std::getenv("QV_FUZZ_RUNS");
  const char *seed_text = std::getenv("QV_FUZZ_SEED");
  const char *out_text = std::getenv("QV_FUZZ_OUT");
  const int runs = runs_text != nullptr ? std::atoi(runs_text) : 1;
  const unsigned first = seed_text != nullptr ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10)) : kFuzzSeed;
  const std::string out = out_text != nullptr ? out_text : "/tmp/quorvet-fuzz";
  std::filesystem::create_directories(out);
  int library = 0, failed = 0;
  for (int i = 0; i < runs; ++i) {
    const unsigned seed = first + static_cast<unsigned>(i);
    const DataFile &file = kFiles[seed % kFiles.size()];
    std::mt19937 random(seed);
    std::string bytes = Mutate(GoodBytes(file.name), random);
    if (file.screen == Screen::Ogg) SetOggCrcs(bytes);
    const std::string folder = qv::CopyOfDataFolder();
    qv::WriteFile(folder + "/quorvet/" + file.name, bytes);
    qv::RunOptions options;
    options.cwd = folder;
    options.env = LeakStacks(file);
    options.timeout_s = 30;
    // A sanitizer's report counts as the probe sorts it: a library's own
    // fault is known, only one of the program's fails the campaign.
    options.sanitizer_reports_fail = false;
    const qv::RunResult run = qv::Run(Script(file), options);
    std::filesystem::remove_all(folder);
    std::string verdict = "ok";
    if (!EndedWell(run, file) || !qv::SanitizerReport(run).empty()) {
      const std::string crash = LibraryCrash(file, bytes);
      const std::string kept =
          out + "/" + (crash.empty() ? "program-" : "library-") + std::to_string(seed) + "--" + file.name;
      qv::WriteFile(kept, bytes);
      if (!crash.empty()) {
        ++library;
        verdict = "known library fault (probed: " + crash + "), kept as " + kept;
      } else {
        ++failed;
        verdict = "FAILED, kept as " + kept;
        ADD_FAILURE() << "seed " << seed << ": the program failed on " << kept << " where the library alone survives\n"
                      << qv::Describe(run);
      }
    }
    std::printf("fuzz seed=%u file=%s bytes=%zu %s\n", seed, file.name, bytes.size(), verdict.c_str());
    std::fflush(stdout);
  }
  std::printf("fuzz runs: %d, known library faults: %d, failed: %d\n", runs, library, failed);
}

// What the campaign found, kept where small: tests/regressions/LABEL--NAME,
// NAME the data file it stands in for. Each is played through the program; a
// file the library alone crashes on is a known library fault, probed each time.
std::vector<std::string> RegressionFiles() {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(QV_SOURCE_DIR "/tests/regressions", error))
    if (entry.path().filename().string().find("--") != std::string::npos) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

class FuzzRegression : public ::testing::TestWithParam<std::string> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzRegression);

TEST_P(FuzzRegression, IsSurvivedOrIsAKnownLibraryFault) {
  const std::string name = std::filesystem::path(GetParam()).filename().string();
  const DataFile &file = FileNamed(name.substr(name.find("--") + 2));
  const std::string bytes = qv::ReadFile(GetParam());
  ASSERT_FALSE(bytes.empty()) << GetParam();
  const std::string folder = qv::CopyOfDataFolder();
  qv::WriteFile(folder + "/quorvet/" + file.name, bytes);
  qv::RunOptions options;
  options.cwd = folder;
  options.env = LeakStacks(file);
  const std::string crash = LibraryCrash(file, bytes);
  if (!crash.empty()) {
#if !defined(__SANITIZE_ADDRESS__)  // where the sanitizer would take the crash for the program's
    // Killed inside the library, the program has still written its serial
    // lines up to there: standard output is line-buffered, on a file too.
    const qv::RunResult run = qv::Run(Script(file), options);
    EXPECT_FALSE(EndedWell(run, file)) << "the probe said this crashes\n" << qv::Describe(run);
    EXPECT_EQ(run.lines, qv::SerialLines({file.lines.started})) << qv::Describe(run);
#endif
    GTEST_SKIP() << "known library fault: " << name << " crashes the library by itself in this stack (probed: " << crash
                 << "); the program cannot prevent it";
  }
  const qv::RunResult run = qv::Run(Script(file), options);
  ExpectSurvived(run, file);
}

INSTANTIATE_TEST_SUITE_P(Found, FuzzRegression, ::testing::ValuesIn(RegressionFiles()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           return qv::TestName(std::filesystem::path(info.param).filename().string());
                         });

}  // namespace
