// Stands in for the handheld's menu program in the exit test: records its
// argument vector, working directory and one variable of its environment.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  const char *out = std::getenv("QV_STANDIN_OUT");
  if (out == nullptr) return 3;
  FILE *f = std::fopen(out, "w");
  if (f == nullptr) return 4;
  std::fprintf(f, "argc=%d\n", argc);
  for (int i = 0; i < argc; ++i) std::fprintf(f, "arg=%s\n", argv[i]);
  char cwd[4096];
  std::fprintf(f, "cwd=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
  const char *marker = std::getenv("QV_STANDIN_MARKER");
  std::fprintf(f, "marker=%s\n", marker ? marker : "(unset)");
  std::fclose(f);
  return 0;
}
