// The multibyte-string operations: a mode test, then UTF-8 or the runtime.
#include "baselib/unicode/mbstring.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "baselib/unicode/uni_tables.h"
#include "baselib/unicode/utf8chars.h"
#include "baselib/unicode/mbconv.h"
#include "baselib/unicode/utf_runs_internal.h"
#include "compat/crt/mbconv.h"
#include "compat/crt/mbstring.h"

namespace {

const unsigned char* bytes(const char* text) { return reinterpret_cast<const unsigned char*>(text); }
unsigned char* bytes(char* text) { return reinterpret_cast<unsigned char*>(text); }

// The bytes of the UTF-8 character at p (p not at the terminator); the same validity as
// utf8_mblen_nul, decoded inline since the counts take one step per character.
inline size_t utf8_step(const char* p) {
  const auto lead = static_cast<unsigned char>(p[0]);
  if (lead < 0x80) return 1;
  if (compat_utf8_is_lead2(lead) && compat_utf8_is_continuation(static_cast<unsigned char>(p[1]))) return 2;
  int32_t code;
  int length = utf8_to_utf32_char(&code, p, INT_MAX);
  return length > 0 ? static_cast<size_t>(length) : 1;
}

#if UTF_RUNS_SSE2

// The bytes of the 16 at p that are 0x80..0xFF (`highs`), the first of a two-byte character
// (0xC2..0xDF, `leads`) and continuations (0x80..0xBF, `trails`), one bit each.
struct ByteClasses {
  unsigned highs, leads, trails;
};

[[gnu::always_inline]] inline ByteClasses classify(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i trail = _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xC0)));
  const __m128i lead = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(0xC1))),
                                     _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xE0))));
  return {static_cast<unsigned>(_mm_movemask_epi8(v)), static_cast<unsigned>(_mm_movemask_epi8(lead)),
          static_cast<unsigned>(_mm_movemask_epi8(trail))};
}

// The characters of the 16 bytes at p when they hold only ASCII and whole two-byte characters
// (the shape of most Latin, Greek and Cyrillic text), each counted as utf8_step would, and in
// *length the bytes they take: 16, or 15 when the last byte opens a character. -1 otherwise.
inline int two_byte_block_count(const char* p, int* length) {
  const ByteClasses c = classify(p);
  *length = 16;
  if (c.highs == 0) return 16;
  // Every high byte a lead or a trail, and every trail right after a lead.
  if ((c.highs & ~(c.leads | c.trails)) != 0 || ((c.leads << 1) & 0xFFFF) != c.trails) return -1;
  *length = 16 - static_cast<int>(c.leads >> 15);
  return *length - __builtin_popcount(c.trails);
}

// Counts whole 64-byte chunks from *p while they hold only ASCII and whole two-byte characters,
// a character across two chunks included, and moves *p past them. It stops before a chunk that
// breaks the shape or that `end` cuts, and leaves *p at the start of a character: a two-byte
// character across its last chunk's end is left uncounted. The chunks' start moves by a
// constant, so the next chunk's loads need not wait for this one's checks.
inline size_t count_two_byte_chunks(const char** p, const char* end) {
  const char* q = *p;
  size_t count = 0;
  uint64_t carry = 0;  // 1 when the last chunk ended with a first byte
  while (end - q >= 64) {
    uint64_t highs = 0, leads = 0, trails = 0;
    for (int i = 0; i < 4; ++i) {
      const ByteClasses c = classify(q + 16 * i);
      highs |= uint64_t{c.highs} << (16 * i);
      leads |= uint64_t{c.leads} << (16 * i);
      trails |= uint64_t{c.trails} << (16 * i);
    }
    if ((highs & ~(leads | trails)) != 0 || ((leads << 1) | carry) != trails) break;
    count += 64 - static_cast<size_t>(__builtin_popcountll(trails));  // each character once, at its start
    carry = leads >> 63;
    q += 64;
  }
  *p = q - carry;
  return count - carry;
}

#else

// Without SSE2, blocks of 16 ASCII bytes only.
inline int two_byte_block_count(const char* p, int* length) {
  uint64_t words[2];
  std::memcpy(words, p, sizeof words);
  *length = 16;
  return ((words[0] | words[1]) & 0x8080808080808080u) == 0 ? 16 : -1;
}

inline size_t count_two_byte_chunks(const char**, const char*) { return 0; }

#endif

// Whether the 8 bytes at p are all ASCII (p has at least 8 bytes before the terminator).
inline bool ascii_word(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080u) == 0;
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

// Both counts first find the terminator, so that runs of ASCII can be taken 8 bytes at a time
// without reading past it; other characters take one step each.
size_t btk_mbsnbcnt(const char* text, int n) {
  size_t limit = count_limit(n);
  if (!btk_unicode_enabled()) return crt::_mbsnbcnt(bytes(text), limit);
  if (text == nullptr) return 0;
  const char* p = text;
  const char* end = text + std::strlen(text);
  while (limit && p < end) {
    if (limit >= 8 && end - p >= 8 && ascii_word(p)) {
      p += 8, limit -= 8;
      continue;
    }
    p += utf8_step(p), --limit;
  }
  return static_cast<size_t>(p - text);
}

size_t btk_mbsnccnt(const char* text, int n) {
  size_t left = count_limit(n);
  if (!btk_unicode_enabled()) return crt::_mbsnccnt(bytes(text), left);
  if (text == nullptr) return 0;
  size_t count = 0;
  const char* p = text;
  const auto* nul = static_cast<const char*>(std::memchr(text, 0, left));
  const char* end = nul ? nul : text + left;
  while (p < end) {
    count += count_two_byte_chunks(&p, end);
    // The chunk that broke the shape (or the last bytes) 16 bytes or one character at a time;
    // then chunks again.
    const char* stop = end - p > 64 ? p + 64 : end;
    while (p < stop) {
      if (end - p >= 16) {
        int length;
        const int block = two_byte_block_count(p, &length);
        if (block >= 0) {
          p += length, count += static_cast<size_t>(block);
          continue;
        }
      }
      size_t length = utf8_step(p);  // may look past `left`, never past the terminator
      if (length > static_cast<size_t>(end - p)) return count;
      p += length, ++count;
    }
  }
  return count;
}
