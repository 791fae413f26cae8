// The name tables behind setlocale: one row per language and country, then the runtime's
// language and country strings that name a row without being a Windows name themselves.
#include "compat/crt/locale_table.h"

#include <string.h>

#include <iterator>

#include "compat/text/ascii_internal.h"

namespace crt::locale_table {
namespace {

// clang-format off
const Entry ENTRIES[] = {
  {"English",    "ENU", "United States",  "USA", "en_US", 1252, 437,  true},
  {"English",    "ENG", "United Kingdom", "GBR", "en_GB", 1252, 850,  false},
  {"English",    "ENA", "Australia",      "AUS", "en_AU", 1252, 850,  false},
  {"English",    "ENC", "Canada",         "CAN", "en_CA", 1252, 850,  false},
  {"English",    "ENZ", "New Zealand",    "NZL", "en_NZ", 1252, 850,  false},
  {"English",    "ENI", "Ireland",        "IRL", "en_IE", 1252, 850,  false},
  {"English",    "ENS", "South Africa",   "ZAF", "en_ZA", 1252, 437,  false},
  {"Japanese",   "JPN", "Japan",          "JPN", "ja_JP", 932,  932,  true},
  {"Korean",     "KOR", "Korea",          "KOR", "ko_KR", 949,  949,  true},
  {"Chinese",    "CHT", "Taiwan",         "TWN", "zh_TW", 950,  950,  true},
  {"Chinese",    "CHS", "People's Republic of China", "CHN", "zh_CN", 936, 936, false},
  {"Chinese",    "ZHH", "Hong Kong S.A.R.", "HKG", "zh_HK", 950, 950,  false},
  {"Chinese",    "ZHI", "Singapore",      "SGP", "zh_SG", 936,  936,  false},
  {"German",     "DEU", "Germany",        "DEU", "de_DE", 1252, 850,  true},
  {"German",     "DEA", "Austria",        "AUT", "de_AT", 1252, 850,  false},
  {"German",     "DES", "Switzerland",    "CHE", "de_CH", 1252, 850,  false},
  {"French",     "FRA", "France",         "FRA", "fr_FR", 1252, 850,  true},
  {"French",     "FRB", "Belgium",        "BEL", "fr_BE", 1252, 850,  false},
  {"French",     "FRC", "Canada",         "CAN", "fr_CA", 1252, 850,  false},
  {"French",     "FRS", "Switzerland",    "CHE", "fr_CH", 1252, 850,  false},
  {"Italian",    "ITA", "Italy",          "ITA", "it_IT", 1252, 850,  true},
  {"Italian",    "ITS", "Switzerland",    "CHE", "it_CH", 1252, 850,  false},
  {"Spanish",    "ESP", "Spain",          "ESP", "es_ES", 1252, 850,  true},
  {"Spanish",    "ESM", "Mexico",         "MEX", "es_MX", 1252, 850,  false},
  {"Spanish",    "ESS", "Argentina",      "ARG", "es_AR", 1252, 850,  false},
  {"Portuguese", "PTB", "Brazil",         "BRA", "pt_BR", 1252, 850,  true},
  {"Portuguese", "PTG", "Portugal",       "PRT", "pt_PT", 1252, 850,  false},
  {"Dutch",      "NLD", "Netherlands",    "NLD", "nl_NL", 1252, 850,  true},
  {"Dutch",      "NLB", "Belgium",        "BEL", "nl_BE", 1252, 850,  false},
  {"Swedish",    "SVE", "Sweden",         "SWE", "sv_SE", 1252, 850,  true},
  {"Swedish",    "SVF", "Finland",        "FIN", "sv_FI", 1252, 850,  false},
  {"Danish",     "DAN", "Denmark",        "DNK", "da_DK", 1252, 850,  true},
  {"Finnish",    "FIN", "Finland",        "FIN", "fi_FI", 1252, 850,  true},
  {"Norwegian",  "NOR", "Norway",         "NOR", "nb_NO", 1252, 850,  true},
  {"Icelandic",  "ISL", "Iceland",        "ISL", "is_IS", 1252, 850,  true},
  {"Catalan",    "CAT", "Spain",          "ESP", "ca_ES", 1252, 850,  true},
  {"Indonesian", "IND", "Indonesia",      "IDN", "id_ID", 1252, 850,  true},
  {"Hebrew",     "HEB", "Israel",         "ISR", "he_IL", 1255, 862,  true},
  {"Arabic",     "ARA", "Saudi Arabia",   "SAU", "ar_SA", 1256, 720,  true},
  {"Russian",    "RUS", "Russia",         "RUS", "ru_RU", 1251, 866,  true},
  {"Ukrainian",  "UKR", "Ukraine",        "UKR", "uk_UA", 1251, 866,  true},
  {"Bulgarian",  "BGR", "Bulgaria",       "BGR", "bg_BG", 1251, 866,  true},
  {"Greek",      "ELL", "Greece",         "GRC", "el_GR", 1253, 737,  true},
  {"Turkish",    "TRK", "Turkey",         "TUR", "tr_TR", 1254, 857,  true},
  {"Czech",      "CSY", "Czech Republic", "CZE", "cs_CZ", 1250, 852,  true},
  {"Polish",     "PLK", "Poland",         "POL", "pl_PL", 1250, 852,  true},
  {"Hungarian",  "HUN", "Hungary",        "HUN", "hu_HU", 1250, 852,  true},
  {"Slovenian",  "SLV", "Slovenia",       "SVN", "sl_SI", 1250, 852,  true},
  {"Slovak",     "SKY", "Slovakia",       "SVK", "sk_SK", 1250, 852,  true},
  {"Croatian",   "HRV", "Croatia",        "HRV", "hr_HR", 1250, 852,  true},
  {"Romanian",   "ROM", "Romania",        "ROM", "ro_RO", 1250, 852,  true},
  {"Lithuanian", "LTH", "Lithuania",      "LTU", "lt_LT", 1257, 775,  true},
  {"Latvian",    "LVI", "Latvia",         "LVA", "lv_LV", 1257, 775,  true},
  {"Estonian",   "ETI", "Estonia",        "EST", "et_EE", 1257, 775,  true},
  {"Thai",       "THA", "Thailand",       "THA", "th_TH", 874,  874,  true},
  {"Vietnamese", "VIT", "Vietnam",        "VNM", "vi_VN", 1258, 1258, true},
};

// The runtime's language strings: each names one row by its language abbreviation.
struct Alias { const char* word; const char* abbr; };
// Every abbr must be the language_abbr of some row, or the word resolves to null through
// by_language_abbr. find_language reaches this table only after full names and abbreviations fail.
// "uk" and "us" also appear among the country strings, where they name GBR and USA.
const Alias LANGUAGE_STRINGS[] = {
  {"american", "ENU"}, {"american english", "ENU"}, {"american-english", "ENU"},
  {"australian", "ENA"}, {"belgian", "NLB"}, {"canadian", "ENC"},
  {"chh", "ZHH"}, {"chi", "ZHI"}, {"chinese-hongkong", "ZHH"},
  {"chinese-simplified", "CHS"}, {"chinese-singapore", "ZHI"}, {"chinese-traditional", "CHT"},
  {"dutch-belgian", "NLB"}, {"english-american", "ENU"}, {"english-aus", "ENA"},
  {"english-can", "ENC"}, {"english-ire", "ENI"}, {"english-nz", "ENZ"},
  {"english-south africa", "ENS"}, {"english-uk", "ENG"}, {"english-us", "ENU"},
  {"english-usa", "ENU"}, {"french-belgian", "FRB"}, {"french-canadian", "FRC"},
  {"french-swiss", "FRS"}, {"german-austrian", "DEA"}, {"german-swiss", "DES"},
  {"italian-swiss", "ITS"}, {"norwegian-bokmal", "NOR"}, {"portuguese-brazilian", "PTB"},
  {"spanish-argentina", "ESS"}, {"spanish-mexican", "ESM"}, {"spanish-modern", "ESP"},
  {"swedish-finland", "SVF"}, {"swiss", "DES"}, {"uk", "ENG"}, {"us", "ENU"}, {"usa", "ENU"},
};

// The runtime's country strings: each names a country by its three-letter abbreviation.
const Alias COUNTRY_STRINGS[] = {
  {"america", "USA"}, {"britain", "GBR"}, {"china", "CHN"}, {"czech", "CZE"},
  {"england", "GBR"}, {"great britain", "GBR"}, {"holland", "NLD"}, {"hong-kong", "HKG"},
  {"new-zealand", "NZL"}, {"nz", "NZL"}, {"pr china", "CHN"}, {"pr-china", "CHN"},
  {"slovak", "SVK"}, {"south africa", "ZAF"}, {"south korea", "KOR"}, {"south-africa", "ZAF"},
  {"south-korea", "KOR"}, {"taiwan", "TWN"}, {"uk", "GBR"}, {"united-kingdom", "GBR"},
  {"united-states", "USA"}, {"us", "USA"},
};
// clang-format on

bool same(std::string_view a, const char* b) {
  // Words from the caller are compared through here, without case; comparisons between two table
  // fields use strcmp.
  return compat_equal_no_case(a, b);
}

// The language abbreviations in ENTRIES are all distinct, so this finds the single row with that
// code, or null.
const Entry* by_language_abbr(const char* abbr) {
  for (const Entry& e : ENTRIES)
    if (compat_equal_no_case(e.language_abbr, abbr)) return &e;
  return nullptr;
}

// The three-letter country abbreviation `word` stands for, or null.
const char* country_abbr_of(std::string_view word) {
  // Aliases are tried first, then any row's full country name or three-letter code: "holland"
  // gives "NLD", and "Belgium" and "bel" both give "BEL". Rows that share a country share its
  // code, so it does not matter which of them matches first.
  for (const Alias& a : COUNTRY_STRINGS)
    if (same(word, a.word)) return a.abbr;
  for (const Entry& e : ENTRIES)
    if (same(word, e.country) || same(word, e.country_abbr)) return e.country_abbr;
  return nullptr;
}

}  // namespace

// Three passes in order. A full language name matches only the row flagged language_default, so
// "chinese" gives Taiwan (CHT); next, any row's language abbreviation, so "chs" gives People's
// Republic of China; last, the runtime's language strings.
const Entry* find_language(std::string_view word) {
  // An empty word names no language; resolve() sends an empty language to the country or default
  // lookups instead.
  if (word.empty()) return nullptr;
  for (const Entry& e : ENTRIES)
    if (e.language_default && same(word, e.language)) return &e;
  for (const Entry& e : ENTRIES)
    if (same(word, e.language_abbr)) return &e;
  // The alias is resolved through its abbreviation: "american" gives ENU and "swiss" gives DES,
  // the German (Switzerland) row.
  for (const Alias& a : LANGUAGE_STRINGS)
    if (same(word, a.word)) return by_language_abbr(a.abbr);
  return nullptr;
}

// Trace "French_Canada": find_language gives the France row, and "Canada" gives "CAN". France's
// own code is FRA, so the loop below picks the French row with CAN, which is FRC. "English_Japan"
// finds no English row with JPN and returns null, which resolve() refuses.
const Entry* find_country(const Entry* language_of, std::string_view word) {
  const char* abbr = country_abbr_of(word);
  // The country word is looked up first, but its code is only used together with a language row.
  if (language_of == nullptr || abbr == nullptr) return nullptr;
  // A row named by its own abbreviation keeps it when the country agrees.
  if (strcmp(language_of->country_abbr, abbr) == 0) return language_of;
  // Only rows of the same language qualify, compared as exact table strings; the language's
  // default row gets no precedence here.
  for (const Entry& e : ENTRIES)
    if (strcmp(e.language, language_of->language) == 0 && strcmp(e.country_abbr, abbr) == 0)
      return &e;
  return nullptr;
}

// Takes the first row in table order with that country, so row order decides: "_Canada" gives
// English (Canada), "_Switzerland" German (Switzerland), "_Belgium" French (Belgium) and
// "_Finland" Swedish (Finland), because those rows come first.
const Entry* find_country_only(std::string_view word) {
  const char* abbr = country_abbr_of(word);
  if (abbr == nullptr) return nullptr;
  for (const Entry& e : ENTRIES)
    if (strcmp(e.country_abbr, abbr) == 0) return &e;
  return nullptr;
}

// The user default is whichever row is first; moving another row to the top changes what "" and
// ".CodePage" resolve to.
const Entry* user_default() { return &ENTRIES[0]; }

// count must point to writable storage and receives the number of rows; the returned pointer is
// the static table itself, valid for the life of the process.
const Entry* entries(size_t* count) {
  *count = std::size(ENTRIES);
  return ENTRIES;
}

}  // namespace crt::locale_table
