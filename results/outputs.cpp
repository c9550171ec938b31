// The output folder, its lock, whole-file writes and clean text.
#include "results/outputs.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace qvcheck {
namespace {

// The length of the valid UTF-8 sequence at s[i] and its code point; 0 when
// the bytes there are not one (overlong forms and surrogates included).
std::size_t Utf8At(const std::string &s, std::size_t i, char32_t &cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  std::size_t n;
  char32_t min;
  if (b < 0x80) return cp = b, 1;
  if (b >= 0xC2 && b <= 0xDF)
    n = 2, cp = b & 0x1F, min = 0x80;
  else if (b >= 0xE0 && b <= 0xEF)
    n = 3, cp = b & 0x0F, min = 0x800;
  else if (b >= 0xF0 && b <= 0xF4)
    n = 4, cp = b & 0x07, min = 0x10000;
  else
    return 0;
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool Unwanted(char32_t cp) {
  return (cp < 0x20 && cp != '\t' && cp != '\n') || (cp >= 0x7F && cp <= 0x9F) || cp == 0xFFFE || cp == 0xFFFF;
}

template <typename Bad>
std::string Clean(const std::string &text, Bad bad) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t n = Utf8At(text, i, cp);
    if (n == 0 || Unwanted(cp)) {
      // A byte that is not text, or a whole control character.
      std::size_t skip = n == 0 ? 1 : n;
      out += bad(text.substr(i, skip));
      i += skip;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

std::string Cause(int error) { return std::strerror(error); }

// Why writing into dir failed: the full disk and the read-only file system
// named even when the stream that failed kept errno to itself.
std::string WriteCause(const std::string &dir, int error) {
  struct statvfs fs;
  if (statvfs(dir.c_str(), &fs) == 0) {
    if (fs.f_flag & ST_RDONLY) return Cause(EROFS);
    if (fs.f_bavail == 0) return Cause(ENOSPC);
  }
  return error != 0 ? Cause(error) : "write failed";
}

int g_lock_fd = -1;

// The owner's name and the mode, as a user would see them: "nobody (uid
// 65534), mode 0777".
std::string OwnerAndMode(const struct stat &st) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  const passwd *owner = getpwuid(st.st_uid);
  return (owner != nullptr ? std::string(owner->pw_name) + " (uid " + std::to_string(st.st_uid) + ")"
                           : "uid " + std::to_string(st.st_uid)) +
         ", mode " + mode;
}

}  // namespace

int OpenOwnFolder(const std::string &dir, std::string &error) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error =
        errno == ENOTDIR ? Printable(dir) + " is not a folder" : "cannot open " + Printable(dir) + ": " + Cause(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    error = "cannot open " + Printable(dir) + ": " + Cause(errno);
    close(fd);
    return -1;
  }
  // Another user who can write into the folder could plant links there that
  // turn the check's writes onto their own targets.
  if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = "the folder " + Printable(dir) + " belongs to " + OwnerAndMode(st) +
            ": the check writes only into a folder of its own user that no other user can write into; name one "
            "(or a new one, which the check makes so)";
    close(fd);
    return -1;
  }
  return fd;
}

std::string CleanText(const std::string &text) {
  return Clean(text, [](const std::string &) { return std::string("\xEF\xBF\xBD"); });
}

std::string Printable(const std::string &text) {
  return Clean(text, [](const std::string &bytes) {
    std::string shown;
    char hex[8];
    for (unsigned char b : bytes) std::snprintf(hex, sizeof hex, "\\x%02x", b), shown += hex;
    return shown;
  });
}

void CleanChecks(std::vector<Check> &checks) {
  for (Check &c : checks) {
    for (std::string *field : {&c.library, &c.screen, &c.name, &c.measured, &c.bound, &c.detail})
      *field = CleanText(*field);
    for (std::string &image : c.images) image = CleanText(image);
  }
}

unsigned long long FreeBytes(const std::string &dir) {
  struct statvfs fs;
  if (statvfs(dir.c_str(), &fs) != 0) return 0;
  return static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
}

bool MakeOutFolder(const std::string &dir, std::string &error) {
  std::error_code made;
  if (std::filesystem::exists(dir, made) && !std::filesystem::is_directory(dir, made)) {
    error = Printable(dir) + " is not a folder";
    return false;
  }
  const std::filesystem::path parent = std::filesystem::path(dir).lexically_normal().parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, made);
  // The folder itself writable by its user alone, whatever the umask.
  if (!made && mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) made.assign(errno, std::generic_category());
  if (made) {
    error = "cannot make the folder " + Printable(dir) + ": " + made.message();
    return false;
  }
  const int fd = OpenOwnFolder(dir, error);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool CheckRoom(const std::string &dir, std::string &error) {
  // A small file written and flushed: a read-only or full file system is
  // named now, not later as a library's failure.
  const int folder = OpenOwnFolder(dir, error);
  if (folder < 0) return false;
  close(folder);
  std::string probe = dir + "/.quorvet-check-probe.XXXXXX";
  int fd = mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) {
    error = "cannot write into " + Printable(dir) + ": " + WriteCause(dir, errno);
    return false;
  }
  char block[4096] = {};
  bool ok = write(fd, block, sizeof block) == static_cast<ssize_t>(sizeof block) && fsync(fd) == 0;
  int cause = errno;
  close(fd);
  unlink(probe.c_str());
  if (!ok) {
    error = "cannot write into " + Printable(dir) + ": " + WriteCause(dir, cause);
    return false;
  }
  const unsigned long long free = FreeBytes(dir);
  if (free < kRoomForACheck) {
    error = "not enough room in " + Printable(dir) + ": " + std::to_string(free >> 20) + " MB free, a check needs " +
            std::to_string(kRoomForACheck >> 20) + " MB";
    return false;
  }
  return true;
}

