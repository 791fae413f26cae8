// UTF-8 character cells, case change of ASCII letters, and the search and span functions.
// Everything decodes through the character steps of mbconv.h; text is read only up to its terminator or count.
#include "baselib/unicode/utf8chars.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "baselib/unicode/mbconv.h"

namespace {

int clamp_count(size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

int invalid() {
  errno = EILSEQ;
  return -1;
}

// The length of the non-ASCII character at `text` within n bytes, or -1 with EILSEQ.
int sequence_length(const char* text, int n) {
  int32_t code;
  int r = utf8_to_utf32_char(&code, text, n);
  return r < 0 ? invalid() : r;
}

char* change_ascii_case(char* text, char from, char to) {
  if (text == nullptr) return nullptr;
  for (char* p = text; *p; ++p)
    if (*p >= from && *p <= static_cast<char>(from + 25)) *p = static_cast<char>(*p - from + to);
  return text;
}

// Walks `text` character by character while `keep` answers true for the character; stops at an
// invalid sequence with errno EILSEQ. The bytes walked.
template <typename Keep>
size_t walk_while(const char* text, Keep keep) {
  const char* p = text;
  while (*p) {
    auto byte = static_cast<unsigned char>(*p);
    int32_t code = byte;
    int length = 1;
    if (byte >= 0x80) {
      length = utf8_to_utf32_char_nz(&code, p, INT_MAX);
      if (length < 0) {
        errno = EILSEQ;
        break;
      }
    }
    if (!keep(code)) break;
    p += length;
  }
  return static_cast<size_t>(p - text);
}

// The length of `set` when it holds exactly one character, else 0.
int single_character(const char* set, int32_t* code) {
  int length = utf8_mbtoc32_nul(code, set);
  return length > 0 && set[length] == 0 ? length : 0;
}

}  // namespace

int utf8_mblen(const char* text, size_t n) {
  if (text == nullptr || n == 0) return 0;
  auto byte = static_cast<unsigned char>(*text);
  if (byte < 0x80) return byte == 0 ? 0 : 1;
  return sequence_length(text, clamp_count(n));
}

int utf8_mblen_nul(const char* text) { return utf8_mblen(text, INT_MAX); }

int utf8_mbtowc(char16_t* out, const char* text, size_t n) { return utf8_mbtowc16(out, 1, text, clamp_count(n)); }

int utf8_wctomb(char* out, char16_t unit) {
  if (out == nullptr) return 0;
  if (unit < 0x80) {
    *out = static_cast<char>(unit);
    return 1;
  }
  int r = utf16_to_utf8_char(out, 3, &unit, 1);
  return r < 0 ? invalid() : r;
}

crt::wint_t btk_btowc_unicode(int value) {
  return value >= 0 && value < 0x80 ? static_cast<crt::wint_t>(value) : crt::CRT_WEOF;
}

int btk_wctob_unicode(crt::wint_t unit) {
  if (unit < 0x80) return unit;
  if (unit >= 0xFF01 && unit <= 0xFF5E) return unit - 0xFEE0;
  return -1;
}

char* btk_strlwr_unicode(char* text) { return change_ascii_case(text, 'A', 'a'); }
char* btk_strupr_unicode(char* text) { return change_ascii_case(text, 'a', 'A'); }

char* utf8_strchr(const char* text, int32_t code_point) {
  if (text == nullptr) return nullptr;
  if (code_point >= 0 && code_point < 0x80) return std::strchr(const_cast<char*>(text), code_point);
  if (*text == 0) return nullptr;
  char bytes[7];
  int length = codepoint_to_utf8(bytes, code_point, 6);
  if (length < 0) {
    errno = EILSEQ;
    return nullptr;
  }
  bytes[length] = 0;
  return std::strstr(const_cast<char*>(text), bytes);
}

char* utf8_strstr(const char* text, const char* needle) {
  if (needle == nullptr || *needle == 0) return const_cast<char*>(text);
  if (text == nullptr) return nullptr;
  if (needle[1] == 0) return utf8_strchr(text, static_cast<signed char>(*needle));
  return std::strstr(const_cast<char*>(text), needle);
}

size_t utf8_strspn(const char* text, const char* set) {
  if (set == nullptr || *set == 0 || text == nullptr) return 0;
  int32_t only;
  if (int length = single_character(set, &only)) {
    const char* p = text;
    while (std::strncmp(p, set, static_cast<size_t>(length)) == 0) p += length;
    return static_cast<size_t>(p - text);
  }
  return walk_while(text, [set](int32_t code) { return utf8_strchr(set, code) != nullptr; });
}

size_t utf8_strcspn(const char* text, const char* set) {
  if (text == nullptr) return 0;
  if (set == nullptr || *set == 0) return std::strlen(text);
  int32_t only;
  if (single_character(set, &only)) {
    const char* found = utf8_strchr(text, only);
    return found ? static_cast<size_t>(found - text) : std::strlen(text);
  }
  return walk_while(text, [set](int32_t code) { return utf8_strchr(set, code) == nullptr; });
}
