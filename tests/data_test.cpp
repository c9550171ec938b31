// The generated data files, read with the libraries quorvet reads them with:
// the pictures pixel by pixel against their definition, the sound and the
// music mixed by SDL_mixer in this process (disk driver, flat out, tapped after
// the mix), and the module's bytes against the ProTracker layout.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "datagen/picture.h"
#include "records/frame565.h"
#include "tests/support/audio.h"
#include "tests/support/mixer.h"
#include "tests/support/run.h"

namespace {

const std::string kData = QV_RUN_DIR "/quorvet/";
const std::string kGenerator = QV_RUN_DIR "/../datagen/quorvet-datagen";

constexpr int kRate = 22050;  // the mixer as the program opens it
constexpr long kSecond = kRate;

// --- Pictures -------------------------------------------------------------

datagen::Rgb PixelAt(SDL_Surface *s, int x, int y) {
  const Uint8 *row = static_cast<const Uint8 *>(s->pixels) + y * s->pitch;
  const Uint8 *p = row + x * s->format->BytesPerPixel;
  // As SDL stores it: a 24-bit pixel's first byte is its high one on a big-endian machine.
  const Uint32 value = qvframe::PixelAt(p, s->format->BytesPerPixel);
  datagen::Rgb c{};
  SDL_GetRGB(value, s->format, &c.r, &c.g, &c.b);
  return c;
}

// True when the definition has one colour over the 5 x 5 pixels around (x, y):
// there a JPEG keeps the colour, whatever it does at the edges.
bool Interior(int x, int y) {
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const int u = std::clamp(x + dx, 0, datagen::kPictureWidth - 1);
      const int v = std::clamp(y + dy, 0, datagen::kPictureHeight - 1);
      if (datagen::PictureColour(u, v) != datagen::PictureColour(x, y)) return false;
    }
  return true;
}

