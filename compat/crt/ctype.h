// The Microsoft runtime's character classes: the wide class tests over one UTF-16 unit, case
// mapping of units, the wctype/wctrans keys, and the narrow tests and case maps of the
// LC_CTYPE code page. Masks and keys keep the runtime's values.
// Choices where Windows and Linux differ:
// - Wide classes do not depend on the locale (the runtime answers them from its Unicode
//   tables): below U+0080 the C classes; from U+0080 up ICU's properties of the unit: _UPPER
//   u_isupper, _LOWER u_islower, _DIGIT u_isdigit, _SPACE u_isspace, _PUNCT a punctuation or
//   symbol category (P* or S*, as the runtime's C1_PUNCT, which also covers ASCII's symbol
//   characters such as '$' and '+'), _CONTROL u_iscntrl, _BLANK u_isblank, _HEX u_isxdigit,
//   and the alphabetic bit 0x100 u_isalpha (letters of every case; below U+0080 too).
//   iswprint, iswgraph and iswalnum are unions of those bits, as in the runtime. Below
//   U+0080 only the space is _BLANK (the runtime's table gives tab none, so it is not printable).
// - towupper/towlower follow LC_CTYPE as the runtime does: in "C" only A-Z/a-z change;
//   otherwise ICU's simple case mapping of the unit (locale-independent, as LCMapString
//   without linguistic casing), kept when the result is a BMP unit.
// - wctrans keys: "toupper" 1, "tolower" 2; towctrans maps with towlower for key 2 and with
//   towupper for any other key, as the runtime's towctrans does.
// - Narrow classes: the C table in "C"; otherwise each byte's class is the wide class of the
//   unit it decodes to in the LC_CTYPE code page, and a lead byte of a double-byte page is
//   _LEADBYTE only. UTF-8 pages classify ASCII only. Narrow case maps change a byte only when
//   the mapped character is again one byte of the page.
// - wint_t, wctype_t and wctrans_t are 16-bit; CRT_WEOF (0xFFFF) stands for the WEOF macro.
#pragma once

#include <cstdint>

#include "compat/crt/mbconv.h"

namespace crt {

using wctype_t = uint16_t;
using wctrans_t = uint16_t;

inline constexpr int _UPPER = 0x1;
inline constexpr int _LOWER = 0x2;
inline constexpr int _DIGIT = 0x4;
inline constexpr int _SPACE = 0x8;
inline constexpr int _PUNCT = 0x10;
inline constexpr int _CONTROL = 0x20;
inline constexpr int _BLANK = 0x40;
inline constexpr int _HEX = 0x80;
inline constexpr int _LEADBYTE = 0x8000;
inline constexpr int _ALPHA = 0x0100 | _UPPER | _LOWER;

// The unit's class bits that are in `mask`; 0 for CRT_WEOF.
int iswctype(wint_t c, wctype_t mask);
int iswalpha(wint_t c);
int iswupper(wint_t c);
int iswlower(wint_t c);
int iswdigit(wint_t c);
int iswxdigit(wint_t c);
int iswspace(wint_t c);
int iswpunct(wint_t c);
int iswalnum(wint_t c);   // _ALPHA | _DIGIT
int iswprint(wint_t c);   // _BLANK | _PUNCT | _ALPHA | _DIGIT
int iswgraph(wint_t c);   // _PUNCT | _ALPHA | _DIGIT
int iswcntrl(wint_t c);
int iswascii(wint_t c);   // 1 below 0x80

wint_t towupper(wint_t c);
wint_t towlower(wint_t c);

// The mask of a class name ("alnum", "alpha", "blank", "cntrl", "digit", "graph", "lower",
// "print", "punct", "space", "upper", "xdigit"), or 0.
wctype_t wctype(const char* name);
// 1 for "toupper", 2 for "tolower", else 0.
wctrans_t wctrans(const char* name);
wint_t towctrans(wint_t c, wctrans_t key);

// Narrow classes of the LC_CTYPE code page for a byte value (-1, EOF, gives 0).
int _isctype(int c, int mask);
int isalpha(int c);
int isupper(int c);
int islower(int c);
int isdigit(int c);
int isxdigit(int c);
int isspace(int c);
int ispunct(int c);
int isalnum(int c);
int isprint(int c);
int isgraph(int c);
int iscntrl(int c);
// Byte case maps of the LC_CTYPE code page; other values come back unchanged.
int tolower(int c);
int toupper(int c);

}  // namespace crt
