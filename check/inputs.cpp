// Verifying the check's inputs.
#include "check/inputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "build_digests.h"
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
  // Each audio screen has one file of its own, so the first match is the whole answer.
  for (const expected::AudioScreen *audio :
       {&expected::kWavAudio, &expected::kOggAudio, &expected::kMp3Audio, &expected::kModAudio})
    if (file == audio->file) return {audio->name};
  // rfind with position 0 is a prefix test, so quorvet.png, quorvet.bmp and quorvet.jpg all lead
  // to the one image screen.
  if (file.rfind("quorvet.", 0) == 0) return {"image"};
  return {};
}
constexpr const char *kFont = "arial.ttf";

std::string Join(const std::vector<std::string> &parts) {
  std::string all;
  for (const std::string &p : parts) all += (all.empty() ? "" : ", ") + p;
  return all;
}

// Reads the file whole, in binary so that no byte is translated. A file that cannot be opened
// gives an empty string, which fails every test in kFormats.
std::string FileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The build's digest of a data file.
std::string BuildDigest(const std::string &file) {
  for (const datagen::FileDigest &d : datagen::kBuildDigests)
    if (file == d.file) return d.sha256;
  return "";
}

// The size is tested first because compare throws when the offset lies past the end. A four-byte
// tag at 1080 thus needs a file of at least 1084 bytes; a shorter one is simply no match.
bool At(const std::string &bytes, std::size_t offset, const std::string &magic) {
  return bytes.size() >= offset + magic.size() && bytes.compare(offset, magic.size(), magic) == 0;
}

// The format each data file must be in, told by its first bytes as the
// libraries tell it: a file of another format is the data's error, whatever
// a library makes of it.
struct Format {
  const char *file;
  const char *what;
  // A plain function pointer: the lambdas below capture nothing, so they convert to it and the
  // table can be constexpr.
  bool (*is)(const std::string &bytes);
};
// VerifyFormats walks this table alone, so a data file without a row here goes unchecked in a
// foreign folder. The first TrueType signature is given its length because a plain literal would
// end at its leading zero byte and, being empty, match any file. The MP3 bytes are cast to
// unsigned since a signed char holding 0xFF would compare as -1; the mask asks for the top three
// bits, so 0xFB passes and 0x7B does not.
constexpr Format kFormats[] = {
    {"arial.ttf", "a TrueType font",
     [](const std::string &b) { return At(b, 0, std::string("\0\1\0\0", 4)) || At(b, 0, "true") || At(b, 0, "OTTO"); }},
    {"quorvet.png", "a PNG picture", [](const std::string &b) { return At(b, 0, "\x89PNG\r\n\x1a\n"); }},
    {"quorvet.bmp", "a BMP picture", [](const std::string &b) { return At(b, 0, "BM") && b.size() > 54; }},
    {"quorvet.jpg", "a JPEG picture", [](const std::string &b) { return At(b, 0, "\xFF\xD8\xFF"); }},
    {"sound.wav", "a WAV sound", [](const std::string &b) { return At(b, 0, "RIFF") && At(b, 8, "WAVE"); }},
    {"music.ogg", "an Ogg stream", [](const std::string &b) { return At(b, 0, "OggS"); }},
    {"music.mp3", "an MP3 stream",
     [](const std::string &b) {
       // An ID3 tag, or an MPEG audio frame's sync word at once.
       return At(b, 0, "ID3") || (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF &&
                                  (static_cast<unsigned char>(b[1]) & 0xE0) == 0xE0);
     }},
    {"music.mod", "a ProTracker module",
     [](const std::string &b) {
       for (const char *tag : {"M.K.", "M!K!", "FLT4", "4CHN", "6CHN", "8CHN"})
         if (At(b, 1080, tag)) return true;
       return false;
     }},
};

}  // namespace

bool VerifyFormats(const std::string &dir, std::string &error) {
  for (const Format &f : kFormats) {
    // A file that is absent reads as empty and would be reported as the wrong format, so
    // CheckDataFolder looks for missing files before calling this.
    if (f.is(FileBytes(dir + "/" + f.file))) continue;
    error = "the data folder's " + std::string(f.file) + " is not " + f.what + " (" + Printable(dir) +
            "): --foreign-data judges data files only in the formats the program reads";
    return false;
  }
  return true;
}

namespace {}  // namespace

bool CheckExecutable(const std::string &path, const std::string &what, std::string &error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = "the " + what + " " + Printable(path) + " is not there (build first: bash scripts/build.sh)";
    return false;
  }
  // Tested before the execute permission, because a folder's search permission would satisfy
  // access with X_OK.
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

// Works in stages: the folder itself, then the presence of every file, then either formats
// (foreign) or digests. `found` is only appended to, never cleared, so it should come in empty; a
// foreign folder leaves it untouched.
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
  // Both lists are filled before anything is reported, so one message names every file at fault. A
  // name goes into one list at most.
  std::vector<std::string> missing, odd;
  for (const char *name : datagen::kDataFiles) {
    const std::string path = dir + "/" + name;
    if (stat(path.c_str(), &st) != 0)
      missing.push_back(name);
    else if (!S_ISREG(st.st_mode))
      odd.push_back(name);
  }
  // With music.mp3 absent and arial.ttf a folder, the line reads "lacks music.mp3 and holds
  // arial.ttf as something else than a regular file".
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
  // A foreign folder is judged as it is, once each file is in its format.
  if (foreign) return VerifyFormats(dir, error);

  for (const char *name : datagen::kDataFiles) {
    if (datagen::Sha256(FileBytes(dir + "/" + name)) == BuildDigest(name)) continue;
    found.differing.push_back(std::string(name) +
                              ": not the build's (its SHA-256 differs from the one this check was "
                              "built with)");
    // A differing font ends the check here, since no screen would be left to judge. The message
    // reuses the entry just appended to `differing`.
    if (name == std::string(kFont)) {
      error = "the data folder's " + found.differing.back() +
              "; every screen's text is drawn with it; --foreign-data judges with it as it is";
      return false;
    }
    // Two differing pictures give two entries in `differing` but name the image screen once.
    for (const std::string &screen : Readers(name))
      if (std::find(found.screens.begin(), found.screens.end(), screen) == found.screens.end())
        found.screens.push_back(screen);
  }
  // True also when files differ: the caller has to look at `found` to learn which screens are
  // affected.
  return true;
}

bool CheckReferences(const std::string &data_dir, std::string &error) {
  std::string why;
  // The font is opened first because the search for characters without ink goes by the opened
  // font.
  if (!OpenReferenceFont(data_dir + "/" + kFont, why)) {
    error = "no text reference: " + Printable(why);
    return false;
  }
  const std::string blank = CharactersWithoutInk();
  if (!blank.empty()) {
    // 0x7F - 0x21 is 94, the number of printable ASCII characters from '!' to '~'. With that many
    // blank the message says "no character"; with fewer it quotes them.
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
