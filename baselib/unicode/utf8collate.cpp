// Code-point collation and the case-insensitive comparison of UTF-8 strings. The comparison
// keeps, for each string, a read position in the string itself (level 0) or in a small folding
// buffer on the stack (level 1); runs of equal bytes and ASCII letters are settled in one tight
// loop before the general steps, which only run where the two strings really differ.
#include "baselib/unicode/utf8collate.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "baselib/unicode/mbconv.h"
#include "compat/crt/collate.h"
#include "compat/text/utf16.h"

namespace {

int refuse_null() {
  errno = EINVAL;
  return crt::_NLSCMPERROR;
}

int sign(int v) { return (v > 0) - (v < 0); }

int codepoint_difference(char16_t a, char16_t b) {
  bool sa = compat_utf16_is_surrogate(a), sb = compat_utf16_is_surrogate(b);
  if (sb && !sa) return -1;
  if (sa && !sb) return 1;
  return static_cast<int>(a) - static_cast<int>(b);
}

bool is_continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

bool turkic(int options) { return (options & U_FOLD_CASE_EXCLUDE_SPECIAL_I) != 0; }

// The folding buffer holds one character's full folding (at most three code points).
constexpr int FOLD_BUFFER_BYTES = 96;

struct Side {
  const unsigned char* start;
  const unsigned char* pos;
  const unsigned char* end;  // null: the string ends only at its terminator
  int level = 0;
  const unsigned char* saved_start = nullptr;
  const unsigned char* saved_pos = nullptr;
  const unsigned char* saved_end = nullptr;
  bool raw = false;
  int current = -1;  // -1: fetch the next byte (or the string is finished)
  unsigned char buffer[FOLD_BUFFER_BYTES];

  Side(const char* text, int length)
      : start(reinterpret_cast<const unsigned char*>(text)),
        pos(start),
        end(length < 0 ? nullptr : start + length) {}

  size_t remaining() const { return end ? static_cast<size_t>(end - pos) : SIZE_MAX; }

  void fetch() {
    while (current < 0) {
      if ((end == nullptr || pos < end) && *pos != 0) {
        current = *pos++;
        return;
      }
      if (level == 0) return;
      level = 0;
      start = saved_start;
      pos = saved_pos;
      end = saved_end;
    }
  }

  void track_raw_run() {
    if (!raw && current == static_cast<int>(RAW_RUN_OPEN)) raw = true;
    else if (raw && current == static_cast<int>(RAW_RUN_CLOSE)) raw = false;
  }

  // At level 0, outside a run, with no byte taken: the tight loop may run.
  bool plain() const { return level == 0 && !raw && current < 0; }
};

// Writes the folding of `code` into `out` as UTF-8; 0 when the character is its own folding.
int fold_into(unsigned char* out, int32_t code, int options) {
  if (code < 0x80 && !(code == 'I' && turkic(options))) {
    if (code < 'A' || code > 'Z') return 0;
    out[0] = static_cast<unsigned char>(code + 32);
    return 1;
  }
  char16_t units[UNI_FOLD_MAX_UNITS];
  int n = uni_fold_full(code, units, options);
  int written = 0;
  for (int i = 0; i < n;) {
    if (units[i] < 0x80) {
      out[written++] = static_cast<unsigned char>(units[i++]);
      continue;
    }
    int r = utf16_to_utf8_char_alt(reinterpret_cast<char*>(out + written), FOLD_BUFFER_BYTES - written, units + i,
                                   n - i);
    if (r < 0) break;
    written += r;
    i += r == 4 ? 2 : 1;
  }
  return written;
}

// Folds the character that holds x's current byte (x at level 0) and moves x into its folding
// buffer; false when that character does not decode or has no folding. The character is
// found by stepping back over at most three continuation bytes and must cover the current
// byte: a stray continuation byte after a complete character is not that character again,
// which would read it (and fold it) forever.
bool fold(Side& x, Side& y, int options) {
  const unsigned char* current = x.pos - 1;
  const unsigned char* first = current;
  for (int back = 0; back < 3 && first > x.start && is_continuation(*first); ++back) --first;
  int n = x.end ? static_cast<int>(std::min<ptrdiff_t>(x.end - first, INT_MAX)) : INT_MAX;
  int32_t code;
  int length = utf8_mbtoc32(&code, reinterpret_cast<const char*>(first), n);
  if (length <= 0) return false;
  if (first + length <= current) {
    errno = EILSEQ;
    return false;
  }
  int written = fold_into(x.buffer, code, options);
  if (written == 0) return false;
  if (current != first) {
    // x took part of its character before the difference; y took as many matching bytes, so
    // y goes back to where x's character began and compares from there with the folding.
    ptrdiff_t taken = x.pos - first;
    y.pos = y.pos - y.start < taken ? y.start : y.pos - taken;
    y.current = *y.pos++;
  }
  x.saved_start = x.start;
  x.saved_pos = first + length;
  x.saved_end = x.end;
  x.level = 1;
  x.start = x.pos = x.buffer;
  x.end = x.buffer + written;
  x.current = -1;
  return true;
}

// The full folding of each two-byte character (U+0080..U+07FF) whose folding is itself or one
// other two-byte character, under either option: the folding's two UTF-8 bytes as one value,
// first byte high, so that the values compare as the bytes do. 0 for the others (the sharp s
// and the other expansions, the long s folding to ASCII, the Turkic i), which the general
// steps fold.
class TwoByteFoldings {
 public:
  TwoByteFoldings() {
    for (char32_t c = 0x80; c < 0x800; ++c) {
      char16_t plain[UNI_FOLD_MAX_UNITS], special[UNI_FOLD_MAX_UNITS];
      const int n = uni_fold_full(static_cast<int32_t>(c), plain, U_FOLD_CASE_DEFAULT);
      const int m = uni_fold_full(static_cast<int32_t>(c), special, U_FOLD_CASE_EXCLUDE_SPECIAL_I);
      if (n != m || (n > 0 && std::memcmp(plain, special, sizeof(char16_t) * static_cast<size_t>(n)) != 0)) continue;
      const char32_t folded = n < 0 ? c : n == 1 ? plain[0] : 0;
      if (folded < 0x80 || folded >= 0x800) continue;
      char bytes[2];
      compat_utf8_encode_in(folded, 2, bytes);
      value_[c - 0x80] = static_cast<uint16_t>(static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]));
    }
  }
  // The folding of the two-byte character at p, or 0.
  uint16_t of(const unsigned char* p) const { return value_[compat_utf8_value2(p[0], p[1]) - 0x80]; }

 private:
  uint16_t value_[0x800 - 0x80] = {};
};

