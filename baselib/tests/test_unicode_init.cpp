// The Unicode and locale start-up: the language and encoding tables and their indexes, the
// language lookups, the converter cache slots, and the start-up itself under a table of
// environments, each run in a fresh process of this binary (the start-up runs once per process,
// before main).
#include <gtest/gtest.h>

#include <unicode/ucnv.h>
#include <unicode/uloc.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "baselib/generators/display_name_utf8.h"
#include "baselib/tests/child.h"
#include "baselib/unicode/cp_tables.h"
#include "baselib/unicode/uni_init.h"
#include "baselib/unicode/uni_internal.h"
#include "baselib/unicode/mbconv.h"
#include "baselib/unicode/uni_tables.h"
#include "compat/crt/codepage.h"
#include "compat/crt/collate.h"
#include "compat/crt/environ.h"
#include "compat/crt/locale.h"
#include "compat/crt/mbconv.h"

namespace {

// --- The tables ---------------------------------------------------------------------------------

TEST(UnicodeTables, LanguageRowsAndTheirIndex) {
  for (int id = 1; id <= UNI_LANGUAGE_COUNT; ++id) {
    EXPECT_EQ(uni_language_index[id], &uni_language_table[id - 1]);
    EXPECT_EQ(uni_language_index[id]->id, id);
  }
  EXPECT_EQ(uni_language_index[0], &uni_current_language_record);
  EXPECT_STREQ(uni_language_table[1].runtime_name, "japanese");
  EXPECT_EQ(uni_language_table[1].encoding_a, 47);
  EXPECT_EQ(uni_language_table[1].encoding_b, 50);
  EXPECT_STREQ(uni_language_table[8].locale_name, "zh_TW");
  EXPECT_STREQ(uni_language_table[9].runtime_name, "chs");
}

TEST(UnicodeTables, SortedCopiesAreOrderedAndZhFindsChineseCn) {
  for (int i = 1; i < UNI_LANGUAGE_COUNT; ++i) {
    EXPECT_LT(std::strcmp(uni_languages_by_locale[i - 1]->locale_name, uni_languages_by_locale[i]->locale_name), 0);
    int iso = std::strcmp(uni_languages_by_iso[i - 1]->iso_code, uni_languages_by_iso[i]->iso_code);
    EXPECT_TRUE(iso < 0 || (iso == 0 && uni_languages_by_iso[i - 1]->id > uni_languages_by_iso[i]->id)) << i;
  }
  // The first "zh" of the ISO order is the lower bound of a search for "zh".
  for (LanguageRecord* row : uni_languages_by_iso) {
    if (std::strcmp(row->iso_code, "zh") == 0) {
      EXPECT_STREQ(row->name, "chinese_cn");
      break;
    }
  }
}

TEST(UnicodeTables, EncodingRows) {
  struct Row {
    int id;
    const char* name;
    uint8_t is_unicode, multibyte, euro;
  } rows[] = {
      {1, "UTF8", 1, 1, 0},          {2, "UTF-16LE", 1, 0, 0},   {5, "UTF-32BE", 1, 0, 0},
      {11, "ISO-8859-1", 0, 0, 0x80}, {17, "ISO-8859-7", 0, 0, 0x80}, {25, "ISO-8859-15", 0, 0, 0x80},
      {30, "CP874", 0, 0, 0x80},      {35, "CP1250", 0, 0, 0x80}, {36, "CP1251", 0, 0, 0x88},
      {39, "CP1254", 0, 0, 0x80},     {45, "GB2312", 0, 1, 0x80}, {47, "SJIS", 0, 1, 0},
      {50, "ibm-954_P101-2007", 0, 1, 0x80}, {55, "KOI-8R", 0, 0, 0},
  };
  for (const Row& r : rows) {
    const EncodingEntry& e = uni_encoding_table[r.id];
    EXPECT_STREQ(e.name, r.name) << r.id;
    EXPECT_EQ(e.is_unicode, r.is_unicode) << r.id;
    EXPECT_EQ(e.multibyte, r.multibyte) << r.id;
    EXPECT_EQ(e.euro_byte, r.euro) << r.id;
    EXPECT_EQ(e.reserved, 0);
  }
  EXPECT_STREQ(uni_encoding_table[50].alternative_name, "EUC-JP");
  for (int id : {6, 10, 20, 26, 31, 40, 51, 54}) EXPECT_EQ(uni_encoding_table[id].name, nullptr) << id;
}

// Every named row opens in the ICU in use; the euro byte of each single-byte row is where the
// encoding has no letter: ICU maps it to U+20AC or to nothing printable (a C1 control or a hole).
TEST(UnicodeTables, EveryNamedRowOpensAndItsEuroByteIsNoLetter) {
  for (int id = 1; id < UNI_ENCODING_COUNT; ++id) {
    const EncodingEntry& e = uni_encoding_table[id];
    if (e.name == nullptr) continue;
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(e.name, &err);
    ASSERT_TRUE(U_SUCCESS(err)) << e.name << " " << u_errorName(err);
    if (e.euro_byte != 0 && !e.multibyte) {
      UChar unit[4] = {};
      char byte = static_cast<char>(e.euro_byte);
      err = U_ZERO_ERROR;
      int32_t n = ucnv_toUChars(cnv, unit, 4, &byte, 1, &err);
      bool no_letter = U_FAILURE(err) || n != 1 || unit[0] == 0x20AC || (unit[0] >= 0x80 && unit[0] < 0xA0) || unit[0] == 0xFFFD || unit[0] == 0x1A;
      EXPECT_TRUE(no_letter) << e.name << " byte " << int(e.euro_byte) << " is U+" << std::hex << int(unit[0]);
    }
    ucnv_close(cnv);
  }
}

TEST(UnicodeTables, LanguageEncodingLookups) {
  EXPECT_EQ(uni_language_encoding_a(2), 47);
  EXPECT_EQ(uni_language_encoding_b(2), 50);
  EXPECT_EQ(uni_language_encoding_b(0), uni_current_language_record.encoding_b);
  EXPECT_EQ(uni_language_encoding_a(0), uni_current_language_record.encoding_a);
  EXPECT_EQ(uni_language_encoding_a(19), 35);
  EXPECT_EQ(uni_language_encoding_a(20), UNI_ENC_UNKNOWN);
  EXPECT_EQ(uni_language_encoding_a(static_cast<unsigned>(-1)), UNI_ENC_UNKNOWN);
  EXPECT_EQ(uni_language_encoding_b(static_cast<unsigned>(-5)), UNI_ENC_UNKNOWN);
}

TEST(UnicodeTables, StartupHasRunAndItsEntryOnlyAnswers) {
  EXPECT_EQ(btk_unicode_init_cell, btk_unicode_init_done);
  EXPECT_EQ(btk_unicode_init_cell(), 0);
  EXPECT_NE(uni_cache_lock, nullptr);
  EXPECT_NE(uni_encoding_table[0].name, nullptr);
  EXPECT_NE(uni_current_language_record.case_map, nullptr);
  EXPECT_EQ(uni_current_language_record.locale_name, uni_locale_name);
}

TEST(UnicodeTables, ClassKeysAreTheRuntimes) {
  for (int i = 0; i < UNI_WCTYPE_KEY_COUNT; ++i) {
    EXPECT_EQ(uni_wctype_keys[i], crt::wctype(uni_wclass_names[i])) << uni_wclass_names[i];
    EXPECT_NE(uni_wctype_keys[i], 0) << uni_wclass_names[i];
  }
  EXPECT_EQ(uni_wctrans_keys[0], crt::wctrans("toupper"));
  EXPECT_EQ(uni_wctrans_keys[1], crt::wctrans("tolower"));
  EXPECT_NE(uni_wctrans_keys[0], uni_wctrans_keys[1]);
}

// --- The converter cache slots ------------------------------------------------------------------

TEST(UnicodeCache, TakeParksAndGivesBack) {
  const int id = 49;  // EUC-JP: nothing of the start-up parks there
  UErrorCode err = U_ZERO_ERROR;
  UConverter* first = nullptr;
  ASSERT_TRUE(btk_uconv_cache_take(&first, id, &err));
  EXPECT_EQ(uni_encoding_table[id].cached_converter, nullptr);
  btk_uconv_cache_return(first, id);
  EXPECT_EQ(uni_encoding_table[id].cached_converter, first);

  UConverter* again = nullptr;
  ASSERT_TRUE(btk_uconv_cache_take(&again, id, &err));
  EXPECT_EQ(again, first);  // the parked one, slot emptied
  EXPECT_EQ(uni_encoding_table[id].cached_converter, nullptr);
  UConverter* second = nullptr;
  ASSERT_TRUE(btk_uconv_cache_take(&second, id, &err));
  EXPECT_NE(second, first);
  btk_uconv_cache_return(again, id);
  btk_uconv_cache_return(second, id);  // slot taken: closed (ASan sees no leak)
  EXPECT_EQ(uni_encoding_table[id].cached_converter, again);
  btk_uconv_cache_return(nullptr, id);
  EXPECT_EQ(uni_encoding_table[id].cached_converter, again);
}

TEST(UnicodeCache, PseudoIdsResolve) {
  EXPECT_EQ(btk_uconv_resolve_id(UNI_ENC_NATIVE), uni_current_language_record.encoding_b);
  EXPECT_EQ(btk_uconv_resolve_id(UNI_ENC_INTERNAL),
            btk_unicode_enabled() ? UNI_ENC_UTF8 : uni_current_language_record.encoding_b);
  EXPECT_EQ(btk_uconv_resolve_id(36), 36);
}

TEST(UnicodeCache, FailuresOnlyWhenIcuSaysSo) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = btk_uconv_open_icu(36, &err);  // "CP1251": an ambiguous alias, a warning only
  ASSERT_NE(cnv, nullptr) << u_errorName(err);
  ucnv_close(cnv);
  err = U_ZERO_ERROR;
  cnv = btk_uconv_open_icu(50, &err);
  ASSERT_NE(cnv, nullptr) << u_errorName(err);
  err = U_ZERO_ERROR;
  EXPECT_STREQ(ucnv_getName(cnv, &err), "ibm-954_P101-2007");
  ucnv_close(cnv);
}

