// TEMPORARY STAND-IN for the UTF-8 character, collation and wide-class functions and the
// multibyte string functions that the dispatch table's Unicode fill and btkMBSFunc call, until
// their own units exist (same names, same shapes). Minimal bodies: enough for the fill to point
// at them and for the callers' tests; the real units bring ICU's full case folding, the exact
// span rules and the narrow forms of the multibyte functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compat/crt/ctype.h"
#include "compat/crt/mbconv.h"

// Character cells.
int utf8_mblen(const char* text, size_t n);
int utf8_mblen_nul(const char* text);
crt::wint_t btk_btowc_unicode(int value);
int btk_wctob_unicode(crt::wint_t unit);
// Only the ASCII letters change case.
char* btk_strlwr_unicode(char* text);
char* btk_strupr_unicode(char* text);

// Collation and comparison cells.
int utf8_strcoll(const char* a, const char* b);
int utf8_strncoll(const char* a, const char* b, size_t n);
int wcs_cmp_codepoint(const char16_t* a, const char16_t* b);
int wcs_ncmp_codepoint(const char16_t* a, const char16_t* b, size_t n);
int uni_wcscoll(const char16_t* a, const char16_t* b);
int utf8_stricmp(const char* a, const char* b);
int utf8_strnicmp(const char* a, const char* b, size_t n);

// Wide class cells.
int uni_iswalpha(crt::wint_t unit);
int uni_iswupper(crt::wint_t unit);
int uni_iswlower(crt::wint_t unit);
int uni_iswdigit(crt::wint_t unit);
int uni_iswxdigit(crt::wint_t unit);
int uni_iswspace(crt::wint_t unit);
int uni_iswpunct(crt::wint_t unit);
int uni_iswalnum(crt::wint_t unit);
int uni_iswprint(crt::wint_t unit);
int uni_iswgraph(crt::wint_t unit);
int uni_iswcntrl(crt::wint_t unit);
int uni_iswascii(crt::wint_t unit);
crt::wint_t uni_towupper(crt::wint_t unit);
crt::wint_t uni_towlower(crt::wint_t unit);
int uni_iswctype(crt::wint_t unit, crt::wctype_t key);
crt::wint_t uni_towctrans(crt::wint_t unit, crt::wctrans_t key);

// Multibyte string functions (Unicode on: UTF-8; off: the bytes as single-byte characters).
int btk_mbclen(const char* text);
size_t btk_mbscspn(const char* text, const char* set);
size_t btk_mbsspn(const char* text, const char* set);
char* btk_mbsstr(const char* text, const char* needle);
char* btk_mbslwr(char* text);
char* btk_mbsupr(char* text);
size_t btk_mbsnbcnt(const char* text, size_t n);
size_t btk_mbsnccnt(const char* text, size_t n);
