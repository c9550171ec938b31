// quorvet-datagen FOLDER: writes the seven generated data files into FOLDER.
// Everything is computed from fixed tables and fixed encoder settings, so two
// runs write the same bytes.
#include <cstdio>
#include <string>

#include "datagen/datagen.h"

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

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quorvet-datagen FOLDER\n");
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
