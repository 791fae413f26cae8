// Collation and case-insensitive comparison with Unicode on: the Unicode-mode values of the
// dispatch table's strcoll, _strncoll, _stricoll, _strnicoll, _stricmp, _strnicmp, wcscoll,
// _wcsicmp and _wcsnicmp cells. Narrow text is UTF-8, so byte order is code-point order; the
// case-insensitive comparison folds with ICU's full case folding, character by character,
// without allocating. Stateless.
//
// Null arguments: every comparison answers _NLSCMPERROR (0x7FFFFFFF) with errno EINVAL, as the
// runtime's cells of narrow mode do.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes as unsigned values up to the first difference or the terminators: -1, 0 or 1.
int utf8_strcoll(const char* a, const char* b);
// The runtime's strncmp.
int utf8_strncoll(const char* a, const char* b, size_t n);

// UTF-16 strings unit by unit up to the first difference (or the end of `a`), in code-point
// order: there -1 when only b's unit is a surrogate, 1 when only a's is, otherwise a's unit
// minus b's. Case-sensitive, although the cells they fill are case-insensitive in narrow mode.
int wcs_cmp_codepoint(const char16_t* a, const char16_t* b);
// The same over at most n units; 0 when the first n units are equal.
int wcs_ncmp_codepoint(const char16_t* a, const char16_t* b, size_t n);
// The wcscoll cell: wcs_cmp_codepoint.
int uni_wcscoll(const char16_t* a, const char16_t* b);

// The folding options of the case-insensitive cells.
inline constexpr int UTF8_CASECMP_OPTIONS = 0x18000;

// utf8_casecmp(a, -1, b, -1, UTF8_CASECMP_OPTIONS).
int utf8_stricmp(const char* a, const char* b);
// utf8_casecmp(a, n, b, n, UTF8_CASECMP_OPTIONS); n counts bytes (above INT_MAX: no limit).
int utf8_strnicmp(const char* a, const char* b, size_t n);

// Compares two UTF-8 strings after full case folding. A length of -1 (any negative one) means
// the string ends only at its terminator; a NUL byte ends it within its length too.
// - Equal bytes are compared without decoding. Where they differ, a's character is folded
//   (and, when it has no folding, b's); a string reads its folding before its next character,
//   which is not folded again until the folding is used up.
// - A character that does not decode (invalid UTF-8, or a stray continuation byte after a
//   complete character) is compared by its bytes; errno is then EILSEQ.
// - Raw-byte runs (SOH ... STX) are compared byte for byte, case included.
// - Only bit 0 of `options` has a meaning (U_FOLD_CASE_EXCLUDE_SPECIAL_I: the Turkic dotted and
//   dotless i); the other bits are accepted and ignored.
// Results: 0 when equal after folding; -1 or 1 when one string ends first; otherwise the
// difference of the first differing bytes after folding (as unsigned values).
int utf8_casecmp(const char* a, int length_a, const char* b, int length_b, int options);

// The full case folding of one code point through ICU's u_strFoldCase, as UTF-16 in `out`
// (room UNI_FOLD_MAX_UNITS): the unit count, or -1 when the code point is its own folding (or
// is a surrogate or no code point). Only bit 0 of `options` is used (see utf8_casecmp).
inline constexpr int UNI_FOLD_MAX_UNITS = 32;
int uni_fold_full(int32_t code_point, char16_t* out, int options);
