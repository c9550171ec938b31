// The audio screens through the real binary: what they show, and what the
// mixer really played (the driver's tap of the mixed output), for the sound
// effect, the streamed Ogg and MP3 music and the module.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/menu_reference.h"
#include "tests/support/run.h"

namespace {

constexpr const char *kWavStarted = "TestSDLMixerWAV function started.";
constexpr const char *kWavEnded = "TestSDLMixerWAV function ended.";
constexpr const char *kModStarted = "TestSDLMixerMOD function started.";
constexpr const char *kModEnded = "TestSDLMixerMOD function ended.";

constexpr int kWavEntry = 4;
constexpr int kOggEntry = 5;
constexpr int kMp3Entry = 6;
constexpr int kModEntry = 7;

// Frames that may pass between the end of a sound and the screen that
// follows it: the program's wait notices at once, but a busy machine (the
// sanitizer build under a parallel ctest) can hold the program back while the
// mixer goes on. Still less than the sound effect made by the test.
constexpr long kPrompt = 8192;

// Script lines that open an entry from the menu with the cursor on `from`.
// A step meant for the menu after a screen has ended carries a shot, so that
// it waits for the menu's flip: a step without one may also be delivered at
// an empty poll, which on a busy machine can come while the screen is still
// draining its queue.
std::string Open(int entry, int from = 1) {
  std::string s;
  for (int i = from; i < entry; ++i) s += "key:down\n";
  return s + "key:s\n";
}

std::string DataFile(const std::string &name) { return std::string(QV_RUN_DIR) + "/quorvet/" + name; }

bool Exists(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

const std::vector<qv::Line> kWavPlaying = {{"Playing a WAV", 0, 0}};
const std::vector<qv::Line> kWavFinished = {{"Finished playing WAV", 0, 0}, {"Press any key to continue", 0, 215}};
const std::vector<qv::Line> kModScreen = {{"Playing a .MOD file", 0, 0}, {"Press any key to stop playing", 0, 215}};

// ---- sound made by the test ----

// 22050 Hz stereo S16, the mixer's own format, so the chunk plays unconverted
// and the tap must hold exactly these samples.
std::vector<std::int16_t> RisingTone(long frames) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(frames) * 2);
  for (long i = 0; i < frames; ++i) {
    double amplitude = 2000.0 + 8000.0 * i / frames;  // never repeats itself
    double v = amplitude * std::sin(2 * M_PI * 440.0 * i / 22050.0);
    s[2 * i] = static_cast<std::int16_t>(v);
    s[2 * i + 1] = static_cast<std::int16_t>(-v);
  }
  return s;
}

void Put(std::string &s, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string WavBytes(const std::vector<std::int16_t> &samples) {
  std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
  std::string w = "RIFF";
  Put(w, 36 + data, 4);
  w += "WAVEfmt ";
  Put(w, 16, 4);
  Put(w, 1, 2);  // PCM
  Put(w, 2, 2);  // stereo
  Put(w, 22050, 4);
  Put(w, 22050 * 4, 4);  // bytes per second
  Put(w, 4, 2);          // bytes per frame
  Put(w, 16, 2);
  w += "data";
  Put(w, data, 4);
  for (std::int16_t v : samples) Put(w, static_cast<std::uint16_t>(v), 2);
  return w;
}

// First frame f in [from, to) where the capture holds exactly these samples, or -1.
long FindExact(const qv::Audio &a, long from, long to, const std::vector<std::int16_t> &samples) {
  const long n = static_cast<long>(samples.size()) / 2;
  to = std::min(to, a.Frames() - n + 1);
  for (long f = std::max(0L, from); f < to; ++f)
    if (std::equal(samples.begin(), samples.end(), a.samples.begin() + f * 2)) return f;
  return -1;
}

// ---- the music as the mixer decodes it ----

std::mutex g_decode_lock;
std::vector<std::int16_t> g_decoded;

void DecodeTap(void *, Uint8 *stream, int len) {
  std::lock_guard<std::mutex> hold(g_decode_lock);
  const auto *s = reinterpret_cast<const std::int16_t *>(stream);
  g_decoded.insert(g_decoded.end(), s, s + len / 2);
}

// The piece as the program's mixer settings play it at this music volume,
// from its first frame to its end: SDL_mixer itself decodes it here, through
// SDL's disk driver running flat out and a post-mix tap like the driver's.
qv::Audio DecodeMusic(const std::string &path, int volume) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  qv::Audio a;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return a;
  if (Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 128) == 0) {
    Mix_SetPostMix(DecodeTap, nullptr);
    if (Mix_Music *music = Mix_LoadMUS(path.c_str())) {
      // Started with the audio locked, so that the capture begins at the piece's first frame.
      SDL_LockAudio();
      Mix_VolumeMusic(volume);
      Mix_PlayMusic(music, 1);
      {
        std::lock_guard<std::mutex> hold(g_decode_lock);
        g_decoded.clear();
      }
      SDL_UnlockAudio();
      for (int ms = 0; ms < 30000 && Mix_PlayingMusic(); ++ms) SDL_Delay(1);
      Mix_HaltMusic();
      Mix_FreeMusic(music);
      a.rate = 22050;
      a.channels = 2;
    }
    Mix_SetPostMix(nullptr, nullptr);
    Mix_CloseAudio();
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  for (const char *name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY"}) unsetenv(name);
  std::lock_guard<std::mutex> hold(g_decode_lock);
  if (a.channels == 2) a.samples = g_decoded;
  g_decoded.clear();
  return a;
}

// How far `len` frames of `a` from frame `x` are from those of `b` from frame
// `y`: the energy of the difference over that of `b` (0 for the same samples;
// a level 128/120 too high gives 0.004, other music about 2). 1 when out of range.
double Mismatch(const qv::Audio &a, long x, const qv::Audio &b, long y, long len) {
  if (x < 0 || y < 0 || len <= 0 || x + len > a.Frames() || y + len > b.Frames()) return 1;
  double diff = 0, energy = 0;
  for (long i = 0; i < len * 2; ++i) {
    double d = double(a.samples[x * 2 + i]) - b.samples[y * 2 + i];
    diff += d * d;
    energy += double(b.samples[y * 2 + i]) * b.samples[y * 2 + i];
  }
  return energy > 0 ? diff / energy : 1;
}

constexpr double kSameMusic = 0.02;

// The frame in [from, to) of `hay` where the `len` frames of `needle` from
// frame `at` occur (the best place within kSameMusic), or -1.
long Find(const qv::Audio &hay, long from, long to, const qv::Audio &needle, long at, long len) {
  if (at < 0 || at + len > needle.Frames()) return -1;
  double energy = 0;
  for (long i = at * 2; i < (at + len) * 2; ++i) energy += double(needle.samples[i]) * needle.samples[i];
  double best_error = kSameMusic * energy;
  long best = -1;
  to = std::min(to, hay.Frames() - len + 1);
  for (long f = std::max(0L, from); f < to; ++f) {
    double error = 0;
    const std::int16_t *h = &hay.samples[f * 2];
    const std::int16_t *n = &needle.samples[at * 2];
    long i = 0;
    for (; i < len * 2 && error < best_error; ++i) {
      double d = double(h[i]) - n[i];
      error += d * d;
    }
    if (i == len * 2 && error < best_error) best_error = error, best = f;
  }
  return best;
}

}  // namespace

