// Every function reads LC_CTYPE's code-page table once and walks the text with it.
#include "compat/crt/mbstring.h"

#include <errno.h>

#include <unicode/uchar.h>

#include <cstring>

#include "compat/crt/ctype_tables.h"
#include "compat/crt/locale.h"
#include "compat/crt/locale_state.h"

namespace crt {
namespace {

using codepage::Table;

const Table& mbcs_table() { return *locale_state::current(CRT_LC_CTYPE).table; }

// Bytes of the character at p (p not at the terminator).
size_t char_length(const Table& t, const unsigned char* p) { return t.dbcs && t.lead[*p] && p[1] != 0 ? 2 : 1; }

// Whether the character of `length` bytes at p is one of the characters of `set`.
bool in_set(const Table& t, const unsigned char* p, size_t length, const unsigned char* set) {
  // Walks the set character by character with the same rule as the text, so a trail byte in the
  // set is never compared on its own, and a one-byte character never matches a two-byte one.
  for (const unsigned char* q = set; *q;) {
    size_t n = char_length(t, q);
    if (n == length && std::memcmp(p, q, n) == 0) return true;
    q += n;
  }
  return false;
}

// With inside true this measures the prefix made of set characters (_mbsspn); with false, the
// prefix free of them (_mbscspn). It stops at the first character whose membership differs, and
// the result is in bytes.
size_t span(const unsigned char* text, const unsigned char* set, bool inside) {
  if (text == nullptr || set == nullptr) {
    errno = EINVAL;
    return 0;
  }
  const Table& t = mbcs_table();
  const unsigned char* p = text;
  while (*p) {
    size_t n = char_length(t, p);
    if (in_set(t, p, n, set) != inside) break;
    p += n;
  }
  return static_cast<size_t>(p - text);
}

unsigned char* change_case(unsigned char* text, bool to_upper) {
  if (text == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const Table& t = mbcs_table();
  const ctype_tables::Narrow& narrow = ctype_tables::narrow(t);
  const unsigned char* map = to_upper ? narrow.upper : narrow.lower;
  for (unsigned char* p = text; *p;) {
    size_t n = char_length(t, p);
    if (n == 1) {
      *p = map[*p];
    } else {
      char16_t unit[2];
      int units = 0;
      // Only a double-byte character that decodes to exactly one unit is mapped. The result is
      // written back only when it differs and is again two bytes, so the string keeps its length.
      if (codepage::decode(t, p, 2, unit, &units) == 2 && units == 1) {
        UChar32 mapped = to_upper ? u_toupper(unit[0]) : u_tolower(unit[0]);
        char bytes[4];
        if (mapped != unit[0] && codepage::encode(t, static_cast<uint32_t>(mapped), bytes) == 2)
          std::memcpy(p, bytes, 2);
      }
    }
    p += n;
  }
  return text;
}

}  // namespace

size_t _mbsspn(const unsigned char* text, const unsigned char* set) { return span(text, set, true); }
size_t _mbscspn(const unsigned char* text, const unsigned char* set) { return span(text, set, false); }

unsigned char* _mbsstr(const unsigned char* text, const unsigned char* needle) {
  if (text == nullptr || needle == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const Table& t = mbcs_table();
  // Without lead bytes every byte is a character, so a plain byte search gives the same answer.
  if (!t.dbcs)
    return reinterpret_cast<unsigned char*>(
        std::strstr(const_cast<char*>(reinterpret_cast<const char*>(text)), reinterpret_cast<const char*>(needle)));
  const size_t length = std::strlen(reinterpret_cast<const char*>(needle));
  // Matches are tried only at character boundaries, so the needle never matches from a trail byte.
  // The comparison runs before the terminator test, so an empty needle matches at text.
  for (const unsigned char* p = text;; p += char_length(t, p)) {
    if (std::strncmp(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(needle), length) == 0)
      return const_cast<unsigned char*>(p);
    if (*p == 0) return nullptr;
  }
}

unsigned char* _mbslwr(unsigned char* text) { return change_case(text, false); }
unsigned char* _mbsupr(unsigned char* text) { return change_case(text, true); }

size_t _mbsnbcnt(const unsigned char* text, size_t n) {
  if (text == nullptr) {
    errno = EINVAL;
    return 0;
  }
  const Table& t = mbcs_table();
  const unsigned char* p = text;
  for (; n && *p; --n) {
    // A lead byte right before the terminator ends the count without being counted, even when
    // fewer than n characters have been used.
    if (t.dbcs && t.lead[*p] && p[1] == 0) break;
    p += char_length(t, p);
  }
  return static_cast<size_t>(p - text);
}

size_t _mbsnccnt(const unsigned char* text, size_t n) {
  if (text == nullptr) {
    errno = EINVAL;
    return 0;
  }
  const Table& t = mbcs_table();
  size_t count = 0;
  for (const unsigned char* p = text; n && *p; ++count) {
    bool lead = t.dbcs && t.lead[*p];
    // A lead byte whose trail lies past the n bytes, or is the terminator, is not a whole
    // character and stops the count; for example, n of 3 over two double-byte characters counts 1.
    if (lead && (n < 2 || p[1] == 0)) break;
    size_t length = lead ? 2 : 1;
    p += length;
    n -= length;
  }
  return count;
}

}  // namespace crt
