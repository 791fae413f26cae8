// Runs of UTF-8 or UTF-16 converted many characters at a time, for the stretch converters of
// mbconv.cpp (internal to baselib/unicode).
//
// A run converts characters of one shape (ASCII and two-byte characters; three-byte
// characters; four-byte characters, which are surrogate pairs in UTF-16) a window at a time:
// whole windows while every character in them is valid and of the shape, then the part of the
// last window up to the first that is not. It stops before anything it does not settle
// (another shape, an invalid sequence, a character across the end of the source's last
// window, the output's end), so the caller's character-by-character path meets every error and
// every full output exactly as it would without runs. A run advances the caller's cursors past
// what it converted and answers the source elements of the last character (0 when it converted
// nothing). It writes whole windows of output: past what it made lies scratch that later output
// overwrites, never anything past the room it was given.
//
// The windows' steps are made so that a run's source cursor moves by a constant while its
// windows are whole: the next window's load does not wait for this one's result.
//
// With SSE2 (every x86-64) a window is one register. Without it, or with MORVIK_UTF_PORTABLE
// defined (which is how the portable form is tried on x86-64), runs take only ASCII, eight
// elements at a time through 64-bit words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compat/text/utf16.h"

#if defined(__SSE2__) && !defined(MORVIK_UTF_PORTABLE)
#define UTF_RUNS_SSE2 1
#include <emmintrin.h>
#else
#define UTF_RUNS_SSE2 0
#endif

namespace utf_runs {

// A run goes on while a window of kUtf8Window bytes (kUtf16Window units) is left in the source
// and kUtf16Room units (kUtf8Room bytes) in the output; the callers start one only then. (The
// three-byte UTF-16 window writes 25 bytes; the others write 16 bytes or units.)
inline constexpr ptrdiff_t kUtf8Window = 16;
inline constexpr ptrdiff_t kUtf16Room = 16;
inline constexpr ptrdiff_t kUtf16Window = 8;
inline constexpr ptrdiff_t kUtf8Room = 25;

#if UTF_RUNS_SSE2

// The top bits of the bytes of v.
[[gnu::always_inline]] inline unsigned lane_mask(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

// The low and high 64 bits of v.
[[gnu::always_inline]] inline uint64_t low_word(__m128i v) { return static_cast<uint64_t>(_mm_cvtsi128_si64(v)); }
[[gnu::always_inline]] inline uint64_t high_word(__m128i v) { return low_word(_mm_unpackhi_epi64(v, v)); }

// The 32-bit lanes of `ok` (all ones or zero) that hold, from the first, before the first zero.
[[gnu::always_inline]] inline int leading_lanes(__m128i ok) {
  const unsigned bad = ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(ok))) & 0x1F;
  return __builtin_ctz(bad);
}

// Two pairs of units packed in the 32-bit lanes of a 64-bit word (each pair's elements at the
// bottom of its lane, zero above) written as one run of elements of type T: for each set of
// flags (bit i for unit i), where each unit gives kClear elements without its flag and kSet
// with it, the factor that moves the second pair's elements behind the first pair's, and the
// elements of the four.
template <typename T, int kClear, int kSet>
struct PairJoins {
  struct Join {
    uint64_t scale;
    int64_t count;
  };
  Join of[16]{};
  constexpr PairJoins() {
    for (unsigned flags = 0; flags < 16; ++flags) {
      auto unit = [&](int i) { return static_cast<int>(flags >> i & 1 ? kSet : kClear); };
      of[flags] = {uint64_t{1} << (8 * sizeof(T) * static_cast<unsigned>(unit(0) + unit(1))),
                   unit(0) + unit(1) + unit(2) + unit(3)};
    }
  }
};
template <typename T, int kClear, int kSet>
inline constexpr PairJoins<T, kClear, kSet> kPairJoins{};

// Writes the elements of the two pairs in `pairs` at o (eight bytes written): their count.
template <int kClear, int kSet, typename T>
[[gnu::always_inline]] inline int64_t store_joined(uint64_t pairs, unsigned flags, T* o) {
  const auto& join = kPairJoins<T, kClear, kSet>.of[flags];
  const uint64_t elements = (pairs & 0xFFFFFFFF) | (pairs >> 32) * join.scale;
  std::memcpy(o, &elements, sizeof elements);
  return join.count;
}

