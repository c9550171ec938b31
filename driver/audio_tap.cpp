// The driver's audio tap: at the mixer's opening, the format obtained goes to
// audio.txt and every mixed buffer from then on to audio.raw, before any
// device, counted in frames for the step log.
#include <SDL.h>
#include <SDL_mixer.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "driver/driver.h"

namespace qvdriver {

namespace {

void AudioTap(void *, Uint8 *stream, int len) {
  Driver &d = D();
  if (d.audio_fd >= 0 && write(d.audio_fd, stream, len) < 0) {
    // a full disk only shortens the capture
  }
  d.frames += len / d.frame_bytes;
}

}  // namespace

}  // namespace qvdriver

extern "C" {

int Mix_OpenAudio(int frequency, Uint16 format, int channels, int chunksize) {
  using namespace qvdriver;
  static auto real = Real<int (*)(int, Uint16, int, int)>("Mix_OpenAudio");
  int result = real(frequency, format, channels, chunksize);
  Driver &d = D();
  if (!d.active) return result;
  if (result != 0) {
    Log(d, ToRecord(qvrecords::AudioFailed{Mix_GetError()}));
    return result;
  }
  int rate = 0, got_channels = 0;
  Uint16 got_format = 0;
  Mix_QuerySpec(&rate, &got_format, &got_channels);
  d.frame_bytes = got_channels * ((got_format & 0xFF) / 8);
  if (d.frame_bytes <= 0) d.frame_bytes = 4;
  const qvrecords::AudioFormat obtained{rate, got_channels, got_format};
  qvrecords::WriteSheetOf(d.out, qvrecords::AudioSheet{obtained, chunksize});
  d.audio_fd =
      ::open(qvrecords::In(d.out, qvrecords::kAudioRaw).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Mix_SetPostMix(AudioTap, nullptr);
  WriteStack(d);
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  Log(d, ToRecord(qvrecords::AudioOpen{obtained, now.tv_sec * 1000.0 + now.tv_nsec / 1e6}));
  return result;
}

}  // extern "C"
