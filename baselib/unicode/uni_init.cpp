// The Unicode and locale start-up (see uni_init.h). Everything it records lives in the statics
// below and in the tables of uni_tables.cpp until exit; only ICU and the cache lock are ended
// by btk_unicode_cleanup. The runtime functions are called directly: the dispatch table is
// being filled while this runs.
#include "baselib/unicode/uni_init.h"

#include <unicode/ucasemap.h>
#include <unicode/uclean.h>
#include <unicode/uloc.h>
#include <unicode/umachine.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

#include "baselib/base/baselib_init.h"
#include "baselib/base/btkenv.h"
#include "baselib/base/btkstatus.h"
#include "baselib/memory/memmgr.h"
#include "baselib/unicode/cp_tables.h"
#include "baselib/unicode/uconv.h"
#include "baselib/unicode/uni_internal.h"
#include "compat/crt/codepage.h"
#include "compat/crt/collate.h"
#include "compat/crt/environ.h"
#include "compat/crt/locale.h"

char uni_language_code[4];
char uni_locale_name[56];
char uni_rtl_locale_name[128];
char uni_codepage_encoding_name[60];

crt::wctype_t uni_wctype_keys[UNI_WCTYPE_KEY_COUNT];
crt::wctrans_t uni_wctrans_keys[2];
const char* const uni_wclass_names[UNI_WCTYPE_KEY_COUNT + 2] = {
    "alnum", "alpha", "blank", "cntrl", "digit", "graph",  "lower",
    "print", "punct", "space", "upper", "xdigit", "toupper", "tolower"};

uniInitCell btk_unicode_init_cell = btk_unicode_init;

