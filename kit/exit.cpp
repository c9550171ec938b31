// The exit: releases what the slots hold and replaces the process with the
// handheld's menu program.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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
  if (chdir(kMenuFolder) != 0) {
    // Said, then ignored: the exec below uses an absolute path.
    ReportFailure(kMenuFolder, "chdir", std::strerror(errno));
  }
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
  ReportFailure(kMenuProgram, "execl", std::strerror(error));
  return result;
}
