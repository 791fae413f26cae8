// TEMPORARY STAND-IN for the UTF-8 character cells (see utf8cells_standin.h).
#include "baselib/unicode/utf8cells_standin.h"

#include <cerrno>
#include <climits>

#include "baselib/unicode/mbconv.h"

// Counts above INT_MAX are clamped because the decoder takes an int; room for one unit only.
int utf8_mbtowc(char16_t* out, const char* text, size_t n) {
  return utf8_mbtowc16(out, 1, text, n > INT_MAX ? INT_MAX : static_cast<int>(n));
}

int utf8_wctomb(char* out, char16_t unit) {
  if (out == nullptr) return 0;
  if (unit < 0x80) {
    *out = static_cast<char>(unit);
    return 1;
  }
  // A single unit needs at most 3 bytes; a surrogate makes the codec fail, mapped to EILSEQ.
  int r = utf16_to_utf8_char(out, 3, &unit, 1);
  if (r < 0) {
    errno = EILSEQ;
    return -1;
  }
  return r;
}
