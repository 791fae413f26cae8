// The UTF-8 character codec: one character outside ASCII at a time, under the system's single
// validity rule (lead bytes 0xC2 to 0xF4, no over-long forms, no surrogates, nothing above
// U+10FFFF). Callers deal with bytes, units and code points below 0x80 themselves; the encoders
// would write them as two bytes.
//
// Every function answers a step result: a positive count of elements handled, UTF_STEP_SHORT
// when the output is too small, UTF_STEP_INVALID for an invalid or incomplete character. A
// sequence is read byte by byte and the first byte that cannot continue it ends the reading, so
// nothing past a NUL or past `n` is ever looked at. The functions are inline: the string
// conversions run them in their inner loops.
#pragma once

#include <cstdint>

#include "compat/text/utf16.h"

inline constexpr int UTF_STEP_SHORT = -7;
inline constexpr int UTF_STEP_INVALID = -42;

namespace utf8codec_detail {

// Decodes one sequence starting with a non-ASCII lead byte: its length and code point, or
// UTF_STEP_INVALID. The second byte's range carries the over-long, surrogate and U+10FFFF rules.
inline int decode(const unsigned char* s, int n, uint32_t* code) {
  unsigned lead = s[0];
  int length;
  unsigned low = 0x80, high = 0xBF;
  uint32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return UTF_STEP_INVALID;
  }
  if (n < 2 || s[1] < low || s[1] > high) return UTF_STEP_INVALID;
  value = value << 6 | (s[1] & 0x3F);
  for (int i = 2; i < length; ++i) {
    if (i >= n || (s[i] & 0xC0) != 0x80) return UTF_STEP_INVALID;
    value = value << 6 | (s[i] & 0x3F);
  }
  *code = value;
  return length;
}

inline int encode(char* out, uint32_t code, int out_size) {
  auto* o = reinterpret_cast<unsigned char*>(out);
  if (code < 0x800) {
    if (out_size < 2) return UTF_STEP_SHORT;
    o[0] = static_cast<unsigned char>(0xC0 | code >> 6);
    o[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    if (out_size < 3) return UTF_STEP_SHORT;
    o[0] = static_cast<unsigned char>(0xE0 | code >> 12);
    o[1] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 3;
  }
  if (out_size < 4) return UTF_STEP_SHORT;
  o[0] = static_cast<unsigned char>(0xF0 | code >> 18);
  o[1] = static_cast<unsigned char>(0x80 | (code >> 12 & 0x3F));
  o[2] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
  o[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
  return 4;
}

}  // namespace utf8codec_detail

// Decodes the character at `text` (within `n` bytes) into one UTF-16 unit, or a surrogate pair
// for a four-byte sequence; returns the bytes used (2, 3 or 4). UTF_STEP_SHORT only when a
// valid four-byte sequence meets `out_units` below 2 (one-unit characters do not test the room).
inline int utf8_to_utf16_char(char16_t* out, int out_units, const char* text, int n) {
  uint32_t code;
  int length = utf8codec_detail::decode(reinterpret_cast<const unsigned char*>(text), n, &code);
  if (length < 0) return length;
  if (code < 0x10000) {
    out[0] = static_cast<char16_t>(code);
  } else {
    if (out_units < 2) return UTF_STEP_SHORT;
    out[0] = compat_utf16_high_of(code);
    out[1] = compat_utf16_low_of(code);
  }
  return length;
}

// The same; a NUL among the continuation bytes makes the sequence invalid before any byte after
// it is read (which the reading rule above already guarantees).
inline int utf8_to_utf16_char_nz(char16_t* out, int out_units, const char* text, int n) {
  return utf8_to_utf16_char(out, out_units, text, n);
}

// The same rules, the code point into one 32-bit value (never UTF_STEP_SHORT).
inline int utf8_to_utf32_char(int32_t* out, const char* text, int n) {
  uint32_t code;
  int length = utf8codec_detail::decode(reinterpret_cast<const unsigned char*>(text), n, &code);
  if (length > 0) *out = static_cast<int32_t>(code);
  return length;
}
inline int utf8_to_utf32_char_nz(int32_t* out, const char* text, int n) { return utf8_to_utf32_char(out, text, n); }

// Encodes the character at `units` (`n_units` available): a unit that is not a surrogate as 3
// bytes from 0x800 and 2 bytes below; a high surrogate followed by a low one as 4 bytes. A low
// surrogate first, or a high one at the end or before anything but a low one, is invalid; the
// room is tested after the validity.
inline int utf16_to_utf8_char(char* out, int out_size, const char16_t* units, int n_units) {
  uint32_t unit = units[0];
  if (!compat_utf16_is_surrogate(unit)) return utf8codec_detail::encode(out, unit, out_size);
  if (!compat_utf16_is_high_surrogate(unit) || n_units < 2 || !compat_utf16_is_low_surrogate(units[1]))
    return UTF_STEP_INVALID;
  return utf8codec_detail::encode(out, compat_utf16_combine(unit, units[1]), out_size);
}
inline int utf16_to_utf8_char_alt(char* out, int out_size, const char16_t* units, int n_units) {
  return utf16_to_utf8_char(out, out_size, units, n_units);
}

// 2 bytes below 0x800, 3 up to 0xFFFF, 4 up to U+10FFFF; surrogates and values above U+10FFFF
// (negative ones too) are invalid.
inline int codepoint_to_utf8(char* out, int32_t code_point, int out_size) {
  if (code_point < 0 || code_point > 0x10FFFF || compat_utf16_is_surrogate(static_cast<char32_t>(code_point)))
    return UTF_STEP_INVALID;
  return utf8codec_detail::encode(out, static_cast<uint32_t>(code_point), out_size);
}
