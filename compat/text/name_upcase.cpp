// Names in upper case through ICU's simple case mapping (u_toupper).
#include "compat/text/name_upcase.h"

#include <unicode/uchar.h>

#include "compat/text/utf16.h"

char32_t compat_name_upcase_slow(char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); }

void compat_name_upcase_append(std::u16string_view name, std::u16string& out) {
  // Written in place: the text keeps the room the units not yet read need, and grows or
  // shrinks only where an upper case takes another number of units than its character.
  size_t at = out.size();
  out.resize(at + name.size());
  for (size_t i = 0; i < name.size();) {
    char32_t c = name[i];
    size_t n = 1;
    if (c >= 0x80 && (n = compat_utf16_decode(name.data() + i, name.size() - i, c)) == 0) {
      n = 1;  // an unpaired surrogate stays
      c = name[i];
    } else {
      c = compat_name_upcase(c);
    }
    i += n;
    const size_t size = compat_utf16_size(c);
    if (size != n) out.resize(out.size() + size - n);
    at += compat_utf16_encode(c, out.data() + at);
  }
}

std::u16string compat_name_upcase(std::u16string_view name) {
  std::u16string out;
  compat_name_upcase_append(name, out);
  return out;
}
