// The reference decoders and the resampling to the mixer's rate.
#include "check/audio/references.h"

#include <mpg123.h>
#include <samplerate.h>
#include <sndfile.h>
#include <stb_vorbis.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "check/audio/module_file.h"

namespace qvcheck {
namespace {

// Interleaved 16-bit frames, 1 or 2 channels, into a stereo Sound (mono goes to both sides).
void FromInterleaved(const short *samples, long frames, int channels, int rate, Sound &out) {
  out.rate = rate;
  // Resize sets both sides to the new length, dropping what `out` held before, so it has to come
  // before the indexed writes.
  out.Resize(frames);
  for (long i = 0; i < frames; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    out.l[k] = samples[i * channels];
    out.r[k] = samples[i * channels + (channels > 1 ? 1 : 0)];
  }
}

bool Sndfile(const std::string &path, Sound &out, std::string &error) {
  SF_INFO info{};
  SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
  // With no handle from a failed open, libsndfile gives the reason through a null one.
  if (file == nullptr) return error = std::string("libsndfile: ") + sf_strerror(nullptr), false;
  std::vector<short> pcm(static_cast<std::size_t>(info.frames * info.channels));
  const sf_count_t got = sf_readf_short(file, pcm.data(), info.frames);
  sf_close(file);
  if (info.channels < 1 || info.channels > 2) return error = "libsndfile: not mono or stereo", false;
  // The frames really read count, not those the header announced, so a short read leaves no silent
  // tail.
  FromInterleaved(pcm.data(), static_cast<long>(got), info.channels, info.samplerate, out);
  return true;
}

bool StbVorbis(const std::string &path, Sound &out, std::string &error) {
  int channels = 0, rate = 0;
  short *pcm = nullptr;
  const int frames = stb_vorbis_decode_filename(path.c_str(), &channels, &rate, &pcm);
  if (frames < 0 || pcm == nullptr) return error = "stb_vorbis cannot decode it", false;
  if (channels >= 1 && channels <= 2) FromInterleaved(pcm, frames, channels, rate, out);
  // The decoder allocated this buffer and the caller owns it; freeing it before the channel test
  // covers the error return too.
  std::free(pcm);
  if (channels < 1 || channels > 2) return error = "stb_vorbis: not mono or stereo", false;
  return true;
}

bool Mpg123(const std::string &path, Sound &out, std::string &error) {
  mpg123_init();
  int status = MPG123_OK;
  mpg123_handle *mh = mpg123_new(nullptr, &status);
  if (mh == nullptr) return error = "libmpg123: no decoder", false;
  long rate = 0;
  int channels = 0, encoding = 0;
  bool ok =
      mpg123_open(mh, path.c_str()) == MPG123_OK && mpg123_getformat(mh, &rate, &channels, &encoding) == MPG123_OK;
  if (ok) {
    // Clearing the accepted formats and allowing just the file's own rate and channel count in
    // signed 16-bit keeps libmpg123 from choosing another encoding; the loop below reads the bytes
    // as shorts.
    mpg123_format_none(mh);
    ok = mpg123_format(mh, rate, channels, MPG123_ENC_SIGNED_16) == MPG123_OK;
  }
  std::vector<short> pcm;
  if (ok) {
    std::vector<unsigned char> buffer(16384);
    for (;;) {
      size_t done = 0;
      const int r = mpg123_read(mh, buffer.data(), buffer.size(), &done);
      const short *s = reinterpret_cast<const short *>(buffer.data());
      // The samples are kept before the status is looked at, since the call that reports the end
      // can still deliver some. `done` counts bytes, so 4608 of them are 2304 shorts.
      pcm.insert(pcm.end(), s, s + done / 2);
      // A format notice is not the end of the stream, so reading goes on.
      if (r == MPG123_NEW_FORMAT) continue;
      if (r != MPG123_OK) break;
    }
  }
  // The message is looked up through the handle, so it must be taken before the handle is deleted.
  if (!ok) error = std::string("libmpg123: ") + mpg123_strerror(mh);
  mpg123_close(mh);
  mpg123_delete(mh);
  if (!ok) return false;
  if (channels < 1 || channels > 2) return error = "libmpg123: not mono or stereo", false;
  FromInterleaved(pcm.data(), static_cast<long>(pcm.size()) / channels, channels, static_cast<int>(rate), out);
  return true;
}

// The module rendered once through by libxmp, a channel at a time (mono),
// and mixed the way SDL_mixer's module player (MikMod) mixes it, where the
// two players differ by convention:
//  - MikMod tunes Amiga periods to the NTSC clock (8363 Hz at period 428),
//    libxmp a ProTracker module to the PAL one, 0.92 % flatter: the stems are
//    rendered at a rate that much lower, their tempo held by libxmp's tempo
//    factor, and taken as the mixer's rate;
//  - MikMod honours 8xx pans (libxmp, like ProTracker, does not) with a linear
//    law: each channel placed by the module's own pans (module_file.h);
//  - SDL_mixer sets MikMod's volume to 96 of 128.
constexpr double kNtscOverPal = 8363.0 * 428 / 3546895.0;
constexpr double kMikModVolume = 96 / 128.0;

// Reads the module twice over: ReadModule gives the row times and pans, libxmp the sound, with a
// fresh context for each soloed channel. The stems are panned and summed afterwards, following the
// rows by time.
bool Xmp(const std::string &path, int rate, Sound &out, std::string &error) {
  ModuleFile module;
  if (!ReadModule(path, module, error)) return false;
  std::vector<std::vector<short>> stems;
  for (int solo = 0; solo < module.channels; ++solo) {
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module(ctx, const_cast<char *>(path.c_str())) != 0) {
      xmp_free_context(ctx);
      return error = "libxmp cannot load it", false;
    }
    std::vector<short> pcm;
    // For a mixer at 22050 Hz the stems are rendered at 22050 / 1.009154, rounded to 21850; taken
    // as 22050 Hz they sound 0.92 % higher. Format 0 is libxmp's default, signed 16-bit stereo.
    if (xmp_start_player(ctx, static_cast<int>(std::lround(rate / kNtscOverPal)), 0) == 0) {
      // No stereo separation: both sides of a stem are alike, which is why the mix below can read
      // the left sample alone.
      xmp_set_player(ctx, XMP_PLAYER_MIX, 0);
      xmp_set_tempo_factor(ctx, kNtscOverPal);
      for (int ch = 0; ch < module.channels; ++ch) xmp_channel_mute(ctx, ch, ch != solo);
      xmp_frame_info info;
      while (xmp_play_frame(ctx) == 0) {
        xmp_get_frame_info(ctx, &info);
        // libxmp would go on repeating the song, so the loop count ends the stem, and the test
        // stands before the insert to keep the repeat's first buffer out.
        if (info.loop_count > 0) break;
        const short *s = static_cast<const short *>(info.buffer);
        pcm.insert(pcm.end(), s, s + info.buffer_size / 2);
      }
      xmp_end_player(ctx);
    }
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    stems.push_back(pcm);
  }
  std::size_t frames = 0;
  // The stems are interleaved stereo, two shorts a frame; the longest sets the length of the mix.
  for (const std::vector<short> &s : stems) frames = std::max(frames, s.size() / 2);
  out.rate = rate;
  out.Resize(static_cast<long>(frames));
  // Frames rise steadily, so the row index just moves forward with them. The last row's pans hold
  // for any sound after it begins.
  std::size_t row = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    while (row + 1 < module.rows.size() && module.rows[row + 1].start_s * rate <= double(f)) ++row;
    for (std::size_t ch = 0; ch < stems.size(); ++ch) {
      if (2 * f >= stems[ch].size()) continue;
      const double m = kMikModVolume * stems[ch][2 * f], pan = module.rows[row].pans[ch];
      // The channels add up in `out`, which relies on Resize having zeroed it. A stem sample of
      // 1000 becomes m = 750; at pan 64 it adds 750 * 2 * 191 / 256 = 1119 to the left and 375 to
      // the right.
      out.l[f] += static_cast<float>(m * 2 * (255 - pan) / 256);
      out.r[f] += static_cast<float>(m * 2 * pan / 256);
    }
  }
  return true;
}

