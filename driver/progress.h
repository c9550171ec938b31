// The program's progress as the runner watches it (progress.bin, a
// qvrecords::ProgressMap shared with the runner): each recorded call of the
// program's thread marks its entry and its return, each delivered step is
// counted, and the driver's exit is marked. Plain stores, no system call;
// nothing without a run folder.
#pragma once

#include <cstddef>

namespace qvprogress {

// The program's thread entered a recorded call (the outermost): `call` is a
// string literal; `asked_ms` the wait the program asked of it (SDL_Delay's ms),
// -1 for a call that is no wait.
void Entered(const char *call, long asked_ms);
// It returned.
void Returned();
// `steps` of the script's steps are delivered; `done` once the last one is.
void Delivered(std::size_t steps, bool done);

}  // namespace qvprogress
