// The wide classes: one template pairs each runtime narrow test with its ICU property.
#include "baselib/unicode/uni_wclass.h"

#include <unicode/uchar.h>

#include "baselib/unicode/uni_init.h"

namespace {

using NarrowTest = int (*)(int);
using IcuTest = UBool (*)(UChar32);

// Picks the test by the unit's value: below 0x80 the runtime's narrow test of the byte, so ASCII
// classes follow LC_CTYPE; from 0x80 up ICU's property of the same value.
template <NarrowTest Narrow, IcuTest Icu>
int test_unit(crt::wint_t unit) {
  return unit < 0x80 ? Narrow(unit) : Icu(unit);
}

// The c >= 0 check keeps the narrow test to 0..0x7F; negative values go to ICU instead.
template <NarrowTest Narrow, IcuTest Icu>
int test_code_point(int32_t c) {
  return c >= 0 && c < 0x80 ? Narrow(c) : Icu(c);
}

// Keeps ICU's mapping only when it fits one UTF-16 unit; a mapping to, say, 0x10400 or a negative
// result gives back the original unit.
crt::wint_t within_unit(crt::wint_t unit, UChar32 mapped) {
  return mapped >= 0 && mapped <= 0xFFFF ? static_cast<crt::wint_t>(mapped) : unit;
}

// The table holds int(*)(wint_t), so these wrap the wint_t-returning case functions to give
// entries 12 and 13 the table's type.
int towupper_entry(crt::wint_t unit) { return uni_towupper(unit); }
int towlower_entry(crt::wint_t unit) { return uni_towlower(unit); }

}  // namespace

int uni_iswalnum(crt::wint_t u) { return test_unit<crt::isalnum, u_isalnum>(u); }
int uni_iswalpha(crt::wint_t u) { return test_unit<crt::isalpha, u_isalpha>(u); }
int uni_iswblank(crt::wint_t u) { return u_isblank(u); }
int uni_iswcntrl(crt::wint_t u) { return test_unit<crt::iscntrl, u_iscntrl>(u); }
int uni_iswdigit(crt::wint_t u) { return test_unit<crt::isdigit, u_isdigit>(u); }
int uni_iswgraph(crt::wint_t u) { return test_unit<crt::isgraph, u_isgraph>(u); }
int uni_iswlower(crt::wint_t u) { return test_unit<crt::islower, u_islower>(u); }
int uni_iswprint(crt::wint_t u) { return test_unit<crt::isprint, u_isprint>(u); }
int uni_iswpunct(crt::wint_t u) { return test_unit<crt::ispunct, u_ispunct>(u); }
int uni_iswspace(crt::wint_t u) { return test_unit<crt::isspace, u_isspace>(u); }
int uni_iswupper(crt::wint_t u) { return test_unit<crt::isupper, u_isupper>(u); }
int uni_iswxdigit(crt::wint_t u) { return test_unit<crt::isxdigit, u_isxdigit>(u); }

// The full-width range U+FF01..U+FF5E counts as ASCII, so U+FF21 gives 1, the same range
// btk_wctob_unicode folds down by 0xFEE0.
int uni_iswascii(crt::wint_t u) { return u < 0x80 || (u >= 0xFF01 && u <= 0xFF5E); }

// For example 0x61 goes through the runtime's toupper, while U+00E9 goes to ICU and comes back as
// U+00C9.
crt::wint_t uni_towupper(crt::wint_t u) {
  return u < 0x80 ? static_cast<crt::wint_t>(crt::toupper(u)) : within_unit(u, u_toupper(u));
}
crt::wint_t uni_towlower(crt::wint_t u) {
  return u < 0x80 ? static_cast<crt::wint_t>(crt::tolower(u)) : within_unit(u, u_tolower(u));
}

// A linear search of the parallel key array; the first equal key picks the function, and no match
// gives 0 rather than an error.
int uni_iswctype(crt::wint_t unit, crt::wctype_t key) {
  for (int i = 0; i < UNI_WCTYPE_KEY_COUNT; ++i)
    if (uni_wctype_keys[i] == key) return uni_wclass_functions[i](unit);
  return 0;
}

// Entries 12 and 13 are the case mappings, so their int result is cast back to a unit.
crt::wint_t uni_towctrans(crt::wint_t unit, crt::wctrans_t key) {
  if (key == uni_wctrans_keys[0]) return static_cast<crt::wint_t>(uni_wclass_functions[12](unit));
  if (key == uni_wctrans_keys[1]) return static_cast<crt::wint_t>(uni_wclass_functions[13](unit));
  return unit;
}

int uni_iswalnum32(int32_t c) { return test_code_point<crt::isalnum, u_isalnum>(c); }
int uni_iswalpha32(int32_t c) { return test_code_point<crt::isalpha, u_isalpha>(c); }
int uni_iswblank32(int32_t c) { return u_isblank(c); }
int uni_iswcntrl32(int32_t c) { return test_code_point<crt::iscntrl, u_iscntrl>(c); }
int uni_iswdigit32(int32_t c) { return test_code_point<crt::isdigit, u_isdigit>(c); }
int uni_iswgraph32(int32_t c) { return test_code_point<crt::isgraph, u_isgraph>(c); }
int uni_iswlower32(int32_t c) { return test_code_point<crt::islower, u_islower>(c); }
int uni_iswprint32(int32_t c) { return test_code_point<crt::isprint, u_isprint>(c); }
int uni_iswpunct32(int32_t c) { return test_code_point<crt::ispunct, u_ispunct>(c); }
int uni_iswspace32(int32_t c) { return test_code_point<crt::isspace, u_isspace>(c); }
int uni_iswupper32(int32_t c) { return test_code_point<crt::isupper, u_isupper>(c); }
int uni_iswxdigit32(int32_t c) { return test_code_point<crt::isxdigit, u_isxdigit>(c); }
// No one-unit limit here, since the result is a full 32-bit code point.
int32_t uni_towupper32(int32_t c) { return c >= 0 && c < 0x80 ? crt::toupper(c) : u_toupper(c); }
int32_t uni_towlower32(int32_t c) { return c >= 0 && c < 0x80 ? crt::tolower(c) : u_tolower(c); }

// The order must match uni_wclass_names, and uni_towctrans relies on toupper and tolower sitting
// at 12 and 13.
const uniWclassFunction uni_wclass_functions[UNI_WCLASS_FUNCTION_COUNT] = {
    uni_iswalnum, uni_iswalpha, uni_iswblank, uni_iswcntrl, uni_iswdigit,   uni_iswgraph,   uni_iswlower,
    uni_iswprint, uni_iswpunct, uni_iswspace, uni_iswupper, uni_iswxdigit, towupper_entry, towlower_entry};

// Same order as the 16-bit table, so one index selects the same class in both.
const uniWclassFunction32 uni_wclass_functions32[UNI_WCLASS_FUNCTION_COUNT] = {
    uni_iswalnum32, uni_iswalpha32, uni_iswblank32, uni_iswcntrl32, uni_iswdigit32,  uni_iswgraph32,
    uni_iswlower32, uni_iswprint32, uni_iswpunct32, uni_iswspace32, uni_iswupper32, uni_iswxdigit32,
    uni_towupper32, uni_towlower32};
