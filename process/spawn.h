// Starting a child with posix_spawn, never through a shell: the arguments go
// to it as they are, whatever quotes, spaces or commands they hold.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace qvprocess {

struct SpawnOptions {
  std::vector<std::string> argv;                // argv[0]: the program's path (or its name, with search_path)
  bool search_path = false;                     // argv[0] looked up on PATH
  std::optional<std::vector<std::string>> env;  // the child's whole environment (NAME=VALUE); none: ours
  std::string cwd;                              // the child's working folder; empty: ours
  bool null_input = false;                      // standard input from /dev/null; else ours
  // Standard output and error into this file, created or emptied; a symlink
  // there is refused, never followed. Empty: ours.
  std::string output;
  int output_fd = -1;      // then standard output onto this descriptor (a pipe's end); -1: none
  bool own_group = false;  // in a process group of its own, whose id is its pid
};

// Starts the child: its pid, or -1 with the cause in error ("cannot start
// PROGRAM: ...").
pid_t Spawn(const SpawnOptions &options, std::string &error);

}  // namespace qvprocess
