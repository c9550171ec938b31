// The sound effect and the streamed melody: synthesised here, then written as
// WAV (by hand: a 44-byte header), Ogg Vorbis (libvorbisenc) and MP3 (LAME).
#include <lame/lame.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "datagen/datagen.h"

namespace datagen {
namespace {

constexpr double kPi = 3.14159265358979323846;

double Hz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

std::int16_t ToS16(double x) { return static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0, 1.0) * 32767.0)); }

void PutLe16(std::string &out, unsigned v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}

void PutLe32(std::string &out, std::uint32_t v) {
  PutLe16(out, v & 0xffff);
  PutLe16(out, v >> 16);
}

// --- The effect -----------------------------------------------------------

constexpr double kEffectSeconds = 0.5;
constexpr double kEffectSwitch = 0.07;  // the first, lower note lasts this long

// A soft square: odd harmonics, tapering fast, so it chimes rather than buzzes.
// The left side has the overtones, the right side keeps the fundamental alone,
// so the two channels differ and an exchange or a lost side can be heard.
double SoftSquare(double phase) { return std::sin(phase) + 0.2 * std::sin(3 * phase) + 0.06 * std::sin(5 * phase); }
double PlainSine(double phase) { return 1.13 * std::sin(phase); }  // about the soft square's loudness

}  // namespace

std::string MakeEffectWav() {
  const int n = static_cast<int>(kEffectRate * kEffectSeconds);
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(2 * n));  // left, right
  double phase = 0;  // carried across the note change, so it does not click
  for (int i = 0; i < n; ++i) {
    const double t = double(i) / kEffectRate;
    const double f = t < kEffectSwitch ? Hz(83) : Hz(88);  // B5, then E6
    phase += 2 * kPi * f / kEffectRate;
    const double attack = std::min(1.0, t / 0.003);
    const double decay = t < kEffectSwitch ? 1.0 : std::exp(-(t - kEffectSwitch) / 0.13);
    const double release = std::min(1.0, (kEffectSeconds - t) / 0.01);
    const double level = 0.42 * attack * decay * release;
    pcm[static_cast<std::size_t>(2 * i)] = ToS16(level * SoftSquare(phase));
    pcm[static_cast<std::size_t>(2 * i + 1)] = ToS16(level * PlainSine(phase));
  }

  const std::uint32_t data_bytes = static_cast<std::uint32_t>(pcm.size() * 2);
  std::string out = "RIFF";
  PutLe32(out, 36 + data_bytes);
  out += "WAVEfmt ";
  PutLe32(out, 16);
  PutLe16(out, 1);  // PCM
  PutLe16(out, 2);  // stereo
  PutLe32(out, kEffectRate);
  PutLe32(out, kEffectRate * 4);  // bytes per second
  PutLe16(out, 4);                // bytes per frame
  PutLe16(out, 16);               // bits per sample
  out += "data";
  PutLe32(out, data_bytes);
  for (std::int16_t s : pcm) PutLe16(out, static_cast<std::uint16_t>(s));
  return out;
}

// --- The melody -----------------------------------------------------------

namespace {

constexpr double kBeat = 0.3;  // seconds: 200 beats a minute
constexpr double kTail = 0.2;  // after the last note, so its release is not cut
constexpr double kMelodyPeak = 0.7;

struct Note {
  double beat;   // onset
  double beats;  // length
  int midi;
};

enum : int { G2 = 43, B2 = 47, C3 = 48, D3 = 50, C4 = 60, D4 = 62, E4 = 64, F4 = 65, G4 = 67 };

// "Ode to Joy", its first four bars.
constexpr std::array<Note, 15> kTune = {{
    {0, 1, E4},
    {1, 1, E4},
    {2, 1, F4},
    {3, 1, G4},
    {4, 1, G4},
    {5, 1, F4},
    {6, 1, E4},
    {7, 1, D4},
    {8, 1, C4},
    {9, 1, C4},
    {10, 1, D4},
    {11, 1, E4},
    {12, 1.5, E4},
    {13.5, 0.5, D4},
    {14, 2, D4},
}};

constexpr std::array<Note, 8> kBass = {{
    {0, 2, C3},
    {2, 2, G2},
    {4, 2, G2},
    {6, 2, B2},
    {8, 2, C3},
    {10, 2, G2},
    {12, 2, G2},
    {14, 2, D3},
}};

struct Voice {
  std::array<double, 4> harmonics;  // amplitude of 1f..4f
  double decay;                     // seconds, of the fundamental; overtones die faster
  double level;
};

// The lead sits a little to the left, the bass a little to the right: the two
// channels differ, yet the piece stays in the middle.
struct Pan {
  double left, right;
};
constexpr Pan kLeadPan{0.8, 0.6};
constexpr Pan kBassPan{0.6, 0.8};

constexpr Voice kLead{{1.0, 0.45, 0.2, 0.1}, 0.5, 0.5};
constexpr Voice kBassVoice{{1.0, 0.3, 0.1, 0.0}, 0.8, 0.32};

// Adds one note into both sides: a quick attack, a decay and a short release at its end.
void AddNote(std::vector<double> &left, std::vector<double> &right, const Note &note, const Voice &voice,
             const Pan &pan) {
  const double start = note.beat * kBeat;
  const double length = note.beats * kBeat;
  const double f = Hz(note.midi);
  const auto first = static_cast<std::size_t>(start * kMusicRate);
  const auto count = static_cast<std::size_t>(length * kMusicRate);
  for (std::size_t i = 0; i < count && first + i < left.size(); ++i) {
    const double t = double(i) / kMusicRate;
    const double envelope = std::min(1.0, t / 0.006) * std::min(1.0, (length - t) / 0.04);
    double x = 0;
    for (std::size_t h = 0; h < voice.harmonics.size(); ++h) {
      const double k = double(h + 1);
      x += voice.harmonics[h] * std::exp(-t * k / voice.decay) * std::sin(2 * kPi * k * f * t);
    }
    left[first + i] += pan.left * voice.level * envelope * x;
    right[first + i] += pan.right * voice.level * envelope * x;
  }
}

}  // namespace

