// The progress mapping: progress.bin of the run folder, which the runner made
// zeroed before the program started, mapped shared at load and written with
// relaxed atomic stores the runner reads whole. A program exec'd from the
// program maps it again and goes on counting in it.
#include "driver/progress.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "records/records.h"

namespace qvprogress {
namespace {

qvrecords::ProgressMap *g_map = nullptr;

template <typename T>
void Store(T &field, T value) {
  __atomic_store_n(&field, value, __ATOMIC_RELEASE);
}

__attribute__((constructor)) void MapProgress() {
  const char *out = std::getenv(qvrecords::kEnvOut);
  if (out == nullptr || *out == '\0') return;
  char path[4096];
  const int made = std::snprintf(path, sizeof path, "%s/%s", out, qvrecords::kProgressFile);
  if (made <= 0 || made >= static_cast<int>(sizeof path)) return;
  const int fd = open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;  // a runner before the mapping, or a run folder of another kind
  struct stat st {};
  void *map = MAP_FAILED;
  if (fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(sizeof(qvrecords::ProgressMap)))
    map = mmap(nullptr, sizeof(qvrecords::ProgressMap), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return;
  g_map = static_cast<qvrecords::ProgressMap *>(map);
  // A program exec'd from within a recorded call has none in flight of its own.
  Store(g_map->returned, g_map->entered);
  Store(g_map->magic, qvrecords::ProgressMap::kMagic);
}

// After the program's own exit handlers: what runs now (a memory checker's
// leak search) is no hang of the program's.
__attribute__((destructor)) void MarkExit() {
  if (g_map != nullptr) Store(g_map->exiting, 1u);
}

}  // namespace

void Entered(const char *call, long asked_ms) {
  if (g_map == nullptr) return;
  // The name first, the count last: a runner that sees the count sees the
  // name. A literal is its own name: copied only when another call comes.
  static const char *named = nullptr;
  if (call != named) {
    std::size_t n = 0;
    for (; call[n] != '\0' && n + 1 < sizeof g_map->call; ++n) Store(g_map->call[n], call[n]);
    Store(g_map->call[n], '\0');
    named = call;
  }
  Store(g_map->asked_ms, static_cast<std::int32_t>(asked_ms > 0x7fffffffL ? 0x7fffffffL : asked_ms));
  Store(g_map->entered, g_map->entered + 1);
}

void Returned() {
  if (g_map != nullptr) Store(g_map->returned, g_map->entered);
}

void Delivered(std::size_t steps, bool done) {
  if (g_map == nullptr) return;
  Store(g_map->steps, static_cast<std::uint32_t>(steps));
  if (done) Store(g_map->script_done, 1u);
}

}  // namespace qvprogress