// One side resampled by src_simple: the sides are independent, and a side
// alone comes out sample for sample as it does beside the other.
struct Resampled {
  std::vector<float> out;
  int error = 0;
};

Resampled ResampleRun(const float *in, long frames, double ratio) {
  Resampled r;
  r.out.resize(static_cast<std::size_t>(double(frames) * ratio) + 16);
  SRC_DATA data{};
  data.data_in = in;
  data.input_frames = frames;
  data.data_out = r.out.data();
  data.output_frames = static_cast<long>(r.out.size());
  data.src_ratio = ratio;
  // Medium quality: measured against the best, the decoders' residuals
  // against the reference move by 0.03 dB (81.62/80.43 dB against
  // 81.65/80.46 dB, the bound far below), at a fraction of the best's work,
  // which was most of the check's own under an emulator.
  r.error = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1);
  r.out.resize(r.error == 0 ? static_cast<std::size_t>(data.output_frames_gen) : 0);
  return r;
}

// A side in kParts stretches on threads of their own when the file's rate is
// `step` times the mixer's, a power of two (44100 Hz to 22050 Hz): then every
// output frame lies on an input frame, the resampler's steps are exact, and a
// frame made from a stretch with kMargin frames on each side comes out sample
// for sample as from the whole (the filter reaches 40 input frames each way;
// measured on both the host and the ARM build). Else the side whole.
constexpr long kParts = 4, kMargin = 512;