// --- The start-up in fresh processes ------------------------------------------------------------

// What a fresh process reports of its start-up, one "key=value" line each.
TEST(UnicodeStartupProbe, Report) {
  if (!::getenv("MORVIK_UNI_PROBE")) GTEST_SKIP() << "runs in a fresh process only";
  const char* lang = crt::getenv("LANG");
  const char* ctype = crt::setlocale(crt::CRT_LC_CTYPE, nullptr);
  const char* numeric = crt::setlocale(crt::CRT_LC_NUMERIC, nullptr);
  std::printf("language=%d\n", uni_current_language());
  std::printf("iso=%s\n", uni_current_language_record.iso_code);
  std::printf("locale=%s\n", uni_locale_name);
  std::printf("icu_default=%s\n", uloc_getDefault());
  std::printf("rtl=%s\n", uni_rtl_locale_name);
  std::printf("ctype=%s\n", ctype ? ctype : "(null)");
  std::printf("numeric=%s\n", numeric ? numeric : "(null)");
  std::printf("enc0=%s\n", uni_encoding_table[0].name ? uni_encoding_table[0].name : "(null)");
  std::printf("enc0_multibyte=%d\n", uni_encoding_table[0].multibyte);
  std::printf("enc_ab=%d,%d\n", uni_current_language_record.encoding_a, uni_current_language_record.encoding_b);
  std::printf("native=%d\n", uni_current_language_record.native_codepage);
  std::printf("utf8=%d\n", uni_codeset_is_utf8);
  std::printf("cp_multibyte=%d\n", uni_cp_multibyte);
  std::printf("enabled=%d\n", btk_unicode_enabled());
  std::printf("enc0_parked=%d\n", uni_encoding_table[0].cached_converter != nullptr);
  std::printf("LANG=%s\n", lang ? lang : "(unset)");
}

