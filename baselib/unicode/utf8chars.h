// UTF-8 characters and the string functions built on them: the Unicode-mode values of the
// dispatch table's character cells (mblen, mbtowc, wctomb, btowc, wctob, _strlwr, _strupr) and
// the character-aware search and span functions that the multibyte string functions use.
// Stateless; every decoder follows the one validity rule of compat/text/utf16.h. Bytes below 0x80 are
// characters of one byte; errno values are the runtime's: EILSEQ (42), E2BIG (7).
#pragma once

#include <cstddef>
#include <cstdint>

#include "compat/crt/mbconv.h"

// --- Character cells ----------------------------------------------------------------------------
// 0 for a null text or n 0; for a byte below 0x80, 0 when it is NUL and 1 otherwise; else the
// length (2, 3 or 4) of a valid character within n bytes. An invalid or cut-short one sets
// errno to EILSEQ and gives -1.
int utf8_mblen(const char* text, size_t n);
// As utf8_mblen, bounded by the terminator instead of a count.
int utf8_mblen_nul(const char* text);
// 0 for a null text, n 0 or a NUL byte (nothing stored); 1 and the byte below 0x80; else the
// character's length and its unit through `out`. A four-byte character with a real `out` gives
// -1 with errno E2BIG (one unit cannot hold it; with a null `out` the length); an invalid one
// -1 with errno EILSEQ. Callers with room for two units use utf8_mbtowc16 (mbconv.h), which
// stores the surrogate pair.
int utf8_mbtowc(char16_t* out, const char* text, size_t n);
// 0 for a null `out`; a unit below 0x80 as one byte; a surrogate unit (0xD800..0xDFFF) sets
// errno to EILSEQ and gives -1; otherwise 2 bytes below 0x800 and 3 above. The byte count.
int utf8_wctomb(char* out, char16_t unit);
// The value itself for 0..0x7F; every other value (EOF included) gives CRT_WEOF.
crt::wint_t btk_btowc_unicode(int value);
// The unit itself below 0x80; the full-width forms U+FF01..U+FF5E (those uni_iswascii counts)
// give their ASCII counterpart, the unit minus 0xFEE0; anything else -1.
int btk_wctob_unicode(crt::wint_t unit);
// In place, up to the terminator: only the ASCII letters change case, so UTF-8 text and the raw
// bytes of a run are never altered. Return `text` (null stays null).
char* btk_strlwr_unicode(char* text);
char* btk_strupr_unicode(char* text);

// --- Search and span ----------------------------------------------------------------------------
// A null text finds nothing (null) and spans 0 bytes.
// The first occurrence of a code point: below 0x80 the first byte equal to it (0 finds the
// terminator). Otherwise null for an empty text; a code point that has no UTF-8 form (a
// surrogate, a value above U+10FFFF, a negative one) sets errno to EILSEQ and gives null; else
// the first position where its 2, 3 or 4 bytes follow one another.
char* utf8_strchr(const char* text, int32_t code_point);
// A null or empty needle gives `text`; a needle of one byte is utf8_strchr of that byte taken
// as a signed value (so a lone byte from 0x80 up finds nothing and sets errno EILSEQ);
// otherwise the first position where all bytes of the needle match.
char* utf8_strstr(const char* text, const char* needle);
// The bytes of the longest prefix of `text` made of characters of `set`: 0 for a null or empty
// set. A set of exactly one character counts repetitions of its bytes. Otherwise the text is
// walked character by character; an invalid sequence in it sets errno to EILSEQ and ends the
// span there (the result counts the bytes before it).
size_t utf8_strspn(const char* text, const char* set);
// The bytes of the longest prefix of `text` holding no character of `set`: the whole length
// for a null or empty set; a set of one character gives that character's first position; else
// the walk of utf8_strspn, which likewise stops at an invalid sequence (errno EILSEQ).
size_t utf8_strcspn(const char* text, const char* set);