Resampled ResampleSide(const std::vector<float> &in, double ratio, long step) {
  const long frames = static_cast<long>(in.size());
  if (step < 1 || frames < kParts * 4 * kMargin) return ResampleRun(in.data(), frames, ratio);
  std::vector<std::future<Resampled>> parts;
  std::vector<long> starts;
  for (long p = 0; p < kParts; ++p) {
    const long a = frames * p / kParts / step * step,
               b = p + 1 == kParts ? frames : frames * (p + 1) / kParts / step * step;
    const long from = std::max(0L, a - kMargin / step * step),
               to = p + 1 == kParts ? frames : std::min(frames, b + kMargin);
    starts.push_back((a - from) / step);
    parts.push_back(std::async(std::launch::async, ResampleRun, in.data() + from, to - from, ratio));
  }
  Resampled whole;
  for (long p = 0; p < kParts; ++p) {
    const Resampled part = parts[static_cast<std::size_t>(p)].get();
    const long a = frames * p / kParts / step * step, b = frames * (p + 1) / kParts / step * step;
    const long skip = starts[static_cast<std::size_t>(p)], size = static_cast<long>(part.out.size());
    const long take = p + 1 == kParts ? size - skip : (b - a) / step;
    // A stretch that failed or came out short: the side whole, as it would have been.
    if (part.error != 0 || take < 0 || skip + take > size) return ResampleRun(in.data(), frames, ratio);
    whole.out.insert(whole.out.end(), part.out.begin() + skip, part.out.begin() + skip + take);
  }
  return whole;
}

// The two sides on two threads: the resampling is most of a reference's
// work (seconds under an emulator).
bool Resample(Sound &s, int rate, std::string &error) {
  if (rate <= 0 || s.rate == rate || s.Frames() == 0) return true;
  const double ratio = double(rate) / s.rate;
  // A step of a power of two is exact in the resampler's arithmetic.
  const long whole_step = s.rate % rate == 0 ? s.rate / rate : 0;
  const long step = whole_step > 1 && (whole_step & (whole_step - 1)) == 0 ? whole_step : 0;
  std::future<Resampled> right = std::async(std::launch::async, ResampleSide, std::cref(s.r), ratio, step);
  Resampled left = ResampleSide(s.l, ratio, step);
  Resampled r = right.get();
  if (int e = left.error != 0 ? left.error : r.error)
    return error = std::string("libsamplerate: ") + src_strerror(e), false;
  s.rate = rate;
  s.l = std::move(left.out), s.r = std::move(r.out);
  return true;
}

}  // namespace

