// The two tables that the whole text-encoding layer indexes: the language table (19 rows, ids
// 1..19, with the current language's record in slot 0 of the index) and the encoding table
// (56 rows, the row's position is its encoding id). The rows are static data; the Unicode
// start-up (uni_init.h) fills the index, the sorted copies, the current record and row 0, and
// nothing changes them afterwards except the converter cache slots, which only move under
// uni_cache_lock.
#pragma once

#include <cstdint>

#include <unicode/ucnv.h>

#include "compat/win32/sync.h"

struct UCaseMap;

// One row of the language table; the fields in this order.
struct LanguageRecord {
  int32_t id;               // 1..19, the row's position plus one
  const char* name;         // "usascii", "japanese", ...
  const char* iso_code;     // ISO 639 language code
  int32_t language_number;  // the language in the lang_code numbering
  const char* locale_name;  // "en_US", ...
  const char* runtime_name; // the name handed to the runtime's setlocale
  int32_t encoding_a;       // encoding id for the euro byte and for callers that ask for it
  int32_t encoding_b;       // encoding id of the native encoding (what id -1 resolves to)
  uint8_t native_codepage;  // current record only: 1 when the runtime code page is encoding B
  UCaseMap* case_map;       // current record only: the case map of the process locale
  uint8_t multibyte;        // 1 for languages with a multibyte native encoding
};

inline constexpr int UNI_LANGUAGE_COUNT = 19;
extern LanguageRecord uni_language_table[UNI_LANGUAGE_COUNT];
// Slot 0: &uni_current_language_record; slot n: the row with id n.
extern LanguageRecord* uni_language_index[UNI_LANGUAGE_COUNT + 1];
// Slots 1..19 of the index ordered by locale name and by ISO code (byte order, null first).
// Ties of the ISO order (the two "zh" rows) are ordered by descending id, so a lower-bound
// search for "zh" finds "chinese_cn".
extern LanguageRecord* uni_languages_by_locale[UNI_LANGUAGE_COUNT];
extern LanguageRecord* uni_languages_by_iso[UNI_LANGUAGE_COUNT];
// The chosen row as amended by start-up (row 1 with the process's language code when no row
// matched); its locale name always points at uni_locale_name.
extern LanguageRecord uni_current_language_record;

// One row of the encoding table; the index is the encoding id.
struct EncodingEntry {
  const char* name;             // ICU converter name; null for an id without an encoding
  const char* alternative_name; // a second name of the encoding, or null
  UConverter* cached_converter; // the converter cache slot; null when none is parked
  int32_t reserved;             // always 0
  uint8_t is_unicode;           // 1 for the UTF encodings
  uint8_t multibyte;            // 1 for encodings with characters of more than one byte
  uint8_t euro_byte;            // the byte for U+20AC; 0 when the encoding has none
};

inline constexpr int UNI_ENCODING_COUNT = 56;
// Row 0 is the runtime's code page, filled at start-up.
extern EncodingEntry uni_encoding_table[UNI_ENCODING_COUNT];

// Encoding pseudo-ids.
inline constexpr int UNI_ENC_NATIVE = -1;    // encoding B of the current language
inline constexpr int UNI_ENC_INTERNAL = -2;  // "UTF8" while Unicode is on, else as -1
inline constexpr int UNI_ENC_UNKNOWN = -4;   // a language id out of range
inline constexpr int UNI_ENC_UTF8 = 1;
inline constexpr int UNI_ENC_UTF16LE = 2;  // the table's row of UTF-16LE

// {language code, country code} used when a runtime locale name names no country; no pair
// for Taiwan, so a Chinese locale without a country is "zh_CN".
struct uniFallbackCountry {
  const char* language;
  const char* country;
};
inline constexpr int UNI_FALLBACK_COUNTRY_COUNT = 18;
extern const uniFallbackCountry uni_fallback_countries[UNI_FALLBACK_COUNTRY_COUNT];

// Process-wide switches set by start-up.
extern unsigned char uni_codeset_is_utf8;   // the runtime's code page is UTF-8
extern unsigned char uni_unicode_disabled;  // BTK_UNICODE_DISABLED was present
// The critical section of the converter cache; made by start-up, deleted at exit.
extern CRITICAL_SECTION* uni_cache_lock;

// --- Start-up entry points (defined in uni_init.cpp) --------------------------------------------
// The one-shot entry of the Unicode start-up: btk_unicode_init until it has run, then
// btk_unicode_init_done. Call it as btk_unicode_init_cell().
using uniInitCell = int (*)();
extern uniInitCell btk_unicode_init_cell;
int btk_unicode_init();
int btk_unicode_init_done();
// 1 unless BTK_UNICODE_DISABLED was present at start-up.
int btk_unicode_enabled();
// The id of the current language record (1..19; 1 when start-up fell back).
int uni_current_language();
// Encoding A or B of language id 0..19 (0: the current record); -4 for any other value.
int uni_language_encoding_a(unsigned id);
int uni_language_encoding_b(unsigned id);

// --- Converter cache slots (defined in uni_cache.cpp) -------------------------------------------
// Resolves -2 and -1 as the whole layer does; other ids stand as they are.
int btk_uconv_resolve_id(int id);
// ucnv_open of the row's name (a row without a name opens ICU's default converter); null and
// the failure in *err when ICU fails. The stop callbacks are installed in both directions.
UConverter* btk_uconv_open_icu(int id, UErrorCode* err);
// Takes the converter parked in the id's slot (the slot becomes empty), else opens one.
// True when *out is non-null.
bool btk_uconv_cache_take(UConverter** out, int id, UErrorCode* err);
// Parks `cnv` in the id's slot when that is empty, else closes it. Nothing for null.
void btk_uconv_cache_return(UConverter* cnv, int id);