const TwoByteFoldings& two_byte_foldings() {
  static const TwoByteFoldings foldings;
  return foldings;
}

int ascii_fold(unsigned c) { return c >= 'A' && c <= 'Z' ? static_cast<int>(c + 32) : static_cast<int>(c); }

// Skips bytes that are equal, ASCII letters equal after folding and two-byte characters equal
// after folding, while both strings are at level 0 outside runs. Stops before a NUL, SOH or STX,
// the end of either string, or a difference the general steps must settle. An ASCII or
// two-byte difference settles the result (what the general steps would answer after folding
// each side): true and *result.
bool skip_alike(Side& a, Side& b, int options, int* result) {
  const unsigned char* pa = a.pos;
  const unsigned char* pb = b.pos;
  const bool special_i = turkic(options);
  for (size_t room = std::min(a.remaining(), b.remaining()); room; --room, ++pa, ++pb) {
    unsigned ca = *pa, cb = *pb;
    if (ca == cb) {
      if (ca > RAW_RUN_CLOSE) continue;
      break;
    }
    if ((ca | cb) >= 0x80) {
      // Two two-byte characters that differ in their first bytes, or in their second bytes
      // after the same first byte: their foldings decide, as the general steps would find.
      const unsigned char *ka, *kb;
      if (compat_utf8_is_lead2(ca) && compat_utf8_is_lead2(cb) && room >= 2 && compat_utf8_is_continuation(pa[1]) &&
          compat_utf8_is_continuation(pb[1])) {
        ka = pa, kb = pb;
      } else if (compat_utf8_is_continuation(ca) && compat_utf8_is_continuation(cb) && pa > a.start &&
                 pb > b.start && pa[-1] == pb[-1] && compat_utf8_is_lead2(pa[-1])) {
        ka = pa - 1, kb = pb - 1;
      } else {
        break;
      }
      const TwoByteFoldings& foldings = two_byte_foldings();
      const unsigned fa = foldings.of(ka), fb = foldings.of(kb);
      if (fa == 0 || fb == 0) break;
      if (fa != fb) {
        *result = (fa >> 8) != (fb >> 8) ? static_cast<int>(fa >> 8) - static_cast<int>(fb >> 8)
                                         : static_cast<int>(fa & 0xFF) - static_cast<int>(fb & 0xFF);
        return true;
      }
      if (ka == pa) ++pa, ++pb, --room;  // past the second bytes too
      continue;
    }
    if (ca <= RAW_RUN_CLOSE || cb <= RAW_RUN_CLOSE) break;
    if (special_i && (ca == 'I' || cb == 'I')) break;
    int fa = ascii_fold(ca), fb = ascii_fold(cb);
    if (fa != fb) {
      *result = fa - fb;
      return true;
    }
  }
  a.pos = pa;
  b.pos = pb;
  return false;
}

}  // namespace

