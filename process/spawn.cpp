// posix_spawn with its file actions and attributes, and the output file
// opened here so that a refusal names the file.
#include "process/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char **environ;

namespace qvprocess {
namespace {

// Whether exec would find the program and may run it; errno says why not.
bool Executable(const std::string &program, bool search_path) {
  if (!search_path || program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char *path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  int why = ENOENT;
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (errno == EACCES) why = EACCES;
    start = end + 1;
  }
  errno = why;
  return false;
}

// Opens the output file for writing, never through a symlink (one planted in
// an output folder would have the child write wherever it points). The
// descriptor is close-on-exec and above standard error, so that only the
// child's copies of it on 1 and 2 outlive the exec.
int OpenOutput(const std::string &path) {
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 && fd <= 2) {
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int saved = errno;
    close(fd);
    errno = saved;
    fd = high;
  }
  return fd;
}

}  // namespace

pid_t Spawn(const SpawnOptions &options, std::string &error) {
  if (options.argv.empty()) {
    error = "cannot start a child without a program";
    return -1;
  }
  const std::string &program = options.argv[0];
  std::vector<std::string> args = options.argv, env = options.env.value_or(std::vector<std::string>());
  std::vector<char *> argv, envp;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const int output = options.output.empty() ? -1 : OpenOutput(options.output);
  if (!options.output.empty() && output < 0) {
    error = "cannot start " + program + ": " + options.output + ": " + std::strerror(errno);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.null_input) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, output, 2);
  }
  if (options.output_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.output_fd, 1);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (options.own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  // Named here whether or not posix_spawn can tell: an emulator's fork in
  // place of its vfork loses the exec's error, and the child exits 127.
  const bool relative_to_cwd = !options.cwd.empty() && program.find('/') != std::string::npos && program[0] != '/';
  if (!relative_to_cwd && !Executable(program, options.search_path)) {
    error = "cannot start " + program + ": " + std::strerror(errno);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (output >= 0) close(output);
    return -1;
  }
  pid_t pid = -1;
  char *const *child_env = options.env ? envp.data() : environ;
  const int rc = options.search_path ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), child_env)
                                     : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), child_env);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (output >= 0) close(output);
  if (rc != 0) {
    error = "cannot start " + program + ": " + std::strerror(rc);
    return -1;
  }
  // Where posix_spawn returns before the child's exec (an emulator's fork in
  // place of a vfork), the group is set from this side too, so that a kill
  // of the group reaches it from here on.
  if (options.own_group) setpgid(pid, pid);
  return pid;
}

}  // namespace qvprocess
