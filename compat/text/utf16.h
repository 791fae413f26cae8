// UTF-8 <-> UTF-16 for compat and the layers above it: the wide (W) entry points take UTF-16
// and the Linux side speaks UTF-8. This is the one home of the encodings' arithmetic one
// character at a time: the code-point steps (surrogates, decoding and encoding one character)
// as well as whole-text conversion, which every converter of the tree calls rather than spell
// them out. The one other unit that knows the bit patterns is the base library's vector runs
// (baselib/unicode/utf_runs_internal.h), which test a window of many characters at once and
// leave every character they do not settle to these steps.
//
// UTF-8 is valid when it is shortest-form, without encoded surrogates and at most U+10FFFF
// (lead bytes C2..F4 only); UTF-16 when it has no unpaired surrogate. The strict conversions
// refuse invalid input as a whole; the lenient ones replace each ill-formed part with U+FFFD,
// for text that must get through (a debugger's output, what a W function hands back).
// Stateless; the only allocation is the one exact-size growth of a string result.
#pragma once

#include <cstddef>
#include <string>

// --- One code point ---------------------------------------------------------------------------

constexpr char32_t COMPAT_REPLACEMENT_CHARACTER = 0xFFFD;

constexpr bool compat_utf16_is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool compat_utf16_is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr bool compat_utf16_is_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }
// The code point of a high and a low surrogate.
constexpr char32_t compat_utf16_combine(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}
// The surrogates of a code point from U+10000 to U+10FFFF.
constexpr char16_t compat_utf16_high_of(char32_t cp) { return static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)); }
constexpr char16_t compat_utf16_low_of(char32_t cp) { return static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)); }

