// TEMPORARY STAND-IN for the UTF-8 character, collation and class functions (see
// utf8fns_standin.h).
#include "baselib/unicode/utf8fns_standin.h"

#include <unicode/uchar.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "baselib/unicode/mbconv.h"
#include "baselib/unicode/uni_init.h"
#include "baselib/unicode/uni_tables.h"

// A null pointer or zero length answers 0, as does a leading NUL; any other byte below 0x80
// answers 1. Longer characters go to utf8_mbtoc32 with `n` capped at INT_MAX, and its answer,
// failures included, is returned unchanged.
int utf8_mblen(const char* text, size_t n) {
  if (text == nullptr || n == 0) return 0;
  if (static_cast<unsigned char>(*text) < 0x80) return *text ? 1 : 0;
  int32_t cp;
  int r = utf8_mbtoc32(&cp, text, n > INT_MAX ? INT_MAX : static_cast<int>(n));
  return r;
}

int utf8_mblen_nul(const char* text) {
  if (text == nullptr) return 0;
  int32_t cp;
  return utf8_mbtoc32_nul(&cp, text);
}

// Only values 0..0x7F map to themselves. Every other value, negative ones included, answers
// CRT_WEOF.
crt::wint_t btk_btowc_unicode(int value) {
  return value >= 0 && value < 0x80 ? static_cast<crt::wint_t>(value) : crt::CRT_WEOF;
}

// Full-width forms U+FF01..U+FF5E map back to ASCII 0x21..0x7E. For example, 0xFF21 - 0xFEE0 =
// 0x41 ('A'). Anything else answers -1.
int btk_wctob_unicode(crt::wint_t unit) {
  if (unit < 0x80) return unit;
  if (unit >= 0xFF01 && unit <= 0xFF5E) return unit - 0xFEE0;
  return -1;
}

// Works in place and changes only bytes 'A'..'Z'. UTF-8 multibyte characters, whose bytes are all
// 0x80 or above, are left as they are. A null `text` is returned without being read.
char* btk_strlwr_unicode(char* text) {
  for (char* p = text; p && *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
  return text;
}

char* btk_strupr_unicode(char* text) {
  for (char* p = text; p && *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
  return text;
}

// strcmp's sign is folded to -1, 0 or 1.
int utf8_strcoll(const char* a, const char* b) {
  int r = std::strcmp(a, b);
  return r < 0 ? -1 : r > 0;
}

int utf8_strncoll(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n); }

// Stops at the first differing unit or at a NUL shared by both strings. There, surrogates rank
// above all other units so that the order follows code points: 0xFF21 against 0xD83D answers -1.
int wcs_ncmp_codepoint(const char16_t* a, const char16_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i] || a[i] == 0) {
      bool sa = a[i] >= 0xD800 && a[i] <= 0xDFFF, sb = b[i] >= 0xD800 && b[i] <= 0xDFFF;
      if (sb && !sa) return -1;
      if (sa && !sb) return 1;
      return a[i] - b[i];
    }
  }
  return 0;
}

// SIZE_MAX as the bound leaves only a difference or the terminator to end the loop.
int wcs_cmp_codepoint(const char16_t* a, const char16_t* b) { return wcs_ncmp_codepoint(a, b, SIZE_MAX); }
int uni_wcscoll(const char16_t* a, const char16_t* b) { return wcs_cmp_codepoint(a, b); }

namespace {

// ASCII folding only: the stand-in does not fold beyond ASCII.
int ascii_casecmp(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    // Bytes are compared as unsigned values after folding 'A'..'Z' to lower case. For example, 'a'
    // against 'B' answers 97 - 98 = -1, and a shared NUL answers 0.
    if (x != y || x == 0) return x == y ? 0 : x - y;
  }
  return 0;
}

}  // namespace

int utf8_stricmp(const char* a, const char* b) { return ascii_casecmp(a, b, SIZE_MAX); }
int utf8_strnicmp(const char* a, const char* b, size_t n) { return ascii_casecmp(a, b, n); }