std::map<std::string, std::string> parse_report(const std::string& out) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    size_t eq = line.find('=');
    if (eq != std::string::npos && line.find(' ') > eq) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

struct StartupCase {
  const char* what;
  const char* zem_lang;  // null: unset
  const char* lang;      // null: unset
  int language;
  const char* locale;
  const char* rtl;
  const char* enc0;
  int utf8;
  int native;
  const char* lang_after;  // LANG after start-up, null: unset
};

const std::string long_value(300, 'q');
const std::string zem_lang_58(58, 'q');  // "LANG=" and 58 bytes fill a 64-byte text
const std::string zem_lang_59(59, 'q');

void expect_startup(const StartupCase& c) {
  ChildResult r = run_fresh("UnicodeStartupProbe.Report", {{"MORVIK_UNI_PROBE", "1"},
                                                           {"ZEM_LANG", c.zem_lang},
                                                           {"LANG", c.lang},
                                                           {"LC_ALL", nullptr},
                                                           {"BTK_UNICODE_DISABLED", nullptr}});
  ASSERT_TRUE(passed_one(r)) << c.what << "\n" << r.describe();
  auto f = parse_report(r.out);
  EXPECT_EQ(f["language"], std::to_string(c.language)) << c.what;
  EXPECT_EQ(f["locale"], c.locale) << c.what;
  EXPECT_EQ(f["icu_default"], c.locale) << c.what;
  EXPECT_EQ(f["rtl"], c.rtl) << c.what;
  // The multibyte-mode initialiser then sets LC_CTYPE from LANG as the start-up left it: only
  // "C" among these values is a locale the runtime takes that differs from the start-up's.
  EXPECT_EQ(f["ctype"], c.lang_after && std::string(c.lang_after) == "C" ? "C" : c.rtl) << c.what;
  EXPECT_EQ(f["numeric"], "C") << c.what;
  EXPECT_EQ(f["enc0"], c.enc0) << c.what;
  EXPECT_EQ(f["utf8"], std::to_string(c.utf8)) << c.what;
  // The code-page tables' flag: double-byte pages and UTF-8 are multibyte.
  bool multibyte = c.utf8 || std::strstr(c.enc0, "93") != nullptr || std::strstr(c.enc0, "949") != nullptr ||
                   std::strcmp(c.enc0, "BIG5") == 0;
  EXPECT_EQ(f["cp_multibyte"], multibyte ? "1" : "0") << c.what;
  EXPECT_EQ(f["native"], std::to_string(c.native)) << c.what;
  // A code page recorded while building is classified and built from the record: no converter
  // is opened for it. Encoding 0's converter is asked otherwise, and stays parked in its slot.
  const bool asked_icu = crt::codepage::recorded_windows_page(c.enc0) == nullptr;
  EXPECT_EQ(f["enc0_parked"], asked_icu ? "1" : "0") << c.what;
  EXPECT_EQ(f["enabled"], "1") << c.what;
  EXPECT_EQ(f["LANG"], c.lang_after ? c.lang_after : "(unset)") << c.what;
}

