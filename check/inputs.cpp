// Verifying the check's inputs.
#include "check/inputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "check/references/picture_reference.h"
#include "check/references/text_reference.h"
#include "datagen/digest.h"
#include "expected/screens.h"
#include "results/outputs.h"

namespace qvcheck {
namespace {

// The screen that reads a data file beyond the font, which every screen's
// text reads: each audio screen its own file, the image screen the pictures.
std::vector<std::string> Readers(const std::string &file) {
  for (const expected::AudioScreen *audio :
       {&expected::kWavAudio, &expected::kOggAudio, &expected::kMp3Audio, &expected::kModAudio})
    if (file == audio->file) return {audio->name};
  if (file.rfind("quorvet.", 0) == 0) return {"image"};
  return {};
}
constexpr const char *kFont = "arial.ttf";

std::string Join(const std::vector<std::string> &parts) {
  std::string all;
  for (const std::string &p : parts) all += (all.empty() ? "" : ", ") + p;
  return all;
}

std::map<std::string, std::string> ReadDigests(const std::string &path) {
  std::map<std::string, std::string> digests;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // "<64 hex digits>  name", as sha256sum writes it.
    if (line.size() < 67 || line.compare(64, 2, "  ") != 0) continue;
    digests[line.substr(66)] = line.substr(0, 64);
  }
  return digests;
}

}  // namespace

bool CheckExecutable(const std::string &path, const std::string &what, std::string &error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = "the " + what + " " + Printable(path) + " is not there (build first: bash scripts/build.sh)";
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = "the " + what + " " + Printable(path) + " is a folder, not a program";
    return false;
  }
  if (!S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0) {
    error = "the " + what + " " + Printable(path) + " is there but not executable";
    return false;
  }
  return true;
}

bool CheckDataFolder(const std::string &dir, bool foreign, DataFolder &found, std::string &error) {
  const std::string shown = Printable(dir);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    error = "there is no data folder " + shown + " (--data names one)";
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = "the data folder " + shown + " is not a folder";
    return false;
  }
  std::vector<std::string> missing, odd;
  for (const char *name : datagen::kDataFiles) {
    const std::string path = dir + "/" + name;
    if (stat(path.c_str(), &st) != 0)
      missing.push_back(name);
    else if (!S_ISREG(st.st_mode))
      odd.push_back(name);
  }
  if (!missing.empty() || !odd.empty()) {
    error = "the data folder " + shown +
            (missing.size() == datagen::kDataFiles.size() ? " holds no data file"
             : missing.empty()                            ? ""
                                                          : " lacks " + Join(missing)) +
            (missing.empty() || odd.empty() ? "" : " and") +
            (odd.empty() ? "" : " holds " + Join(odd) + " as something else than a regular file") + "; it needs the " +
            std::to_string(datagen::kDataFiles.size()) +
            " data files the build makes in build/run/quorvet (--help names them)";
    return false;
  }
  if (foreign) return true;

  const std::string sums = dir + "/" + datagen::kDigestsFile;
  if (access(sums.c_str(), R_OK) != 0) {
    error = "the data folder " + shown + " has no " + datagen::kDigestsFile +
            ": it is not one the build made; --foreign-data judges with it as it is";
    return false;
  }
  const std::map<std::string, std::string> digests = ReadDigests(sums);
  for (const char *name : datagen::kDataFiles) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto it = digests.find(name);
    if (it == digests.end())
      found.differing.push_back(std::string(name) + ": no digest in " + datagen::kDigestsFile);
    else if (datagen::Sha256(bytes) != it->second)
      found.differing.push_back(std::string(name) + ": not the build's (its SHA-256 differs from " +
                                datagen::kDigestsFile + ")");
    else
      continue;
    if (name == std::string(kFont)) {
      error = "the data folder's " + found.differing.back() +
              "; every screen's text is drawn with it; --foreign-data judges with it as it is";
      return false;
    }
    for (const std::string &screen : Readers(name))
      if (std::find(found.screens.begin(), found.screens.end(), screen) == found.screens.end())
        found.screens.push_back(screen);
  }
  return true;
}

bool CheckReferences(const std::string &data_dir, std::string &error) {
  std::string why;
  if (!OpenReferenceFont(data_dir + "/" + kFont, why)) {
    error = "no text reference: " + Printable(why);
    return false;
  }
  const std::string blank = CharactersWithoutInk();
  if (!blank.empty()) {
    error = "no text reference: the font " + Printable(data_dir + "/" + kFont) + " draws " +
            (blank.size() >= 0x7F - 0x21 ? std::string("no character") : "no ink for '" + Printable(blank) + "'") +
            " with FreeType; a blank reference would match a blank screen";
    return false;
  }
  if (!PictureReferenceUsable(why)) {
    error = "no picture reference: " + why;
    return false;
  }
  return true;
}

}  // namespace qvcheck