// --- UTF-8 to UTF-16 ----------------------------------------------------------------------------

// Units are kept (flag set) or dropped; a kept unit never follows two dropped ones, so a pair's
// units never move by more than its own width: a dropped unit is that of a lead byte, which a
// kept continuation byte follows, or lies past the end of what is kept.
[[gnu::always_inline]] inline int64_t store_units(uint64_t pairs, unsigned keep, char16_t* o) {
  return store_joined<0, 1>(pairs, keep, o);
}

// The bytes of a window of UTF-8 by kind, one bit each: from 0x80, continuation bytes, lead
// bytes of two-byte characters, and the bytes that end a two-byte run (longer lead bytes and
// those that lead nothing: C0, C1, F5..FF).
struct Utf8Kinds {
  unsigned high, cont, lead, stop;
};
[[gnu::always_inline]] inline Utf8Kinds utf8_kinds(__m128i v) {
  // Bytes from a value on, compared as signed bytes with the top bit flipped.
  const __m128i flipped = _mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80)));
  auto from = [&](int byte) {
    return lane_mask(_mm_cmpgt_epi8(flipped, _mm_set1_epi8(static_cast<char>((byte - 1) ^ 0x80))));
  };
  const unsigned high = lane_mask(v), from_c0 = from(0xC0), from_c2 = from(0xC2), from_e0 = from(0xE0);
  return {high, high & ~from_c0, from_c2 & ~from_e0, from_e0 | (from_c0 & ~from_c2)};
}

// Decodes the ASCII and two-byte characters of the window v, `before` holding each byte's
// predecessor, and stores the units of the bytes of `keep` at o: the end of what it stored.
// Each byte is decoded where it stands: an ASCII byte as itself, a continuation byte with the
// lead byte before it, a lead byte as 0; in each 32-bit lane a lead byte's 0 is then dropped.
[[gnu::always_inline]] inline char16_t* utf8_store_two_byte(__m128i v, __m128i before, unsigned keep, char16_t* o) {
  const __m128i zero = _mm_setzero_si128();
  auto pairs = [](__m128i b, __m128i p) {
    const __m128i high = _mm_cmpgt_epi16(b, _mm_set1_epi16(0x7F));
    const __m128i lead = _mm_cmpgt_epi16(b, _mm_set1_epi16(0xBF));
    // (p << 6) + b is the value plus C0 << 6 and 80.
    const __m128i two = _mm_sub_epi16(_mm_slli_epi16(p, 6), _mm_set1_epi16(0x3080));
    const __m128i units = _mm_andnot_si128(lead, _mm_add_epi16(b, _mm_and_si128(high, two)));
    const __m128i first_lead = _mm_srai_epi32(_mm_slli_epi32(lead, 16), 16);  // over all 32 bits
    return _mm_or_si128(_mm_and_si128(first_lead, _mm_srli_epi32(units, 16)), _mm_andnot_si128(first_lead, units));
  };
  const __m128i first = pairs(_mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi8(before, zero));
  const __m128i second = pairs(_mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi8(before, zero));
  o += store_units(low_word(first), keep & 15, o);
  o += store_units(high_word(first), keep >> 4 & 15, o);
  o += store_units(low_word(second), keep >> 8 & 15, o);
  return o + store_units(high_word(second), keep >> 12, o);
}

// Stores the sixteen ASCII bytes of v as units at o.
[[gnu::always_inline]] inline void utf8_store_ascii(__m128i v, char16_t* o) {
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(v, zero));
}