bool LockOutFolder(const std::string &dir, std::string &error, bool &in_use) {
  in_use = false;
  const int folder = OpenOwnFolder(dir, error);
  if (folder < 0) return false;
  // Not inherited by the runs: a run left behind must not hold the folder.
  // A link in its place is not followed.
  int fd = openat(folder, kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  const int opened = errno;
  close(folder);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    error = "cannot lock " + Printable(dir) + ": its " + kLockFile + " is not a regular file";
    return false;
  }
  if (fd < 0) {
    error = "cannot lock " + Printable(dir) + ": " +
            (opened == ELOOP ? std::string("its ") + kLockFile + " is a symbolic link" : Cause(opened));
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int cause = errno;
    char holder[32] = {};
    ssize_t n = pread(fd, holder, sizeof holder - 1, 0);
    close(fd);
    if (cause == EWOULDBLOCK) {
      in_use = true;
      std::string pid = n > 0 ? std::string(holder, std::strcspn(holder, "\n")) : "";
      error = Printable(dir) + " is in use by another quorvet-check" +
              (pid.empty() ? "" : " (process " + Printable(pid) + ")") + "; give this one another --out";
    } else {
      error = "cannot lock " + Printable(dir) + ": " + Cause(cause);
    }
    return false;
  }
  std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    // The lock holds without the note of who holds it.
  }
  g_lock_fd = fd;
  return true;
}

bool ClearPreviousResults(const std::string &out, bool keep_runs, std::string &error) {
  namespace fs = std::filesystem;
  const int folder = OpenOwnFolder(out, error);
  if (folder < 0) return false;
  // The marker is the check's only when it is a file of its own words.
  char text[64] = {};
  int fd = openat(folder, kMarkerFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  const bool ours = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && read(fd, text, sizeof text - 1) > 0 &&
                    std::string(text).rfind("quorvet-check", 0) == 0;
  if (fd >= 0) close(fd);
  if (!ours) {
    for (const char *name : kMadeByTheCheck)
      if (!(keep_runs && std::strcmp(name, "runs") == 0) && fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        close(folder);
        error = Printable(out) + " holds " + name + " but no " + kMarkerFile +
                " of a check's (its results are removed only from a folder a check wrote); name a new or empty folder";
        return false;
      }
    unlinkat(folder, kMarkerFile, 0);
    fd = openat(folder, kMarkerFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    const std::size_t size = std::strlen(kMarkerText);
    const bool written = fd >= 0 && write(fd, kMarkerText, size) == static_cast<ssize_t>(size);
    const int cause = errno;
    if (fd >= 0) close(fd);
    close(folder);
    if (!written)
      error = "cannot write " + std::string(kMarkerFile) + " in " + Printable(out) + ": " + WriteCause(out, cause);
    return written;
  }
  close(folder);
  // Links are removed, never followed (remove_all does not descend them).
  for (const char *name : kMadeByTheCheck) {
    if (keep_runs && std::strcmp(name, "runs") == 0) continue;
    std::error_code ec;
    fs::remove_all(fs::path(out) / name, ec);
    if (ec) {
      error =
          "cannot clear the previous results in " + Printable((fs::path(out) / name).string()) + ": " + ec.message();
      return false;
    }
  }
  return true;
}

bool WriteWhole(const std::string &path, const std::function<bool(const std::string &)> &write, std::string &error) {
  const std::string dir = std::filesystem::path(path).parent_path().string();
  const std::string name = std::filesystem::path(path).filename().string();
  const std::string part_name = "." + name + ".part";
  const std::string part = dir + "/" + part_name;
  const int folder = OpenOwnFolder(dir, error);
  if (folder < 0) return false;
  // The temporary file is made new here (a link or a file left in its place
  // is removed, never followed) and must still be this file when renamed.
  unlinkat(folder, part_name.c_str(), 0);
  int fd = openat(folder, part_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  int cause = errno;
  bool ok = fd >= 0;
  struct stat made {
  }, written{};
  if (ok) {
    ok = fstat(fd, &made) == 0;
    errno = 0;
    ok = ok && write(part);
    cause = errno;
  }
  if (ok && (fstatat(folder, part_name.c_str(), &written, AT_SYMLINK_NOFOLLOW) != 0 || written.st_dev != made.st_dev ||
             written.st_ino != made.st_ino)) {
    ok = false, cause = EEXIST;
  }
  // The stream is closed; its data reaches the disk here or fails here.
  if (ok && fsync(fd) != 0) ok = false, cause = errno;
  if (ok && renameat(folder, part_name.c_str(), folder, name.c_str()) != 0) ok = false, cause = errno;
  if (fd >= 0) close(fd);
  if (!ok) {
    error = "cannot write " + Printable(name) + " in " + Printable(dir) + ": " + WriteCause(dir, cause);
    if (fd >= 0) unlinkat(folder, part_name.c_str(), 0);
  }
  close(folder);
  return ok;
}

}  // namespace qvcheck