namespace {

int uni_init_status = BTK_E_NOT_INITIALIZED;

// Writes the texts one after another into a fixed field, cut at its size and always
// terminated, as snprintf with "%s" for each would (without the C library's formatting, which
// the start-up would otherwise load for this alone).
template <size_t N>
void copy_field(char (&field)[N], std::initializer_list<std::string_view> texts) {
  size_t used = 0;
  for (std::string_view text : texts) {
    const size_t n = std::min(text.size(), N - 1 - used);
    std::memcpy(field + used, text.data(), n);
    used += n;
  }
  field[used] = '\0';
}

// Byte order with a null text first, as the sorted copies are ordered.
int compare_texts(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  return std::strcmp(a, b);
}

bool locale_before(const LanguageRecord* a, const LanguageRecord* b) {
  return compare_texts(a->locale_name, b->locale_name) < 0;
}
// Rows that share an ISO code keep the higher id first: "zh" then finds "chinese_cn".
bool iso_before(const LanguageRecord* a, const LanguageRecord* b) {
  int c = compare_texts(a->iso_code, b->iso_code);
  return c != 0 ? c < 0 : a->id > b->id;
}

// Lower-bound search of a sorted copy for the first row whose field equals `key`.
LanguageRecord* find_row(LanguageRecord* const (&sorted)[UNI_LANGUAGE_COUNT], const char* LanguageRecord::*field,
                         const char* key) {
  auto it = std::lower_bound(std::begin(sorted), std::end(sorted), key, [field](const LanguageRecord* row, const char* k) {
    return compare_texts(row->*field, k) < 0;
  });
  return it != std::end(sorted) && compare_texts((*it)->*field, key) == 0 ? *it : nullptr;
}

void fill_index() {
  uni_language_index[0] = &uni_current_language_record;
  for (int i = 0; i < UNI_LANGUAGE_COUNT; ++i) {
    uni_language_index[i + 1] = &uni_language_table[i];
    uni_languages_by_locale[i] = uni_languages_by_iso[i] = &uni_language_table[i];
  }
  std::sort(std::begin(uni_languages_by_iso), std::end(uni_languages_by_iso), iso_before);
  std::sort(std::begin(uni_languages_by_locale), std::end(uni_languages_by_locale), locale_before);
}

// The "english" rule: English with the numeric category in "C", or all of "C" when the
// runtime refuses English. Returns what the call with "english" answered.
std::string set_english() {
  const char* answer = crt::setlocale(crt::CRT_LC_ALL, "english");
  std::string name = answer != nullptr ? answer : "C";
  if (answer != nullptr) {
    crt::setlocale(crt::CRT_LC_NUMERIC, "C");
  } else {
    crt::setlocale(crt::CRT_LC_ALL, "C");
  }
  return name;
}

// Steps 3 to 5: the language value and the runtime locale it gives. `refused` is set when the
// runtime did not take the value.
std::string choose_runtime_locale(bool* refused) {
  *refused = false;
  // A ZEM_LANG that the locale set-up would refuse (blank, too long) leaves the choice to
  // LANG here as well, and is never copied into LANG.
  const char* found = crt::getenv("ZEM_LANG");
  if (!btk_zem_lang_usable(found)) found = crt::getenv("LANG");
  if (found == nullptr) return set_english();
  // Copied at once: the environment may move once LANG is written.
  std::string value = found;
  const char* lang = crt::getenv("LANG");
  if (lang == nullptr || value != lang) crt::_putenv(("LANG=" + value).c_str());
  if (value == "C") return set_english();

  const char* answer = crt::setlocale(crt::CRT_LC_ALL, value.c_str());
  if (answer == nullptr) {
    *refused = true;
    return value;
  }
  std::string name = answer;
  crt::setlocale(crt::CRT_LC_NUMERIC, "C");
  return name;
}

// ICU's extraction of a locale part (empty when ICU fails or the part is longer than 63
// characters) into `extracted`; the list's code when the part is one exactly, else null.
template <class Extract>
const char* extract_code(Extract extract, const char* text, const UniEnglishName* list, size_t count,
                         char (&extracted)[64]) {
  UErrorCode err = U_ZERO_ERROR;
  extract(text, extracted, sizeof extracted, &err);
  if (U_FAILURE(err) || err == U_STRING_NOT_TERMINATED_WARNING) extracted[0] = '\0';
  if (extracted[0] == '\0') return nullptr;
  for (size_t i = 0; i < count; ++i) {
    const char* code = list[i].code;
    if (code[0] == extracted[0] && std::strcmp(code, extracted) == 0) return code;
  }
  return nullptr;
}

// Whether an English name begins a word, ignoring case by the runtime's comparison
// (`_strnicmp` with the name's length), asked as seldom as it can answer: a name longer than
// the word meets the word's terminator, which folds to no other byte, and one whose first byte
// does not fold to the word's first fails there (each first byte's answer is asked for once).
// An empty name or none begins nothing.
class WordStart {
 public:
  explicit WordStart(const char* word) : word_(word), length_(std::strlen(word)) {
    std::fill(std::begin(first_folds_), std::end(first_folds_), static_cast<signed char>(-1));
  }
  bool operator()(const UniEnglishName& entry) {
    const size_t length = entry.name_length;
    if (entry.name == nullptr || length == 0 || length > length_) return false;
    signed char& first = first_folds_[static_cast<unsigned char>(entry.name[0])];
    if (first < 0) {
      const char alone[2] = {entry.name[0], '\0'};
      first = crt::_strnicmp(word_, alone, 1) == 0;
    }
    return first != 0 && (length == 1 || crt::_strnicmp(word_, entry.name, length) == 0);
  }

 private:
  const char* word_;
  size_t length_;
  signed char first_folds_[256];
};

}  // namespace

const char* uni_find_language(const char* rtl_name) {
  char extracted[64];
  if (const char* code =
          extract_code(uloc_getLanguage, rtl_name, uni_english_languages, uni_english_language_count, extracted))
    return code;
  if (extracted[0] == '\0') return nullptr;
  WordStart begins_word(extracted);
  for (size_t i = 0; i < uni_english_language_count; ++i) {
    if (begins_word(uni_english_languages[i])) return uni_english_languages[i].code;
  }
  return nullptr;
}