constexpr const char* kEnglish = "English_United States.1252";
constexpr const char* kJapanese = "Japanese_Japan.932";

TEST(UnicodeStartup, TableOfEnvironments) {
  const StartupCase cases[] = {
      {"unset", nullptr, nullptr, 1, "en_US", kEnglish, "windows-1252", 0, 0, nullptr},
      {"C", nullptr, "C", 1, "en_US", kEnglish, "windows-1252", 0, 0, "C"},
      {"japanese", nullptr, "japanese", 2, "ja_JP", kJapanese, "windows-932", 0, 0, "japanese"},
      {"ja_JP refused, then japanese", nullptr, "ja_JP", 2, "ja_JP", kJapanese, "windows-932", 0, 0, "ja_JP"},
      {"runtime name", nullptr, kEnglish, 1, "en_US", kEnglish, "windows-1252", 0, 0, kEnglish},
      {"en_US.UTF-8 refused, then english", nullptr, "en_US.UTF-8", 1, "en_US", kEnglish, "windows-1252", 0, 0,
       "en_US.UTF-8"},
      {"ZEM_LANG of 300 characters: LANG decides", long_value.c_str(), nullptr, 1, "en_US", kEnglish,
       "windows-1252", 0, 0, nullptr},
      {"ZEM_LANG of 59 characters: LANG decides", zem_lang_59.c_str(), "japanese", 2, "ja_JP", kJapanese,
       "windows-932", 0, 0, "japanese"},
      {"ZEM_LANG of 58 characters decides", zem_lang_58.c_str(), "japanese", 1, "en_US", kEnglish, "windows-1252",
       0, 0, zem_lang_58.c_str()},
      {"blank ZEM_LANG: LANG decides", "  \t ", "french", 3, "fr_FR", "French_France.1252", "windows-1252", 0, 0,
       "french"},
      {"ZEM_LANG of bytes from 0x80 only: LANG decides", "\xC3\xA9", "korean", 8, "ko_KR", "Korean_Korea.949",
       "windows-949", 0, 0, "korean"},
      {"unknown word", nullptr, "zzqword", 1, "en_US", kEnglish, "windows-1252", 0, 0, "zzqword"},
      {"ZEM_LANG over LANG", "japanese", "C", 2, "ja_JP", kJapanese, "windows-932", 0, 0, "japanese"},
      {"UTF-8 code page", nullptr, "English_United States.65001", 1, "en_US", "English_United States.65001",
       "windows-65001", 1, 0, "English_United States.65001"},
      {"Russian: native code page", nullptr, "russian", 5, "ru_RU", "Russian_Russia.1251", "CP1251", 0, 1,
       "russian"},
      {"Traditional Chinese", nullptr, "cht", 9, "zh_TW", "Chinese_Taiwan.950", "BIG5", 0, 1, "cht"},
      {"Hong Kong: Traditional", nullptr, "Chinese_Hong Kong S.A.R..950", 9, "zh_HK",
       "Chinese_Hong Kong S.A.R..950", "BIG5", 0, 1, "Chinese_Hong Kong S.A.R..950"},
      {"Simplified Chinese", nullptr, "chs", 10, "zh_CN", "Chinese_People's Republic of China.936", "windows-936", 0,
       0, "chs"},
      {"Singapore: Simplified", nullptr, "Chinese_Singapore.936", 10, "zh_SG", "Chinese_Singapore.936",
       "windows-936", 0, 0, "Chinese_Singapore.936"},
      {"Korean", nullptr, "korean", 8, "ko_KR", "Korean_Korea.949", "windows-949", 0, 0, "korean"},
      {"Greek: no row for el_GR", nullptr, "greek", 12, "el_GR", "Greek_Greece.1253", "CP1253", 0, 1, "greek"},
      {"a language without a row", nullptr, "dutch", 1, "nl_NL", "Dutch_Netherlands.1252", "windows-1252", 0, 0,
       "dutch"},
      {"French: language and country by their English names", nullptr, "french", 3, "fr_FR", "French_France.1252",
       "windows-1252", 0, 0, "french"},
  };
  for (const StartupCase& c : cases) expect_startup(c);
}

