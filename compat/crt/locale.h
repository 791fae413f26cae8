// The Microsoft runtime's setlocale, localeconv and code-page queries. The names are the
// runtime's own: language words and their abbreviations ("english", "jpn", "cht"),
// "Language_Country.CodePage", "Language_Country", "Language.CodePage", ".CodePage", "C" and
// "" (the user default); the names given back have the form "Language_Country.CodePage".
// One process-wide locale, as in the runtime of this system (no per-thread locales).
// Choices where Windows and Linux differ:
// - glibc's own locale is never touched; it stays "C" underneath.
// - POSIX names ("ja_JP", "en_US.UTF-8", "de_DE@euro") are refused with a null result, as the
//   Microsoft runtime refuses them: two-letter ISO codes are not language words here.
// - "" is the user default of this system, fixed as English (United States) with code page
//   1252 ("English_United States.1252"); it is not read from LANG, whose reading belongs to
//   the caller's start-up.
// - ".65001" (UTF-8) is accepted; MB_CUR_MAX is then 4. The code page of LC_CTYPE drives the
//   multibyte and case functions, that of LC_COLLATE collation and that of LC_TIME strftime.
// - The category constants keep their Microsoft values under CRT_ names, since the plain
//   LC_* names are glibc macros with other values.
// - A bare language picks the country of Windows' default sublanguage ("chinese" is Taiwan,
//   "portuguese" Brazil), ".ACP" and ".OCP" the language's ANSI and OEM pages.
#pragma once

#include <cstdint>

namespace crt {

inline constexpr int CRT_LC_ALL = 0;
inline constexpr int CRT_LC_COLLATE = 1;
inline constexpr int CRT_LC_CTYPE = 2;
inline constexpr int CRT_LC_MONETARY = 3;
inline constexpr int CRT_LC_NUMERIC = 4;
inline constexpr int CRT_LC_TIME = 5;
inline constexpr int CRT_LC_MAX = CRT_LC_TIME;

// Sets (locale non-null) or queries (null) a category. Returns the category's name, a
// "LC_COLLATE=...;LC_CTYPE=...;LC_MONETARY=...;LC_NUMERIC=...;LC_TIME=..." text for LC_ALL
// when the categories differ, or null for a refused name (the locale is then unchanged) or
// an unknown category (errno EINVAL). LC_ALL also accepts that composite form. The text
// stays valid for the life of the process.
char* setlocale(int category, const char* locale);

// The code page of LC_CTYPE (the runtime's ___lc_codepage_func); 0 in the "C" locale.
uint32_t _get_current_codepage();
// The multibyte code page (_getmbcp), which follows LC_CTYPE here; 0 in the "C" locale.
int _getmbcp();
// The code page of any category; 0 for "C".
uint32_t _get_category_codepage(int category);
// MB_CUR_MAX (the runtime's ___mb_cur_max_func): 1 in "C" and single-byte pages, 2 in
// double-byte pages, 4 in UTF-8.
int mb_cur_max();

// The runtime's lconv, field for field (char fields are CHAR_MAX, 127, where "C" has no value).
struct lconv {
  char* decimal_point;
  char* thousands_sep;
  char* grouping;
  char* int_curr_symbol;
  char* currency_symbol;
  char* mon_decimal_point;
  char* mon_thousands_sep;
  char* mon_grouping;
  char* positive_sign;
  char* negative_sign;
  char int_frac_digits;
  char frac_digits;
  char p_cs_precedes;
  char p_sep_by_space;
  char n_cs_precedes;
  char n_sep_by_space;
  char p_sign_posn;
  char n_sign_posn;
};

// Numeric fields from LC_NUMERIC, monetary ones from LC_MONETARY (symbols, separators and
// fraction digits from ICU for the locale, in the category's code page; the position fields
// keep the "C" values outside "C" too). The record is rewritten by the next call.
lconv* localeconv();

}  // namespace crt
