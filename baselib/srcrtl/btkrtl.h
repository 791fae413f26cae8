// Public entries of the runtime-library dispatch table used so far.
//
// TEMPORARY STAND-IN: these call the Microsoft-shaped runtime of compat directly. The dispatch
// table with its lazy cells and fills replaces this file.
#pragma once

#include <cstddef>

char* btk_getenv(const char* name);
int btk_putenv(const char* text);

// TEMPORARY STAND-IN for cells 110 (`mbtowc`), 111 (`wctomb`) and 121 (`wcstombs`), with the
// behaviour of their Unicode-mode fills: UTF-8 text against UTF-16 units, by the system's one
// UTF-8 validity rule (lead bytes 0xC2 to 0xF4, no over-long forms, no surrogates, nothing above
// U+10FFFF). Failures give -1 with errno EILSEQ.
//
// mbtowc: 0 for a null text or a NUL byte; else the length of the character at `text` (at most
// `n` bytes are looked at), storing its unit through `out` when given. A four-byte character
// needs two units: with a real `out` it gives -1 with errno E2BIG, with a null `out` its length.
int btk_mbtowc(char16_t* out, const char* text, size_t n);
// wctomb: 0 for a null `out`; else the bytes of `unit` (1 to 3); a surrogate unit gives -1.
int btk_wctomb(char* out, char16_t unit);
// wcstombs: with a null `out`, the bytes the whole string needs (without the NUL); otherwise
// converts whole characters while they fit in `out_size` bytes, adds a NUL when there is room,
// and returns the bytes stored (without the NUL). An unpaired surrogate gives -1.
int btk_wcstombs(char* out, const char16_t* text, size_t out_size);