// ASCII and two-byte characters. Whole windows while every byte belongs (a character may run
// across two windows: its lead byte is carried); then the part of the last window, up to the
// first byte that does not belong or the first place where a continuation byte follows no lead
// byte or a lead byte none.
[[gnu::always_inline]] inline int utf8_two_byte_run(const unsigned char*& s, const unsigned char* e, char16_t*& o,
                                                    char16_t* limit) {
  const unsigned char* const start = s;
  unsigned carry = 0;  // 1 when the byte before s leads a character
  __m128i previous = _mm_setzero_si128();
  while (e - s >= kUtf8Window && limit - o >= kUtf16Room) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const unsigned high = lane_mask(v);
    if ((high | carry) == 0) {
      utf8_store_ascii(v, o);
      s += 16, o += 16;
      continue;
    }
    const Utf8Kinds k = utf8_kinds(v);
    if (k.stop | ((k.cont ^ (k.lead << 1 | carry)) & 0xFFFF)) break;
    const __m128i before = _mm_or_si128(_mm_slli_si128(v, 1), _mm_srli_si128(previous, 15));
    o = utf8_store_two_byte(v, before, ~k.lead & 0xFFFF, o);
    carry = k.lead >> 15;
    previous = v;
    s += 16;
  }
  s -= carry;
  if (e - s >= kUtf8Window && limit - o >= kUtf16Room) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const Utf8Kinds k = utf8_kinds(v);
    int n = k.stop ? __builtin_ctz(k.stop) : 16;
    unsigned lead = k.lead & ((1u << n) - 1);
    // The window's end counts as no continuation byte.
    const unsigned bad = ((k.cont & ((1u << n) - 1)) ^ lead << 1) & ((2u << n) - 1);
    if (bad) {
      const int at = __builtin_ctz(bad);
      n = at - static_cast<int>((lead << 1) >> at & 1);
      lead &= (1u << n) - 1;
    }
    if (n > 0) {
      o = utf8_store_two_byte(v, _mm_slli_si128(v, 1), ~lead & ((1u << n) - 1), o);
      s += n;
    }
  }
  return s == start ? 0 : s[-1] < 0x80 ? 1 : 2;
}

// Three-byte characters (U+0800..U+FFFF without the surrogates), four from twelve bytes:
// character k's bytes are moved into 32-bit lane k. The lanes that hold one, from the first,
// and the units (in the low four 16-bit lanes, the high four scratch).
[[gnu::always_inline]] inline int utf8_three_byte_units(const unsigned char* s, __m128i* units) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const int three = 0x00FFFFFF;
  const __m128i x = _mm_or_si128(_mm_or_si128(_mm_and_si128(v, _mm_set_epi32(0, 0, 0, three)),
                                              _mm_and_si128(_mm_slli_si128(v, 1), _mm_set_epi32(0, 0, three, 0))),
                                 _mm_or_si128(_mm_and_si128(_mm_slli_si128(v, 2), _mm_set_epi32(0, three, 0, 0)),
                                              _mm_and_si128(_mm_slli_si128(v, 3), _mm_set_epi32(three, 0, 0, 0))));
  const __m128i shape = _mm_cmpeq_epi32(_mm_and_si128(x, _mm_set1_epi32(0x00C0C0F0)), _mm_set1_epi32(0x008080E0));
  const __m128i code = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(x, _mm_set1_epi32(0x0F)), 12),
                                                 _mm_srli_epi32(_mm_and_si128(x, _mm_set1_epi32(0x3F00)), 2)),
                                    _mm_srli_epi32(_mm_and_si128(x, _mm_set1_epi32(0x3F0000)), 16));
  // Over-long forms fall below U+0800; encoded surrogates are the other gap.
  const __m128i surrogate = _mm_cmpeq_epi32(_mm_and_si128(code, _mm_set1_epi32(0xF800)), _mm_set1_epi32(0xD800));
  const __m128i ok = _mm_andnot_si128(surrogate, _mm_and_si128(shape, _mm_cmpgt_epi32(code, _mm_set1_epi32(0x7FF))));
  // Packed with signed saturation, hence the values moved down by 0x8000 and back.
  const __m128i biased = _mm_sub_epi32(code, _mm_set1_epi32(0x8000));
  *units = _mm_xor_si128(_mm_packs_epi32(biased, biased), _mm_set1_epi16(static_cast<short>(0x8000)));
  return leading_lanes(ok);
}

