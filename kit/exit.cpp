// The exit: releases what the slots hold and replaces the process with the
// handheld's menu program.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/kit.h"

namespace {

constexpr const char *kMenuFolder = "/usr/gp2x";
constexpr const char *kMenuProgram = "/usr/gp2x/gp2xmenu";

void KeepFromExec(int fd) {
  int flags = fcntl(fd, F_GETFD);
  if (flags >= 0 && !(flags & FD_CLOEXEC)) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// The menu program gets standard input, output and error and nothing else:
// the libraries leave descriptors open (SDL_mixer one per module it failed to
// read), and a menu that is started again and again would pile them up.
// Marked rather than closed, so that a failed exec leaves everything as it was.
void KeepDescriptorsFromExec() {
  if (DIR *fds = opendir("/proc/self/fd")) {
    const int own = dirfd(fds);
    while (dirent *entry = readdir(fds)) {
      char *end = nullptr;
      long fd = std::strtol(entry->d_name, &end, 10);
      if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
      KeepFromExec(static_cast<int>(fd));
    }
    closedir(fds);
    return;
  }
  // No /proc: every descriptor number the process may hold.
  long limit = sysconf(_SC_OPEN_MAX);
  if (limit < 0 || limit > 65536) limit = 65536;
  for (int fd = 3; fd < limit; ++fd) KeepFromExec(fd);
}

// A machine that is not the handheld (a desktop) has no menu program, and
// ending there is the expected end: one plain line says so. A menu program
// that is there and does not start is a failure, named with the folder change
// when that failed too. (ENOENT alone does not tell: a program whose loader or
// interpreter is missing gives it as well.)
void ReportFailedExec(int moved, int error) {
  struct stat menu;
  if ((error == ENOENT || error == ENOTDIR) && stat(kMenuProgram, &menu) != 0) {
    std::fprintf(stderr, "quorvet: no menu program to start (%s is not on this machine); the program ends\n",
                 kMenuProgram);
    return;
  }
  if (moved != 0) ReportFailure(kMenuFolder, "chdir", std::strerror(moved));
  ReportFailure(kMenuProgram, "execl", std::strerror(error));
}

}  // namespace

int ExitToMenu() {
  SDL_FreeSurface(g_screen);  // leaves the display surface itself alone
  SDL_FreeSurface(g_image);
  SDL_FreeSurface(g_zoomed);
  Mix_FreeChunk(g_sound);
  Mix_FreeMusic(g_music);
  Mix_CloseAudio();
  if (g_font != nullptr) TTF_CloseFont(g_font);
  TTF_Quit();
  // Ignored: the exec below uses an absolute path. Said only when the exec
  // fails too, for a reason other than that there is no menu program.
  const int moved = chdir(kMenuFolder) == 0 ? 0 : errno;
  // exec does not flush stdio: without this the last progress lines are lost
  // whenever standard output is a file or a pipe rather than the serial console.
  // A reader that has gone makes this fail quietly (SIGPIPE is ignored).
  std::fflush(stdout);
  KeepDescriptorsFromExec();
  // An ignored signal stays ignored across exec: the menu program gets the
  // default back.
  signal(SIGPIPE, SIG_DFL);
  int result = execl(kMenuProgram, kMenuProgram, static_cast<char *>(nullptr));
  const int error = errno;
  signal(SIGPIPE, SIG_IGN);
  ReportFailedExec(moved, error);
  return result;
}
