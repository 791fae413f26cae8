// Pieces of the Unicode start-up that its tests reach directly. Internal to baselib/unicode.
#pragma once

#include <cstddef>
#include <cstdint>

// An ISO code with its English name as uloc_getDisplayLanguage (or uloc_getDisplayCountry of
// "_" and the code) gives it for the display locale "en_US" in 128 units, converted to UTF-8
// with utf16_to_utf8_str in 64 bytes; `name` is null where ICU or the conversion fails, and
// `name_length` then 0.
struct UniEnglishName {
  const char* code;
  const char* name;
  uint8_t name_length;
};

// The lists of uloc_getISOLanguages and uloc_getISOCountries, in ICU's order, with their English
// names: generated at build time by baselib/generators/english_names.cpp from the ICU the library
// compiles against (whose version the generated source checks), so the start-up asks ICU nothing
// for them.
extern const UniEnglishName uni_english_languages[];
extern const size_t uni_english_language_count;
extern const UniEnglishName uni_english_countries[];
extern const size_t uni_english_country_count;
// U_ICU_VERSION of the ICU the lists were generated from.
extern const char uni_english_names_icu_version[];

// The ISO language of a runtime locale name: the language ICU extracts when it is an ISO code,
// else the first ISO code (in ICU's list order) whose English name begins the extracted word,
// ignoring case; null when none fits.
const char* uni_find_language(const char* rtl_name);
// The ISO country of a runtime locale name and its language code (see uni_init.h); null when
// neither the name nor the language's fallback gives one.
const char* uni_find_country(const char* rtl_name, const char* language);

// The ICU name of the runtime's code page for encoding 0: "windows-" and the text after the
// name's last '.'; for a name without a code page, the runtime's current code page, and
// "ISO-8859-1" (the byte-per-unit mapping) for that of "C". Never empty.
void uni_codepage_name(const char* rtl_name, char (&out)[60]);