// Four-byte characters (U+10000..U+10FFFF), one in each 32-bit lane, into surrogate pairs: the
// lanes that hold one, from the first, and the pairs.
[[gnu::always_inline]] inline int utf8_four_byte_units(const unsigned char* s, __m128i* pairs) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i shape = _mm_cmpeq_epi32(_mm_and_si128(x, _mm_set1_epi32(static_cast<int>(0xC0C0C0F8))),
                                        _mm_set1_epi32(static_cast<int>(0x808080F0)));
  const __m128i code = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(x, _mm_set1_epi32(0x07)), 18),
                                                 _mm_slli_epi32(_mm_and_si128(x, _mm_set1_epi32(0x3F00)), 4)),
                                    _mm_or_si128(_mm_srli_epi32(_mm_and_si128(x, _mm_set1_epi32(0x3F0000)), 10),
                                                 _mm_and_si128(_mm_srli_epi32(x, 24), _mm_set1_epi32(0x3F))));
  // Over-long forms fall below U+10000, F4 90 and above past U+10FFFF.
  const __m128i in_range =
      _mm_and_si128(_mm_cmpgt_epi32(code, _mm_set1_epi32(0xFFFF)), _mm_cmplt_epi32(code, _mm_set1_epi32(0x110000)));
  const __m128i high = _mm_add_epi32(_mm_srli_epi32(code, 10), _mm_set1_epi32(0xD800 - (0x10000 >> 10)));
  const __m128i low = _mm_or_si128(_mm_and_si128(code, _mm_set1_epi32(0x3FF)), _mm_set1_epi32(0xDC00));
  *pairs = _mm_or_si128(high, _mm_slli_epi32(low, 16));
  return leading_lanes(_mm_and_si128(shape, in_range));
}

// Characters of `kBytes` bytes, four to a window, `Units` telling how many lead the window and
// making their units (`kUnits` each, from the first 16-bit lane): whole windows while all four
// are such characters, then those before the first that is not.
template <int kBytes, int kUnits, int (*Units)(const unsigned char*, __m128i*)>
[[gnu::always_inline]] inline int utf8_lane_run(const unsigned char*& s, const unsigned char* e, char16_t*& o,
                                                char16_t* limit) {
  const unsigned char* const start = s;
  while (e - s >= kUtf8Window && limit - o >= kUtf16Room) {
    __m128i units;
    const int n = Units(s, &units);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), units);
    if (n < 4) {
      s += kBytes * n, o += kUnits * n;
      break;
    }
    s += 4 * kBytes, o += 4 * kUnits;
  }
  return s > start ? kBytes : 0;
}

// The run of the character at s, while a window fits in [s, e) and its output in [o, limit).
[[gnu::always_inline]] inline int utf8_to_utf16_run(const unsigned char*& s, const unsigned char* e, char16_t*& o,
                                                    char16_t* limit) {
  const unsigned char c = s[0];
  // A lone ASCII byte before a longer character (a space between words) is not worth a run.
  if (c < 0x80 && s[1] >= 0xE0) return 0;
  if (c < 0xE0) return utf8_two_byte_run(s, e, o, limit);
  if (c < 0xF0) return utf8_lane_run<3, 1, utf8_three_byte_units>(s, e, o, limit);
  return utf8_lane_run<4, 2, utf8_four_byte_units>(s, e, o, limit);
}

// --- UTF-16 to UTF-8 ----------------------------------------------------------------------------

// The bytes of each unit of v below U+0800 (`ascii` marks the ASCII ones), packed in each
// 32-bit lane: the second unit's bytes moved down a byte behind an ASCII first.
[[gnu::always_inline]] inline __m128i utf16_two_byte_pairs(__m128i v, __m128i ascii) {
  const __m128i two = _mm_or_si128(_mm_or_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(static_cast<short>(0x80C0))),
                                   _mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x3F)), 8));
  const __m128i units = _mm_or_si128(_mm_and_si128(ascii, v), _mm_andnot_si128(ascii, two));
  const __m128i first_ascii = _mm_srai_epi32(_mm_slli_epi32(ascii, 16), 16);  // over all 32 bits
  const __m128i moved =
      _mm_or_si128(_mm_and_si128(units, _mm_set1_epi32(0xFF)),
                   _mm_srli_epi32(_mm_and_si128(units, _mm_set1_epi32(static_cast<int>(0xFFFF0000))), 8));
  return _mm_or_si128(_mm_and_si128(first_ascii, moved), _mm_andnot_si128(first_ascii, units));
}