namespace {

// Country words of the runtime's locale names whose ISO country ICU names otherwise in
// English ("South Korea", "Czechia", "Hong Kong SAR China", ...).
struct CountryWord {
  const char* word;
  const char* country;
};
constexpr CountryWord runtime_country_words[] = {
    {"Korea", "KR"}, {"Czech Republic", "CZ"}, {"Slovak Republic", "SK"},
    {"Hong Kong S.A.R.", "HK"}, {"Macao S.A.R.", "MO"}, {"Macau S.A.R.", "MO"},
    {"People's Republic of China", "CN"}, {"Taiwan", "TW"},
};

// The country words of a runtime name: from the first '_' up to the code page.
std::string country_words(const char* tail) {
  std::string words = tail[0] == '_' ? tail + 1 : tail;
  size_t dot = words.rfind('.');
  return dot == std::string::npos ? words : words.substr(0, dot);
}

}  // namespace

const char* uni_find_country(const char* rtl_name, const char* language) {
  const char* underscore = std::strchr(rtl_name, '_');
  const char* tail = underscore != nullptr ? underscore : rtl_name;
  char extracted[64];
  if (const char* code =
          extract_code(uloc_getCountry, tail, uni_english_countries, uni_english_country_count, extracted))
    return code;
  // ICU extracts only two- or three-character countries, so the runtime's country words
  // ("_United States.1252") come out empty: their display names are looked for all the same.
  if (extracted[0] != '\0' || underscore != nullptr) {
    WordStart begins_extracted(extracted);
    for (size_t i = 0; i < uni_english_country_count; ++i) {
      const UniEnglishName& country = uni_english_countries[i];
      if (begins_extracted(country)) return country.code;
      if (country.name_length != 0 && underscore != nullptr && std::strstr(tail, country.name) != nullptr)
        return country.code;
    }
  }
  if (underscore != nullptr) {
    std::string words = country_words(tail);
    for (const CountryWord& w : runtime_country_words) {
      if (words == w.word) return w.country;
    }
  }
  for (const uniFallbackCountry& pair : uni_fallback_countries) {
    if (std::strcmp(pair.language, language) == 0) return pair.country;
  }
  return nullptr;
}