// Units below 0x80 take the runtime's ASCII classes; all others take ICU's properties.
int uni_iswalpha(crt::wint_t u) { return u < 0x80 ? crt::isalpha(u) : u_isalpha(u); }
int uni_iswupper(crt::wint_t u) { return u < 0x80 ? crt::isupper(u) : u_isupper(u); }
int uni_iswlower(crt::wint_t u) { return u < 0x80 ? crt::islower(u) : u_islower(u); }
int uni_iswdigit(crt::wint_t u) { return u < 0x80 ? crt::isdigit(u) : u_isdigit(u); }
int uni_iswxdigit(crt::wint_t u) { return u < 0x80 ? crt::isxdigit(u) : u_isxdigit(u); }
int uni_iswspace(crt::wint_t u) { return u < 0x80 ? crt::isspace(u) : u_isspace(u); }
int uni_iswpunct(crt::wint_t u) { return u < 0x80 ? crt::ispunct(u) : u_ispunct(u); }
int uni_iswalnum(crt::wint_t u) { return u < 0x80 ? crt::isalnum(u) : u_isalnum(u); }
int uni_iswprint(crt::wint_t u) { return u < 0x80 ? crt::isprint(u) : u_isprint(u); }
int uni_iswgraph(crt::wint_t u) { return u < 0x80 ? crt::isgraph(u) : u_isgraph(u); }
int uni_iswcntrl(crt::wint_t u) { return u < 0x80 ? crt::iscntrl(u) : u_iscntrl(u); }
// Also true for the full-width forms that btk_wctob_unicode maps to ASCII.
int uni_iswascii(crt::wint_t u) { return u < 0x80 || (u >= 0xFF01 && u <= 0xFF5E); }
crt::wint_t uni_towupper(crt::wint_t u) {
  return static_cast<crt::wint_t>(u < 0x80 ? crt::toupper(u) : u_toupper(u));
}
crt::wint_t uni_towlower(crt::wint_t u) {
  return static_cast<crt::wint_t>(u < 0x80 ? crt::tolower(u) : u_tolower(u));
}

int uni_iswctype(crt::wint_t unit, crt::wctype_t key) {
  using Test = int (*)(crt::wint_t);
  // tests[i] answers uni_wctype_keys[i], so both must list the classes in the same order. A key
  // that is not found answers 0.
  static const Test tests[] = {uni_iswalnum, uni_iswalpha, [](crt::wint_t u) -> int { return u_isblank(u); },
                               uni_iswcntrl, uni_iswdigit, uni_iswgraph, uni_iswlower, uni_iswprint,
                               uni_iswpunct, uni_iswspace, uni_iswupper, uni_iswxdigit};
  for (int i = 0; i < UNI_WCTYPE_KEY_COUNT; ++i)
    if (uni_wctype_keys[i] == key) return tests[i](unit);
  return 0;
}

crt::wint_t uni_towctrans(crt::wint_t unit, crt::wctrans_t key) {
  if (key == uni_wctrans_keys[0]) return uni_towupper(unit);
  if (key == uni_wctrans_keys[1]) return uni_towlower(unit);
  // Any key other than the two known ones leaves the unit unchanged.
  return unit;
}

namespace {

// The byte count of the character at p is 1 when Unicode is off. It is also 1 when utf8_mblen_nul
// answers 0 or a failure, so every caller's loop always moves forward.
int step(const char* p) {
  if (!btk_unicode_enabled()) return 1;
  int n = utf8_mblen_nul(p);
  return n > 0 ? n : 1;
}

}  // namespace

int btk_mbclen(const char* text) {
  if (!btk_unicode_enabled()) return 1;
  int n = utf8_mblen_nul(text);
  // Unlike step, a negative answer is returned as it is; only 0 becomes 1.
  return n == 0 ? 1 : n;
}

size_t btk_mbscspn(const char* text, const char* set) { return std::strcspn(text, set); }
size_t btk_mbsspn(const char* text, const char* set) { return std::strspn(text, set); }
char* btk_mbsstr(const char* text, const char* needle) { return const_cast<char*>(std::strstr(text, needle)); }
char* btk_mbslwr(char* text) { return btk_strlwr_unicode(text); }
char* btk_mbsupr(char* text) { return btk_strupr_unicode(text); }

// Bytes covered by at most n characters, stopping at the terminator.
size_t btk_mbsnbcnt(const char* text, size_t n) {
  const char* p = text;
  for (size_t i = 0; i < n && *p; ++i) p += step(p);
  return static_cast<size_t>(p - text);
}

size_t btk_mbsnccnt(const char* text, size_t n) {
  size_t count = 0;
  for (const char* p = text; *p;) {
    int len = step(p);
    // A character that would reach past byte n is not counted. For example, with steps of 1 then 2
    // and n = 2, the count is 1.
    if (static_cast<size_t>(p - text) + static_cast<size_t>(len) > n) break;
    p += len;
    ++count;
  }
  return count;
}
