// The language table, the encoding table and the fallback countries (see uni_tables.h). The
// index, the sorted copies and the current record are filled by the start-up (uni_init.cpp).
#include "baselib/unicode/uni_tables.h"

// clang-format off
constinit LanguageRecord uni_language_table[UNI_LANGUAGE_COUNT] = {
    // id name          ISO   num locale   runtime       A   B  native case  multibyte
    {1,  "usascii",    "en",  0, "en_US", "english",    11, 11, 0, nullptr, 0},
    {2,  "japanese",   "ja",  1, "ja_JP", "japanese",   47, 50, 0, nullptr, 1},
    {3,  "french",     "fr",  2, "fr_FR", "french",     11, 11, 0, nullptr, 0},
    {4,  "german",     "de",  3, "de_DE", "german",     11, 11, 0, nullptr, 0},
    {5,  "russian",    "ru",  4, "ru_RU", "russian",    36, 36, 0, nullptr, 0},
    {6,  "italian",    "it",  5, "it_IT", "italian",    11, 11, 0, nullptr, 0},
    {7,  "spanish",    "es",  7, "es_ES", "spanish",    11, 11, 0, nullptr, 0},
    {8,  "korean",     "ko",  8, "ko_KR", "korean",     48, 48, 0, nullptr, 1},
    {9,  "chinese_tw", "zh",  9, "zh_TW", "cht",        46, 46, 0, nullptr, 1},
    {10, "chinese_cn", "zh", 10, "zh_CN", "chs",        45, 45, 0, nullptr, 1},
    {11, "hebrew",     "he", 12, "he_IL", "hebrew",     18, 18, 0, nullptr, 0},
    {12, "greek",      "el", 13, "el_EL", "greek",      38, 38, 0, nullptr, 0},
    {13, "turkish",    "tr", 14, "tr_TR", "turkish",    39, 39, 0, nullptr, 0},
    {14, "czech",      "cs", 15, "cs_CZ", "czech",      35, 35, 0, nullptr, 0},
    {15, "polish",     "pl", 16, "pl_PL", "polish",     35, 35, 0, nullptr, 0},
    {16, "hungarian",  "hu", 17, "hu_HU", "hungarian",  35, 35, 0, nullptr, 0},
    {17, "slovenian",  "sl", 18, "sl_SI", "slovenian",  35, 35, 0, nullptr, 0},
    {18, "portuguese", "pt", 19, "pt_PT", "portuguese", 11, 11, 0, nullptr, 0},
    {19, "slovak",     "sk", 20, "sk_SK", "slovak",     35, 35, 0, nullptr, 0},
};

namespace {

constexpr EncodingEntry utf(const char* name, uint8_t multibyte) {
  return {name, nullptr, nullptr, 0, 1, multibyte, 0};
}
constexpr EncodingEntry page(const char* name, uint8_t multibyte, uint8_t euro) {
  return {name, nullptr, nullptr, 0, 0, multibyte, euro};
}

}  // namespace

