// Recorded calls of SDL_mixer: each Mix_* call the program makes on the
// chunks and the music, with its arguments, its result, the monotonic time
// and the frames mixed before it, so that the check can tie what it hears in
// the tap to the call that asked for it. SDL_mixer's own calls made inside
// one (a rewind that seeks) pass through unrecorded; of Mix_Playing, which a
// screen calls in a busy wait, only the first call and each change of its
// result are kept, each change with the last call before it.
#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdio>
#include <string>
#include <type_traits>

#include "driver/record_log.h"
#include "records/run_records.h"

namespace {

using qvrecord::Inside;
using qvrecord::Real;

long Mixed() { return qvdriver::D().frames.load(); }

void LogMix(const char *call, const std::string &args, const std::string &result, double ms, long frames, long until) {
  qvrecord::Log(qvrecords::ToRecord(qvrecords::MixCall{call, args, result, ms, frames, until}));
}

void LogMix(const char *call, const std::string &args, const std::string &result, double ms, long frames) {
  LogMix(call, args, result, ms, frames, Mixed());
}

// Runs the next definition with the library's own calls unrecorded, then
// logs the call with its time and the frames mixed before it.
template <typename Call>
auto Recorded(const char *name, const std::string &args, Call call) {
  const double ms = qvrecord::NowMs();
  const long frames = Mixed();
  if constexpr (std::is_void_v<decltype(call())>) {
    {
      Inside inside(name, qvrecords::kSdlMixer);
      call();
    }
    LogMix(name, args, "", ms, frames);
  } else {
    decltype(call()) result;
    {
      Inside inside(name, qvrecords::kSdlMixer);
      result = call();
    }
    if constexpr (std::is_pointer_v<decltype(result)>)
      LogMix(name, args, result != nullptr ? "1" : "0", ms, frames);
    else
      LogMix(name, args, std::to_string(result), ms, frames);
    return result;
  }
}

std::string Ptr(const void *p) { return p != nullptr ? "1" : "0"; }

}  // namespace

extern "C" {

Mix_Chunk *Mix_LoadWAV_RW(SDL_RWops *src, int freesrc) {
  static auto next = Real<Mix_Chunk *(*)(SDL_RWops *, int)>("Mix_LoadWAV_RW");
  if (!qvrecord::Recording()) return next(src, freesrc);
  return Recorded("Mix_LoadWAV_RW", Ptr(src) + "," + std::to_string(freesrc), [&] { return next(src, freesrc); });
}

int Mix_PlayChannelTimed(int channel, Mix_Chunk *chunk, int loops, int ticks) {
  static auto next = Real<int (*)(int, Mix_Chunk *, int, int)>("Mix_PlayChannelTimed");
  if (!qvrecord::Recording()) return next(channel, chunk, loops, ticks);
  const std::string args =
      std::to_string(channel) + "," + Ptr(chunk) + "," + std::to_string(loops) + "," + std::to_string(ticks);
  return Recorded("Mix_PlayChannelTimed", args, [&] { return next(channel, chunk, loops, ticks); });
}

int Mix_Playing(int channel) {
  static auto next = Real<int (*)(int)>("Mix_Playing");
  if (!qvrecord::Recording()) return next(channel);
  // The last call, and whether it was logged.
  static struct {
    bool seen = false, logged = false;
    int channel = 0, result = 0;
    double ms = 0;
    long frames = 0, until = 0;
  } last;
  const double ms = qvrecord::NowMs();
  const long frames = Mixed();
  int result;
  {
    Inside inside("Mix_Playing", qvrecords::kSdlMixer);
    result = next(channel);
  }
  const long until = Mixed();
  const bool change = !last.seen || channel != last.channel || result != last.result;
  if (change && last.seen && !last.logged)
    LogMix("Mix_Playing", std::to_string(last.channel), std::to_string(last.result), last.ms, last.frames, last.until);
  if (change) LogMix("Mix_Playing", std::to_string(channel), std::to_string(result), ms, frames, until);
  last = {true, change, channel, result, ms, frames, until};
  return result;
}

void Mix_FreeChunk(Mix_Chunk *chunk) {
  static auto next = Real<void (*)(Mix_Chunk *)>("Mix_FreeChunk");
  if (!qvrecord::Recording()) return next(chunk);
  Recorded("Mix_FreeChunk", Ptr(chunk), [&] { next(chunk); });
}

Mix_Music *Mix_LoadMUS(const char *file) {
  static auto next = Real<Mix_Music *(*)(const char *)>("Mix_LoadMUS");
  if (!qvrecord::Recording()) return next(file);
  return Recorded("Mix_LoadMUS", file != nullptr ? file : "", [&] { return next(file); });
}

int Mix_PlayMusic(Mix_Music *music, int loops) {
  static auto next = Real<int (*)(Mix_Music *, int)>("Mix_PlayMusic");
  if (!qvrecord::Recording()) return next(music, loops);
  return Recorded("Mix_PlayMusic", Ptr(music) + "," + std::to_string(loops), [&] { return next(music, loops); });
}

void Mix_PauseMusic(void) {
  static auto next = Real<void (*)(void)>("Mix_PauseMusic");
  if (!qvrecord::Recording()) return next();
  Recorded("Mix_PauseMusic", "", [&] { next(); });
}

void Mix_ResumeMusic(void) {
  static auto next = Real<void (*)(void)>("Mix_ResumeMusic");
  if (!qvrecord::Recording()) return next();
  Recorded("Mix_ResumeMusic", "", [&] { next(); });
}

void Mix_RewindMusic(void) {
  static auto next = Real<void (*)(void)>("Mix_RewindMusic");
  if (!qvrecord::Recording()) return next();
  Recorded("Mix_RewindMusic", "", [&] { next(); });
}

int Mix_SetMusicPosition(double position) {
  static auto next = Real<int (*)(double)>("Mix_SetMusicPosition");
  if (!qvrecord::Recording()) return next(position);
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", position);
  return Recorded("Mix_SetMusicPosition", text, [&] { return next(position); });
}

int Mix_VolumeMusic(int volume) {
  static auto next = Real<int (*)(int)>("Mix_VolumeMusic");
  if (!qvrecord::Recording()) return next(volume);
  return Recorded("Mix_VolumeMusic", std::to_string(volume), [&] { return next(volume); });
}

int Mix_HaltMusic(void) {
  static auto next = Real<int (*)(void)>("Mix_HaltMusic");
  if (!qvrecord::Recording()) return next();
  return Recorded("Mix_HaltMusic", "", [&] { return next(); });
}

void Mix_FreeMusic(Mix_Music *music) {
  static auto next = Real<void (*)(Mix_Music *)>("Mix_FreeMusic");
  if (!qvrecord::Recording()) return next(music);
  Recorded("Mix_FreeMusic", Ptr(music), [&] { next(music); });
}

}  // extern "C"