Pcm MakeMelody() {
  const double seconds = 16 * kBeat + kTail;
  std::vector<double> left(static_cast<std::size_t>(seconds * kMusicRate), 0.0), right(left);
  for (const Note &n : kTune) AddNote(left, right, n, kLead, kLeadPan);
  for (const Note &n : kBass) AddNote(left, right, n, kBassVoice, kBassPan);
  double peak = 0;
  for (std::size_t i = 0; i < left.size(); ++i) peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
  const double gain = peak > 0 ? kMelodyPeak / peak : 0;
  Pcm pcm;
  pcm.reserve(left.size() * 2);
  for (std::size_t i = 0; i < left.size(); ++i) {
    pcm.push_back(ToS16(gain * left[i]));
    pcm.push_back(ToS16(gain * right[i]));
  }
  return pcm;
}

// --- Encoders -------------------------------------------------------------

namespace {

constexpr float kVorbisQuality = 0.5f;  // about 160 kbit/s
constexpr int kOggSerial = 0x51564f47;  // fixed, so the file is the same at every build
constexpr int kMp3Kbps = 320;           // the highest MPEG-1 rate: libmad's read-ahead drains soonest

void AppendPage(std::string &out, const ogg_page &page) {
  out.append(reinterpret_cast<const char *>(page.header), static_cast<std::size_t>(page.header_len));
  out.append(reinterpret_cast<const char *>(page.body), static_cast<std::size_t>(page.body_len));
}

}  // namespace

std::string EncodeOgg(const Pcm &pcm) {
  std::string out;
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, 2, kMusicRate, kVorbisQuality) != 0) {
    vorbis_info_clear(&info);
    return out;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_comment_add_tag(&comment, "TITLE", "Ode to Joy (opening)");
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, kOggSerial);

  ogg_packet header, header_comment, header_code;
  vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &header_comment);
  ogg_stream_packetin(&stream, &header_code);
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0) AppendPage(out, page);

  const std::size_t frames = pcm.size() / 2;
  constexpr std::size_t kChunk = 1024;
  bool end = false;
  for (std::size_t at = 0; !end;) {
    const std::size_t n = std::min(kChunk, frames - at);
    if (n == 0) {
      vorbis_analysis_wrote(&dsp, 0);  // end of stream
    } else {
      float **buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
      for (std::size_t i = 0; i < n; ++i) {
        buffer[0][i] = pcm[2 * (at + i)] / 32768.0f;
        buffer[1][i] = pcm[2 * (at + i) + 1] / 32768.0f;
      }
      vorbis_analysis_wrote(&dsp, static_cast<int>(n));
      at += n;
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) {
          AppendPage(out, page);
          if (ogg_page_eos(&page)) end = true;
        }
      }
    }
  }

  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

std::string EncodeMp3(const Pcm &pcm) {
  std::string out;
  lame_global_flags *lame = lame_init();
  if (lame == nullptr) return out;
  lame_set_in_samplerate(lame, kMusicRate);
  lame_set_out_samplerate(lame, kMusicRate);
  lame_set_num_channels(lame, 2);
  lame_set_mode(lame, JOINT_STEREO);
  lame_set_VBR(lame, vbr_off);
  lame_set_brate(lame, kMp3Kbps);
  lame_set_quality(lame, 2);
  // No Xing/Info frame and no ID3 tags: plain frames only, which every decoder reads.
  lame_set_bWriteVbrTag(lame, 0);
  lame_set_write_id3tag_automatic(lame, 0);
  if (lame_init_params(lame) < 0) {
    lame_close(lame);
    return out;
  }
  const int frames = static_cast<int>(pcm.size() / 2);
  std::vector<unsigned char> buffer(static_cast<std::size_t>(frames + frames / 4 + 7200));
  int n = lame_encode_buffer_interleaved(lame, const_cast<short *>(pcm.data()), frames, buffer.data(),
                                         static_cast<int>(buffer.size()));
  if (n >= 0) {
    out.append(reinterpret_cast<const char *>(buffer.data()), static_cast<std::size_t>(n));
    n = lame_encode_flush(lame, buffer.data(), static_cast<int>(buffer.size()));
    if (n >= 0) out.append(reinterpret_cast<const char *>(buffer.data()), static_cast<std::size_t>(n));
  }
  if (n < 0) out.clear();
  lame_close(lame);
  return out;
}

}  // namespace datagen
