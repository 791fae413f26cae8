// The Microsoft runtime's collation, case-insensitive comparison and case conversion of
// strings, narrow (in the code page of the governing category) and wide (UTF-16).
// Choices where Windows and Linux differ:
// - LC_COLLATE governs strcoll, _strncoll, _stricoll, _strnicoll, wcscoll and _wcsicoll; in
//   "C" they are byte (unit) order and ASCII-case-folded order. Otherwise ICU's collator for
//   the locale's language and country stands in for CompareString: tertiary strength for the
//   plain forms, secondary (case ignored, accents kept) for the "i" forms; punctuation is not
//   ignored, as with the runtime's SORT_STRINGSORT. Narrow text is decoded in LC_COLLATE's
//   code page, an undecodable sequence reading as U+FFFD. Results are -1, 0 or 1.
// - LC_CTYPE governs _stricmp, _strnicmp, _wcsicmp, _wcsnicmp, _strlwr and _strupr. "C" folds
//   ASCII letters to lower case only. Otherwise _stricmp and _strnicmp fold byte by byte with
//   the page's byte case map (as the runtime's tolower-based loop does, trail bytes included);
//   the wide forms fold each unit with towlower. Their results are the difference of the
//   first differing folded bytes (units).
// - _strlwr/_strupr work in place: single-byte pages through the byte case map; double-byte
//   pages and UTF-8 character by character, a character being replaced only when its mapped
//   form has the same length in bytes.
// - Null arguments give _NLSCMPERROR (0x7FFFFFFF) or null with errno EINVAL.
#pragma once

#include <cstddef>

namespace crt {

inline constexpr int _NLSCMPERROR = 0x7FFFFFFF;

int strcoll(const char* a, const char* b);
int _strncoll(const char* a, const char* b, size_t n);
int _stricoll(const char* a, const char* b);
int _strnicoll(const char* a, const char* b, size_t n);
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t n);
char* _strlwr(char* s);
char* _strupr(char* s);

int wcscoll(const char16_t* a, const char16_t* b);
int _wcsicoll(const char16_t* a, const char16_t* b);
int _wcsicmp(const char16_t* a, const char16_t* b);
int _wcsnicmp(const char16_t* a, const char16_t* b, size_t n);

}  // namespace crt
