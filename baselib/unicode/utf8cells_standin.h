// TEMPORARY STAND-IN for the UTF-8 character cells `mbtowc` and `wctomb` of the dispatch table's
// Unicode fill, until the unit of the UTF-8 character functions exists (same names, same
// shapes). They already sit on the codec and the single-character decoder.
#pragma once

#include <cstddef>

// 0 for a null text, n 0 or a NUL byte (nothing stored); 1 and the byte below 0x80; else the
// length of the character, its unit stored through `out` when given. A four-byte character
// with a real `out` gives -1 with errno E2BIG; an invalid one -1 with errno EILSEQ.
int utf8_mbtowc(char16_t* out, const char* text, size_t n);
// 0 for a null `out`; one byte below 0x80; a surrogate unit gives -1 with errno EILSEQ;
// otherwise 2 bytes below 0x800 and 3 above. The byte count.
int utf8_wctomb(char* out, char16_t unit);
