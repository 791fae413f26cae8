// The language and country names that the Microsoft runtime's setlocale knows, as the
// Windows of this system (NT 5.1) spells them in its English locale names, with the ICU
// locale that answers for each and its ANSI and OEM code pages. Internal to compat/crt.
// Lookups ignore ASCII case, as setlocale does; a word is a language only when it is a
// language's English name, its three-letter Windows abbreviation ("ENU", "JPN", "CHT") or
// one of the runtime's language strings ("american", "chs", "english-uk"); two-letter ISO
// codes are not language words, so POSIX names ("ja_JP", "en_US") find nothing.
#pragma once

#include <cstdint>
#include <string_view>

namespace crt::locale_table {

struct Entry {
  const char* language;      // English language name as Windows reports it ("Japanese")
  const char* language_abbr; // three-letter language abbreviation ("JPN")
  const char* country;       // English country name ("Japan")
  const char* country_abbr;  // three-letter country abbreviation ("JPN")
  const char* icu;           // the ICU locale that answers for it ("ja_JP")
  uint16_t ansi_cp;
  uint16_t oem_cp;
  bool language_default;     // the country a bare language name picks (SUBLANG_DEFAULT)
};

// Entry for a language word, or null.
const Entry* find_language(std::string_view word);
// Entry for `language_of`'s language in the country named by `word` (name, abbreviation or
// one of the runtime's country strings), or null when that language has no such country.
const Entry* find_country(const Entry* language_of, std::string_view word);
// The first entry whose country is named by `word`, for "_Country" names without a language.
const Entry* find_country_only(std::string_view word);
// The entry for the user's default locale: English (United States).
const Entry* user_default();

// Every entry, for tests.
const Entry* entries(size_t* count);

}  // namespace crt::locale_table
