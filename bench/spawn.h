// Starting the programs the bench measures without a shell: the arguments go
// as they are, the environment is the bench's own with some names set over
// it, the output goes to a file, and a child that outlives its bound is
// killed with everything it started.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace qvbench {

struct Child {
  std::vector<std::string> argv;                         // argv[0] is the program's path
  std::vector<std::pair<std::string, std::string>> env;  // set over the bench's environment
  std::string cwd;                                       // empty: the bench's own
  std::string output;                                    // standard output and error; empty: /dev/null
  double timeout_s = 600;
  pid_t pid = -1;
  double started_ms = 0;
};

// From now on SIGINT, SIGTERM and SIGHUP end the children still running, with
// everything they started, and then the bench: at once while it waits for a
// child, else as it starts or waits for the next one, or at EndIfStopped.
void EndChildrenOnStop();

// Ends the children still running and the bench (with 128 + the signal) once
// a stop signal came; returns while none did.
void EndIfStopped();

// Starts the child in a process group of its own; false with the cause.
bool Start(Child &child, std::string &error);
// Waits for the child; past its bound its process group is killed. The wait
// status, or -1 when it had to be killed (or never started).
int Wait(Child &child);
// Starts and waits.
int RunChild(Child &child, std::string &error);

}  // namespace qvbench
