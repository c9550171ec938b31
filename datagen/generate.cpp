// quorvet-datagen FOLDER: writes the seven generated data files into FOLDER.
// Everything is computed from fixed tables and fixed encoder settings, so two
// runs write the same bytes.
// quorvet-datagen --digests FOLDER [HEADER]: states the SHA-256 of every data
// file in FOLDER (the font copied in included) in FOLDER/SHA256SUMS and, given
// HEADER, as a C++ table there, which the stack check is built with: a folder
// is the build's by these digests, not by a file it carries itself.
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

int WriteDigests(const std::string &folder, const std::string &header) {
  std::string sums;
  std::string table =
      "// The SHA-256 of each data file this build made, written by quorvet-datagen --digests.\n"
      "#pragma once\n\n#include <array>\n\n#include \"datagen/digest.h\"\n\nnamespace datagen {\n\n"
      "constexpr std::array<FileDigest, kDataFiles.size()> kBuildDigests = {{\n";
  for (const char *name : datagen::kDataFiles) {
    std::ifstream in(folder + "/" + name, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "quorvet-datagen: %s/%s is not there to digest\n", folder.c_str(), name);
      return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string digest = datagen::Sha256(bytes);
    sums += digest + "  " + name + "\n";
    table += "    {\"" + std::string(name) + "\", \"" + digest + "\"},\n";
  }
  table += "}};\n\n}  // namespace datagen\n";
  if (!WriteWhole(folder, datagen::kDigestsFile, sums)) return 1;
  if (header.empty()) return 0;
  const std::size_t slash = header.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : header.substr(0, slash);
  // Rewritten only when it changes, so that the check is not rebuilt for nothing.
  std::ifstream old(header, std::ios::binary);
  if (old && std::string((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>()) == table) return 0;
  return WriteWhole(dir, header.c_str() + (slash == std::string::npos ? 0 : slash + 1), table) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--digests")
    return WriteDigests(argv[2], argc == 4 ? argv[3] : "");
  if (argc != 2) {
    std::fprintf(stderr, "usage: quorvet-datagen FOLDER\n       quorvet-datagen --digests FOLDER [HEADER]\n");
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
