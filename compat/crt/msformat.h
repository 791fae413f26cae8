// The Microsoft runtime's sprintf for one specification and one value, as the library's format
// ring uses it: the ring translates each conversion into the Windows runtime's dialect
// ("%I64d" for a 64-bit integer, "%lf", "%Le", "%p") and formats it alone.
// Choices where Windows and Linux differ:
// - "I64" (any case) is the 64-bit size and becomes glibc's "ll"; glibc would read "%I64d" as
//   a flag, a width of 64 and an int.
// - A 32-bit integer ignores 'l' (a long is 32 bits there); a double ignores 'L' (a long double
//   is a double there).
// - "%p" is upper-case hexadecimal zero-padded to the pointer's width ("000000000012AB00"),
//   under the specification's flags and width; no "0x".
// - The output is always bounded by the buffer's capacity (terminator included); the result is
//   the length of the whole item, as snprintf's, so that a caller can grow and format again.
// A specification that is not a single conversion of the value's kind (stars, positions, "%n",
// a letter that reads another type) is refused with -1 and the buffer left empty.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crt {

enum MsItemKind {
  MS_ITEM_INT32 = 1,
  MS_ITEM_DOUBLE = 2,
  MS_ITEM_STRING = 3,
  MS_ITEM_INT64 = 8,
  MS_ITEM_POINTER = 9,
};

union MsItemValue {
  int32_t i32;
  int64_t i64;
  double d;
  const char* s;
  const void* p;
};

int ms_format_item(char* buffer, size_t capacity, const char* specification, MsItemKind kind, MsItemValue value);

}  // namespace crt
