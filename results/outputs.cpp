// The output folder, its lock, whole-file writes and clean text.
#include "results/outputs.h"

#include <fcntl.h>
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

}  // namespace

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
  std::filesystem::create_directories(dir, made);
  if (made) {
    error = "cannot make the folder " + Printable(dir) + ": " + made.message();
    return false;
  }
  if (!std::filesystem::is_directory(dir, made)) {
    error = Printable(dir) + " is not a folder";
    return false;
  }
  return true;
}

bool CheckRoom(const std::string &dir, std::string &error) {
  // A small file written and flushed: a read-only or full file system is
  // named now, not later as a library's failure.
  const std::string probe = dir + "/.quorvet-check-probe";
  int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
  const std::string path = dir + "/.quorvet-check.lock";
  // Not inherited by the runs: a run left behind must not hold the folder.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot lock " + Printable(dir) + ": " + Cause(errno);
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

bool WriteWhole(const std::string &path, const std::function<bool(const std::string &)> &write, std::string &error) {
  const std::string dir = std::filesystem::path(path).parent_path().string();
  const std::string name = std::filesystem::path(path).filename().string();
  const std::string part = dir + "/." + name + ".part";
  errno = 0;
  bool ok = write(part);
  int cause = errno;
  if (ok) {
    // The stream is closed; its data reaches the disk here or fails here.
    int fd = open(part.c_str(), O_RDONLY | O_CLOEXEC);
    ok = fd >= 0 && fsync(fd) == 0;
    cause = errno;
    if (fd >= 0) close(fd);
  }
  if (ok && std::rename(part.c_str(), path.c_str()) != 0) ok = false, cause = errno;
  if (!ok) {
    error = "cannot write " + Printable(name) + " in " + Printable(dir) + ": " + WriteCause(dir, cause);
    unlink(part.c_str());
  }
  return ok;
}

}  // namespace qvcheck
