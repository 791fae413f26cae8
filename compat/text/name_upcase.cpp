// Names in upper case through ICU's simple case mapping (u_toupper).
#include "compat/text/name_upcase.h"

#include <unicode/uchar.h>

#include "compat/text/utf16.h"

char32_t compat_name_upcase_slow(char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); }

void compat_name_upcase_append(std::u16string_view name, std::u16string& out) {
  out.reserve(out.size() + name.size());
  char16_t units[2];
  for (size_t i = 0; i < name.size();) {
    char32_t c;
    const size_t n = compat_utf16_decode(name.data() + i, name.size() - i, c);
    if (n == 0) {  // an unpaired surrogate
      out.push_back(name[i++]);
      continue;
    }
    i += n;
    out.append(units, compat_utf16_encode(compat_name_upcase(c), units));
  }
}

std::u16string compat_name_upcase(std::u16string_view name) {
  std::u16string out;
  compat_name_upcase_append(name, out);
  return out;
}
