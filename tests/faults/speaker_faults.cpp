// Planted faults of an audio driver's output, for the stack check's own
// tests: the mix SDL hands its PulseAudio or OSS driver is intact, and is
// spoiled on its way to the sound server or the sound card (as a port whose
// audio driver loses samples or opens the device at the wrong rate would).
// Chosen by QV_FAULT=<name>:
//   speaker-samples-dropped   every 10th buffer written loses its last quarter
//   speaker-rate-off          the stream is opened 5 % fast (the server resamples it)
//   card-samples-dropped      every 10th buffer written to an OSS sound device (/dev/dsp)
//                             loses its last quarter, and the write says it took it all
// Declared here by their C layout, so that the fault library needs no
// PulseAudio headers.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fault.h"

namespace {

using qvfaults::Fault;

struct SampleSpec {
  int format;
  std::uint32_t rate;
  std::uint8_t channels;
};

}  // namespace

extern "C" {

void *pa_stream_new(void *context, const char *name, const SampleSpec *spec, const void *map) {
  static auto next = reinterpret_cast<void *(*)(void *, const char *, const SampleSpec *, const void *)>(
      dlsym(RTLD_NEXT, "pa_stream_new"));
  if (spec == nullptr || !Fault("speaker-rate-off")) return next(context, name, spec, map);
  SampleSpec fast = *spec;
  fast.rate = spec->rate + spec->rate / 20;
  return next(context, name, &fast, map);
}

int pa_stream_write(void *stream, const void *data, std::size_t bytes, void (*free_cb)(void *), std::int64_t offset,
                    int seek) {
  static auto next = reinterpret_cast<int (*)(void *, const void *, std::size_t, void (*)(void *), std::int64_t, int)>(
      dlsym(RTLD_NEXT, "pa_stream_write"));
  static int writes = 0;
  if (Fault("speaker-samples-dropped") && ++writes % 10 == 0) bytes -= bytes / 4 / 4 * 4;
  return next(stream, data, bytes, free_cb, offset, seek);
}

ssize_t write(int fd, const void *data, std::size_t bytes) {
  static auto next = reinterpret_cast<ssize_t (*)(int, const void *, std::size_t)>(dlsym(RTLD_NEXT, "write"));
  static int writes = 0;
  constexpr unsigned kOssSound = 14;  // the character devices of OSS (and ALSA's emulation of it)
  struct stat device {};
  if (!Fault("card-samples-dropped") || fstat(fd, &device) != 0 || !S_ISCHR(device.st_mode) ||
      major(device.st_rdev) != kOssSound || ++writes % 10 != 0)
    return next(fd, data, bytes);
  const ssize_t written = next(fd, data, bytes - bytes / 4 / 4 * 4);
  return written < 0 ? written : static_cast<ssize_t>(bytes);
}

}  // extern "C"