// Euro bytes: a row names the byte only where U+20AC really lives at it. CP1251 keeps its euro
// at 0x88 (0x80 is the letter DJE there) and KOI8-R has no euro at all (0x80 is a box-drawing
// character), so neither may turn 0x80 into U+20AC. The ISO-8859 rows have no euro at 0x80 in
// their own mapping: 0x80 is a C1 control there, which the runtime code pages of these
// languages (windows-125x) use for the euro. ISO-8859-7 (its 2003 edition in ICU) also holds
// the euro at 0xA4, which its own mapping reads. Row 50 is the EUC-JP table of the IBM-954 family; the ICU
// in use ships it as ibm-954_P101-2007, under which name the row opens.
constinit EncodingEntry uni_encoding_table[UNI_ENCODING_COUNT] = {
    /* 0 */ {},
    /* 1 */ utf("UTF8", 1),
    /* 2 */ utf("UTF-16LE", 0),
    /* 3 */ utf("UTF-16BE", 0),
    /* 4 */ utf("UTF-32LE", 0),
    /* 5 */ utf("UTF-32BE", 0),
    {}, {}, {}, {}, {},
    /* 11 */ page("ISO-8859-1", 0, 0x80),
    /* 12 */ page("ISO-8859-2", 0, 0x80),
    /* 13 */ page("ISO-8859-3", 0, 0x80),
    /* 14 */ page("ISO-8859-4", 0, 0x80),
    /* 15 */ page("ISO-8859-5", 0, 0x80),
    /* 16 */ page("ISO-8859-6", 0, 0x80),
    /* 17 */ page("ISO-8859-7", 0, 0x80),
    /* 18 */ page("ISO-8859-8", 0, 0x80),
    /* 19 */ page("ISO-8859-9", 0, 0x80),
    {}, {}, {}, {}, {},
    /* 25 */ page("ISO-8859-15", 0, 0x80),
    {}, {}, {}, {},
    /* 30 */ page("CP874", 0, 0x80),
    {}, {}, {}, {},
    /* 35 */ page("CP1250", 0, 0x80),
    /* 36 */ page("CP1251", 0, 0x88),
    /* 37 */ page("CP1252", 0, 0x80),
    /* 38 */ page("CP1253", 0, 0x80),
    /* 39 */ page("CP1254", 0, 0x80),
    {}, {}, {}, {}, {},
    /* 45 */ page("GB2312", 1, 0x80),
    /* 46 */ page("BIG5", 1, 0x80),
    /* 47 */ page("SJIS", 1, 0),
    /* 48 */ page("EUC-KR", 1, 0x80),
    /* 49 */ page("EUC-JP", 1, 0x80),
    /* 50 */ {"ibm-954_P101-2007", "EUC-JP", nullptr, 0, 0, 1, 0x80},
    {}, {}, {}, {},
    /* 55 */ page("KOI-8R", 0, 0),
};
// clang-format on

const uniFallbackCountry uni_fallback_countries[UNI_FALLBACK_COUNTRY_COUNT] = {
    {"en", "US"}, {"ja", "JP"}, {"fr", "FR"}, {"de", "DE"}, {"ru", "RU"}, {"it", "IT"},
    {"es", "ES"}, {"ko", "KR"}, {"zh", "CN"}, {"he", "IL"}, {"el", "EL"}, {"tr", "TR"},
    {"cs", "CZ"}, {"pl", "PL"}, {"hu", "HU"}, {"sl", "SI"}, {"pt", "PT"}, {"sk", "SK"},
};

// Row 1 until start-up chooses; constant-initialised, since start-up runs from a global
// initialiser that may come before this unit's.
constinit LanguageRecord uni_current_language_record = {1, "usascii", "en", 0, "en_US", "english", 11, 11, 0, nullptr, 0};
// Filled again by start-up; set here already so that a lookup before start-up finds rows.
constinit LanguageRecord* uni_language_index[UNI_LANGUAGE_COUNT + 1] = {
    &uni_current_language_record, &uni_language_table[0],  &uni_language_table[1],  &uni_language_table[2],
    &uni_language_table[3],       &uni_language_table[4],  &uni_language_table[5],  &uni_language_table[6],
    &uni_language_table[7],       &uni_language_table[8],  &uni_language_table[9],  &uni_language_table[10],
    &uni_language_table[11],      &uni_language_table[12], &uni_language_table[13], &uni_language_table[14],
    &uni_language_table[15],      &uni_language_table[16], &uni_language_table[17], &uni_language_table[18]};
LanguageRecord* uni_languages_by_locale[UNI_LANGUAGE_COUNT];
LanguageRecord* uni_languages_by_iso[UNI_LANGUAGE_COUNT];

unsigned char uni_codeset_is_utf8 = 0;
unsigned char uni_unicode_disabled = 0;
CRITICAL_SECTION* uni_cache_lock = nullptr;
