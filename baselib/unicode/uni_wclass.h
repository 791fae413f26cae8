// Wide character classes and case with Unicode on: the Unicode-mode values of the dispatch
// table's iswalpha .. iswcntrl, iswascii, towupper, towlower, iswctype and towctrans cells.
// Below U+0080 each test is the runtime's narrow test of the byte (so it follows LC_CTYPE as
// the narrow text does); from U+0080 up ICU's character property of the code point. The
// results are truth values: the runtime's class bits below U+0080, ICU's 0 or 1 above.
// Stateless; uni_iswctype and uni_towctrans read the keys that the Unicode start-up stores.
#pragma once

#include <cstdint>

#include "compat/crt/ctype.h"

// One UTF-16 unit (a surrogate unit is tested as the code point of the same value).
int uni_iswalnum(crt::wint_t unit);
int uni_iswalpha(crt::wint_t unit);
int uni_iswblank(crt::wint_t unit);  // ICU's u_isblank for every unit
int uni_iswcntrl(crt::wint_t unit);
int uni_iswdigit(crt::wint_t unit);
int uni_iswgraph(crt::wint_t unit);
int uni_iswlower(crt::wint_t unit);
int uni_iswprint(crt::wint_t unit);
int uni_iswpunct(crt::wint_t unit);
int uni_iswspace(crt::wint_t unit);
int uni_iswupper(crt::wint_t unit);
int uni_iswxdigit(crt::wint_t unit);
// 1 for 0x00..0x7F and the full-width forms U+FF01..U+FF5E, else 0.
int uni_iswascii(crt::wint_t unit);
// Below U+0080 the runtime's toupper/tolower of the byte; above, ICU's simple case mapping,
// kept only when it is again one unit (otherwise the unit comes back unchanged).
crt::wint_t uni_towupper(crt::wint_t unit);
crt::wint_t uni_towlower(crt::wint_t unit);

// The entry of uni_wclass_functions whose key in uni_wctype_keys equals `key` (the first such)
// applied to the unit; 0 for a key that is none of them.
int uni_iswctype(crt::wint_t unit, crt::wctype_t key);
// uni_towupper for uni_wctrans_keys[0], uni_towlower for [1]; any other key leaves the unit.
crt::wint_t uni_towctrans(crt::wint_t unit, crt::wctrans_t key);

// The same tests for a 32-bit code point: the runtime below 128, ICU from 128 up (and for
// values that are no code point, which then test false and map to themselves);
// uni_iswblank32 asks ICU for every value.
int uni_iswalnum32(int32_t c);
int uni_iswalpha32(int32_t c);
int uni_iswblank32(int32_t c);
int uni_iswcntrl32(int32_t c);
int uni_iswdigit32(int32_t c);
int uni_iswgraph32(int32_t c);
int uni_iswlower32(int32_t c);
int uni_iswprint32(int32_t c);
int uni_iswpunct32(int32_t c);
int uni_iswspace32(int32_t c);
int uni_iswupper32(int32_t c);
int uni_iswxdigit32(int32_t c);
int32_t uni_towupper32(int32_t c);
int32_t uni_towlower32(int32_t c);

// Parallel to uni_wclass_names (uni_init.h): the twelve tests in name order ("alnum" ..
// "xdigit"), then toupper and tolower (entries 12 and 13 answer the mapped unit).
inline constexpr int UNI_WCLASS_FUNCTION_COUNT = 14;
using uniWclassFunction = int (*)(crt::wint_t unit);
using uniWclassFunction32 = int32_t (*)(int32_t c);
extern const uniWclassFunction uni_wclass_functions[UNI_WCLASS_FUNCTION_COUNT];
extern const uniWclassFunction32 uni_wclass_functions32[UNI_WCLASS_FUNCTION_COUNT];