// A unit gives one byte, or two (flag set).
[[gnu::always_inline]] inline int64_t store_bytes(uint64_t pairs, unsigned wide, char* o) {
  return store_joined<1, 2>(pairs, wide, o);
}

// ASCII and two-byte characters: whole windows while every unit is one, then the part of the
// last window before the first that is not.
[[gnu::always_inline]] inline int utf16_two_byte_run(const char16_t*& s, const char16_t* end, char*& o, char* limit) {
  const char16_t* const start = s;
  const __m128i zero = _mm_setzero_si128();
  const __m128i not_small = _mm_set1_epi16(static_cast<short>(0xF800));
  // The ASCII units of a window, all ones each.
  auto ascii_of = [&](__m128i v) { return _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(-0x80)), zero); };
  // Two windows at a time while both hold only such units.
  while (end - s >= 2 * kUtf16Window && limit - o >= 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
    if (lane_mask(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), not_small), zero)) != 0xFFFF) break;
    const __m128i ascii_a = ascii_of(a), ascii_b = ascii_of(b);
    if (const unsigned wide = ~lane_mask(_mm_packs_epi16(ascii_a, ascii_b)) & 0xFFFF; wide != 0) {
      const __m128i pairs_a = utf16_two_byte_pairs(a, ascii_a);
      const __m128i pairs_b = utf16_two_byte_pairs(b, ascii_b);
      o += store_bytes(low_word(pairs_a), wide & 15, o);
      o += store_bytes(high_word(pairs_a), wide >> 4 & 15, o);
      o += store_bytes(low_word(pairs_b), wide >> 8 & 15, o);
      o += store_bytes(high_word(pairs_b), wide >> 12, o);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(a, b));
      o += 16;
    }
    s += 16;
  }
  while (end - s >= kUtf16Window && limit - o >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i ascii = ascii_of(v);
    const unsigned wide = ~lane_mask(_mm_packs_epi16(ascii, ascii)) & 0xFF;
    if (wide == 0) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, v));
      s += 8, o += 8;
      continue;
    }
    const unsigned larger = ~lane_mask(_mm_cmpeq_epi16(_mm_and_si128(v, not_small), zero)) & 0xFFFF;
    const __m128i pairs = utf16_two_byte_pairs(v, ascii);
    const uint64_t first = low_word(pairs), second = high_word(pairs);
    if (larger) {
      // The units before the first of three bytes or more; the rest is scratch.
      static constexpr int kBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
      const int n = __builtin_ctz(larger) / 2;
      const unsigned counted = wide & ((1u << n) - 1);
      const int first_bytes = (n < 4 ? n : 4) + kBits[counted & 15];
      store_bytes(first, wide & 15, o);
      store_bytes(second, wide >> 4, o + first_bytes);
      o += first_bytes + (n > 4 ? n - 4 : 0) + kBits[counted >> 4];
      s += n;
      break;
    }
    o += store_bytes(first, wide & 15, o);
    o += store_bytes(second, wide >> 4, o);
    s += 8;
  }
  return s == start ? 0 : s[-1] < 0x80 ? 1 : 2;
}

// Three-byte characters (U+0800..U+FFFF without the surrogates, CJK among them), eight units at
// a time. Each unit's bytes are made in a 32-bit lane and stored as a word of four, the next
// word overwriting the fourth byte.
[[gnu::always_inline]] inline int utf16_three_byte_run(const char16_t*& s, const char16_t* end, char*& o, char* limit) {
  const char16_t* const start = s;
  const __m128i zero = _mm_setzero_si128();
  const __m128i low6 = _mm_set1_epi32(0x3F), cont = _mm_set1_epi32(0x80);
  while (end - s >= kUtf16Window && limit - o >= kUtf8Room) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i top = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800)));
    const __m128i other =
        _mm_or_si128(_mm_cmpeq_epi16(top, zero), _mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<short>(0xD800))));
    char* p = o;
    for (const __m128i u : {_mm_unpacklo_epi16(v, zero), _mm_unpackhi_epi16(v, zero)}) {
      const __m128i b0 = _mm_or_si128(_mm_srli_epi32(u, 12), _mm_set1_epi32(0xE0));
      const __m128i b1 = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(u, 6), low6), cont);
      const __m128i b2 = _mm_or_si128(_mm_and_si128(u, low6), cont);
      __m128i w = _mm_or_si128(b0, _mm_or_si128(_mm_slli_epi32(b1, 8), _mm_slli_epi32(b2, 16)));
      for (int k = 0; k < 4; ++k, w = _mm_srli_si128(w, 4), p += 3) {
        const auto word = static_cast<uint32_t>(_mm_cvtsi128_si32(w));
        std::memcpy(p, &word, 4);
      }
    }
    const unsigned mask = lane_mask(other);
    if (mask) {
      const int n = __builtin_ctz(mask) / 2;
      s += n, o += 3 * n;
      break;
    }
    s += 8, o += 24;
  }
  return s > start ? 3 : 0;
}