// ---------------------------------------------------------------- sound effect

class AudioScreensWav : public ::testing::Test {
 protected:
  static constexpr long kToneFrames = 8820;  // 0.4 s
  void SetUp() override {
    dir_ = qv::CopyOfDataFolder();
    tone_ = RisingTone(kToneFrames);
    qv::WriteFile(dir_ + "/quorvet/sound.wav", WavBytes(tone_));
  }
  std::string dir_;
  std::vector<std::int16_t> tone_;
};

// Played once and whole, although a key is pushed as it starts; the second
// screen comes by itself at the end, that queued key ends its wait, and a
// second run plays the sound again; ESCAPE at the second wait ends the program.
TEST_F(AudioScreensWav, PlaysOnceWholeThenTheSecondScreenComesByItself) {
  qv::RunOptions options;
  options.cwd = dir_;
  qv::RunResult run = qv::Run(Open(kWavEntry) +
                                  "mark:playing1 shot:playing1 key:a\n"
                                  "mark:finished1 shot:finished1\n"
                                  "shot:again key:s\n"
                                  "mark:playing2 shot:playing2\n"
                                  "mark:finished2 shot:finished2\n"
                                  "wait:100 key:escape\n",
                              options);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines, (std::vector<std::string>{qv::kSerialLine, kWavStarted, kWavEnded, kWavStarted}))
      << "ESCAPE at the final wait ends the program without the ended line\n"
      << qv::Describe(run);
  EXPECT_TRUE(run.exec.attempted);
  EXPECT_EQ(run.exit_status, 0);

  const qv::Frame playing = qv::ReferenceScreen(kWavPlaying);
  const qv::Frame finished = qv::ReferenceScreen(kWavFinished);
  for (const char *shot : {"playing1", "playing2"}) EXPECT_EQ(qv::CountDiff(run.Shot(shot), playing), 0) << shot;
  for (const char *shot : {"finished1", "finished2"}) EXPECT_EQ(qv::CountDiff(run.Shot(shot), finished), 0) << shot;
  EXPECT_EQ(qv::CountDiff(run.Shot("again"), qv::MenuReference(kWavEntry)), 0) << "back in the menu in between";

  const qv::Audio &a = run.audio;
  ASSERT_EQ(a.rate, 22050);
  ASSERT_EQ(a.channels, 2);
  long previous_end = 0;
  for (int n : {1, 2}) {
    SCOPED_TRACE("run " + std::to_string(n));
    const long shown = run.StepAt("playing" + std::to_string(n)).frames;
    const long done = run.StepAt("finished" + std::to_string(n)).frames;
    // Nothing between the end of the last sound and this first screen.
    EXPECT_EQ(a.Peak(previous_end, shown), 0);
    // The whole sound, sample for sample, while the first screen stood.
    long start = FindExact(a, shown, done, tone_);
    ASSERT_GE(start, 0) << "the sound was not played whole before the second screen\n" << qv::Describe(run);
    const long end = start + kToneFrames;
    EXPECT_LE(end, done);
    // The second screen came by itself, right after the end, and nothing more played.
    EXPECT_LT(done - end, kPrompt) << "the second screen came " << done - end << " frames after the sound";
    previous_end = end;
  }
  EXPECT_EQ(a.Peak(previous_end, a.Frames()), 0) << "played more than once";
  EXPECT_GT(a.Frames(), previous_end);
}