namespace {

// The code page that a runtime locale name ends in, or null when it names none.
const char* codepage_of(const char* rtl_name) {
  const char* dot = std::strrchr(rtl_name, '.');
  return dot != nullptr && dot[1] != '\0' ? dot + 1 : nullptr;
}

// Step 11's search, with Traditional Chinese kept apart from Simplified.
LanguageRecord* choose_row() {
  LanguageRecord* row = find_row(uni_languages_by_locale, &LanguageRecord::locale_name, uni_locale_name);
  if (row != nullptr) return row;
  row = find_row(uni_languages_by_iso, &LanguageRecord::iso_code, uni_language_code);
  const char* codepage = codepage_of(uni_rtl_locale_name);
  if (row != nullptr && std::strcmp(row->iso_code, "zh") == 0 && codepage != nullptr &&
      std::strcmp(codepage, "950") == 0) {
    row = uni_language_index[9];
  }
  return row;
}

// Steps 7 to 13.
void choose_language(const std::string& runtime_locale, bool refused) {
  copy_field(uni_rtl_locale_name, {runtime_locale.c_str()});
  LanguageRecord* row = nullptr;
  const char* language = uni_find_language(uni_rtl_locale_name);
  if (language != nullptr) {
    copy_field(uni_language_code, {language});
    const char* country = uni_find_country(uni_rtl_locale_name, uni_language_code);
    if (country != nullptr) {
      copy_field(uni_locale_name, {uni_language_code, "_", country});
    } else {
      copy_field(uni_locale_name, {uni_language_code});
    }
    row = choose_row();
    if (refused) {
      const char* answer = row != nullptr ? crt::setlocale(crt::CRT_LC_ALL, row->runtime_name) : nullptr;
      if (answer != nullptr) {
        copy_field(uni_rtl_locale_name, {answer});
        crt::setlocale(crt::CRT_LC_NUMERIC, "C");
      } else {
        copy_field(uni_rtl_locale_name, {set_english().c_str()});
      }
    }
  } else {
    copy_field(uni_rtl_locale_name, {set_english().c_str()});
    copy_field(uni_language_code, {"en"});
    copy_field(uni_locale_name, {"en_US"});
  }

  UErrorCode err = U_ZERO_ERROR;
  uloc_setDefault(uni_locale_name, &err);
  uni_current_language_record = row != nullptr ? *row : uni_language_table[0];
  if (row == nullptr) uni_current_language_record.iso_code = uni_language_code;
  uni_current_language_record.locale_name = uni_locale_name;
}

// Step 14: encoding 0 names the runtime's code page.
void name_encoding_zero() {
  uni_codepage_name(uni_rtl_locale_name, uni_codepage_encoding_name);
  uni_encoding_table[0].name = uni_codepage_encoding_name;
}

void make_cache_lock() {
  auto* lock = static_cast<CRITICAL_SECTION*>(memmgr_getmem(sizeof(CRITICAL_SECTION)));
  if (lock != nullptr) InitializeCriticalSection(lock);
  uni_cache_lock = lock;
}

bool alias_matches(const char* const* aliases, int count, const char* name) {
  for (int i = 0; i < count; ++i) {
    if (ucnv_compareNames(aliases[i], name) == 0) return true;
  }
  return false;
}

constexpr int MOST_ALIASES = 64;

// ICU's aliases of the converter in hand (its canonical name's), at most MOST_ALIASES; an alias
// ICU fails to give is "". The count, 0 when ICU names no converter.
int icu_aliases(UConverter* cnv, const char* (&aliases)[MOST_ALIASES]) {
  UErrorCode err = U_ZERO_ERROR;
  const char* canonical = ucnv_getName(cnv, &err);
  if (U_FAILURE(err)) return 0;
  err = U_ZERO_ERROR;
  int count = std::min<int>(ucnv_countAliases(canonical, &err), MOST_ALIASES);
  if (U_FAILURE(err)) return 0;
  for (int i = 0; i < count; ++i) {
    err = U_ZERO_ERROR;
    aliases[i] = ucnv_getAlias(canonical, static_cast<uint16_t>(i), &err);
    if (U_FAILURE(err) || aliases[i] == nullptr) aliases[i] = "";
  }
  return count;
}

// Step 15: is the runtime's code page the language's native encoding, or UTF-8? When encoding
// 0 names a single-byte Windows page recorded while building, its aliases come from the record
// (ICU's answer for that converter) and no converter is opened; otherwise the converter is
// taken to ask ICU, and parked in row 0's slot afterwards unless row 0 becomes native.
void classify_encoding_zero() {
  const char* aliases[MOST_ALIASES];
  int count = 0;
  UConverter* cnv = nullptr;
  if (const crt::codepage::SingleBytePage* page = crt::codepage::recorded_windows_page(uni_encoding_table[0].name)) {
    count = std::min<int>(page->alias_count, MOST_ALIASES);
    std::copy_n(page->aliases, count, aliases);
  } else {
    UErrorCode err = U_ZERO_ERROR;
    if (!btk_uconv_cache_take(&cnv, 0, &err)) return;
    count = icu_aliases(cnv, aliases);
  }
  int b = uni_current_language_record.encoding_b;
  const EncodingEntry& native_row = uni_encoding_table[b];
  bool native = (native_row.name != nullptr && alias_matches(aliases, count, native_row.name)) ||
                (native_row.alternative_name != nullptr && alias_matches(aliases, count, native_row.alternative_name));
  if (alias_matches(aliases, count, "UTF8")) uni_codeset_is_utf8 = 1;

  if (native) {
    // Row 0 becomes row B. The converter in hand and any parked in row 0's slot are closed:
    // the copy would overwrite the slot and lose them. Row 0's slot starts empty, so that one
    // converter never sits in two slots.
    if (cnv != nullptr) ucnv_close(cnv);
    if (uni_cache_lock != nullptr) EnterCriticalSection(uni_cache_lock);
    UConverter* parked = uni_encoding_table[0].cached_converter;
    uni_encoding_table[0] = uni_encoding_table[b];
    uni_encoding_table[0].cached_converter = nullptr;
    if (uni_cache_lock != nullptr) LeaveCriticalSection(uni_cache_lock);
    if (parked != nullptr) ucnv_close(parked);
    uni_current_language_record.native_codepage = 1;
  } else {
    for (const LanguageRecord& row : uni_language_table) {
      if (std::strcmp(row.iso_code, uni_language_code) == 0) {
        uni_encoding_table[0].multibyte = row.multibyte;
        break;
      }
    }
    btk_uconv_cache_return(cnv, 0);
  }
}

void look_up_class_keys() {
  for (int i = 0; i < UNI_WCTYPE_KEY_COUNT; ++i) uni_wctype_keys[i] = crt::wctype(uni_wclass_names[i]);
  uni_wctrans_keys[0] = crt::wctrans(uni_wclass_names[UNI_WCTYPE_KEY_COUNT]);
  uni_wctrans_keys[1] = crt::wctrans(uni_wclass_names[UNI_WCTYPE_KEY_COUNT + 1]);
}

}  // namespace

