// TEMPORARY STAND-INS for the pieces of the text-encoding layer that the dispatch table and the
// streams reach before that layer exists: the UTF-8 character
// cells, the UTF-8 string converters in their runtime, length-limited and allocating shapes,
// and the code-page string pair. The real units replace this file (same names, same shapes).
//
// UTF-8 follows the system's one validity rule: lead bytes 0xC2 to 0xF4, no over-long forms, no
// surrogates, nothing above U+10FFFF. Raw-byte runs are not recognised yet.
#pragma once

#include <cstddef>

#include "baselib/unicode/uni_tables.h"

// --- UTF-8 character cells ----------------------------------------------------------------------
// 0 for a null text or a NUL byte; else the length of the character at `text` (at most `n`
// bytes looked at), its unit stored through `out` when given. A four-byte character needs two
// units: with a real `out` it gives -1 with errno E2BIG, with a null `out` its length. Invalid:
// -1 with errno EILSEQ.
int utf8_mbtowc(char16_t* out, const char* text, size_t n);
// 0 for a null `out`; else the bytes of `unit` (1 to 3); a surrogate unit gives -1, EILSEQ.
int utf8_wctomb(char* out, char16_t unit);

// --- UTF-8 strings, runtime shape ---------------------------------------------------------------
// With a null `out`, the bytes (units) the whole text needs without the terminator; otherwise
// converts whole characters while they fit in `out_size` bytes (`out_units` units), adds a
// terminator when there is room, and returns what was stored without it. Invalid text (an
// unpaired surrogate, a bad UTF-8 sequence): -1 with errno EILSEQ.
int btk_wcstombs(char* out, const char16_t* text, size_t out_size);
int btk_mbstowcs(char16_t* out, const char* text, size_t out_units);

// --- Code-page strings, runtime shape -----------------------------------------------------------
// The runtime's mbstowcs and wcstombs in the runtime's code page, their size_t results as int
// ((size_t)-1 becomes -1).
int btk_mbstowcs_by_codeset(char16_t* out, const char* text, size_t out_units);
int btk_wcstombs_by_codeset(char* out, const char16_t* text, size_t out_size);

// --- UTF-8 to UTF-16 with a status --------------------------------------------------------------
// Converts `src` (src_len bytes, -1: up to its terminator) into `out` of `out_units` units,
// always terminated when out_units > 0. `*produced` (when given) gets the units stored (or,
// with a null `out`, needed) without the terminator. Status 0; 68 when the text does not fit
// (what fits is stored); 35 for a non-null `out` of 0 units; 368 for invalid text. A null
// source converts as an empty one.
int btk_mbstowcs_n(char16_t* out, int out_units, int* produced, const char* src, int src_len);
// The same into a new block of the library's allocator (free it with btk_free_hook); a null
// source stores null and 0. Status 0, 368 (nothing stored) or 112.
int btk_mbs_to_new_wcs_n(char16_t** result, int* produced, const char* src, int src_len);

// --- UTF-8 and UTF-16 into new memory-manager blocks --------------------------------------------
// The converted text of `src` in a new block of memmgr_getmem (free it with memmgr_freemem),
// its exact size plus the terminator. A null source gives null; an empty one a new empty text.
// errno: 0 on success; EILSEQ when an invalid character (a bad UTF-8 sequence, an unpaired
// surrogate) stopped the conversion, the text converted before it being returned; ENOMEM when
// memory ran out (a new empty text is returned then, or null when even that fails).
char16_t* btk_mbs_to_new_wcs(const char* src);
char* btk_wcs_to_new_mbs(const char16_t* src);