struct NoSoundCase {
  const char *name;
  bool remove;           // the file is missing
  const char *contents;  // else it holds these bytes
};

void PrintTo(const NoSoundCase &c, std::ostream *os) { *os << c.name; }

class AudioScreensWavNoSound : public ::testing::TestWithParam<NoSoundCase> {};

// With no sound to play, the second screen follows the first at once, in
// silence; the screen runs again as well and the program still exits cleanly
// (so nothing was left in the slot to free twice).
TEST_P(AudioScreensWavNoSound, SecondScreenAtOnceInSilence) {
  const NoSoundCase &c = GetParam();
  std::string dir = qv::CopyOfDataFolder();
  std::string path = dir + "/quorvet/sound.wav";
  if (c.remove)
    std::remove(path.c_str());
  else
    qv::WriteFile(path, c.contents);
  qv::RunOptions options;
  options.cwd = dir;
  qv::RunResult run = qv::Run(Open(kWavEntry) +
                                  "mark:playing1 shot:playing1\n"
                                  "mark:finished1 shot:finished1 key:a\n"
                                  "shot:again key:s\n"
                                  "mark:playing2 shot:playing2\n"
                                  "mark:finished2 shot:finished2 btn:12\n"
                                  "wait:100 shot:menu key:escape\n",
                              options);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines, (std::vector<std::string>{qv::kSerialLine, kWavStarted, kWavEnded, kWavStarted, kWavEnded}))
      << qv::Describe(run);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(run.exec.attempted);
  EXPECT_EQ(qv::CountDiff(run.Shot("playing1"), qv::ReferenceScreen(kWavPlaying)), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("finished1"), qv::ReferenceScreen(kWavFinished)), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("again"), qv::MenuReference(kWavEntry)), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("menu"), qv::MenuReference(kWavEntry)), 0);
  for (int n : {1, 2}) {
    long gap = run.StepAt("finished" + std::to_string(n)).frames - run.StepAt("playing" + std::to_string(n)).frames;
    EXPECT_LT(gap, kPrompt / 2) << "run " << n << ": the second screen waited " << gap << " frames";
  }
  EXPECT_TRUE(run.audio_opened);
  EXPECT_EQ(run.audio.Peak(0, run.audio.Frames()), 0);
  EXPECT_GT(run.audio.Frames(), 0);
}

INSTANTIATE_TEST_SUITE_P(AudioScreens, AudioScreensWavNoSound,
                         ::testing::Values(NoSoundCase{"Missing", true, ""},
                                           NoSoundCase{"NotASound", false, "this is no sound, only a line of text"},
                                           NoSoundCase{"Empty", false, ""}),
                         [](const auto &info) { return std::string(info.param.name); });

// The generated sound effect of the data folder, as the mixer holds it after
// its load (converted to the device's 22050 Hz stereo S16).
std::vector<std::int16_t> DataSoundAsMixed() {
  std::vector<std::int16_t> out;
  SDL_AudioSpec loaded;
  Uint8 *buffer = nullptr;
  Uint32 length = 0;
  if (SDL_LoadWAV(DataFile("sound.wav").c_str(), &loaded, &buffer, &length) == nullptr) return out;
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, loaded.format, loaded.channels, loaded.freq, AUDIO_S16LSB, 2, 22050) >= 0) {
    std::vector<Uint8> work(static_cast<std::size_t>(length) * (cvt.len_mult > 0 ? cvt.len_mult : 1));
    std::copy(buffer, buffer + length, work.begin());
    cvt.buf = work.data();
    cvt.len = static_cast<int>(length);
    if (SDL_ConvertAudio(&cvt) == 0) {
      const auto *s = reinterpret_cast<const std::int16_t *>(work.data());
      out.assign(s, s + cvt.len_cvt / 2);
    }
  }
  SDL_FreeWAV(buffer);
  return out;
}

TEST(AudioScreens, DataSoundPlaysWholeOnce) {
  ASSERT_TRUE(Exists(DataFile("sound.wav"))) << "the generator makes quorvet/sound.wav";
  const std::vector<std::int16_t> sound = DataSoundAsMixed();
  const long frames = static_cast<long>(sound.size()) / 2;
  ASSERT_GT(frames, 2205) << "a sound of at least 0.1 s";
  qv::RunResult run = qv::Run(Open(kWavEntry) +
                              "mark:playing shot:playing\n"
                              "mark:finished shot:finished key:a\n"
                              "wait:100 shot:menu key:escape\n");
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines, (std::vector<std::string>{qv::kSerialLine, kWavStarted, kWavEnded}));
  EXPECT_EQ(qv::CountDiff(run.Shot("finished"), qv::ReferenceScreen(kWavFinished)), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("menu"), qv::MenuReference(kWavEntry)), 0);
  const long shown = run.StepAt("playing").frames, done = run.StepAt("finished").frames;
  const long start = FindExact(run.audio, shown, done, sound);
  ASSERT_GE(start, 0) << "the sound was not played whole\n" << qv::Describe(run);
  EXPECT_LT(done - (start + frames), kPrompt);
  EXPECT_EQ(run.audio.Peak(0, start), 0);
  EXPECT_EQ(run.audio.Peak(start + frames, run.audio.Frames()), 0);
}

// ---------------------------------------------------------------- streamed music

