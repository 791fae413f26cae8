// The multibyte-string operations: a mode test, then UTF-8 or the runtime.
#include "baselib/unicode/mbstring.h"

#include <cerrno>

#include "baselib/unicode/uni_tables.h"
#include "baselib/unicode/utf8chars.h"
#include "compat/crt/mbconv.h"
#include "compat/crt/mbstring.h"

namespace {

const unsigned char* bytes(const char* text) { return reinterpret_cast<const unsigned char*>(text); }
unsigned char* bytes(char* text) { return reinterpret_cast<unsigned char*>(text); }

// The bytes of the UTF-8 character at p (p not at the terminator).
size_t utf8_step(const char* p) {
  int length = utf8_mblen_nul(p);
  return length > 0 ? static_cast<size_t>(length) : 1;
}

size_t count_limit(int n) { return n > 0 ? static_cast<size_t>(n) : 0; }

}  // namespace

int btk_mbclen(const char* text) {
  if (btk_unicode_enabled()) {
    int length = utf8_mblen_nul(text);
    return length == 0 ? 1 : length;
  }
  if (text == nullptr) return 1;
  return crt::_ismbblead(bytes(text)[0]) && text[1] != 0 ? 2 : 1;
}

size_t btk_mbscspn(const char* text, const char* set) {
  return btk_unicode_enabled() ? utf8_strcspn(text, set) : crt::_mbscspn(bytes(text), bytes(set));
}

size_t btk_mbsspn(const char* text, const char* set) {
  return btk_unicode_enabled() ? utf8_strspn(text, set) : crt::_mbsspn(bytes(text), bytes(set));
}

char* btk_mbsstr(const char* text, const char* needle) {
  if (btk_unicode_enabled()) return utf8_strstr(text, needle);
  return reinterpret_cast<char*>(crt::_mbsstr(bytes(text), bytes(needle)));
}

// In UTF-8 the characters of one byte below 0x80 are exactly the ASCII bytes, and the runtime's
// byte case map changes only the letters among them, in every code page.
char* btk_mbslwr(char* text) {
  return btk_unicode_enabled() ? btk_strlwr_unicode(text) : reinterpret_cast<char*>(crt::_mbslwr(bytes(text)));
}

char* btk_mbsupr(char* text) {
  return btk_unicode_enabled() ? btk_strupr_unicode(text) : reinterpret_cast<char*>(crt::_mbsupr(bytes(text)));
}

size_t btk_mbsnbcnt(const char* text, int n) {
  size_t limit = count_limit(n);
  if (!btk_unicode_enabled()) return crt::_mbsnbcnt(bytes(text), limit);
  if (text == nullptr) return 0;
  const char* p = text;
  for (; limit && *p; --limit) p += utf8_step(p);
  return static_cast<size_t>(p - text);
}

size_t btk_mbsnccnt(const char* text, int n) {
  size_t limit = count_limit(n);
  if (!btk_unicode_enabled()) return crt::_mbsnccnt(bytes(text), limit);
  if (text == nullptr) return 0;
  size_t count = 0;
  for (const char* p = text; *p; ++count) {
    size_t length = utf8_step(p);
    if (static_cast<size_t>(p - text) + length > limit) break;
    p += length;
  }
  return count;
}