// Surrogate pairs into four-byte characters, four at a time, one in each 32-bit lane.
[[gnu::always_inline]] inline int utf16_pair_run(const char16_t*& s, const char16_t* end, char*& o, char* limit) {
  const char16_t* const start = s;
  const __m128i ten = _mm_set1_epi32(0x3FF);
  while (end - s >= kUtf16Window && limit - o >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i paired = _mm_cmpeq_epi32(_mm_and_si128(v, _mm_set1_epi32(static_cast<int>(0xFC00FC00))),
                                           _mm_set1_epi32(static_cast<int>(0xDC00D800)));
    const __m128i code = _mm_add_epi32(
        _mm_or_si128(_mm_slli_epi32(_mm_and_si128(v, ten), 10), _mm_and_si128(_mm_srli_epi32(v, 16), ten)),
        _mm_set1_epi32(0x10000));
    const __m128i bytes = _mm_or_si128(
        _mm_or_si128(_mm_srli_epi32(code, 18), _mm_and_si128(_mm_srli_epi32(code, 4), _mm_set1_epi32(0x3F00))),
        _mm_or_si128(_mm_and_si128(_mm_slli_epi32(code, 10), _mm_set1_epi32(0x3F0000)),
                     _mm_and_si128(_mm_slli_epi32(code, 24), _mm_set1_epi32(0x3F000000))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(bytes, _mm_set1_epi32(static_cast<int>(0x808080F0))));
    const int n = leading_lanes(paired);
    if (n < 4) {
      s += 2 * n, o += 4 * n;
      break;
    }
    s += 8, o += 16;
  }
  return s > start ? 4 : 0;
}

// The run of the character at s, while a window fits in [s, end) and its output in [o, limit).
[[gnu::always_inline]] inline int utf16_to_utf8_run(const char16_t*& s, const char16_t* end, char*& o, char* limit) {
  const char16_t c = s[0];
  if (c < 0x80 && s[1] >= 0x800) return 0;  // a lone ASCII unit before a longer character
  if (c < 0x800) return utf16_two_byte_run(s, end, o, limit);
  if (compat_utf16_is_high_surrogate(c)) return utf16_pair_run(s, end, o, limit);
  if (!compat_utf16_is_surrogate(c)) return utf16_three_byte_run(s, end, o, limit);
  return 0;
}

#else  // portable

// ASCII, eight bytes at a time.
[[gnu::always_inline]] inline int utf8_to_utf16_run(const unsigned char*& s, const unsigned char* e, char16_t*& o,
                                                    char16_t* limit) {
  const unsigned char* const start = s;
  for (uint64_t word; e - s >= 8 && limit - o >= 8; s += 8, o += 8) {
    std::memcpy(&word, s, sizeof word);
    if (word & 0x8080808080808080u) break;
    for (int i = 0; i < 8; ++i) o[i] = s[i];
  }
  return s > start ? 1 : 0;
}

// ASCII, eight units at a time.
[[gnu::always_inline]] inline int utf16_to_utf8_run(const char16_t*& s, const char16_t* end, char*& o, char* limit) {
  const char16_t* const start = s;
  for (uint64_t words[2]; end - s >= 8 && limit - o >= 8; s += 8, o += 8) {
    std::memcpy(words, s, sizeof words);
    if ((words[0] | words[1]) & 0xFF80FF80FF80FF80u) break;
    for (int i = 0; i < 8; ++i) o[i] = static_cast<char>(s[i]);
  }
  return s > start ? 1 : 0;
}

#endif

}  // namespace utf_runs