struct MusicCase {
  const char *name;
  int entry;
  const char *file;
  const char *title;
  const char *started;
  const char *ended;
  long rewind_heard_within;  // frames after the resume: the decoder's read-ahead
};

void PrintTo(const MusicCase &c, std::ostream *os) { *os << c.name; }

const MusicCase kMusicCases[] = {
    // Ogg Vorbis rewinds within one buffer of decoded sound.
    {"Ogg", kOggEntry, "music.ogg", "Playing an .OGG file", "TestSDLMixerOGG function started.",
     "TestSDLMixerOGG function ended.", 2048},
    // libmad first plays out the 40 KB it read ahead: about 1 s at 320 kbit/s.
    {"Mp3", kMp3Entry, "music.mp3", "Playing a .MP3 file", "TestSDLMixerMP3 function started.",
     "TestSDLMixerMP3 function ended.", 22050 * 13 / 10},
};

// The music screen as the user must see it.
qv::Frame MusicScreen(const char *title, int volume, bool playing) {
  return qv::ReferenceScreen({
      {title, 0, 0},
      {"X Button = Pause/Resume music", 0, 12},
      {"B Button = Rewind music to beginning", 0, 24},
      {"VOLUME UP/DOWN = Increase/Decrease Volume", 0, 36},
      {"START BUTTON = Quit Test", 0, 48},
      {"Volume: ", 0, 72},
      {std::to_string(volume).c_str(), 60, 72},
      {"Music:", 0, 84},
      {playing ? "Playing" : "Stopped", 60, 84},
  });
}

// A fixture with a piece of music decoded by the test itself, and a stretch of
// it past its first attack by which the piece is found in a capture.
template <typename Base>
class WithDecodedPiece : public Base {
 protected:
  static constexpr long kWindow = 2048;

  void LoadPiece(const std::string &path, int volume, long min_frames) {
    ASSERT_TRUE(Exists(path)) << "the generator makes " << path;
    reference_ = DecodeMusic(path, volume);
    ASSERT_GT(reference_.Frames(), min_frames) << path << " is too short";
    probe_ = reference_.FirstAudible(0, 1000) + 1024;
    ASSERT_GT(reference_.Rms(probe_, probe_ + kWindow), 1000);
  }

  // The capture frame where the piece's first frame was mixed, found near the
  // frame `shown` (the screen's first) and before the frame `before`; -1 when
  // not found.
  long PieceStart(const qv::RunResult &run, long shown, long before) const {
    long f = Find(run.audio, shown - 4096, before - kWindow + 1, reference_, probe_, kWindow);
    return f < 0 ? -1 : f - probe_;
  }

  qv::Audio reference_;
  long probe_ = 0;
};

class AudioScreensMusic : public WithDecodedPiece<::testing::TestWithParam<MusicCase>> {
 protected:
  void SetUp() override {
    path_ = DataFile(GetParam().file);
    LoadPiece(path_, 120, 22050 * 4);  // a piece of at least 4 s
  }

  std::string path_;
};

// The frame after the last one with sound before `to`.
long SilentFrom(const qv::Audio &a, long to) {
  long f = std::min(to, a.Frames());
  while (f > 0 && a.Peak(f - 1, f) == 0) --f;
  return f;
}

