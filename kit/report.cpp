// Diagnostics on standard error for the failures the program survives.
#include <cstdio>

#include "kit/kit.h"

void ReportFailure(const char *subject, const char *call, const char *reason) {
  if (reason == nullptr || *reason == '\0') reason = SDL_GetError();
  if (reason == nullptr || *reason == '\0') reason = "(no reason given)";
  // Standard error is unbuffered: the line is out even if the next call crashes.
  if (subject != nullptr)
    std::fprintf(stderr, "quorvet: %s: %s: %s\n", subject, call, reason);
  else
    std::fprintf(stderr, "quorvet: %s: %s\n", call, reason);
}
