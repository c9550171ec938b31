// The check's reading of a ProTracker module: header, order list, patterns.
#include "check/audio/module_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace qvcheck {

// Walks a ProTracker module's order list once and notes for each row its start time, notes, speed,
// tempo and pans. The sizes are checked first, so a failure sets error and leaves module
// untouched. Speed, bpm, pans and time carry over from row to row and across patterns.
bool ReadModule(const std::string &path, ModuleFile &module, std::string &error) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr std::size_t kSongLength = 950, kOrders = 952, kTag = 1080, kPatterns = 1084;
  constexpr int kRows = 64, kChannels = 4, kCell = 4;
  if (bytes.size() < kPatterns || bytes.compare(kTag, 4, "M.K.") != 0)
    return error = "not a 4-channel ProTracker module (no \"M.K.\" at 1080)", false;
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  const int length = byte(kSongLength);
  int patterns = 0;
  // All 128 entries count, even those past the song's length. A highest entry of 5 means 6
  // patterns, or 6144 bytes after the header.
  for (int i = 0; i < 128; ++i) patterns = std::max(patterns, byte(kOrders + i) + 1);
  if (length < 1 || length > 128 || bytes.size() < kPatterns + std::size_t(patterns) * kRows * kChannels * kCell)
    return error = "the module's song or patterns are cut short", false;

  module = ModuleFile{};
  module.channels = kChannels;
  std::vector<int> pans = {0, 255, 255, 0};
  int speed = 6, bpm = 125;
  double t = 0;
  for (int order = 0; order < length; ++order) {
    const int pattern = byte(kOrders + order);
    for (int row = 0; row < kRows; ++row) {
      ModuleRow r;
      r.order = order, r.row = row;
      for (int ch = 0; ch < kChannels; ++ch) {
        const std::size_t at = kPatterns + ((std::size_t(pattern) * kRows + row) * kChannels + ch) * kCell;
        // The cell 11 AC 2C 40 (hex) gives sample 0x12 = 18, period 0x1AC = 428, effect 0xC and
        // parameter 64.
        const int sample = (byte(at) & 0xF0) | (byte(at + 2) >> 4);
        const int period = ((byte(at) & 0x0F) << 8) | byte(at + 1);
        const int effect = byte(at + 2) & 0x0F, param = byte(at + 3);
        if (period != 0) r.notes.push_back({ch, sample, period});
        if (effect == 0x8) pans[ch] = param;
        // Parameters 1 to 31 set the speed, 32 and up the bpm; 0 changes nothing.
        if (effect == 0xF && param > 0) (param < 32 ? speed : bpm) = param;
      }
      // Stored after all four channels are read, so a change of speed already counts for its own
      // row's length.
      r.speed = speed, r.bpm = bpm, r.start_s = t, r.pans = pans;
      t += r.Seconds();
      module.rows.push_back(r);
    }
  }
  return true;
}

}  // namespace qvcheck
