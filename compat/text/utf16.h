// UTF-8 <-> UTF-16 for compat and the layers above it: the wide (W) entry points take UTF-16
// and the Linux side speaks UTF-8. This is the one home of the encodings' arithmetic: the
// code-point steps (surrogates, decoding and encoding one character) as well as whole-text
// conversion, so no other unit spells out 0xD800 or a lead-byte table.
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
size_t compat_utf16_encode(char32_t cp, char16_t* out);
size_t compat_utf8_encode(char32_t cp, char* out);

// Decodes the character at s[0..n), n > 0: the units it takes (1 or 2), or 0 for an unpaired
// surrogate (cp is then that unit).
size_t compat_utf16_decode(const char16_t* s, size_t n, char32_t& cp);

enum class compat_utf8_status { OK, INVALID, INCOMPLETE };
// Decodes the character at s[0..n), n > 0. OK: cp and `length` (1..4) are set. INVALID:
// `length` is the ill-formed sequence's length (at least 1), the part that one U+FFFD stands
// for (Unicode's "maximal subpart"). INCOMPLETE: all n bytes are a valid beginning of a
// character that runs past the end; `length` is n.
compat_utf8_status compat_utf8_decode(const char* s, size_t n, char32_t& cp, size_t& length);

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
