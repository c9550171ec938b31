// Numbers as text, for every check's figures and every report: a value with
// fixed decimals, and a printf-style text bounded to a buffer whose arguments
// the compiler checks against its format.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace qvcheck {

// "12.35" for (12.345, 2).
inline std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// printf's text, cut at 255 bytes.
[[gnu::format(printf, 1, 2)]] inline std::string Format(const char *format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

}  // namespace qvcheck