// Plays from entry; X pauses in silence and resumes where it stopped; rewind
// while paused stays paused and silent, and the piece is heard again from its
// beginning after the resume; x returns to the menu and the music stops.
//
// Each control step is followed by a step with a shot, which waits for the
// next flip: the program flips only after it has handled the control, and the
// mixer's calls take the audio lock, so every frame mixed after that step's
// frame count already follows the control.
TEST_P(AudioScreensMusic, PausesResumesAndRewinds) {
  const MusicCase &c = GetParam();
  qv::RunResult run = qv::Run(Open(c.entry) +
                              "mark:entry shot:entry\n"
                              "wait:600 mark:pause1 key:s\n"
                              "mark:stopped1 shot:stopped1\n"
                              "wait:250 mark:resume1 key:s\n"
                              "mark:playing1 shot:playing1\n"
                              "wait:500 mark:pause2 btn:15\n"
                              "mark:stopped2 shot:stopped2\n"
                              "wait:200 mark:rewind key:d\n"
                              "mark:rewound shot:rewound\n"
                              "wait:200 mark:resume2 btn:15\n"
                              "mark:playing2 shot:playing2\n"
                              "wait:2500 mark:quit key:x\n"
                              "wait:100 mark:menu shot:menu key:escape\n");
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines, (std::vector<std::string>{qv::kSerialLine, c.started, c.ended})) << qv::Describe(run);
  EXPECT_TRUE(run.exec.attempted) << "ESCAPE in the menu, after x had returned there, ends the program";
  EXPECT_EQ(run.exit_status, 0);

  for (const char *shot : {"entry", "playing1", "playing2"})
    EXPECT_EQ(qv::CountDiff(run.Shot(shot), MusicScreen(c.title, 120, true)), 0) << shot;
  for (const char *shot : {"stopped1", "stopped2", "rewound"})
    EXPECT_EQ(qv::CountDiff(run.Shot(shot), MusicScreen(c.title, 120, false)), 0) << shot;
  EXPECT_EQ(qv::CountDiff(run.Shot("menu"), qv::MenuReference(c.entry)), 0);

  const qv::Audio &a = run.audio;
  auto at = [&](const char *mark) { return run.StepAt(mark).frames; };

  // From entry to the pause: the piece from its first frame.
  const long start = PieceStart(run, at("entry"), at("pause1"));
  ASSERT_GE(start, 0) << "the piece was not heard after entry\n" << qv::Describe(run);
  EXPECT_EQ(a.Peak(0, start), 0);
  EXPECT_LT(Mismatch(a, start, reference_, 0, at("pause1") - start), kSameMusic);

  // The pause is exact silence.
  EXPECT_EQ(a.Peak(at("stopped1"), at("resume1")), 0) << "not silent while paused";
  const long paused_at = SilentFrom(a, at("stopped1"));
  EXPECT_GE(paused_at, at("pause1") - 64);
  const long resumed_at = a.FirstAudible(at("resume1"), 0, 1);  // the first sample again
  ASSERT_GE(resumed_at, 0) << "nothing heard after the resume\n" << qv::Describe(run);
  ASSERT_LE(resumed_at, at("playing1") + 128) << "the resume was not heard";

  // After the resume the piece goes on from where it stopped, not from its beginning.
  const long position = paused_at - start;
  const long found = Find(reference_, 0, reference_.Frames(), a, resumed_at + 256, kWindow);
  ASSERT_GE(found, 0) << "the audio after the resume is not the piece";
  EXPECT_NEAR(found - 256, position, 64) << "resumed at the piece's frame " << found - 256 << ", paused at "
                                         << position;

  // Paused, rewound while paused: silence until the resume, still "Stopped".
  EXPECT_GT(a.AudibleFrames(at("pause2") - 4096, at("pause2")), 0);
  EXPECT_EQ(a.Peak(at("stopped2"), at("resume2")), 0) << "not silent while paused and rewound";

  // After the resume the beginning of the piece is heard again.
  const long resume2 = at("resume2");
  const long heard = Find(a, resume2, resume2 + c.rewind_heard_within + probe_ + 1, reference_, probe_, kWindow);
  ASSERT_GE(heard, 0) << "the piece's beginning was not heard after the rewind and resume\n" << qv::Describe(run);
  EXPECT_GE(heard - probe_, resume2 - 128);
  EXPECT_LT(heard + kWindow, at("quit"));

  // x halted the music before the menu came back.
  EXPECT_EQ(a.Peak(at("menu"), a.Frames()), 0) << "music still heard after the screen ended";
}

INSTANTIATE_TEST_SUITE_P(AudioScreens, AudioScreensMusic, ::testing::ValuesIn(kMusicCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Volume up at 120 stays; twelve downs show 110 ... 0 and the level falls with
// them (0 is silent, 60 half of 120); a thirteenth stays at 0; up from 0 gives
// 10. ESCAPE leaves the screen, and a volume control behind it in the same
// burst still counts: the module played next is silent at 0.
TEST_P(AudioScreensMusic, VolumeStepsAndTheLevelFollows) {
  const MusicCase &c = GetParam();
  struct VolumeStep {
    std::string mark;
    const char *input;
    int shown;  // on the frame flipped at the step, before its input
    int after;  // the volume its input sets
  };
  std::vector<VolumeStep> steps = {{"up", "key:v", 120, 120}};
  for (int v = 120; v > 0; v -= 10)
    steps.push_back({"down" + std::to_string(v), v % 20 == 0 ? "key:c" : "btn:17", v, v - 10});
  steps.push_back({"down0", "key:c", 0, 0});
  steps.push_back({"up0", "btn:16", 0, 10});

  // Each control, then a step at the next flip, from which on the new level holds.
  std::string script = Open(c.entry) + "mark:entry shot:entry\n";
  for (std::size_t i = 0; i < steps.size(); ++i)
    script += std::string(i == 0 ? "wait:400" : "wait:150") + " mark:" + steps[i].mark + " shot:" + steps[i].mark +
              " " + steps[i].input + "\nmark:" + steps[i].mark + "-set shot:" + steps[i].mark + "-set\n";
  script += "wait:150 mark:quit shot:quit key:escape btn:17\n";  // shows 10; leaves at 0
  script += "wait:100 mark:menu shot:menu\n";
  for (int i = c.entry; i < kModEntry; ++i) script += "key:down\n";
  script += "key:s\nmark:module shot:module\nwait:400 mark:stop key:a\nwait:100 shot:back key:escape\n";
  qv::RunResult run = qv::Run(script);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines, (std::vector<std::string>{qv::kSerialLine, c.started, c.ended, kModStarted, kModEnded}))
      << qv::Describe(run);
  EXPECT_EQ(run.exit_status, 0);

  EXPECT_EQ(qv::CountDiff(run.Shot("entry"), MusicScreen(c.title, 120, true)), 0);
  for (const VolumeStep &s : steps) {
    EXPECT_EQ(qv::CountDiff(run.Shot(s.mark), MusicScreen(c.title, s.shown, true)), 0) << "at " << s.mark;
    EXPECT_EQ(qv::CountDiff(run.Shot(s.mark + "-set"), MusicScreen(c.title, s.after, true)), 0) << "at " << s.mark;
  }
  EXPECT_EQ(qv::CountDiff(run.Shot("quit"), MusicScreen(c.title, 10, true)), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("menu"), qv::MenuReference(c.entry)), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("module"), qv::ReferenceScreen(kModScreen)), 0);

  // The level in each stretch between two controls, against the piece at 120.
  const qv::Audio &a = run.audio;
  auto at = [&](const std::string &mark) { return run.StepAt(mark).frames; };
  const long start = PieceStart(run, at("entry"), at("up"));
  ASSERT_GE(start, 0) << "the piece was not heard after entry\n" << qv::Describe(run);
  struct Stretch {
    std::string from, to;
    int volume;
  };
  std::vector<Stretch> stretches = {{"entry", "up", 120}};  // set before the piece started
  for (std::size_t i = 0; i < steps.size(); ++i)
    stretches.push_back({steps[i].mark + "-set", i + 1 < steps.size() ? steps[i + 1].mark : "quit", steps[i].after});
  int measured = 0;
  for (const Stretch &s : stretches) {
    const long from = std::max(start, at(s.from)), to = at(s.to);
    ASSERT_GT(to - from, 256) << s.from;
    ASSERT_LT(to - start, reference_.Frames()) << "the piece ended before the script did";
    if (s.volume == 0) {
      EXPECT_EQ(a.Peak(from, to), 0) << "not silent at volume 0 after " << s.from;
      continue;
    }
    const double piece = reference_.Rms(from - start, to - start);
    if (piece < 300) continue;  // too quiet a stretch of the piece to measure a level on
    ++measured;
    EXPECT_NEAR(a.Rms(from, to) / piece, s.volume / 120.0, 0.02) << "level after " << s.from;
  }
  EXPECT_GE(measured, 12);

  // Halted at the quit; then silence through the whole module at volume 0.
  EXPECT_EQ(a.Peak(at("menu"), a.Frames()), 0) << "heard after the volume was left at 0";
  EXPECT_GT(at("stop") - at("module"), 4096);
}

