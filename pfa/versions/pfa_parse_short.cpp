// The strict reading of a version suffix.
#include <cstdint>

#include "pfa/versions/pfa_versions.h"

int pfa_parse_short(const char* text) {
  if (text == nullptr) return 0;
  const char* s = text;
  bool negative = *s == '-';
  if (negative) {
    ++s;
    if (*s < '0' || *s > '9') return 0;
  } else if (*s < '1' || *s > '9') {
    return 0;
  }
  long value = 0;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9') return 0;
    value = value * 10 + (*s - '0');
    if (value > 100000) return 0;  // already beyond any 16-bit value
  }
  if (negative) value = -value;
  return value == static_cast<int16_t>(value) ? static_cast<int>(value) : 0;
}
