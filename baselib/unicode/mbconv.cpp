// UTF-8 <-> UTF-16 conversions of the internal encoding (see mbconv.h).
#include "baselib/unicode/mbconv.h"

#include <string>

#include "compat/text/utf16.h"

int utf16_to_utf8_str(char* out, const char16_t* src, size_t out_size) {
  std::string narrow;
  if (src == nullptr) return 0;
  if (!compat_utf16_to_utf8(src, compat_utf16_length(src), narrow)) return -1;
  if (out == nullptr) return static_cast<int>(narrow.size());
  size_t n = narrow.size() < out_size ? narrow.size() : out_size;
  narrow.copy(out, n);
  if (n < out_size) out[n] = 0;
  return static_cast<int>(n);
}