// Runs a script made for a wait of `ms`; when a busy machine mixed too little
// audio in that time for what the test must hear (`enough` says), runs it
// once more with the wait doubled.
template <typename Script, typename Enough>
qv::RunResult RunLongEnough(Script script, int ms, Enough enough) {
  qv::RunResult run = qv::Run(script(ms));
  if (run.Ended() && !enough(run)) run = qv::Run(script(2 * ms));
  return run;
}

// The piece plays once and ends by itself; the screen goes on showing
// "Playing", a volume control still updates it, and a rewind then brings no
// sound back.
TEST_P(AudioScreensMusic, EndsByItselfAndTheScreenGoesOn) {
  const MusicCase &c = GetParam();
  const long length = reference_.LastAudible(reference_.Frames(), 0, 1);  // to its last sample
  auto script = [&](int ms) {
    return Open(c.entry) + "mark:entry shot:entry\nwait:" + std::to_string(ms) +
           " mark:over shot:over key:c\n"
           "shot:down key:d\n"
           "wait:300 mark:rewound shot:rewound key:x\n"
           "wait:100 shot:menu key:escape\n";
  };
  auto start_of = [&](const qv::RunResult &run) {
    return PieceStart(run, run.StepAt("entry").frames, run.StepAt("over").frames);
  };
  qv::RunResult run = RunLongEnough(script, 5600, [&](const qv::RunResult &r) {
    long s = start_of(r);
    return s >= 0 && s + reference_.Frames() + 1024 < r.StepAt("over").frames;
  });
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines, (std::vector<std::string>{qv::kSerialLine, c.started, c.ended})) << qv::Describe(run);
  EXPECT_EQ(qv::CountDiff(run.Shot("over"), MusicScreen(c.title, 120, true)), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("down"), MusicScreen(c.title, 110, true)), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("rewound"), MusicScreen(c.title, 110, true)), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("menu"), qv::MenuReference(c.entry)), 0);

  const qv::Audio &a = run.audio;
  const long start = start_of(run);
  ASSERT_GE(start, 0) << qv::Describe(run);
  const long end = start + length;
  // Past the piece's silent tail too, up to where the decoder reported its end.
  ASSERT_LT(start + reference_.Frames() + 1024, run.StepAt("over").frames) << "the script must outlast the piece";
  EXPECT_LT(Mismatch(a, start, reference_, 0, length), kSameMusic) << "the piece, whole";
  EXPECT_EQ(a.Peak(end, a.Frames()), 0) << "heard again after its end";
  EXPECT_GT(a.Frames(), run.StepAt("rewound").frames);
}

// ---------------------------------------------------------------- module

class AudioScreensModule : public WithDecodedPiece<::testing::Test> {
 protected:
  void SetUp() override { LoadPiece(DataFile("music.mod"), MIX_MAX_VOLUME, 22050 * 2); }
};

// Before any music screen the module plays from its start at full volume
// until a button, which stops it at once and returns to the menu.
TEST_F(AudioScreensModule, PlaysAtFullVolumeUntilAButton) {
  qv::RunResult run = qv::Run(Open(kModEntry) +
                              "mark:module shot:module\n"
                              "wait:1000 mark:stop btn:12\n"
                              "mark:menu shot:menu\n"  // the menu's first flip, after the halt
                              "wait:100 key:escape\n");
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines, (std::vector<std::string>{qv::kSerialLine, kModStarted, kModEnded})) << qv::Describe(run);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("module"), qv::ReferenceScreen(kModScreen)), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("menu"), qv::MenuReference(kModEntry)), 0);

  const qv::Audio &a = run.audio;
  const long stop = run.StepAt("stop").frames;
  const long start = PieceStart(run, run.StepAt("module").frames, stop);
  ASSERT_GE(start, 0) << "the module was not heard\n" << qv::Describe(run);
  EXPECT_EQ(a.Peak(0, start), 0);
  // Sample for sample the module at 128 from its start to the button.
  EXPECT_LT(Mismatch(a, start, reference_, 0, stop - start), 0.001);
  EXPECT_EQ(a.Peak(run.StepAt("menu").frames, a.Frames()), 0) << "still heard after the button";
}

