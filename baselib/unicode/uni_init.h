// The Unicode and locale start-up: decides the process language from ZEM_LANG or LANG (LANG
// when ZEM_LANG is not usable by btk_zem_lang_usable: blank or longer than 58 bytes), sets
// the runtime's locale and ICU's default locale from it, starts ICU on the runtime's heap,
// names the runtime's code page as encoding 0, makes the converter cache's lock, builds the
// code-page tables, opens the locale's case map, looks up the wide class keys and reads
// BTK_UNICODE_DISABLED. What ICU would answer about a single-byte Windows page recorded while
// building (its aliases, its round trips) is read from the record, so that with such a code
// page the start-up opens no converter; u_init waits for the first converter. It runs once, single-threaded, through btk_unicode_init_cell
// (uni_tables.h), and always succeeds: an unknown language is English ("en_US", row 1).
//
// How the runtime's locale names are read (they have the form "Language_Country.CodePage"):
// - The language is the ISO code whose English name begins the name's language word.
// - The country is the ISO code whose English name the country words contain, or one of the
//   runtime's own country words that ICU names otherwise ("Korea", "Czech Republic",
//   "Hong Kong S.A.R.", ...); else the language's fallback country.
// - A Chinese name with code page 950 (Traditional Chinese: Taiwan, Hong Kong, Macao) is
//   "chinese_tw" whatever its country; other Chinese names without a row of their own are
//   "chinese_cn".
// - Encoding 0 is "windows-" and the code page after the name's last '.'. A name without a
//   code page (the runtime's "C") takes the runtime's own code page, "ISO-8859-1" for the
//   byte-per-unit mapping of "C": never ICU's default converter, which is UTF-8 here.
// Bounds: texts longer than the fixed fields (language code 3 characters, locale 55, runtime
// locale 127, code-page name 59) are cut at the field's size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "baselib/unicode/uni_tables.h"
#include "compat/crt/ctype.h"

// Locale texts kept by start-up.
extern char uni_language_code[4];
extern char uni_locale_name[56];
extern char uni_rtl_locale_name[128];
extern char uni_codepage_encoding_name[60];

inline constexpr int UNI_WCTYPE_KEY_COUNT = 12;
// The runtime's wctype of "alnum" .. "xdigit" (the wide class names in their table order) and
// wctrans of "toupper" and "tolower".
extern crt::wctype_t uni_wctype_keys[UNI_WCTYPE_KEY_COUNT];
extern crt::wctrans_t uni_wctrans_keys[2];
extern const char* const uni_wclass_names[UNI_WCTYPE_KEY_COUNT + 2];

// The memory functions handed to ICU: the runtime's malloc, realloc and free, context ignored.
void* uni_icu_malloc(const void* context, size_t size);
void* uni_icu_realloc(const void* context, void* block, size_t size);
void uni_icu_free(const void* context, void* block);

// Registered with atexit by start-up: closes the parked converters and the case map, ends ICU
// and deletes uni_cache_lock.
void btk_unicode_cleanup();
