// The Microsoft runtime's multibyte <-> wide conversions, driven by the code page of
// LC_CTYPE (see locale.h). Wide text is UTF-16 in char16_t, as the runtime's wchar_t.
// Choices where Windows and Linux differ:
// - "C" locale: bytes 0x00-0xFF are U+0000-U+00FF one to one; a unit above 0xFF cannot be
//   written (EILSEQ), as in the Microsoft runtime.
// - Invalid, unmapped or (for mblen/mbtowc/mbstowcs) cut-short sequences give -1 with errno
//   EILSEQ; mbrtowc reports a cut-short sequence as (size_t)-2 and keeps its bytes.
// - A character outside the BMP (only UTF-8 has them) is a surrogate pair. The stateless
//   mbtowc cannot store two units and refuses it (-1, EILSEQ) unless the target is null;
//   mbrtowc returns the high surrogate with the bytes used and then the low one with
//   (size_t)-3; wcrtomb keeps a high surrogate in the state (result 0) and writes the
//   character when the low one follows; wctomb takes no surrogate.
// - The runtime's mbstate_t layout (a 32-bit word and two 16-bit words) holds pending bytes
//   or a pending surrogate; a null state pointer uses one internal state per function.
// - mb_cur_max() (locale.h) stands for MB_CUR_MAX, a glibc macro; CRT_WEOF for WEOF.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crt {

using wint_t = uint16_t;
inline constexpr wint_t CRT_WEOF = 0xFFFF;

struct mbstate_t {
  uint32_t _Wchar;   // pending bytes, or a pending surrogate unit
  uint16_t _Byte;    // how many bytes are pending
  uint16_t _State;   // 1: _Wchar holds a low surrogate to return, 2: a high surrogate to write
};
static_assert(sizeof(mbstate_t) == 8);

// 0 for a null text, n 0 or a NUL byte; else the bytes of the character at text, or -1.
int mblen(const char* text, size_t n);
size_t mbrlen(const char* text, size_t n, mbstate_t* state);
// As mblen, storing the unit (when out is not null).
int mbtowc(char16_t* out, const char* text, size_t n);
// Bytes written to out (at most mb_cur_max()), -1 with EILSEQ; 0 for a null out.
int wctomb(char* out, char16_t unit);
// A single-byte character's unit, or CRT_WEOF (EOF, lead bytes, invalid bytes).
wint_t btowc(int c);
// Every byte read on its own, as mbtowc(&unit, &byte, 1) == 1 takes it: units[b] is its unit,
// or CRT_WEOF where mbtowc does not take the byte alone as one character (NUL, a lead byte,
// an invalid byte); errno is left alone. One look-up of the locale for all 256 bytes, for
// tables that ask about every byte (an extension of this runtime).
void mbtowc_each_byte(wint_t units[256]);
// The byte of a unit that is one single byte in the code page, else EOF (-1).
int wctob(wint_t unit);
size_t mbrtowc(char16_t* out, const char* text, size_t n, mbstate_t* state);
size_t wcrtomb(char* out, char16_t unit, mbstate_t* state);
// Whole strings: out null counts (len ignored); stops before a character that does not fit
// whole; at the terminator *src becomes null. (size_t)-1 with EILSEQ on invalid text.
size_t mbsrtowcs(char16_t* out, const char** src, size_t len, mbstate_t* state);
size_t wcsrtombs(char* out, const char16_t** src, size_t len, mbstate_t* state);
// As the above without state; the terminator is written when it fits. (size_t)-1 with
// EILSEQ on invalid text, with EINVAL for a null src.
size_t mbstowcs(char16_t* out, const char* src, size_t n);
size_t wcstombs(char* out, const char16_t* src, size_t n);

// Lead byte of the LC_CTYPE code page: _M1 (0x04) or 0. Only double-byte pages have lead
// bytes; UTF-8 has none, as in the Microsoft runtime's multibyte tables.
int _ismbblead(unsigned int c);
// The same question for the ctype table: _LEADBYTE (0x8000) or 0.
int isleadbyte(int c);

}  // namespace crt