int utf8_strcoll(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return refuse_null();
  return sign(std::strcmp(a, b));
}

int utf8_strncoll(const char* a, const char* b, size_t n) {
  if (a == nullptr || b == nullptr) return refuse_null();
  return std::strncmp(a, b, n);
}

int wcs_cmp_codepoint(const char16_t* a, const char16_t* b) {
  if (a == nullptr || b == nullptr) return refuse_null();
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b ? 0 : codepoint_difference(*a, *b);
}

int wcs_ncmp_codepoint(const char16_t* a, const char16_t* b, size_t n) {
  if (a == nullptr || b == nullptr) return refuse_null();
  for (; n; --n, ++a, ++b)
    if (*a != *b) return codepoint_difference(*a, *b);
    else if (*a == 0) break;
  return 0;
}

int uni_wcscoll(const char16_t* a, const char16_t* b) { return wcs_cmp_codepoint(a, b); }

int utf8_stricmp(const char* a, const char* b) { return utf8_casecmp(a, -1, b, -1, UTF8_CASECMP_OPTIONS); }

int utf8_strnicmp(const char* a, const char* b, size_t n) {
  int length = n > INT_MAX ? -1 : static_cast<int>(n);
  return utf8_casecmp(a, length, b, length, UTF8_CASECMP_OPTIONS);
}

int utf8_casecmp(const char* a, int length_a, const char* b, int length_b, int options) {
  if (a == nullptr || b == nullptr) return refuse_null();
  Side x(a, length_a), y(b, length_b);
  for (;;) {
    int settled;
    if (x.plain() && y.plain() && skip_alike(x, y, options, &settled)) return settled;
    x.fetch();
    y.fetch();
    x.track_raw_run();
    y.track_raw_run();
    if (x.current == y.current) {
      if (x.current < 0) return 0;
      x.current = y.current = -1;
      continue;
    }
    if (x.current < 0) return -1;
    if (y.current < 0) return 1;
    if (x.raw || y.raw) return x.current - y.current;
    if (x.level == 0 && fold(x, y, options)) continue;
    if (y.level == 1 || !fold(y, x, options)) return x.current - y.current;
  }
}

namespace {

int fold_through_icu(char32_t code_point, char16_t* out, int options) {
  char16_t source[2];
  auto n = static_cast<int32_t>(compat_utf16_encode(code_point, source));
  UErrorCode err = U_ZERO_ERROR;
  int32_t length = u_strFoldCase(out, UNI_FOLD_MAX_UNITS, source, n, options & U_FOLD_CASE_EXCLUDE_SPECIAL_I, &err);
  if (U_FAILURE(err) || (length == n && std::memcmp(out, source, sizeof(char16_t) * static_cast<size_t>(n)) == 0))
    return -1;
  return length;
}

// The BMP characters whose full folding is not their simple folding (the sharp s, the
// ligatures, the dotted capital I, Greek letters with iota subscript, ...), found once by
// asking ICU about every cased character. The others fold by one table look-up (u_foldCase)
// instead of a whole string call.
class SpecialFoldings {
 public:
  SpecialFoldings() {
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
      if (compat_utf16_is_surrogate(c) || !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED)) continue;
      char16_t out[UNI_FOLD_MAX_UNITS];
      int n = fold_through_icu(c, out, U_FOLD_CASE_DEFAULT);
      UChar32 simple = u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT);
      bool same = n < 0 ? simple == static_cast<UChar32>(c) : n == 1 && out[0] == simple;
      if (!same) bits_[c >> 6] |= uint64_t{1} << (c & 63);
    }
  }
  bool contains(char32_t c) const { return bits_[c >> 6] >> (c & 63) & 1; }

 private:
  uint64_t bits_[0x10000 / 64] = {};
};

}  // namespace

int uni_fold_full(int32_t code_point, char16_t* out, int options) {
  if (code_point < 0 || code_point > 0x10FFFF || compat_utf16_is_surrogate(static_cast<char32_t>(code_point)))
    return -1;
  auto c = static_cast<char32_t>(code_point);
  static const SpecialFoldings special;
  if (c > 0xFFFF || special.contains(c)) return fold_through_icu(c, out, options);
  UChar32 simple = u_foldCase(code_point, static_cast<uint32_t>(options & U_FOLD_CASE_EXCLUDE_SPECIAL_I));
  if (simple == code_point) return -1;
  return static_cast<int>(compat_utf16_encode(static_cast<char32_t>(simple), out));
}