int Distance(datagen::Rgb a, datagen::Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

struct PictureCase {
  const char *file;
  bool exact;  // lossless format: every pixel as defined
};

void PrintTo(const PictureCase &c, std::ostream *os) { *os << c.file; }

class DataFilesPicture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(DataFilesPicture, LoadsAsDefinedWithMagentaAroundTheFigure) {
  const PictureCase &c = GetParam();
  SDL_Surface *picture = IMG_Load((kData + c.file).c_str());
  ASSERT_NE(picture, nullptr) << c.file << ": " << IMG_GetError();
  EXPECT_EQ(picture->w, datagen::kPictureWidth);
  EXPECT_EQ(picture->h, datagen::kPictureHeight);
  // Direct colour without alpha: the screen's magenta key alone makes it transparent.
  EXPECT_EQ(picture->format->palette, nullptr);
  EXPECT_GE(picture->format->BitsPerPixel, 24);
  EXPECT_EQ(picture->format->Amask, 0u);
  EXPECT_EQ(picture->flags & SDL_SRCALPHA, 0u);
  ASSERT_EQ(picture->w, datagen::kPictureWidth);
  ASSERT_EQ(picture->h, datagen::kPictureHeight);

  SDL_LockSurface(picture);
  int wrong = 0, interior = 0, interior_wrong = 0, worst = 0;
  for (int y = 0; y < picture->h; ++y)
    for (int x = 0; x < picture->w; ++x) {
      const datagen::Rgb want = datagen::PictureColour(x, y);
      const datagen::Rgb got = PixelAt(picture, x, y);
      if (got != want) ++wrong;
      if (Interior(x, y)) {
        ++interior;
        worst = std::max(worst, Distance(got, want));
        if (Distance(got, want) > 40) ++interior_wrong;
      }
    }
  SDL_UnlockSurface(picture);
  if (c.exact) {
    EXPECT_EQ(wrong, 0) << c.file << ": pixels that differ from the definition";
  } else {
    ASSERT_GT(interior, 300);
    EXPECT_EQ(interior_wrong, 0) << c.file << ": worst channel error inside a region " << worst;
  }
  SDL_FreeSurface(picture);
}

INSTANTIATE_TEST_SUITE_P(DataFiles, DataFilesPicture,
                         ::testing::Values(PictureCase{"quorvet.png", true}, PictureCase{"quorvet.bmp", true},
                                           PictureCase{"quorvet.jpg", false}));

// What the image screen does with the BMP (converted to the screen's RGB565,
// keyed on magenta, blitted on white) must leave the figure and nothing of
// the magenta; and a quarter turn or a mirror of the figure must be plain to see.
TEST(DataFiles, PictureIsCutByTheKeyAndShowsItsTurn) {
  int magenta = 0;
  for (int y = 0; y < datagen::kPictureHeight; ++y)
    for (int x = 0; x < datagen::kPictureWidth; ++x)
      if (datagen::PictureColour(x, y) == datagen::Rgb{255, 0, 255}) ++magenta;
  const int all = datagen::kPictureWidth * datagen::kPictureHeight;
  EXPECT_GT(magenta, all / 4) << "too little magenta for the key to show";
  EXPECT_LT(magenta, all * 3 / 4) << "too little figure";

  int turned = 0, mirrored = 0, flipped = 0;
  const int n = datagen::kPictureWidth;  // square
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const datagen::Rgb c = datagen::PictureColour(x, y);
      if (c != datagen::PictureColour(n - 1 - y, x)) ++turned;
      if (c != datagen::PictureColour(n - 1 - x, y)) ++mirrored;
      if (c != datagen::PictureColour(x, n - 1 - y)) ++flipped;
    }
  EXPECT_GT(turned, 100);
  EXPECT_GT(mirrored, 100);
  EXPECT_GT(flipped, 100);

  SDL_Surface *picture = IMG_Load((kData + "quorvet.bmp").c_str());
  ASSERT_NE(picture, nullptr) << IMG_GetError();
  SDL_Surface *screen = SDL_CreateRGBSurface(SDL_SWSURFACE, 64, 64, 16, 0xF800, 0x07E0, 0x001F, 0);
  ASSERT_NE(screen, nullptr);
  SDL_Surface *copy = SDL_ConvertSurface(picture, screen->format, SDL_SWSURFACE);
  ASSERT_NE(copy, nullptr);
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 255, 255, 255));
  SDL_SetColorKey(copy, SDL_SRCCOLORKEY, SDL_MapRGB(copy->format, 255, 0, 255));
  SDL_Rect at{0, 0, 0, 0};
  ASSERT_EQ(SDL_BlitSurface(copy, nullptr, screen, &at), 0);
  int white = 0, left_magenta = 0;
  SDL_LockSurface(screen);
  for (int y = 0; y < datagen::kPictureHeight; ++y)
    for (int x = 0; x < datagen::kPictureWidth; ++x) {
      const Uint16 p = static_cast<const Uint16 *>(screen->pixels)[y * screen->pitch / 2 + x];
      if (p == 0xFFFF) ++white;
      if (p == 0xF81F) ++left_magenta;
    }
  SDL_UnlockSurface(screen);
  EXPECT_EQ(white, magenta) << "the keyed copy shows the screen exactly where the picture is magenta";
  EXPECT_EQ(left_magenta, 0);
  SDL_FreeSurface(copy);
  SDL_FreeSurface(screen);
  SDL_FreeSurface(picture);
}

// --- Sound and music, mixed -----------------------------------------------

enum class Kind { kChunk, kMusic };

struct Heard {
  bool loaded = false;
  int type = MUS_NONE;
  long stopped = -1;           // frame at which it stopped by itself, from the start of play
  long first = -1, last = -1;  // audible frames, from the start of play
  double rms = 0;              // over what is audible
  double left = 0, right = 0;  // the same, by channel
  double side = 0;             // of (left - right) / 2: what is not in the middle
  int peak = 0;
  long gaps = 0;  // silent frames between first and last
  qv::Audio audio;
};