// ESCAPE during the wait ends the program with the module still playing; the
// exit releases it and closes the audio.
TEST_F(AudioScreensModule, EscapeEndsTheProgramWhileItPlays) {
  qv::RunResult run = qv::Run(Open(kModEntry) +
                              "mark:module shot:module\n"
                              "wait:600 mark:escape key:escape\n");
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines, (std::vector<std::string>{qv::kSerialLine, kModStarted})) << qv::Describe(run);
  EXPECT_TRUE(run.exec.attempted);
  EXPECT_EQ(run.exec.path, "/usr/gp2x/gp2xmenu");
  EXPECT_EQ(run.exit_status, 0);
  const qv::Audio &a = run.audio;
  const long escape = run.StepAt("escape").frames;
  EXPECT_GT(a.LastAudible(escape), escape - 1024) << "the module was not playing at the ESCAPE";
}

// A module that ends before any key leaves its screen up, in silence, until a key.
TEST_F(AudioScreensModule, EndsByItselfAndTheScreenWaitsForAKey) {
  const long length = reference_.LastAudible(reference_.Frames(), 0, 1);  // to its last sample
  auto script = [](int ms) {
    return Open(kModEntry) + "mark:module shot:module\nwait:" + std::to_string(ms) +
           " mark:late key:a\n"
           "wait:100 shot:menu key:escape\n";
  };
  auto start_of = [&](const qv::RunResult &run) {
    return PieceStart(run, run.StepAt("module").frames, run.StepAt("late").frames);
  };
  qv::RunResult run = RunLongEnough(script, 8500, [&](const qv::RunResult &r) {
    long s = start_of(r);
    return s >= 0 && s + reference_.Frames() + 1024 < r.StepAt("late").frames;
  });
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines, (std::vector<std::string>{qv::kSerialLine, kModStarted, kModEnded})) << qv::Describe(run);
  // The key came at an empty poll with no flip for a while: the program was still in its wait.
  EXPECT_EQ(run.StepAt("late").point, "poll");
  EXPECT_EQ(qv::CountDiff(run.Shot("menu"), qv::MenuReference(kModEntry)), 0);
  const qv::Audio &a = run.audio;
  const long start = start_of(run);
  ASSERT_GE(start, 0) << qv::Describe(run);
  const long end = start + length;
  ASSERT_LT(start + reference_.Frames() + 1024, run.StepAt("late").frames) << "the script must outlast the module";
  EXPECT_LT(Mismatch(a, start, reference_, 0, length), 0.001) << "the module, whole";
  EXPECT_EQ(a.Peak(end, a.Frames()), 0) << "heard again after its end";
}

// Without its module the screen is shown as usual, nothing is heard, and a key
// returns to the menu; the screen runs again just the same.
TEST(AudioScreens, ModuleScreenWithoutItsModule) {
  for (bool remove : {true, false}) {
    SCOPED_TRACE(remove ? "missing" : "not a module");
    std::string dir = qv::CopyOfDataFolder();
    std::string path = dir + "/quorvet/music.mod";
    if (remove)
      std::remove(path.c_str());
    else
      qv::WriteFile(path, std::string(1084, 'x') + "this is no module");
    qv::RunOptions options;
    options.cwd = dir;
    qv::RunResult run = qv::Run(Open(kModEntry) +
                                    "shot:module1\n"
                                    "wait:300 key:a\n"
                                    "shot:again key:s\n"
                                    "shot:module2\n"
                                    "wait:100 btn:15\n"
                                    "wait:100 shot:menu key:escape\n",
                                options);
    ASSERT_TRUE(run.Ended()) << qv::Describe(run);
    EXPECT_EQ(run.lines, (std::vector<std::string>{qv::kSerialLine, kModStarted, kModEnded, kModStarted, kModEnded}))
        << qv::Describe(run);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(qv::CountDiff(run.Shot("module1"), qv::ReferenceScreen(kModScreen)), 0);
    EXPECT_EQ(qv::CountDiff(run.Shot("module2"), qv::ReferenceScreen(kModScreen)), 0);
    EXPECT_EQ(qv::CountDiff(run.Shot("menu"), qv::MenuReference(kModEntry)), 0);
    EXPECT_GT(run.audio.Frames(), 0);
    EXPECT_EQ(run.audio.Peak(0, run.audio.Frames()), 0);
  }
}

// ---------------------------------------------------------------- no audio device

