// The UTF-8 character codec: one character outside ASCII at a time, under the system's single
// validity rule (lead bytes 0xC2 to 0xF4, no over-long forms, no surrogates, nothing above
// U+10FFFF). Callers deal with bytes, units and code points below 0x80 themselves; the encoders
// would write them as two bytes.
//
// Every function answers a step result: a positive count of elements handled, UTF_STEP_SHORT
// when the output is too small, UTF_STEP_INVALID for an invalid or incomplete character. A
// sequence is read byte by byte and the first byte that cannot continue it ends the reading, so
// nothing past a NUL or past `n` is ever looked at.
#pragma once

#include <cstdint>

inline constexpr int UTF_STEP_SHORT = -7;
inline constexpr int UTF_STEP_INVALID = -42;

// Decodes the character at `text` (within `n` bytes) into one UTF-16 unit, or a surrogate pair
// for a four-byte sequence; returns the bytes used (2, 3 or 4). UTF_STEP_SHORT only when a
// four-byte sequence meets `out_units` below 2 (one-unit characters do not test the room).
int utf8_to_utf16_char(char16_t* out, int out_units, const char* text, int n);
// The same; a NUL among the continuation bytes makes the sequence invalid before any byte after
// it is read (which the reading rule above already guarantees).
int utf8_to_utf16_char_nz(char16_t* out, int out_units, const char* text, int n);
// The same rules, the code point into one 32-bit value (never UTF_STEP_SHORT).
int utf8_to_utf32_char(int32_t* out, const char* text, int n);
int utf8_to_utf32_char_nz(int32_t* out, const char* text, int n);

// Encodes the character at `units` (`n_units` available): a unit that is not a surrogate as 3
// bytes from 0x800 and 2 bytes below; a high surrogate followed by a low one as 4 bytes. A low
// surrogate first, or a high one at the end or before anything but a low one, is invalid.
int utf16_to_utf8_char(char* out, int out_size, const char16_t* units, int n_units);
int utf16_to_utf8_char_alt(char* out, int out_size, const char16_t* units, int n_units);

// 2 bytes below 0x800, 3 up to 0xFFFF, 4 up to U+10FFFF; surrogates and values above U+10FFFF
// (negative ones too) are invalid.
int codepoint_to_utf8(char* out, int32_t code_point, int out_size);