const char *DecoderName(Decoder decoder) {
  switch (decoder) {
    case Decoder::kSndfile:
      return "libsndfile";
    case Decoder::kStbVorbis:
      return "stb_vorbis";
    case Decoder::kMpg123:
      return "libmpg123";
    case Decoder::kXmp:
      return "libxmp";
  }
  return "?";
}

namespace {

// Decodes, and resamples to `rate`; file_rate gets the file's own rate when it decodes.
bool Decode(Decoder decoder, const std::string &path, int rate, Sound &out, std::string &error, int &file_rate) {
  bool ok = false;
  switch (decoder) {
    case Decoder::kSndfile:
      ok = Sndfile(path, out, error);
      break;
    case Decoder::kStbVorbis:
      ok = StbVorbis(path, out, error);
      break;
    case Decoder::kMpg123:
      ok = Mpg123(path, out, error);
      break;
    case Decoder::kXmp:
      ok = Xmp(path, rate, out, error);
      break;
  }
  if (ok && out.Frames() == 0) error = std::string(DecoderName(decoder)) + " decoded no sound", ok = false;
  if (ok) file_rate = out.rate;
  return ok && Resample(out, rate, error);
}

struct Decoded {
  bool ok = false;
  int file_rate = 0;
  Sound sound;
  std::string error;
};

using Key = std::tuple<Decoder, std::string, int>;

// The references started, each decoded once; left to the end of the
// process, so that an early exit does not wait for a decode.
std::mutex &g_lock = *new std::mutex;
std::map<Key, std::shared_future<std::shared_ptr<const Decoded>>> &g_started =
    *new std::map<Key, std::shared_future<std::shared_ptr<const Decoded>>>;

}  // namespace

void StartReference(Decoder decoder, const std::string &path, int rate) {
  const std::lock_guard<std::mutex> hold(g_lock);
  const Key key{decoder, path, rate};
  if (g_started.count(key) > 0) return;
  g_started[key] = std::async(std::launch::async, [decoder, path, rate] {
                     auto d = std::make_shared<Decoded>();
                     d->ok = Decode(decoder, path, rate, d->sound, d->error, d->file_rate);
                     return std::shared_ptr<const Decoded>(d);
                   }).share();
}

bool DecodeReference(Decoder decoder, const std::string &path, int rate, Sound &out, std::string &error) {
  std::shared_future<std::shared_ptr<const Decoded>> started;
  {
    const std::lock_guard<std::mutex> hold(g_lock);
    const auto found = g_started.find(Key{decoder, path, rate});
    if (found != g_started.end()) started = found->second;
  }
  int file_rate = 0;
  if (!started.valid()) return Decode(decoder, path, rate, out, error, file_rate);
  const std::shared_ptr<const Decoded> &d = started.get();
  if (d->ok)
    out = d->sound;
  else
    error = d->error;
  return d->ok;
}

int ReferenceFileRate(Decoder decoder, const std::string &path) {
  std::shared_future<std::shared_ptr<const Decoded>> started;
  {
    const std::lock_guard<std::mutex> hold(g_lock);
    for (const auto &[key, decoded] : g_started)
      if (std::get<0>(key) == decoder && std::get<1>(key) == path) started = decoded;
  }
  if (started.valid()) return started.get()->file_rate;
  Sound sound;
  std::string error;
  int file_rate = 0;
  Decode(decoder, path, 0, sound, error, file_rate);
  return file_rate;
}

}  // namespace qvcheck