// With no audio device at all every audio screen still runs its course and
// returns, in silence.
TEST(AudioScreens, EveryScreenRunsWithoutAnAudioDevice) {
  qv::RunOptions options;
  options.env = {"SDL_AUDIODRIVER=none"};
  qv::RunResult run = qv::Run(Open(kWavEntry) +
                                  "shot:wav1\n"
                                  "shot:wav2 key:a\n"
                                  "shot:after_wav key:down key:s\n"
                                  "shot:ogg1 key:s\n"
                                  "shot:ogg2 key:c\n"
                                  "shot:ogg3 btn:8\n"
                                  "shot:after_ogg key:down key:s\n"
                                  "shot:mp31 btn:13 btn:17\n"
                                  "shot:mp32 key:x\n"
                                  "shot:after_mp3 key:down key:s\n"
                                  "shot:mod key:a\n"
                                  "wait:100 shot:menu key:escape\n",
                              options);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_FALSE(run.audio_opened);
  EXPECT_EQ(run.lines, (std::vector<std::string>{qv::kSerialLine, kWavStarted, kWavEnded, kMusicCases[0].started,
                                                 kMusicCases[0].ended, kMusicCases[1].started, kMusicCases[1].ended,
                                                 kModStarted, kModEnded}))
      << qv::Describe(run);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(run.exec.attempted);
  EXPECT_EQ(run.audio.Frames(), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("wav1"), qv::ReferenceScreen(kWavPlaying)), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("wav2"), qv::ReferenceScreen(kWavFinished)), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("ogg1"), MusicScreen(kMusicCases[0].title, 120, true)), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("ogg2"), MusicScreen(kMusicCases[0].title, 120, false)), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("ogg3"), MusicScreen(kMusicCases[0].title, 110, false)), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("mp31"), MusicScreen(kMusicCases[1].title, 120, true)), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("mp32"), MusicScreen(kMusicCases[1].title, 110, true)), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("mod"), qv::ReferenceScreen(kModScreen)), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("after_wav"), qv::MenuReference(kWavEntry)), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("after_ogg"), qv::MenuReference(kOggEntry)), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("after_mp3"), qv::MenuReference(kMp3Entry)), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("menu"), qv::MenuReference(kModEntry)), 0);
}

// ---------------------------------------------------------------- music screen without its music

struct NoMusicCase {
  const char *name;
  MusicCase music;
  bool remove;  // else the file holds bytes that are no music
};

void PrintTo(const NoMusicCase &c, std::ostream *os) { *os << c.name; }

class AudioScreensNoMusic : public ::testing::TestWithParam<NoMusicCase> {};

// Without its music the screen still shows "Playing" and 120, every control
// (here the buttons) updates it, other inputs change nothing, CLEAR returns to
// the menu, a second visit starts afresh, and START returns too; all silent.
TEST_P(AudioScreensNoMusic, ScreenRunsAsUsualInSilence) {
  const NoMusicCase &c = GetParam();
  std::string dir = qv::CopyOfDataFolder();
  std::string path = dir + "/quorvet/" + c.music.file;
  if (c.remove)
    std::remove(path.c_str());
  else
    qv::WriteFile(path, "ID3 OggS this is no music at all, only a few bytes of text");
  qv::RunOptions options;
  options.cwd = dir;
  qv::RunResult run = qv::Run(Open(c.music.entry) +
                                  "shot:entry btn:15\n"
                                  "shot:paused btn:17\n"
                                  "shot:down btn:13\n"
                                  "shot:rewound keyup:s btnup:15 keyup:c btnup:17 key:a key:z key:f key:return "
                                  "btn:1 btn:9 btn:12 btn:18 btn:0\n"
                                  "wait:100 shot:ignored btn:16\n"
                                  "shot:up key:s\n"
                                  "shot:resumed key:clear\n"
                                  "wait:100 shot:menu key:s\n"
                                  "shot:again btn:8\n"
                                  "wait:100 shot:menu2 key:escape\n",
                              options);
  ASSERT_TRUE(run.Ended()) << qv::Describe(run);
  EXPECT_EQ(run.lines,
            (std::vector<std::string>{qv::kSerialLine, c.music.started, c.music.ended, c.music.started, c.music.ended}))
      << qv::Describe(run);
  EXPECT_EQ(run.exit_status, 0);
  struct Expected {
    const char *shot;
    int volume;
    bool playing;
  };
  for (const Expected &e : {Expected{"entry", 120, true}, Expected{"paused", 120, false}, Expected{"down", 110, false},
                            Expected{"rewound", 110, false}, Expected{"ignored", 110, false},
                            Expected{"up", 120, false}, Expected{"resumed", 120, true}, Expected{"again", 120, true}})
    EXPECT_EQ(qv::CountDiff(run.Shot(e.shot), MusicScreen(c.music.title, e.volume, e.playing)), 0) << e.shot;
  EXPECT_EQ(qv::CountDiff(run.Shot("menu"), qv::MenuReference(c.music.entry)), 0);
  EXPECT_EQ(qv::CountDiff(run.Shot("menu2"), qv::MenuReference(c.music.entry)), 0);
  EXPECT_TRUE(run.audio_opened);
  EXPECT_GT(run.audio.Frames(), 0);
  EXPECT_EQ(run.audio.Peak(0, run.audio.Frames()), 0);
}

INSTANTIATE_TEST_SUITE_P(AudioScreens, AudioScreensNoMusic,
                         ::testing::Values(NoMusicCase{"OggMissing", kMusicCases[0], true},
                                           NoMusicCase{"OggNotMusic", kMusicCases[0], false},
                                           NoMusicCase{"Mp3Missing", kMusicCases[1], true},
                                           NoMusicCase{"Mp3NotMusic", kMusicCases[1], false}),
                         [](const auto &info) { return std::string(info.param.name); });
