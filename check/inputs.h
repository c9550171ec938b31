// The check's own inputs, verified before anything is judged: the program and
// the runner there and executable; the data folder holding every data file as
// a regular file, each the one the build made (its digest compiled into the
// check: a folder's own SHA256SUMS proves nothing) unless the folder is
// declared foreign, and then each in its format; the text and picture
// references able to show a fault.
#pragma once

#include <string>
#include <vector>

#include "results/verdict.h"

namespace qvcheck {

// False with "PATH is there but not executable" or the like.
bool CheckExecutable(const std::string &path, const std::string &what, std::string &error);

struct DataFolder {
  std::vector<std::string> differing;  // files not the build's, with why ("music.mp3: digest differs")
  std::vector<std::string> screens;    // the screens that read one of them
};

// Verifies the folder. False with a line naming what is wrong when the check
// cannot judge with it at all (a file missing or not a regular file; a font
// that is not the build's, when not foreign; a file not in its format, when
// foreign). Files that differ from the build's but leave other screens
// judgeable come back in `found`.
bool CheckDataFolder(const std::string &dir, bool foreign, DataFolder &found, std::string &error);

// False with a line naming the first data file in the folder that is not in
// the format the program reads it as (a PNG that is a JPEG, a module without
// its signature).
bool VerifyFormats(const std::string &dir, std::string &error);

// Opens the reference font and verifies both references have content; false
// with why when a reference would be blank or empty.
bool CheckReferences(const std::string &data_dir, std::string &error);

}  // namespace qvcheck