TEST(UnicodeStartupProbe, Details) {
  if (!::getenv("MORVIK_UNI_PROBE_DETAILS")) GTEST_SKIP() << "runs in a fresh process only";
  // A language without a row keeps row 1's data under its own code.
  EXPECT_STREQ(uni_current_language_record.iso_code, "nl");
  EXPECT_EQ(uni_current_language_record.iso_code, uni_language_code);
  EXPECT_STREQ(uni_current_language_record.name, "usascii");
  EXPECT_EQ(uni_current_language_record.encoding_a, 11);
  EXPECT_EQ(uni_current_language_record.encoding_b, 11);
  EXPECT_EQ(btk_unicode_enabled(), 0);
}

TEST(UnicodeStartup, RowWithoutItsLanguageAndTheDisabledSwitch) {
  ChildResult r = run_fresh("UnicodeStartupProbe.Details",
                            {{"MORVIK_UNI_PROBE_DETAILS", "1"}, {"ZEM_LANG", nullptr}, {"LANG", "dutch"},
                             {"BTK_UNICODE_DISABLED", ""}});
  EXPECT_TRUE(passed_one(r)) << r.describe();
}

}  // namespace

namespace {

// --- English names and the language and country of runtime names --------------------------------

using DisplayFunction = int32_t (*)(const char*, const char*, UChar*, int32_t, UErrorCode*);

// A code's English name asked of ICU now, as the start-up once asked for it: 128 units for the
// display locale "en_US", then the library's conversion into 64 bytes, taken when it ends
// terminated. False where either fails.
bool live_english_name(DisplayFunction display, const std::string& locale, std::string* name) {
  UChar units[128];
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = display(locale.c_str(), "en_US", units, 128, &err);
  if (U_FAILURE(err) || n <= 0 || n >= 128) return false;
  units[n] = 0;
  char out[64];
  int written = utf16_to_utf8_str(out, reinterpret_cast<const char16_t*>(units), sizeof out);
  if (written < 0 || written >= static_cast<int>(sizeof out)) return false;
  name->assign(out, static_cast<size_t>(written));
  return true;
}

// The lists built with the library are ICU's lists, code by code in ICU's order, each name the
// one ICU and the conversion give now.
TEST(UnicodeNames, GeneratedListsAreIcusListsAndNames) {
  EXPECT_STREQ(uni_english_names_icu_version, U_ICU_VERSION);
  struct Kind {
    const UniEnglishName* list;
    size_t count;
    const char* const* codes;
    DisplayFunction display;
    const char* prefix;
  } kinds[] = {
      {uni_english_languages, uni_english_language_count, uloc_getISOLanguages(), uloc_getDisplayLanguage, ""},
      {uni_english_countries, uni_english_country_count, uloc_getISOCountries(), uloc_getDisplayCountry, "_"},
  };
  for (const Kind& k : kinds) {
    size_t i = 0;
    for (const char* const* code = k.codes; *code != nullptr; ++code, ++i) {
      ASSERT_LT(i, k.count) << "ICU lists more codes, from " << *code;
      const UniEnglishName& entry = k.list[i];
      ASSERT_STREQ(entry.code, *code) << i;
      std::string expected;
      if (live_english_name(k.display, k.prefix + std::string(*code), &expected)) {
        ASSERT_NE(entry.name, nullptr) << *code;
        EXPECT_EQ(std::string(entry.name), expected) << *code;
        EXPECT_EQ(entry.name_length, expected.size()) << *code;
      } else {
        EXPECT_EQ(entry.name, nullptr) << *code;
        EXPECT_EQ(entry.name_length, 0) << *code;
      }
    }
    EXPECT_EQ(i, k.count) << "the generated list is longer than ICU's";
    EXPECT_GT(i, 200u);
  }
}

// The generator's conversion (it runs before the library exists) gives what the library's
// does, where ICU's names never go: raw-byte runs, invalid units, and texts that reach the
// 64-byte output, which is cut at a character or inside a run, or filled without a terminator.
TEST(UnicodeNames, GeneratorConversionIsTheLibrarys) {
  const std::u16string a62(62, u'a'), a63(63, u'a'), a64(64, u'a'), a60(60, u'a'), a58(58, u'a');
  const std::u16string texts[] = {
      u"",
      u"English",
      u"Bokm\u00E5l \u20AC \U0001F600",
      u"\x01 \x80\x9F\x02 run",
      u"\x01\x7F\x02 not a run",
      u"\x01 open without close",
      u"\x01" + std::u16string(17, u'x') + u"\x02",
      u"\x01" + std::u16string(18, u'x') + u"\x02",
      u"lone \xD800 high",
      u"lone \xDC00 low",
      u"high at end \xD800",
      u"\xD83D\x01\x02 high before a run",
      a62 + u"\u00E9",   // 64 bytes: filled, no terminator
      a63 + u"\u00E9",   // the character does not fit: cut before it
      a63 + u"\xD800",   // full, and the next unit is invalid
      a64,
      a63,
      a60 + u"\U0001F600",
      a62 + u"\U0001F600",
      a58 + u"\x01" u"ghijklmn\x02",  // a run cut: closed early
      a62 + u"\x01" u"ghijklmn\x02",  // a run cut with no room for four: dropped
      a60 + u"\x01" u"gh\x02",        // a run that fills the output exactly
  };
  int cut = 0, refused = 0;
  for (const std::u16string& text : texts) {
    char out[64];
    int written = utf16_to_utf8_str(out, text.c_str(), sizeof out);
    std::string generated;
    bool named = display_name_utf8(text.c_str(), &generated);
    SCOPED_TRACE(testing::Message() << "text of " << text.size() << " units, written " << written);
    ASSERT_EQ(named, written >= 0 && written < static_cast<int>(sizeof out));
    if (named) {
      EXPECT_EQ(generated, std::string(out, static_cast<size_t>(written)));
    }
    cut += named && text.size() > 60;
    refused += !named;
  }
  // Both ways out are taken: names cut to fit, and texts without a name.
  EXPECT_GE(cut, 3);
  EXPECT_GE(refused, 6);
}

TEST(UnicodeNames, LanguageAndCountryOfRuntimeNames) {
  struct Case {
    const char* rtl;
    const char* language;  // null: none
    const char* country;   // with that language; null: none
  } cases[] = {
      {"English_United States.1252", "en", "US"},
      {"Japanese_Japan.932", "ja", "JP"},
      {"ja_JP", "ja", "JP"},
      {"Chinese_Taiwan.950", "zh", "TW"},
      {"Chinese_Hong Kong S.A.R..950", "zh", "HK"},
      {"Chinese_People's Republic of China.936", "zh", "CN"},
      {"Korean_Korea.949", "ko", "KR"},
      {"Czech_Czech Republic.1250", "cs", "CZ"},
      {"Slovak_Slovakia.1250", "sk", "SK"},
      {"German_Germany.1252", "de", "DE"},
      {"Portuguese_Brazil.1252", "pt", "BR"},
      {"Greek_Greece.1253", "el", "GR"},
      {"Russian_Russia.1251", "ru", "RU"},
      {"chinese", "zh", "CN"},  // no country words: the fallback
      {"French_France.1252", "fr", "FR"},
      {"FRENCH_France", "fr", "FR"},
      {"Chinese (Simplified)_People's Republic of China.936", "zh", "CN"},
      {"Norwegian Bokm\xC3\xA5l_Norway.1252", "nb", "NO"},  // a name beyond ASCII
      {"Zzyzx_Nowhere.1252", nullptr, nullptr},             // a word that no English name begins
      {"Englis_United States.1252", nullptr, nullptr},      // shorter than every name it starts
      {"C", nullptr, nullptr},
      {"C.UTF-8", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"zzqword", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const char* language = uni_find_language(c.rtl);
    EXPECT_STREQ(language, c.language) << c.rtl;
    if (language != nullptr) {
      EXPECT_STREQ(uni_find_country(c.rtl, language), c.country) << c.rtl;
    }
  }
}

// The search over the generated list answers as asking ICU for every code's name in the list's
// order does, for words made of every language's name and code.
TEST(UnicodeNames, LanguageSearchAgreesWithAskingCodeByCode) {
  // ICU's names, asked once here for every code in the list's order (empty: none).
  std::vector<std::pair<const char*, std::string>> named;
  for (const char* const* code = uloc_getISOLanguages(); *code != nullptr; ++code) {
    std::string name;
    if (!live_english_name(uloc_getDisplayLanguage, *code, &name)) name.clear();
    named.emplace_back(*code, name);
  }
  auto code_by_code = [&](const char* word) -> const char* {
    char extracted[64];
    UErrorCode err = U_ZERO_ERROR;
    uloc_getLanguage(word, extracted, sizeof extracted, &err);
    if (U_FAILURE(err) || err == U_STRING_NOT_TERMINATED_WARNING || extracted[0] == '\0') return nullptr;
    for (const auto& [code, name] : named)
      if (std::strcmp(code, extracted) == 0) return code;
    for (const auto& [code, name] : named) {
      if (!name.empty() && crt::_strnicmp(extracted, name.c_str(), name.size()) == 0) return code;
    }
    return nullptr;
  };
  std::vector<std::string> words = {"english", "ENGLISH_United States.1252", "e", "zzqword", "x-y"};
  for (const auto& [code, name] : named) {
    std::string word = name;
    word.erase(std::remove(word.begin(), word.end(), ' '), word.end());
    if (!word.empty()) words.push_back(word + "ish_Somewhere.1252");
    words.push_back(std::string(code) + "q");
  }
  for (const std::string& word : std::vector<std::string>(words)) {
    std::string upper = word;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    words.push_back(upper);
  }
  // The comparison folds case by the runtime's code page: the answers follow it there too.
  const std::string saved = crt::setlocale(crt::CRT_LC_ALL, nullptr);
  for (const char* locale : {"", "C", "turkish", "japanese"}) {
    SCOPED_TRACE(locale);
    if (locale[0] != '\0' && crt::setlocale(crt::CRT_LC_ALL, locale) == nullptr) {
      ADD_FAILURE() << "the runtime refused the locale";
      continue;
    }
    int answered = 0;
    for (const std::string& word : words) {
      const char* expected = code_by_code(word.c_str());
      EXPECT_STREQ(uni_find_language(word.c_str()), expected) << word;
      answered += expected != nullptr;
    }
    EXPECT_GT(answered, 100);
  }
  crt::setlocale(crt::CRT_LC_ALL, saved.c_str());
}

TEST(UnicodeNames, CodePageOfEncodingZero) {
  const std::string runtime = "windows-" + std::to_string(crt::_get_current_codepage());
  struct Case {
    const char* rtl;
    std::string name;
  } cases[] = {
      {"English_United States.1252", "windows-1252"},
      {"Japanese_Japan.932", "windows-932"},
      {"a.b_c.65001", "windows-65001"},  // the last '.'
      {"english", runtime},              // no code page: the runtime's own
      {"English_United States.", runtime},
      {"", runtime},
  };
  for (const Case& c : cases) {
    char name[60];
    uni_codepage_name(c.rtl, name);
    EXPECT_EQ(std::string(name), c.name) << c.rtl;
  }
  // 59 characters of code page at most.
  std::string long_name = "x." + std::string(100, '9');
  char name[60];
  uni_codepage_name(long_name.c_str(), name);
  EXPECT_EQ(std::strlen(name), 59u);
}

}  // namespace
