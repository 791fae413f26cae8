// TEMPORARY STAND-IN for the reference-counted strings (see btkstring.h).
#include "baselib/strings/btkstring.h"

#include "baselib/intinc/btkprintf.h"

void btkMBString::InitFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VFormat(format, args);
  va_end(args);
}

void btkMBString::VFormat(const char* format, va_list args) {
  char buffer[1024];
  int n = btk_vsnprintf(buffer, sizeof buffer, format, args);
  Assign(n < 0 ? "" : buffer);
}