void uni_codepage_name(const char* rtl_name, char (&out)[60]) {
  if (const char* codepage = codepage_of(rtl_name)) {
    copy_field(out, {"windows-", codepage});
  } else if (uint32_t current = crt::_get_current_codepage(); current != 0) {
    char digits[10];
    const std::to_chars_result end = std::to_chars(std::begin(digits), std::end(digits), current);
    copy_field(out, {"windows-", std::string_view(digits, static_cast<size_t>(end.ptr - digits))});
  } else {
    copy_field(out, {"ISO-8859-1"});
  }
}

void* uni_icu_malloc(const void*, size_t size) { return std::malloc(size); }
void* uni_icu_realloc(const void*, void* block, size_t size) { return std::realloc(block, size); }
void uni_icu_free(const void*, void* block) { std::free(block); }

int btk_unicode_init() {
  btk_baselib_init_cell();
  fill_index();

  bool refused = false;
  std::string runtime_locale = choose_runtime_locale(&refused);

  // ICU runs on the runtime's heap from its first call on. u_init waits for the first
  // converter (btk_uconv_open_icu): all it does ahead is load the converter aliases.
  UErrorCode err = U_ZERO_ERROR;
  u_setMemoryFunctions(nullptr, uni_icu_malloc, uni_icu_realloc, uni_icu_free, &err);

  choose_language(runtime_locale, refused);
  name_encoding_zero();
  make_cache_lock();
  classify_encoding_zero();

  if (uni_codeset_is_utf8) uni_encoding_table[0].multibyte = 1;
  cp_build_tables();  // for a UTF-8 code page: no tables, only the multibyte flag

  err = U_ZERO_ERROR;
  uni_current_language_record.case_map = ucasemap_open(uni_locale_name, 0, &err);
  if (U_FAILURE(err)) uni_current_language_record.case_map = nullptr;

  look_up_class_keys();
  uni_unicode_disabled = crt::getenv("BTK_UNICODE_DISABLED") != nullptr;

  btk_unicode_init_cell = btk_unicode_init_done;
  std::atexit(btk_unicode_cleanup);
  uni_init_status = BTK_OK;
  return BTK_OK;
}

int btk_unicode_init_done() { return uni_init_status; }

void btk_unicode_cleanup() {
  // Everything ICU handed out goes back before ICU ends.
  btk_uconv_cache_close_all();
  if (uni_current_language_record.case_map != nullptr) {
    ucasemap_close(uni_current_language_record.case_map);
    uni_current_language_record.case_map = nullptr;
  }
  u_cleanup();
  if (uni_cache_lock != nullptr) {
    DeleteCriticalSection(uni_cache_lock);
    memmgr_freemem(uni_cache_lock);
    uni_cache_lock = nullptr;
  }
}

int btk_unicode_enabled() { return !uni_unicode_disabled; }

int uni_current_language() { return uni_current_language_record.id; }

int uni_language_encoding_a(unsigned id) {
  return id <= UNI_LANGUAGE_COUNT ? uni_language_index[id]->encoding_a : UNI_ENC_UNKNOWN;
}

int uni_language_encoding_b(unsigned id) {
  return id <= UNI_LANGUAGE_COUNT ? uni_language_index[id]->encoding_b : UNI_ENC_UNKNOWN;
}
