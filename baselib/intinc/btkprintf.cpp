// TEMPORARY STAND-IN for the printf and scanf engines (see btkprintf.h). Nothing here
// allocates through the library's hooks: the out-of-memory report prints through it.
#include "baselib/intinc/btkprintf.h"

#include <cstdio>

int btk_vprintf(const char* format, va_list args) {
  int n = std::vfprintf(stdout, format, args);
  std::fflush(stdout);
  return n;
}

int btk_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = btk_vprintf(format, args);
  va_end(args);
  return n;
}

int btk_vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  return std::vsnprintf(buffer, size, format, args);
}

// Callers of the unbounded form size their buffers for the format (1024 bytes and more).
int btk_vsprintf(char* buffer, const char* format, va_list args) {
  return std::vsnprintf(buffer, 1024, format, args);
}

int btk_sscanf(const char* text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsscanf(text, format, args);
  va_end(args);
  return n;
}
