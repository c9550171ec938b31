// Planted SDL_mixer faults for the stack check's own tests: each stands for a
// fault a real port of the stack has, and is switched on by QV_FAULT=<name>
// in a process that preloads this library. Without QV_FAULT (or with another
// name) every call goes straight to the real library.
//   mixer-wav-fast      sound chunks resampled 5 % short, so they play 5 % fast and high
//   mixer-rewind-noop   Mix_RewindMusic does nothing
//   mixer-mod-plays-on  a module is neither halted nor freed, so it plays on after the key
//   mixer-right-muted   the mixed output's right channel is silent
//   mixer-volume-square Mix_VolumeMusic sets volume * volume / 128 (a wrong volume curve)
//   mixer-rate-24000    the device is opened at 24000 Hz whatever was asked (a port with fixed rates)
//   mixer-swapped       the mixed output's left and right channels exchanged (a port with its channel map reversed)
//   mixer-right-late    the mixed output's right channel 3 ms late (a port that buffers one side apart)
//   mixer-dc-offset     the mixed output carries a DC offset of +1200 (a port that mixes signed as biased)
//   mixer-8-bit         the mixed output cut to 8-bit resolution (a port that mixes in 8 bits and widens)
//   mixer-seek-late     a rewind or seek lands 0.5 s later in the piece than asked (a port whose decoder seeks
//                       by whole blocks from the wrong origin)
//   mixer-mod-8-bit     the module player's output cut to 8-bit resolution, the other sounds untouched (a
//                       port whose module player renders in 8 bits)
//   mixer-playing-early Mix_Playing reports a sound effect's channel done once half of it has played (a port
//                       that counts the channel's length in the wrong unit); the sound itself plays on
//   mixer-mod-fast      the module player told a mixing rate 3 % below the device's, so the module alone plays
//                       3 % fast and sharp (a port that hands MikMod another rate than the device runs at)
//   mixer-wav-lead-noise sound chunks begin with 40 ms of noise before their samples (a port whose WAV loader
//                       takes the bytes before the data chunk for samples)
//   mixer-wav-repeat    sound chunks play their stretch from 100 ms to 250 ms again after their end (a port
//                       whose buffer ring replays a stale fill)
//   music-crash         Mix_PlayMusic handed a music it cannot read: it dies (SIGSEGV) in SDL_mixer's code
//   music-hang          Mix_PlayMusic never returns
#include <SDL.h>
#include <SDL_mixer.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "fault.h"

