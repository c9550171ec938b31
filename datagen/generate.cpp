// quorvet-datagen FOLDER: writes the seven generated data files into FOLDER.
// Everything is computed from fixed tables and fixed encoder settings, so two
// runs write the same bytes.
// quorvet-datagen --digests FOLDER: states the SHA-256 of every data file in
// FOLDER (the font copied in included) in FOLDER/SHA256SUMS.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "datagen/datagen.h"
#include "datagen/digest.h"

namespace {

// Writes through a temporary name, so a failed run leaves no half file that a
// later build would take as up to date.
bool WriteWhole(const std::string &folder, const char *name, const std::string &bytes) {
  const std::string path = folder + "/" + name;
  if (bytes.empty()) {
    std::fprintf(stderr, "quorvet-datagen: could not make %s\n", name);
    return false;
  }
  const std::string part = path + ".part";
  std::FILE *f = std::fopen(part.c_str(), "wb");
  if (f == nullptr) {
    std::perror(part.c_str());
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed || std::rename(part.c_str(), path.c_str()) != 0) {
    std::perror(path.c_str());
    std::remove(part.c_str());
    return false;
  }
  return true;
}

int WriteDigests(const std::string &folder) {
  std::string sums;
  for (const char *name : datagen::kDataFiles) {
    std::ifstream in(folder + "/" + name, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "quorvet-datagen: %s/%s is not there to digest\n", folder.c_str(), name);
      return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    sums += datagen::Sha256(bytes) + "  " + name + "\n";
  }
  return WriteWhole(folder, datagen::kDigestsFile, sums) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::string(argv[1]) == "--digests") return WriteDigests(argv[2]);
  if (argc != 2) {
    std::fprintf(stderr, "usage: quorvet-datagen FOLDER\n       quorvet-datagen --digests FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const datagen::Pcm melody = datagen::MakeMelody();
  bool ok = true;
  ok = WriteWhole(folder, "quorvet.png", datagen::MakePng()) && ok;
  ok = WriteWhole(folder, "quorvet.bmp", datagen::MakeBmp()) && ok;
  ok = WriteWhole(folder, "quorvet.jpg", datagen::MakeJpeg()) && ok;
  ok = WriteWhole(folder, "sound.wav", datagen::MakeEffectWav()) && ok;
  ok = WriteWhole(folder, "music.ogg", datagen::EncodeOgg(melody)) && ok;
  ok = WriteWhole(folder, "music.mp3", datagen::EncodeMp3(melody)) && ok;
  ok = WriteWhole(folder, "music.mod", datagen::MakeModule()) && ok;
  return ok ? 0 : 1;
}
