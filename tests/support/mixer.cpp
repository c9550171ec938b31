// The test's own SDL_mixer on the disk driver, and music decoded with it.
#include "tests/support/mixer.h"

#include <SDL_mixer.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace qv {

namespace {
constexpr const char *kDiskDriver[] = {"SDL_AUDIODRIVER", "SDL_DISKAUDIODELAY", "SDL_DISKAUDIOFILE"};
}  // namespace

Mixer::Mixer() {
  char pattern[] = "/tmp/quorvet-mixer-XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd >= 0) close(fd);
  disk_file_ = pattern;
  // SDL reads these when the audio starts, so they must be set before the calls below. kDiskDriver
  // lists the same names for the destructor to unset.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  setenv("SDL_DISKAUDIOFILE", disk_file_.c_str(), 1);
  open_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && Mix_OpenAudio(kMixerRate, AUDIO_S16LSB, 2, 128) == 0;
  if (open_) Mix_SetPostMix(Tap, this);
}

Mixer::~Mixer() {
  if (open_) {
    // The tap holds a pointer to this object, so it is taken out before the device closes and the
    // members go.
    Mix_SetPostMix(nullptr, nullptr);
    Mix_CloseAudio();
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  for (const char *name : kDiskDriver) unsetenv(name);
  std::remove(disk_file_.c_str());
}

long Mixer::Start(const std::function<void()> &start, const std::function<bool()> &playing) {
  // One lock spans the start, the watch and the count, so no buffer can be mixed between them and
  // the frame returned is the first that can hold the sound.
  SDL_LockAudio();
  start();
  playing_ = playing;
  stopped_ = -1;
  const long at = mixed_;
  SDL_UnlockAudio();
  return at;
}

// With from 1000 and limit 5000 the first wait ends at a stop or once 6000 frames are mixed; the
// second waits for tail frames more. The sleeps are outside the lock, so the audio thread can go
// on mixing.
long Mixer::MixToEnd(long from, long limit, long tail) {
  while (Locked([&] { return stopped_ < 0 && mixed_ - from < limit; })) SDL_Delay(1);
  const long stopped = Locked([&] { return stopped_; });
  const long end = Locked([&] { return mixed_; });
  while (Locked([&] { return mixed_ - end < tail; })) SDL_Delay(1);
  SDL_LockAudio();
  // The callable may refer to the caller's locals, so the audio thread must not call it after the
  // return.
  playing_ = nullptr;
  SDL_UnlockAudio();
  return stopped;
}

Audio Mixer::Since(long from) {
  Audio a;
  a.rate = kMixerRate;
  a.channels = 2;
  SDL_LockAudio();
  a.samples.assign(samples_.begin() + std::min<long>(2 * from, long(samples_.size())), samples_.end());
  SDL_UnlockAudio();
  return a;
}

void Mixer::Tap(void *self, Uint8 *stream, int len) {
  auto *m = static_cast<Mixer *>(self);
  // The mix is AUDIO_S16LSB on every machine: low byte first, whatever this machine's order.
  for (int i = 0; i + 1 < len; i += 2) m->samples_.push_back(static_cast<Sint16>(stream[i] | stream[i + 1] << 8));
  // A frame is two channels of two bytes, so 512 bytes add 128 frames. They are added before
  // playing_ is asked, which puts stopped_ at the end of the buffer.
  m->mixed_ += len / 4;
  if (m->playing_ && m->stopped_ < 0 && !m->playing_()) m->stopped_ = m->mixed_;
}

Audio DecodeMusic(const std::string &path, int volume) {
  Mixer mixer;
  if (!mixer.open()) return {};
  Mix_Music *music = Mix_LoadMUS(path.c_str());
  if (music == nullptr) return {};
  const long start = mixer.Start(
      [&] {
        Mix_VolumeMusic(volume);
        Mix_PlayMusic(music, 1);
      },
      [] { return Mix_PlayingMusic() != 0; });
  mixer.MixToEnd(start, 30L * kMixerRate, 0);
  Mix_HaltMusic();
  Mix_FreeMusic(music);
  return mixer.Since(start);
}

}  // namespace qv