// Units of cp in UTF-16 (1 or 2) and bytes in UTF-8 (1 to 4).
constexpr size_t compat_utf16_size(char32_t cp) { return cp < 0x10000 ? 1 : 2; }
constexpr size_t compat_utf8_size(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Write a scalar value (not a surrogate, at most U+10FFFF) at `out`, which has room for 2
// units (4 bytes); return the units (bytes) written.
inline size_t compat_utf16_encode(char32_t cp, char16_t* out) {
  if (cp < 0x10000) {
    out[0] = static_cast<char16_t>(cp);
    return 1;
  }
  out[0] = compat_utf16_high_of(cp);
  out[1] = compat_utf16_low_of(cp);
  return 2;
}

// Writes cp in exactly `len` bytes (compat_utf8_size(cp) up to 4; more gives an over-long form,
// which only callers that copy units byte for byte want). Returns len.
inline size_t compat_utf8_encode_in(char32_t cp, size_t len, char* out) {
  auto* o = reinterpret_cast<unsigned char*>(out);
  switch (len) {
    case 1: o[0] = static_cast<unsigned char>(cp); break;
    case 2:
      o[0] = static_cast<unsigned char>(0xC0 | cp >> 6);
      o[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      break;
    case 3:
      o[0] = static_cast<unsigned char>(0xE0 | cp >> 12);
      o[1] = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
      o[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      break;
    default:
      o[0] = static_cast<unsigned char>(0xF0 | cp >> 18);
      o[1] = static_cast<unsigned char>(0x80 | (cp >> 12 & 0x3F));
      o[2] = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
      o[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      break;
  }
  return len;
}
inline size_t compat_utf8_encode(char32_t cp, char* out) { return compat_utf8_encode_in(cp, compat_utf8_size(cp), out); }

// Decodes the character at s[0..n), n > 0: the units it takes (1 or 2), or 0 for an unpaired
// surrogate (cp is then that unit).
inline size_t compat_utf16_decode(const char16_t* s, size_t n, char32_t& cp) {
  cp = s[0];
  if (!compat_utf16_is_surrogate(cp)) return 1;
  if (!compat_utf16_is_high_surrogate(cp) || n < 2 || !compat_utf16_is_low_surrogate(s[1])) return 0;
  cp = compat_utf16_combine(cp, s[1]);
  return 2;
}

// Whether a byte continues a UTF-8 sequence (0x80..0xBF).
constexpr bool compat_utf8_is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }
// Whether a byte opens a valid two-byte sequence (0xC2..0xDF) and the code point of such a
// sequence.
constexpr bool compat_utf8_is_lead2(unsigned char b) { return static_cast<unsigned char>(b - 0xC2) <= 0xDF - 0xC2; }
constexpr char32_t compat_utf8_value2(unsigned char b0, unsigned char b1) { return (b0 & 0x1Fu) << 6 | (b1 & 0x3Fu); }
// Whether a byte opens a three-byte sequence (0xE0..0xEF) and the code point of one.
constexpr bool compat_utf8_is_lead3(unsigned char b) { return (b & 0xF0) == 0xE0; }
constexpr char32_t compat_utf8_value3(unsigned char b0, unsigned char b1, unsigned char b2) {
  return (b0 & 0x0Fu) << 12 | (b1 & 0x3Fu) << 6 | (b2 & 0x3Fu);
}
// Whether the second byte of a three-byte sequence opened by b0 keeps it valid: a continuation
// byte, from 0xA0 after 0xE0 (below is over-long), up to 0x9F after 0xED (above is a surrogate).
constexpr bool compat_utf8_second_of3_ok(unsigned char b0, unsigned char b1) {
  return b0 == 0xE0 ? b1 >= 0xA0 && b1 <= 0xBF : b0 == 0xED ? b1 >= 0x80 && b1 <= 0x9F : compat_utf8_is_continuation(b1);
}

// Whether a byte opens a four-byte sequence (0xF0..0xF4), whether the second byte keeps it
// valid (from 0x90 after 0xF0, below is over-long; up to 0x8F after 0xF4, above is past
// U+10FFFF) and the code point of one.
constexpr bool compat_utf8_is_lead4(unsigned char b) { return static_cast<unsigned char>(b - 0xF0) <= 4; }
constexpr bool compat_utf8_second_of4_ok(unsigned char b0, unsigned char b1) {
  return b0 == 0xF0 ? b1 >= 0x90 && b1 <= 0xBF : b0 == 0xF4 ? b1 >= 0x80 && b1 <= 0x8F : compat_utf8_is_continuation(b1);
}
constexpr char32_t compat_utf8_value4(unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3) {
  return (b0 & 0x07u) << 18 | (b1 & 0x3Fu) << 12 | (b2 & 0x3Fu) << 6 | (b3 & 0x3Fu);
}

enum class compat_utf8_status { OK, INVALID, INCOMPLETE };
// Decodes the character at s[0..n), n > 0. OK: cp and `length` (1..4) are set. INVALID:
// `length` is the ill-formed sequence's length (at least 1), the part that one U+FFFD stands
// for (Unicode's "maximal subpart"). INCOMPLETE: all n bytes are a valid beginning of a
// character that runs past the end; `length` is n. Bytes are read in order and the first one
// that cannot continue the sequence ends the reading, so nothing past a NUL is looked at.
// Inline: the conversions run it in their inner loops.
inline compat_utf8_status compat_utf8_decode(const char* in, size_t n, char32_t& cp, size_t& length) {
  const auto* s = reinterpret_cast<const unsigned char*>(in);
  const unsigned char b0 = s[0];
  if (b0 < 0x80) {
    cp = b0;
    length = 1;
    return compat_utf8_status::OK;
  }
  // The two common shapes first; everything else (four bytes, errors) takes the general steps.
  if (compat_utf8_is_lead2(b0) && n >= 2 && compat_utf8_is_continuation(s[1])) {
    cp = compat_utf8_value2(b0, s[1]);
    length = 2;
    return compat_utf8_status::OK;
  }
  if (compat_utf8_is_lead3(b0) && n >= 3 && compat_utf8_second_of3_ok(b0, s[1]) && compat_utf8_is_continuation(s[2])) {
    cp = compat_utf8_value3(b0, s[1], s[2]);
    length = 3;
    return compat_utf8_status::OK;
  }
  // The second byte's range depends on the lead byte: that is where overlong forms,
  // surrogates and values past U+10FFFF are shut out.
  length = 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (compat_utf8_is_lead2(b0)) {
    len = 2;
    cp = b0 & 0x1Fu;
  } else if (compat_utf8_is_lead3(b0)) {
    len = 3;
    cp = b0 & 0x0Fu;
    if (b0 == 0xE0) lo = 0xA0;  // below is overlong
    if (b0 == 0xED) hi = 0x9F;  // above is a surrogate
  } else if (compat_utf8_is_lead4(b0)) {
    len = 4;
    cp = b0 & 0x07u;
    if (b0 == 0xF0) lo = 0x90;  // below is overlong
    if (b0 == 0xF4) hi = 0x8F;  // above is past U+10FFFF
  } else {
    return compat_utf8_status::INVALID;
  }
  for (size_t i = 1; i < len; ++i) {
    if (i >= n) {
      length = n;
      return compat_utf8_status::INCOMPLETE;
    }
    if (s[i] < (i == 1 ? lo : 0x80) || s[i] > (i == 1 ? hi : 0xBF)) {
      length = i;
      return compat_utf8_status::INVALID;
    }
    cp = (cp << 6) | (s[i] & 0x3Fu);
  }
  length = len;
  return compat_utf8_status::OK;
}

// The length of s[0..n) without a last character that the end cuts short: where a text was
// cut to n bytes, the cut moved back to a character boundary. Anything else is kept.
size_t compat_utf8_whole_prefix(const char* s, size_t n);

// --- Whole texts --------------------------------------------------------------------------------

// Units before the terminating 0 of a UTF-16 string.
size_t compat_utf16_length(const char16_t* s);

// Converts in[0..in_len) (which may hold 0 units; no terminator is looked for) into out.
// False on invalid input; out is then empty.
bool compat_utf8_to_utf16(const char* in, size_t in_len, std::u16string& out);
bool compat_utf16_to_utf8(const char16_t* in, size_t in_len, std::string& out);

// The lenient forms: never fail; each ill-formed part becomes one U+FFFD (in UTF-8, each
// maximal subpart, as Python's "replace" and ICU do).
void compat_utf8_to_utf16_lenient(const char* in, size_t in_len, std::u16string& out);
void compat_utf16_to_utf8_lenient(const char16_t* in, size_t in_len, std::string& out);

// A text argument of a W function in UTF-8: `result` is null for a null text, else out's
// text. False (and `result` null) when the text has no UTF-8 form.
bool compat_utf16_arg(const char16_t* text, std::string& out, const char*& result);

// Fixed-buffer forms, shaped for the A/W calls: convert in[0..in_len) into out and always
// terminate it. The result counts the units written including the terminator; 0 when the
// input is invalid or the result does not fit in out_size units (out is then left with an
// empty string when out_size > 0). With out == nullptr and out_size == 0 nothing is written
// and the result is the size needed, terminator included (still 0 for invalid input), so a
// caller can tell ERROR_INSUFFICIENT_BUFFER from invalid text.
int compat_utf8_to_utf16_buf(const char* in, size_t in_len, char16_t* out, int out_size);
int compat_utf16_to_utf8_buf(const char16_t* in, size_t in_len, char* out, int out_size);