namespace {

using qvfaults::Fault;

template <typename Fn>
Fn Real(const char *name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Stretches 16-bit frames by a factor (< 1 shortens) with linear interpolation.
void Stretch(Mix_Chunk *chunk, double factor) {
  int rate = 0, channels = 0;
  Uint16 format = 0;
  if (chunk == nullptr || Mix_QuerySpec(&rate, &format, &channels) == 0 || (format & 0xFF) != 16) return;
  const auto *in = reinterpret_cast<const Sint16 *>(chunk->abuf);
  const long frames = static_cast<long>(chunk->alen) / (2 * channels);
  const long out_frames = static_cast<long>(frames * factor);
  if (out_frames < 2) return;
  auto *out = static_cast<Sint16 *>(SDL_malloc(static_cast<size_t>(out_frames) * 2 * channels));
  if (out == nullptr) return;
  for (long i = 0; i < out_frames; ++i) {
    const double at = i / factor;
    const long j = static_cast<long>(at);
    const double w = at - j;
    for (int c = 0; c < channels; ++c) {
      const double a = in[j * channels + c];
      const double b = j + 1 < frames ? in[(j + 1) * channels + c] : 0.0;
      out[i * channels + c] = static_cast<Sint16>(a + (b - a) * w);
    }
  }
  // The chunk was allocated by the mixer's loader; it frees abuf with free().
  std::free(chunk->abuf);
  chunk->abuf = reinterpret_cast<Uint8 *>(out);
  chunk->alen = static_cast<Uint32>(out_frames * 2 * channels);
}

// The chunk's samples with `before` frames of noise ahead of them and, after them, the
// frames [again_from, again_to) of their own once more.
void Pad(Mix_Chunk *chunk, long before, long again_from, long again_to) {
  int rate = 0, channels = 0;
  Uint16 format = 0;
  if (chunk == nullptr || Mix_QuerySpec(&rate, &format, &channels) == 0 || (format & 0xFF) != 16) return;
  const auto *in = reinterpret_cast<const Sint16 *>(chunk->abuf);
  const long frames = static_cast<long>(chunk->alen) / (2 * channels);
  again_to = again_to < frames ? again_to : frames;
  const long again = again_to > again_from ? again_to - again_from : 0;
  const long out_frames = before + frames + again;
  auto *out = static_cast<Sint16 *>(SDL_malloc(static_cast<size_t>(out_frames) * 2 * channels));
  if (out == nullptr) return;
  unsigned x = 12345;
  for (long i = 0; i < before * channels; ++i)
    x = x * 1103515245u + 12345u, out[i] = static_cast<Sint16>((x >> 16) % 4001) - 2000;
  std::memcpy(out + before * channels, in, static_cast<size_t>(frames) * 2 * channels);
  std::memcpy(out + (before + frames) * channels, in + again_from * channels,
              static_cast<size_t>(again) * 2 * channels);
  std::free(chunk->abuf);
  chunk->abuf = reinterpret_cast<Uint8 *>(out);
  chunk->alen = static_cast<Uint32>(out_frames * 2 * channels);
}

void MuteRight(int, void *stream, int len, void *) {
  auto *s = static_cast<Sint16 *>(stream);
  for (int i = 1; i < len / 2; i += 2) s[i] = 0;
}

void Swap(int, void *stream, int len, void *) {
  auto *s = static_cast<Sint16 *>(stream);
  for (int i = 0; i + 1 < len / 2; i += 2) {
    const Sint16 left = s[i];
    s[i] = s[i + 1], s[i + 1] = left;
  }
}

// The right channel through a delay line of 66 frames (3 ms at 22050 Hz), kept across buffers.
void DelayRight(int, void *stream, int len, void *) {
  constexpr int kDelay = 66;
  static Sint16 line[kDelay] = {};
  static int at = 0;
  auto *s = static_cast<Sint16 *>(stream);
  for (int i = 1; i < len / 2; i += 2) {
    const Sint16 out = line[at];
    line[at] = s[i], s[i] = out;
    at = (at + 1) % kDelay;
  }
}

void AddOffset(int, void *stream, int len, void *) {
  auto *s = static_cast<Sint16 *>(stream);
  for (int i = 0; i < len / 2; ++i) s[i] = static_cast<Sint16>(s[i] > 32767 - 1200 ? 32767 : s[i] + 1200);
}

void EightBits(int, void *stream, int len, void *) {
  auto *s = static_cast<Sint16 *>(stream);
  for (int i = 0; i < len / 2; ++i) s[i] = static_cast<Sint16>(s[i] & ~0xFF);
}

// Only while a module is the music playing: the module player's output alone.
void ModuleEightBits(int channel, void *stream, int len, void *data) {
  if (Mix_PlayingMusic() && Mix_GetMusicType(nullptr) == MUS_MOD) EightBits(channel, stream, len, data);
}

constexpr double kSeekLate = 0.5;  // seconds

}  // namespace

extern "C" {

int Mix_OpenAudio(int frequency, Uint16 format, int channels, int chunksize) {
  static auto real = Real<int (*)(int, Uint16, int, int)>("Mix_OpenAudio");
  if (Fault("mixer-rate-24000")) frequency = 24000;
  int result = real(frequency, format, channels, chunksize);
  // A post effect runs before the post-mix tap, as a fault of the mixer's output would.
  if (result == 0 && Fault("mixer-right-muted")) Mix_RegisterEffect(MIX_CHANNEL_POST, MuteRight, nullptr, nullptr);
  if (result == 0 && Fault("mixer-swapped")) Mix_RegisterEffect(MIX_CHANNEL_POST, Swap, nullptr, nullptr);
  if (result == 0 && Fault("mixer-right-late")) Mix_RegisterEffect(MIX_CHANNEL_POST, DelayRight, nullptr, nullptr);
  if (result == 0 && Fault("mixer-dc-offset")) Mix_RegisterEffect(MIX_CHANNEL_POST, AddOffset, nullptr, nullptr);
  if (result == 0 && Fault("mixer-8-bit")) Mix_RegisterEffect(MIX_CHANNEL_POST, EightBits, nullptr, nullptr);
  if (result == 0 && Fault("mixer-mod-8-bit")) Mix_RegisterEffect(MIX_CHANNEL_POST, ModuleEightBits, nullptr, nullptr);
  return result;
}

Mix_Chunk *Mix_LoadWAV_RW(SDL_RWops *src, int freesrc) {
  static auto real = Real<Mix_Chunk *(*)(SDL_RWops *, int)>("Mix_LoadWAV_RW");
  Mix_Chunk *chunk = real(src, freesrc);
  if (Fault("mixer-wav-fast")) Stretch(chunk, 1 / 1.05);
  int rate = 0, channels = 0;
  Uint16 format = 0;
  if (chunk != nullptr && Mix_QuerySpec(&rate, &format, &channels) != 0) {
    if (Fault("mixer-wav-lead-noise")) Pad(chunk, rate * 40 / 1000, 0, 0);
    if (Fault("mixer-wav-repeat")) Pad(chunk, 0, rate * 100 / 1000, rate * 250 / 1000);
  }
  return chunk;
}

void Mix_RewindMusic(void) {
  static auto real = Real<void (*)(void)>("Mix_RewindMusic");
  static auto seek = Real<int (*)(double)>("Mix_SetMusicPosition");
  if (Fault("mixer-seek-late")) {
    seek(kSeekLate);
    return;
  }
  if (!Fault("mixer-rewind-noop")) real();
}

int Mix_SetMusicPosition(double position) {
  static auto real = Real<int (*)(double)>("Mix_SetMusicPosition");
  return real(Fault("mixer-seek-late") ? position + kSeekLate : position);
}

// The channel and when its chunk started and how long it plays, for mixer-playing-early.
struct Started {
  int channel = -1;
  Uint32 at = 0, ms = 0;
} g_started;

int Mix_PlayChannelTimed(int channel, Mix_Chunk *chunk, int loops, int ticks) {
  static auto real = Real<int (*)(int, Mix_Chunk *, int, int)>("Mix_PlayChannelTimed");
  const int result = real(channel, chunk, loops, ticks);
  int rate = 0, channels = 0;
  Uint16 format = 0;
  if (Fault("mixer-playing-early") && result >= 0 && chunk != nullptr && Mix_QuerySpec(&rate, &format, &channels))
    g_started = {result, SDL_GetTicks(), static_cast<Uint32>(1000.0 * chunk->alen / (rate * channels * 2))};
  return result;
}

int Mix_Playing(int channel) {
  static auto real = Real<int (*)(int)>("Mix_Playing");
  if (Fault("mixer-playing-early") && channel == g_started.channel && SDL_GetTicks() - g_started.at > g_started.ms / 2)
    return 0;
  return real(channel);
}

int Mix_HaltMusic(void) {
  static auto real = Real<int (*)(void)>("Mix_HaltMusic");
  if (Fault("mixer-mod-plays-on") && Mix_GetMusicType(nullptr) == MUS_MOD) return 0;
  return real();
}

void Mix_FreeMusic(Mix_Music *music) {
  static auto real = Real<void (*)(Mix_Music *)>("Mix_FreeMusic");
  if (Fault("mixer-mod-plays-on") && music != nullptr && Mix_GetMusicType(music) == MUS_MOD) return;
  real(music);
}

int Mix_PlayMusic(Mix_Music *music, int loops) {
  static auto real = Real<int (*)(Mix_Music *, int)>("Mix_PlayMusic");
  if (Fault("music-crash")) return real(qvfaults::Unreadable<Mix_Music>(), loops);
  if (Fault("music-hang")) qvfaults::Hang();
  const int result = real(music, loops);
  if (Fault("mixer-mod-fast") && result == 0 && Mix_GetMusicType(music) == MUS_MOD)
    if (auto *rate = static_cast<Uint16 *>(dlsym(RTLD_DEFAULT, "md_mixfreq"))) {
      SDL_LockAudio();
      *rate = static_cast<Uint16>(*rate * 0.97);
      SDL_UnlockAudio();
    }
  return result;
}

int Mix_VolumeMusic(int volume) {
  static auto real = Real<int (*)(int)>("Mix_VolumeMusic");
  if (Fault("mixer-volume-square") && volume >= 0) volume = volume * volume / MIX_MAX_VOLUME;
  return real(volume);
}

}  // extern "C"