// RMS over frames [from, to) of left * l + right * r.
double MixRms(const qv::Audio &a, double l, double r, long from, long to) {
  double sum = 0;
  for (long f = from; f < to; ++f) {
    const double x = l * a.samples[std::size_t(2 * f)] + r * a.samples[std::size_t(2 * f + 1)];
    sum += x * x;
  }
  return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

// Plays a file once, chunk or music (loops 0), and listens to it.
Heard Listen(qv::Mixer &mixer, const std::string &file, Kind kind) {
  Heard h;
  const std::string path = kData + file;
  constexpr long kLimit = 30 * kSecond;
  long start = 0;
  if (kind == Kind::kChunk) {
    Mix_Chunk *chunk = Mix_LoadWAV(path.c_str());
    if (chunk == nullptr) return h;
    h.loaded = true;
    int channel = -1;
    start = mixer.Start([&] { channel = Mix_PlayChannel(-1, chunk, 0); }, [&] { return Mix_Playing(channel) != 0; });
    h.stopped = mixer.MixToEnd(start, kLimit, kSecond / 4);
    Mix_HaltChannel(-1);
    Mix_FreeChunk(chunk);
  } else {
    Mix_Music *music = Mix_LoadMUS(path.c_str());
    if (music == nullptr) return h;
    h.loaded = true;
    h.type = Mix_GetMusicType(music);
    start = mixer.Start([&] { Mix_PlayMusic(music, 0); }, [] { return Mix_PlayingMusic() != 0; });
    h.stopped = mixer.MixToEnd(start, kLimit, kSecond / 4);
    Mix_HaltMusic();
    Mix_FreeMusic(music);
  }
  if (h.stopped >= 0) h.stopped -= start;
  h.audio = mixer.Since(start);
  const long frames = h.audio.Frames();
  h.first = h.audio.FirstAudible(0);
  h.last = h.audio.LastAudible(frames);
  if (h.first >= 0) {
    h.rms = h.audio.Rms(h.first, h.last);
    h.left = MixRms(h.audio, 1, 0, h.first, h.last);
    h.right = MixRms(h.audio, 0, 1, h.first, h.last);
    h.side = MixRms(h.audio, 0.5, -0.5, h.first, h.last);
    h.peak = h.audio.Peak(0, frames);
    h.gaps = (h.last - h.first) - h.audio.AudibleFrames(h.first, h.last);
  }
  return h;
}

struct SoundCase {
  const char *file;
  Kind kind;
  int type;       // music type SDL_mixer must report (chunks: none)
  double sounds;  // seconds it is meant to be heard
  double lasts;   // seconds until it stops by itself (after a silent tail, if any)
  double margin;  // seconds either way
};

void PrintTo(const SoundCase &c, std::ostream *os) { *os << c.file; }

class DataFilesSound : public ::testing::TestWithParam<SoundCase> {};

TEST_P(DataFilesSound, IsAudibleForItsLengthAndEndsByItself) {
  const SoundCase &c = GetParam();
  qv::Mixer mixer;
  ASSERT_TRUE(mixer.open()) << SDL_GetError();
  const Heard h = Listen(mixer, c.file, c.kind);
  ASSERT_TRUE(h.loaded) << c.file << ": " << Mix_GetError();
  if (c.kind == Kind::kMusic) {
    EXPECT_EQ(h.type, c.type) << c.file;
  }
  ASSERT_GE(h.stopped, 0) << c.file << " still playing after 30 s: it must play once and stop";
  ASSERT_GE(h.first, 0) << c.file << " is silent";
  const double sounds = double(h.last - h.first) / kSecond;
  const double lasts = double(h.stopped) / kSecond;
  std::printf(
      "%s: starts %.3f s, sounds %.3f s, stops %.3f s, RMS %.0f (left %.0f, right %.0f, "
      "side %.0f), peak %d, silent gaps %.3f s\n",
      c.file, double(h.first) / kSecond, sounds, lasts, h.rms, h.left, h.right, h.side, h.peak,
      double(h.gaps) / kSecond);
  RecordProperty("seconds", std::to_string(sounds));
  RecordProperty("rms", std::to_string(h.rms));
  EXPECT_LT(h.first, kSecond / 10) << c.file << " starts late";
  EXPECT_NEAR(sounds, c.sounds, c.margin) << c.file;
  EXPECT_NEAR(lasts, c.lasts, c.margin) << c.file;
  // Well above the noise floor, yet not clipped; in the middle, not on one side.
  EXPECT_GT(h.rms, 1500) << c.file;
  EXPECT_LT(h.peak, 32000) << c.file;
  // (Amiga channels are hard left or right: a module whose parts were left
  // there would put the melody in one ear and the bass in the other.)
  EXPECT_LT(h.side, 0.25 * h.rms) << c.file << " is not in the middle";
  // A piece, not a burst: sound all the way through.
  EXPECT_LT(double(h.gaps) / kSecond, 0.05) << c.file;
}

INSTANTIATE_TEST_SUITE_P(DataFiles, DataFilesSound,
                         ::testing::Values(SoundCase{"sound.wav", Kind::kChunk, MUS_NONE, 0.5, 0.5, 0.04},
                                           SoundCase{"music.ogg", Kind::kMusic, MUS_OGG, 4.8, 5.0, 0.1},
                                           SoundCase{"music.mp3", Kind::kMusic, MUS_MP3_MAD, 4.8, 5.0, 0.1},
                                           SoundCase{"music.mod", Kind::kMusic, MUS_MOD, 7.68, 7.68, 0.1}));

// Loudness in windows of 20 ms, from the first audible frame.
std::vector<double> Envelope(const Heard &h, long frames) {
  constexpr long kWindow = kSecond / 50;
  std::vector<double> e;
  for (long f = h.first; f + kWindow <= h.first + frames; f += kWindow) e.push_back(h.audio.Rms(f, f + kWindow));
  return e;
}

double Correlation(const std::vector<double> &a, const std::vector<double> &b) {
  const std::size_t n = std::min(a.size(), b.size());
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
  ma /= double(n), mb /= double(n);
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The Ogg and the MP3 are one melody: their note-by-note loudness follows the
// same course; the module is another tune.
TEST(DataFiles, OggAndMp3AreTheSameMelodyAndTheModuleAnother) {
  qv::Mixer mixer;
  ASSERT_TRUE(mixer.open()) << SDL_GetError();
  const Heard ogg = Listen(mixer, "music.ogg", Kind::kMusic);
  const Heard mp3 = Listen(mixer, "music.mp3", Kind::kMusic);
  const Heard mod = Listen(mixer, "music.mod", Kind::kMusic);
  ASSERT_GE(ogg.first, 0);
  ASSERT_GE(mp3.first, 0);
  ASSERT_GE(mod.first, 0);
  const long span = 4 * kSecond;
  const double same = Correlation(Envelope(ogg, span), Envelope(mp3, span));
  const double other = Correlation(Envelope(ogg, span), Envelope(mod, span));
  std::printf("loudness correlation: ogg/mp3 %.3f, ogg/mod %.3f\n", same, other);
  EXPECT_GT(same, 0.95);
  EXPECT_LT(other, 0.6);
}

// --- The module's bytes ---------------------------------------------------

unsigned Be16(const std::string &b, std::size_t at) {
  return unsigned(static_cast<unsigned char>(b[at])) << 8 | static_cast<unsigned char>(b[at + 1]);
}

// The ProTracker layout, exactly: the size adds up, the order list plays each
// position once, and no cell jumps back, so the module ends.
TEST(DataFiles, ModuleIsAFourChannelProTrackerModuleThatEnds) {
  const std::string m = qv::ReadFile(kData + "music.mod");
  ASSERT_GE(m.size(), 1084u + 1024u);
  EXPECT_EQ(m.substr(1080, 4), "M.K.");
  const unsigned song_length = static_cast<unsigned char>(m[950]);
  ASSERT_GE(song_length, 1u);
  ASSERT_LE(song_length, 128u);
  unsigned patterns = 0;
  for (unsigned i = 0; i < 128; ++i)
    patterns = std::max(patterns, unsigned(static_cast<unsigned char>(m[952 + i])) + 1);
  std::size_t sample_bytes = 0;
  int samples_used = 0;
  for (int i = 0; i < 31; ++i) {
    const std::size_t h = 20 + 30 * std::size_t(i);
    const unsigned words = Be16(m, h + 22);
    const unsigned volume = static_cast<unsigned char>(m[h + 25]);
    const unsigned repeat_start = Be16(m, h + 26), repeat_length = Be16(m, h + 28);
    SCOPED_TRACE("sample " + std::to_string(i + 1));
    EXPECT_LE(volume, 64u);
    EXPECT_EQ(static_cast<unsigned char>(m[h + 24]) & 0xF0, 0u) << "finetune is a nibble";
    EXPECT_LE(repeat_start + repeat_length, std::max(words, 1u));
    if (words > 0) ++samples_used;
    sample_bytes += 2 * std::size_t(words);
  }
  EXPECT_GE(samples_used, 3) << "melody, bass and drum";
  EXPECT_EQ(m.size(), 1084 + 1024 * std::size_t(patterns) + sample_bytes) << "header, patterns and samples add up";

  std::vector<int> channel_notes(4, 0);
  for (unsigned p = 0; p < patterns; ++p)
    for (int row = 0; row < 64; ++row)
      for (int ch = 0; ch < 4; ++ch) {
        const std::size_t at = 1084 + 1024 * std::size_t(p) + 16 * std::size_t(row) + 4 * std::size_t(ch);
        const unsigned b0 = static_cast<unsigned char>(m[at]), b2 = static_cast<unsigned char>(m[at + 2]);
        const unsigned sample = (b0 & 0xF0) | (b2 >> 4);
        const unsigned period = (b0 & 0x0F) << 8 | static_cast<unsigned char>(m[at + 1]);
        const unsigned effect = b2 & 0x0F;
        SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(row) + " channel " +
                     std::to_string(ch + 1));
        if (period != 0) {
          EXPECT_GE(period, 113u);
          EXPECT_LE(period, 856u);
          ++channel_notes[std::size_t(ch)];
        }
        EXPECT_LE(sample, 31u);
        if (sample != 0) {
          EXPECT_GT(Be16(m, 20 + 30 * std::size_t(sample - 1) + 22), 0u) << "an empty sample";
        }
        EXPECT_NE(effect, 0xBu) << "a position jump could loop the song";
        if (effect == 0xE) {
          EXPECT_NE(static_cast<unsigned char>(m[at + 3]) >> 4, 0x6u) << "a pattern loop";
        }
      }
  for (int ch = 0; ch < 4; ++ch) EXPECT_GT(channel_notes[std::size_t(ch)], 0) << "channel " << ch + 1 << " is empty";
}

// --- The streams' headers -------------------------------------------------

// Both streams stereo at 44100 Hz; the MP3 at a constant 320 kbit/s, because
// SDL_mixer's libmad reader takes the file in 40 KB reads and a rewind is heard
// only when the read in hand runs out: the higher the rate, the sooner.
TEST(DataFiles, StreamsAreStereoAndTheMp3IsAtAHighRate) {
  const std::string ogg = qv::ReadFile(kData + "music.ogg");
  const std::size_t id = ogg.find("\x01vorbis");
  ASSERT_NE(id, std::string::npos);
  ASSERT_GE(ogg.size(), id + 16);
  EXPECT_EQ(static_cast<unsigned char>(ogg[id + 11]), 2u) << "Ogg channels";
  const std::uint32_t rate = std::uint32_t(static_cast<unsigned char>(ogg[id + 12])) |
                             std::uint32_t(static_cast<unsigned char>(ogg[id + 13])) << 8 |
                             std::uint32_t(static_cast<unsigned char>(ogg[id + 14])) << 16 |
                             std::uint32_t(static_cast<unsigned char>(ogg[id + 15])) << 24;
  EXPECT_EQ(rate, 44100u) << "Ogg rate";

  // Every MP3 frame: MPEG-1 layer III, 320 kbit/s, 44100 Hz, not mono.
  const std::string mp3 = qv::ReadFile(kData + "music.mp3");
  ASSERT_GE(mp3.size(), 4u);
  EXPECT_NE(mp3.substr(0, 3), "ID3");
  int frames = 0;
  std::size_t at = 0;
  while (at + 4 <= mp3.size()) {
    const std::uint32_t h = std::uint32_t(static_cast<unsigned char>(mp3[at])) << 24 |
                            std::uint32_t(static_cast<unsigned char>(mp3[at + 1])) << 16 |
                            std::uint32_t(static_cast<unsigned char>(mp3[at + 2])) << 8 |
                            static_cast<unsigned char>(mp3[at + 3]);
    ASSERT_EQ(h & 0xFFFE0000u, 0xFFFA0000u) << "no MPEG-1 layer III frame at byte " << at;
    ASSERT_EQ((h >> 12) & 15, 14u) << "320 kbit/s, at byte " << at;
    ASSERT_EQ((h >> 10) & 3, 0u) << "44100 Hz, at byte " << at;
    ASSERT_NE((h >> 6) & 3, 3u) << "mono, at byte " << at;
    at += 144 * 320000 / 44100 + ((h >> 9) & 1);
    ++frames;
  }
  EXPECT_EQ(at, mp3.size()) << "frames and nothing else";
  EXPECT_NEAR(frames * 1152.0 / 44100, 5.0, 0.1) << "seconds of frames";
}

// --- The generator --------------------------------------------------------

// Two runs of the generator write the very files the build put in quorvet/.
TEST(DataFiles, GeneratorIsDeterministic) {
  char pattern[] = "/tmp/quorvet-datagen-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  ASSERT_EQ(qv::RunProgram({kGenerator, folder}), 0) << kGenerator;
  for (const char *file :
       {"quorvet.png", "quorvet.bmp", "quorvet.jpg", "sound.wav", "music.ogg", "music.mp3", "music.mod"}) {
    const std::string made = qv::ReadFile(folder + "/" + file);
    EXPECT_FALSE(made.empty()) << file;
    EXPECT_TRUE(made == qv::ReadFile(kData + file)) << file << " differs from the build's copy";
    std::remove((folder + "/" + file).c_str());
  }
  rmdir(folder.c_str());
}

}  // namespace
