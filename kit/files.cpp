// The data files: only regular files are handed to the libraries.
#include <sys/stat.h>

#include <cstdio>

#include "kit/kit.h"

namespace {

const char *KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

bool IsRegularDataFile(const char *path, const char *call) {
  struct stat file;
  // What cannot be looked at is left to the library, whose open fails and is named.
  if (stat(path, &file) != 0 || S_ISREG(file.st_mode)) return true;
  // A FIFO blocks the open until a writer comes, and a device such as
  // /dev/zero never ends: either would hang the screen.
  char why[96];
  std::snprintf(why, sizeof why, "%s, not a regular file; not opened", KindOf(file.st_mode));
  ReportFailure(path, call, why);
  return false;
}
