// Reading an audio screen's run for its judging.
#include "check/audio/audio_run.h"

#include <cstdint>
#include <sstream>

#include "check/audio/screen_info.h"

namespace qvcheck {
namespace {

// Turns a recorded run folder into the AudioRun that the judging reads: the format, the frame
// count at each marked step, the Mix_* calls with their arguments split at commas, and the raw mix
// as a left and a right array. ReadAudioRun returns early with error set when a record is missing
// or the format cannot be decoded, so a caller must look at error before using the sound. CallsOf
// and First give pointers into calls, which last only while that vector is neither changed nor
// destroyed.
std::vector<std::string> SplitArgs(const std::string &text) {
  std::vector<std::string> args;
  std::size_t from = 0;
  // Empty fields are kept so that argument positions hold: "3,,7" gives "3", "" and "7", and "3,"
  // gives "3" and "". Only an empty text gives no arguments.
  while (!text.empty() && from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    args.push_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  return args;
}

}  // namespace

std::vector<const MixCall *> AudioRun::CallsOf(const char *name) const {
  std::vector<const MixCall *> found;
  for (const MixCall &c : calls)
    if (c.call == name) found.push_back(&c);
  return found;
}

const MixCall *AudioRun::First(const char *name) const {
  for (const MixCall &c : calls)
    if (c.call == name) return &c;
  return nullptr;
}

AudioRun ReadAudioRun(const qvrecords::RunFolder &folder) {
  AudioRun c;
  if (!folder.audio) {
    c.error = "no audio format recorded (" + std::string(qvrecords::kAudioFile) + "): the mixer did not open";
    return c;
  }
  if (!folder.ok()) return c.error = folder.error, c;
  c.rate = folder.audio->obtained.rate;
  c.channels = folder.audio->obtained.channels;
  c.format = folder.audio->obtained.format;
  if (!folder.driver_log) return c.error = "no steps.txt", c;
  // When a mark occurs twice, the later step's frames replace the earlier ones.
  for (const qvrecords::Step &s : folder.steps)
    if (!s.mark.empty() && s.mark != "-") c.at[s.mark] = s.frames;
  if (!folder.calls_log)
    return c.error = std::string("no Mix_* calls recorded (") + qvrecords::kCallsFile + "): the run was not recorded",
           c;
  for (const qvrecords::MixCall &r : folder.mix_calls)
    c.calls.push_back({r.call, SplitArgs(r.args), r.result, r.ms, r.frames, r.until});

  // Must come before the frame count below, which divides by the channels, and before the
  // decoding, which takes two bytes a sample, low byte first.
  if (c.format != kFormat || c.channels < 1 || c.channels > 2 || c.rate <= 0) {
    c.error = "the mix is not 16-bit little-endian mono or stereo (format " + std::to_string(c.format) + ", " +
              std::to_string(c.channels) + " channels): it cannot be read";
    return c;
  }
  std::string raw;
  qvrecords::ReadText(qvrecords::In(folder.dir, qvrecords::kAudioRaw), raw);
  // The division drops an incomplete last frame, so the loop never reads past the end of raw.
  const long frames = static_cast<long>(raw.size()) / (2 * c.channels);
  c.sound.rate = c.rate;
  c.sound.Resize(frames);
  const auto *s = reinterpret_cast<const unsigned char *>(raw.data());
  for (long i = 0; i < frames; ++i)
    for (int ch = 0; ch < 2; ++ch) {
      // Frame 3, right side, in stereo is at byte (3 * 2 + 1) * 2 = 14. In mono both sides read
      // channel 0.
      const long k = (i * c.channels + (ch < c.channels ? ch : 0)) * 2;
      const auto v = static_cast<std::int16_t>(s[k] | (s[k + 1] << 8));
      (ch == 0 ? c.sound.l : c.sound.r)[static_cast<std::size_t>(i)] = v;
    }
  return c;
}

std::string LastStderrLine(const qvrecords::RunFolder &folder) {
  std::istringstream in(folder.stderr_text);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return last;
}

}  // namespace qvcheck
