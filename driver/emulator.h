// The emulator command of a cross build ("qemu-arm -L /sysroot"), split into
// its words: the runner starts the program through it, and the preloaded
// driver starts the program's exec through it.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace qvdriver {

inline std::vector<std::string> EmulatorWords(const std::string &command) {
  std::vector<std::string> words;
  std::istringstream in(command);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

}  // namespace qvdriver
