// The Microsoft-shaped locale: setlocale's names, the code pages behind the multibyte
// functions (checked against ICU and glibc's iconv on seeded random text), the "C" byte
// mapping, character classes against ICU and glibc, collation, case and strftime.
#include <gtest/gtest.h>

#include <errno.h>
#include <iconv.h>
#include <strings.h>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "compat/crt/collate.h"
#include "compat/crt/ctype.h"
#include "compat/crt/locale.h"
#include "compat/crt/mbconv.h"
#include "compat/crt/strftime.h"
#include "compat/tests/support.h"

namespace {

using compat_test::iconv_bytes;
using compat_test::le_bytes;
using compat_test::le_units;

using crt::CRT_LC_ALL;
using crt::CRT_LC_COLLATE;
using crt::CRT_LC_CTYPE;
using crt::CRT_LC_MONETARY;
using crt::CRT_LC_NUMERIC;
using crt::CRT_LC_TIME;

// Every test starts and ends in "C": the locale is process-wide.
class CrtLocale : public testing::Test {
 protected:
  // SetUp asserts that "C" is accepted, so every test starts from a known state. The locale is
  // shared by the whole process, so a test that left another locale would change the results of
  // the tests after it.
  void SetUp() override { ASSERT_NE(crt::setlocale(CRT_LC_ALL, "C"), nullptr); }
  // TearDown resets without asserting, so a test that stopped partway through still leaves "C" for
  // the next test.
  void TearDown() override { crt::setlocale(CRT_LC_ALL, "C"); }
  // use switches every category at once. Because it is a helper returning void, a failed ASSERT
  // here ends only the helper, and the calling test goes on to its next line.
  static void use(const char* name) { ASSERT_NE(crt::setlocale(CRT_LC_ALL, name), nullptr) << name; }
};

// A refused setlocale returns null. Building a std::string from null is undefined, so str maps
// null to "(null)", which lets EXPECT_EQ compare and print either outcome.
std::string str(const char* s) { return s ? s : "(null)"; }

// ---- References -------------------------------------------------------------------------

std::optional<std::u16string> iconv_decode(const char* charset, const std::string& bytes) {
  // iconv_decode converts from the given charset to UTF-16LE through the shared iconv_bytes
  // helper, then le_units pairs the bytes back into units. A refused conversion comes back as
  // nullopt, and nullopt is passed on unchanged.
  auto b = iconv_bytes("UTF-16LE", charset, bytes);
  if (!b) return std::nullopt;
  return le_units(*b);
}

// iconv_encode runs the other way: le_bytes splits the units into little-endian bytes, and iconv
// converts those bytes from UTF-16LE into the charset.
std::optional<std::string> iconv_encode(const char* charset, const std::u16string& units) {
  return iconv_bytes(charset, "UTF-16LE", le_bytes(units));
}

// IcuConverter holds one ICU converter named "windows-" plus the code page, so 932 opens
// "windows-932". The STOP callbacks turn any unmapped or malformed input into an error instead of
// a substitution character, so decode and encode return nullopt exactly where ICU refuses.
struct IcuConverter {
  explicit IcuConverter(int cp) {
    UErrorCode err = U_ZERO_ERROR;
    cnv = ucnv_open(("windows-" + std::to_string(cp)).c_str(), &err);
    // If the name cannot be opened, the failure is reported together with the code page, and
    // construction carries on.
    EXPECT_TRUE(U_SUCCESS(err)) << cp;
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  }
  ~IcuConverter() { ucnv_close(cnv); }
  std::optional<std::u16string> decode(const std::string& bytes) {
    // Two units per input byte plus slack is at least as many units as any of these pages can
    // produce, so a full buffer is never mistaken for a refused input.
    std::vector<UChar> out(bytes.size() * 2 + 4);
    UErrorCode err = U_ZERO_ERROR;
    // The whole input is converted and flushed in one call. A lead byte left at the end gives
    // U_TRUNCATED_CHAR_FOUND, which counts as failure here.
    const int32_t n = ucnv_toUChars(cnv, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                    static_cast<int32_t>(bytes.size()), &err);
    if (U_FAILURE(err)) return std::nullopt;
    // The result is cast because UChar and char16_t are separate types of the same width. n counts
    // the units written, not including any terminator.
    return std::u16string(reinterpret_cast<const char16_t*>(out.data()), static_cast<size_t>(n));
  }
  std::optional<std::string> encode(const std::u16string& units) {
    // The buffer allows four bytes per unit plus slack, which covers the longest per-unit output
    // of these code pages.
    std::string out(units.size() * 4 + 4, '\0');
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n =
        ucnv_fromUChars(cnv, out.data(), static_cast<int32_t>(out.size()),
                        reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()), &err);
    if (U_FAILURE(err)) return std::nullopt;
    out.resize(static_cast<size_t>(n));
    return out;
  }
  // cnv is public so that EveryByteClassifiesLikeIcu can reset the converter and call
  // ucnv_toUChars on it directly.
  UConverter* cnv = nullptr;
};

// Ours, whole strings, through the counting call and then the converting one.
std::optional<std::u16string> ours_decode(const std::string& bytes) {
  // The counting call (null destination, count 0) returns the number of units needed, not counting
  // the terminator, or (size_t)-1 for invalid input.
  const size_t need = crt::mbstowcs(nullptr, bytes.c_str(), 0);
  if (need == static_cast<size_t>(-1)) return std::nullopt;
  // The buffer is filled with 0xAAAA so that a missing terminator or a stray write shows up. Its
  // size need+1 leaves room for the terminator.
  std::u16string out(need + 1, u'\xAAAA');
  // With room for need+1 units, the second call must convert the same count and terminate. For
  // "ab", need is 2 and the buffer becomes 'a','b',0.
  EXPECT_EQ(crt::mbstowcs(out.data(), bytes.c_str(), need + 1), need);
  EXPECT_EQ(out[need], 0);
  out.resize(need);
  return out;
}

std::optional<std::string> ours_encode(const std::u16string& units) {
  // This is the same two-step scheme for encoding, with 0x55 as the filler byte.
  const size_t need = crt::wcstombs(nullptr, units.c_str(), 0);
  if (need == static_cast<size_t>(-1)) return std::nullopt;
  std::string out(need + 1, '\x55');
  EXPECT_EQ(crt::wcstombs(out.data(), units.c_str(), need + 1), need);
  EXPECT_EQ(out[need], '\0');
  out.resize(need);
  return out;
}

// ---- setlocale ------------------------------------------------------------------------------

TEST_F(CrtLocale, SetlocaleAcceptsTheRuntimeNames) {
  // Each case pairs a name passed in with the full name setlocale must report. Aliases,
  // abbreviations, any letter case, partial names, ".ACP"/".OCP" and a bare ".codepage" all
  // resolve to the "Language_Country.codepage" form.
  struct Case {
    const char* name;
    const char* answer;
  };
  const Case cases[] = {
      {"C", "C"},
      {"", "English_United States.1252"},
      {"english", "English_United States.1252"},
      {"ENGLISH", "English_United States.1252"},
      {"enu", "English_United States.1252"},
      {"american", "English_United States.1252"},
      {"english_usa", "English_United States.1252"},
      {"English_United States", "English_United States.1252"},
      {"English_United States.1252", "English_United States.1252"},
      {"english_united kingdom", "English_United Kingdom.1252"},
      {"english-uk", "English_United Kingdom.1252"},
      {"uk", "English_United Kingdom.1252"},
      {"english_britain", "English_United Kingdom.1252"},
      {"japanese", "Japanese_Japan.932"},
      {"jpn", "Japanese_Japan.932"},
      {"japanese_japan", "Japanese_Japan.932"},
      {"Japanese_Japan.932", "Japanese_Japan.932"},
      {"japanese.ACP", "Japanese_Japan.932"},
      {"cht", "Chinese_Taiwan.950"},
      {"chinese", "Chinese_Taiwan.950"},
      {"chinese-traditional", "Chinese_Taiwan.950"},
      {"chs", "Chinese_People's Republic of China.936"},
      {"chinese-simplified", "Chinese_People's Republic of China.936"},
      {"chinese_china", "Chinese_People's Republic of China.936"},
      {"Chinese_People's Republic of China.936", "Chinese_People's Republic of China.936"},
      {"chinese_hong-kong", "Chinese_Hong Kong S.A.R..950"},
      {"Chinese_Hong Kong S.A.R..950", "Chinese_Hong Kong S.A.R..950"},
      {"Chinese_Hong Kong S.A.R.", "Chinese_Hong Kong S.A.R..950"},
      {"korean", "Korean_Korea.949"},
      {"kor", "Korean_Korea.949"},
      {"german", "German_Germany.1252"},
      {"deu", "German_Germany.1252"},
      {"german_austria", "German_Austria.1252"},
      {"german-swiss", "German_Switzerland.1252"},
      {"german_germany.OCP", "German_Germany.850"},
      {"french", "French_France.1252"},
      {"french_canada", "French_Canada.1252"},
      {"hebrew", "Hebrew_Israel.1255"},
      {"russian", "Russian_Russia.1251"},
      {"greek", "Greek_Greece.1253"},
      {"turkish", "Turkish_Turkey.1254"},
      {"czech", "Czech_Czech Republic.1250"},
      {"polish", "Polish_Poland.1250"},
      {"hungarian", "Hungarian_Hungary.1250"},
      {"slovenian", "Slovenian_Slovenia.1250"},
      {"slovak", "Slovak_Slovakia.1250"},
      {"italian", "Italian_Italy.1252"},
      {"spanish", "Spanish_Spain.1252"},
      {"portuguese", "Portuguese_Brazil.1252"},
      {"portuguese_portugal", "Portuguese_Portugal.1252"},
      {".1252", "English_United States.1252"},
      {".932", "English_United States.932"},
      {".65001", "English_United States.65001"},
      {".ACP", "English_United States.1252"},
      {"english.437", "English_United States.437"},
      {"russian_russia.866", "Russian_Russia.866"},
      {"_Japan", "Japanese_Japan.932"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each name is checked four ways: the value returned when setting LC_ALL, the LC_ALL query (a
    // single name, since all categories agree), the LC_CTYPE query, and setting LC_TIME alone.
    // That last call changes no other category, so it returns the same name.
    EXPECT_EQ(str(crt::setlocale(CRT_LC_ALL, c.name)), c.answer);
    EXPECT_EQ(str(crt::setlocale(CRT_LC_ALL, nullptr)), c.answer);
    EXPECT_EQ(str(crt::setlocale(CRT_LC_CTYPE, nullptr)), c.answer);
    EXPECT_EQ(str(crt::setlocale(CRT_LC_TIME, c.name)), c.answer);
  }
}

TEST_F(CrtLocale, SetlocaleRefusesPosixAndUnknownNames) {
  use("german");
  // The refused names include POSIX-style names, bare language codes, language/country pairs that
  // don't match, a missing or malformed code page, unsupported pages and doubled suffixes.
  const char* const refused[] = {
      "ja_JP", "en_US", "en_US.UTF-8", "ja_JP.eucJP", "de_DE@euro", "C.UTF-8", "POSIX",
      "ja", "en", "english_japan", "japanese_germany", "klingon", "english_usa.utf8",
      "english.", ".", "_", ".0", ".abc", ".1200", ".65000", ".54936", ".99999", ".123456",
      "english.1252.1252",
  };
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(crt::setlocale(CRT_LC_ALL, name), nullptr);
    EXPECT_EQ(crt::setlocale(CRT_LC_CTYPE, name), nullptr);
    // A refused name must leave the earlier german setting untouched in every category, including
    // after the LC_CTYPE attempt.
    EXPECT_EQ(str(crt::setlocale(CRT_LC_ALL, nullptr)), "German_Germany.1252");
  }
  // The composite form belongs to LC_ALL alone.
  EXPECT_EQ(crt::setlocale(CRT_LC_CTYPE, "LC_CTYPE=japanese"), nullptr);
  errno = 0;
  // 6 and -1 are both refused as categories with EINVAL, even for a query with a null name.
  EXPECT_EQ(crt::setlocale(6, "C"), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(crt::setlocale(-1, nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

// When categories differ, the LC_ALL query returns a composite of "LC_x=name" parts joined by ';'
// in the order collate, ctype, monetary, numeric, time. A query for one category still returns
// only that category's name.
TEST_F(CrtLocale, MixedCategoriesReadAndSetAsOneText) {
  use("german");
  EXPECT_EQ(str(crt::setlocale(CRT_LC_CTYPE, "japanese")), "Japanese_Japan.932");
  EXPECT_EQ(str(crt::setlocale(CRT_LC_NUMERIC, "C")), "C");
  const std::string mixed =
      "LC_COLLATE=German_Germany.1252;LC_CTYPE=Japanese_Japan.932;LC_MONETARY=German_Germany.1252;"
      "LC_NUMERIC=C;LC_TIME=German_Germany.1252";
  EXPECT_EQ(str(crt::setlocale(CRT_LC_ALL, nullptr)), mixed);
  EXPECT_EQ(str(crt::setlocale(CRT_LC_COLLATE, nullptr)), "German_Germany.1252");

  use("C");
  // Passing the composite back to LC_ALL restores each category separately, and the call returns
  // the same text.
  EXPECT_EQ(str(crt::setlocale(CRT_LC_ALL, mixed.c_str())), mixed);
  // The multibyte code page follows LC_CTYPE (932). _get_category_codepage reports each category's
  // own page, and a "C" category reports 0.
  EXPECT_EQ(crt::_get_current_codepage(), 932u);
  EXPECT_EQ(crt::_get_category_codepage(CRT_LC_TIME), 1252u);
  EXPECT_EQ(crt::_get_category_codepage(CRT_LC_NUMERIC), 0u);

  // A composite with one bad part changes nothing.
  EXPECT_EQ(crt::setlocale(CRT_LC_ALL, "LC_CTYPE=korean;LC_TIME=ja_JP"), nullptr);
  EXPECT_EQ(str(crt::setlocale(CRT_LC_ALL, nullptr)), mixed);
  EXPECT_EQ(crt::setlocale(CRT_LC_ALL, "LC_BOGUS=C"), nullptr);
  // Setting every category alike gives back the single name.
  EXPECT_EQ(str(crt::setlocale(CRT_LC_ALL, "LC_COLLATE=C;LC_CTYPE=C;LC_MONETARY=C;LC_TIME=C")), "C");
}

// The code page is 0 for "C". mb_cur_max is 1 for "C" and the single-byte pages, 2 for the
// double-byte pages and 4 for 65001. _getmbcp returns the same page as an int.
TEST_F(CrtLocale, CodePageAndMbCurMaxFollowLcCtype) {
  struct Case {
    const char* name;
    uint32_t codepage;
    int max;
  };
  const Case cases[] = {{"C", 0, 1},        {"english", 1252, 1}, {"japanese", 932, 2},
                        {"korean", 949, 2}, {"cht", 950, 2},      {"chs", 936, 2},
                        {".65001", 65001, 4}, {"russian", 1251, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(crt::setlocale(CRT_LC_CTYPE, c.name), nullptr);
    EXPECT_EQ(crt::_get_current_codepage(), c.codepage);
    EXPECT_EQ(crt::_getmbcp(), static_cast<int>(c.codepage));
    EXPECT_EQ(crt::mb_cur_max(), c.max);
  }
  // Other categories do not move the multibyte code page.
  ASSERT_NE(crt::setlocale(CRT_LC_CTYPE, "C"), nullptr);
  // Setting LC_COLLATE to a double-byte locale must not change the multibyte state, which stays at
  // page 0 with a maximum of 1 byte.
  ASSERT_NE(crt::setlocale(CRT_LC_COLLATE, "japanese"), nullptr);
  EXPECT_EQ(crt::mb_cur_max(), 1);
  EXPECT_EQ(crt::_get_current_codepage(), 0u);
}

TEST_F(CrtLocale, LocaleconvAnswersTheNumericAndMonetaryCategories) {
  // In "C" the strings are empty and frac_digits is CHAR_MAX, the C library's value for "not
  // available".
  crt::lconv* c = crt::localeconv();
  EXPECT_STREQ(c->decimal_point, ".");
  EXPECT_STREQ(c->thousands_sep, "");
  EXPECT_STREQ(c->grouping, "");
  EXPECT_STREQ(c->currency_symbol, "");
  EXPECT_EQ(c->frac_digits, CHAR_MAX);

  use("german");
  c = crt::localeconv();
  EXPECT_STREQ(c->decimal_point, ",");
  EXPECT_STREQ(c->thousands_sep, ".");
  // The grouping string "\3" means digits are grouped in threes.
  EXPECT_STREQ(c->grouping, "\3");
  EXPECT_STREQ(c->currency_symbol, "\x80");  // the euro sign in 1252
  EXPECT_STREQ(c->int_curr_symbol, "EUR");
  EXPECT_EQ(c->frac_digits, 2);

  use("english");
  // Numeric fields now come from "C", while the monetary fields still come from english.
  // localeconv reads the two categories separately.
  ASSERT_NE(crt::setlocale(CRT_LC_NUMERIC, "C"), nullptr);
  c = crt::localeconv();
  EXPECT_STREQ(c->decimal_point, ".");
  EXPECT_STREQ(c->thousands_sep, "");
  EXPECT_STREQ(c->currency_symbol, "$");
  EXPECT_STREQ(c->int_curr_symbol, "USD");
}

// ---- Multibyte conversion -----------------------------------------------------------------

TEST_F(CrtLocale, CLocaleMapsBytesToTheFirst256Units) {
  // Byte 0 is skipped, because a NUL converts with a return of 0. Every other byte b maps to the
  // unit b and back, so 0xE9 becomes U+00E9. No byte in "C" is a lead byte.
  for (int b = 1; b < 256; ++b) {
    const char text[2] = {static_cast<char>(b), 0};
    char16_t unit = 0;
    EXPECT_EQ(crt::mbtowc(&unit, text, 1), 1) << b;
    EXPECT_EQ(unit, b);
    EXPECT_EQ(crt::mblen(text, 1), 1);
    EXPECT_EQ(crt::btowc(b), b);
    EXPECT_EQ(crt::wctob(static_cast<crt::wint_t>(b)), b);
    char out[4] = {};
    EXPECT_EQ(crt::wctomb(out, static_cast<char16_t>(b)), 1);
    EXPECT_EQ(static_cast<unsigned char>(out[0]), b);
    EXPECT_EQ(crt::_ismbblead(static_cast<unsigned>(b)), 0);
  }
  char out[4];
  // No unit above 0xFF has a byte in "C", and that includes the surrogate and the noncharacter.
  // wctomb fails with EILSEQ, and wctob returns -1.
  for (char16_t u : {u'\x100', u'\x20AC', u'\xFFFE', u'\xD800'}) {
    errno = 0;
    EXPECT_EQ(crt::wctomb(out, u), -1) << int(u);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(crt::wctob(u), -1);
  }
  errno = 0;
  // The counting call fails on the first unit it cannot encode. It does not return a count of the
  // units before that point.
  EXPECT_EQ(crt::wcstombs(nullptr, u"ab\x100", 0), static_cast<size_t>(-1));
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_EQ(ours_decode("\x80\xFF"), std::u16string(u"\x80\xFF"));
  EXPECT_EQ(ours_encode(u"\xE9\xFF"), std::string("\xE9\xFF"));
}

TEST_F(CrtLocale, SingleCharacterCallsFollowTheRuntime) {
  char16_t unit = 0xAAAA;
  // Null text, zero count and NUL give 0.
  EXPECT_EQ(crt::mblen(nullptr, 4), 0);
  EXPECT_EQ(crt::mblen("a", 0), 0);
  EXPECT_EQ(crt::mblen("", 4), 0);
  EXPECT_EQ(crt::mbtowc(&unit, "", 4), 0);
  EXPECT_EQ(unit, 0);
  EXPECT_EQ(crt::mbtowc(&unit, nullptr, 4), 0);
  EXPECT_EQ(crt::wctomb(nullptr, u'a'), 0);
  EXPECT_EQ(crt::btowc(-1), crt::CRT_WEOF);
  EXPECT_EQ(crt::wctob(crt::CRT_WEOF), -1);

  use("japanese");
  struct Case {
    const char* bytes;
    size_t n;
    int length;    // mblen / mbtowc
    char16_t unit;
  };
  // n is the number of bytes offered. With 5 bytes offered for a two-byte character, only 2 are
  // taken. A length of -1 expects failure with EILSEQ.
  const Case cases[] = {
      {"A", 1, 1, u'A'},
      {"\x82\xA0", 2, 2, u'\x3042'},      // HIRAGANA A
      {"\x82\xA0", 5, 2, u'\x3042'},
      {"\xB1", 1, 1, u'\xFF71'},          // half-width KATAKANA A
      {"\x88\x9F", 2, 2, u'\x4E9C'},
      {"\x82", 1, -1, 0},                 // a lead byte alone
      {"\x82\x20", 2, -1, 0},             // a lead byte before an invalid trail
      {"\xA0", 1, -1, 0},                 // unmapped single byte... in ICU's 932
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    errno = 0;
    EXPECT_EQ(crt::mblen(c.bytes, c.n), c.length);
    unit = 0;
    EXPECT_EQ(crt::mbtowc(&unit, c.bytes, c.n), c.length);
    // The unit is checked only on success. A failure is checked only through errno.
    if (c.length > 0) {
      EXPECT_EQ(unit, c.unit);
    } else {
      EXPECT_EQ(errno, EILSEQ);
    }
  }
  char out[4] = {};
  EXPECT_EQ(crt::wctomb(out, u'\x3042'), 2);
  EXPECT_EQ(std::string(out, 2), "\x82\xA0");
  errno = 0;
  EXPECT_EQ(crt::wctomb(out, u'\x00E9'), -1);  // not in 932
  EXPECT_EQ(errno, EILSEQ);
  // btowc converts single-byte characters only: a lead byte gives WEOF, and 0x141 is cut to its
  // low byte 0x41. wctob gives -1 for any unit that needs two bytes.
  EXPECT_EQ(crt::btowc(0xB1), 0xFF71);
  EXPECT_EQ(crt::btowc(0x82), crt::CRT_WEOF);
  EXPECT_EQ(crt::btowc(0x141), u'A');  // the runtime takes the low byte
  EXPECT_EQ(crt::wctob(0xFF71), 0xB1);
  EXPECT_EQ(crt::wctob(0x3042), -1);
  // _ismbblead returns the value 0x04 for each lead byte, and isleadbyte returns 0x8000. Any other
  // byte gives 0.
  EXPECT_EQ(crt::_ismbblead(0x82), 0x04);
  EXPECT_EQ(crt::_ismbblead(0xE0), 0x04);
  EXPECT_EQ(crt::_ismbblead(0xA0), 0);
  EXPECT_EQ(crt::_ismbblead('A'), 0);
  EXPECT_EQ(crt::isleadbyte(0x9F), 0x8000);
  EXPECT_EQ(crt::isleadbyte(0xB1), 0);
}

// The batch answers for every byte what mbtowc answers for that byte alone, in single-byte,
// double-byte and UTF-8 locales and in "C".
TEST_F(CrtLocale, EveryByteAtOnceAsMbtowcOneByOne) {
  // Byte 0 is included. mbtowc returns 0 for NUL, so taken is false and the batch must answer WEOF
  // for it, just as it does for a lead byte in 932 or a byte of 0x80 and above in 65001.
  for (const char* name : {"C", "English_United States.1252", "Russian_Russia.1251", "Japanese_Japan.932",
                           "English_United States.65001"}) {
    SCOPED_TRACE(name);
    use(name);
    crt::wint_t units[256];
    crt::mbtowc_each_byte(units);
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      char16_t unit = 0;
      const bool taken = crt::mbtowc(&unit, &byte, 1) == 1;
      EXPECT_EQ(units[b], taken ? unit : crt::CRT_WEOF) << b;
    }
  }
}

TEST_F(CrtLocale, RestartableCallsCarryBytesAndSurrogates) {
  use("japanese");
  crt::mbstate_t st{};
  char16_t unit = 0;
  // A lead byte on its own returns -2 (incomplete), and st keeps the byte for the next call.
  EXPECT_EQ(crt::mbrtowc(&unit, "\x82", 1, &st), static_cast<size_t>(-2));
  // With the same st, mbrlen finishes the pending character. The result 1 counts only the bytes
  // taken in this call.
  EXPECT_EQ(crt::mbrlen("\xA0", 1, &st), 1u);  // completes the pending lead byte
  st = {};
  EXPECT_EQ(crt::mbrtowc(&unit, "\x82", 1, &st), static_cast<size_t>(-2));
  // Only the trail byte is consumed, and 'Z' is left for the next call.
  EXPECT_EQ(crt::mbrtowc(&unit, "\xA0Z", 2, &st), 1u);
  EXPECT_EQ(unit, u'\x3042');
  EXPECT_EQ(crt::mbrtowc(&unit, "", 1, &st), 0u);
  errno = 0;
  // A space cannot follow this lead byte, so the call fails with EILSEQ.
  EXPECT_EQ(crt::mbrtowc(&unit, "\x82\x20", 2, &st), static_cast<size_t>(-1));
  EXPECT_EQ(errno, EILSEQ);

  use(".65001");
  st = {};
  const char* smile = "\xF0\x9F\x98\x80";
  // All four bytes are consumed and the high surrogate is delivered at once. The low surrogate
  // waits in st.
  EXPECT_EQ(crt::mbrtowc(&unit, smile, 4, &st), 4u);
  EXPECT_EQ(unit, 0xD83D);
  // The next call reads no input. It returns -3 and delivers the stored low surrogate.
  EXPECT_EQ(crt::mbrtowc(&unit, smile + 4, 0, &st), static_cast<size_t>(-3));
  EXPECT_EQ(unit, 0xDE00);
  // The same character fed one byte at a time.
  st = {};
  // One byte, then two more, each return -2 while the character is still incomplete. The fourth
  // byte completes it and returns 1.
  EXPECT_EQ(crt::mbrtowc(&unit, smile, 1, &st), static_cast<size_t>(-2));
  EXPECT_EQ(crt::mbrtowc(&unit, smile + 1, 2, &st), static_cast<size_t>(-2));
  EXPECT_EQ(crt::mbrtowc(&unit, smile + 3, 1, &st), 1u);
  EXPECT_EQ(unit, 0xD83D);
  // The stored low surrogate comes out first with -3, and "x" is not consumed.
  EXPECT_EQ(crt::mbrtowc(&unit, "x", 1, &st), static_cast<size_t>(-3));
  EXPECT_EQ(unit, 0xDE00);

  // The stateless call cannot hold a pair.
  errno = 0;
  // With no state, one unit cannot hold a pair, so mbtowc fails. Given a null destination it only
  // measures the character and returns 4.
  EXPECT_EQ(crt::mbtowc(&unit, smile, 4), -1);
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_EQ(crt::mbtowc(nullptr, smile, 4), 4);
  EXPECT_EQ(crt::mblen(smile, 4), 4);
  EXPECT_EQ(crt::mblen(smile, 3), -1);

  char out[8] = {};
  st = {};
  // A high surrogate writes nothing and returns 0, and st keeps it. The matching low surrogate
  // then writes all four bytes.
  EXPECT_EQ(crt::wcrtomb(out, 0xD83D, &st), 0u);
  EXPECT_EQ(crt::wcrtomb(out, 0xDE00, &st), 4u);
  EXPECT_EQ(std::string(out, 4), smile);
  errno = 0;
  // A low surrogate with nothing pending is EILSEQ. So is a pending high surrogate followed by
  // anything other than a low one.
  EXPECT_EQ(crt::wcrtomb(out, 0xDE00, &st), static_cast<size_t>(-1));
  EXPECT_EQ(errno, EILSEQ);
  st = {};
  EXPECT_EQ(crt::wcrtomb(out, 0xD83D, &st), 0u);
  EXPECT_EQ(crt::wcrtomb(out, u'a', &st), static_cast<size_t>(-1));
  EXPECT_EQ(crt::wctomb(out, 0xD83D), -1);
  // As in the C standard, a null destination converts an implied NUL and returns 1.
  EXPECT_EQ(crt::wcrtomb(nullptr, u'a', &st), 1u);

  // Invalid UTF-8, as the one validity rule has it.
  for (const char* bad : {"\x80", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xED\xA0\x80",
                          "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xC3\x28"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(bad)));
    errno = 0;
    EXPECT_EQ(crt::mblen(bad, strlen(bad)), -1);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(ours_decode(bad), std::nullopt);
  }
}

TEST_F(CrtLocale, StringCallsStopAtTheLimitWithoutSplittingACharacter) {
  use(".65001");
  char16_t units[8];
  const char* src = "a\xF0\x9F\x98\x80" "b";
  const char* p = src;
  // The limit counts destination units. 'a' fits, but the pair needs two units and only one is
  // left, so the call stops and p points at the emoji.
  EXPECT_EQ(crt::mbsrtowcs(units, &p, 2, nullptr), 1u);  // the pair needs two units
  EXPECT_EQ(p, src + 1);
  // The pair and 'b' make 3 units. Reaching the terminator sets p to null.
  EXPECT_EQ(crt::mbsrtowcs(units, &p, 8, nullptr), 3u);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(std::u16string(units, 3), u"\U0001F600b");
  // The count is 4 units: 'a', two surrogates and 'b'.
  EXPECT_EQ(crt::mbstowcs(nullptr, src, 0), 4u);
  std::fill(std::begin(units), std::end(units), u'#');
  // The limit equals the count exactly, so no terminator is written and units[4] keeps '#'.
  EXPECT_EQ(crt::mbstowcs(units, src, 4), 4u);  // full: no terminator
  EXPECT_EQ(units[4], u'#');

  use("japanese");
  char bytes[8];
  const char16_t* w = u"a\x3042" u"b";
  // 'a' takes one byte, and the hiragana needs two more than the limit of 2 allows. The call
  // returns 1, and w is left pointing at the character it could not convert.
  EXPECT_EQ(crt::wcsrtombs(bytes, &w, 2, nullptr), 1u);  // the two-byte character does not fit
  EXPECT_EQ(*w, u'\x3042');
  EXPECT_EQ(crt::wcsrtombs(bytes, &w, 8, nullptr), 3u);
  EXPECT_EQ(w, nullptr);
  // The second call writes from the start of bytes: "\x82\xA0", 'b' and the NUL, which is 4 bytes
  // in total.
  EXPECT_EQ(std::string(bytes, 4), std::string("\x82\xA0" "b", 4));
  errno = 0;
  // A lead byte directly before the terminator is an error. It is not treated as a partial
  // character.
  EXPECT_EQ(crt::mbstowcs(units, "ab\x82", 8), static_cast<size_t>(-1));  // cut short
  EXPECT_EQ(errno, EILSEQ);
  errno = 0;
  EXPECT_EQ(crt::mbstowcs(units, nullptr, 8), static_cast<size_t>(-1));
  EXPECT_EQ(errno, EINVAL);
}

// Seeded random text per code page. Characters are drawn from random bytes (random code
// points for UTF-8); a character that a reference refuses stays out of that reference's text.
// Our decoding must equal iconv's and ICU's, our encoding of the units ICU's, and where both
// references round-trip a character ours gives back the same bytes.
struct PageCase {
  // name is the argument passed to setlocale. codepage must match what _get_current_codepage
  // reports afterwards.
  const char* name;  // for setlocale
  int codepage;
  // When iconv is null, the page is checked against ICU only.
  const char* iconv; // null: ICU only
};

// The fixture inherits the reset to "C" before and after each parameterized test.
class CrtLocalePages : public CrtLocale, public testing::WithParamInterface<PageCase> {};

// For 65001 a code point is drawn from five ranges, each equally likely. The ranges leave out
// surrogates and most controls, and the code point is encoded through iconv. Other pages draw
// either a printable ASCII byte, a single high byte, or a two-byte lead/trail candidate.
std::string random_character(std::mt19937& rng, int codepage, int max_bytes) {
  auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  if (codepage == 65001) {
    static constexpr uint32_t RANGES[][2] = {
        {0x20, 0x7E}, {0x80, 0x7FF}, {0x800, 0xD7FF}, {0xE000, 0xFFFD}, {0x10000, 0x10FFFF}};
    const auto& r = RANGES[pick(0, 4)];
    const uint32_t cp = pick(r[0], r[1]);
    std::string u32;
    // The code point is written as four little-endian bytes to match UTF-32LE. "?" stands in if
    // iconv refuses.
    for (int k = 0; k < 4; ++k) u32.push_back(static_cast<char>(cp >> (8 * k)));
    return iconv_bytes("UTF-8", "UTF-32LE", u32).value_or("?");
  }
  // kind is uniform over 0–9: 3 in 10 ASCII, 2 in 10 a high byte, and 5 in 10 a pair. Single-byte
  // pages, where max_bytes is 1, turn the pairs into high bytes too.
  const int kind = static_cast<int>(pick(0, 9));
  if (kind < 3) return std::string(1, static_cast<char>(pick(0x20, 0x7E)));
  if (kind < 5 || max_bytes == 1) return std::string(1, static_cast<char>(pick(0x80, 0xFF)));
  // Never 0x7F: the control bytes are Windows' own mapping, not ICU's (see below).
  const uint32_t trail = pick(0x40, 0xFE);
  // A drawn 0x7F is replaced by 0x80, so 0x80 is twice as likely as the other trail bytes.
  return std::string{static_cast<char>(pick(0x81, 0xFE)), static_cast<char>(trail == 0x7F ? 0x80 : trail)};
}

TEST_P(CrtLocalePages, RandomTextAgreesWithIcuAndIconv) {
  const PageCase& page = GetParam();
  use(page.name);
  ASSERT_EQ(crt::_get_current_codepage(), static_cast<uint32_t>(page.codepage));
  IcuConverter icu(page.codepage);
  // The seed depends on the page, so each page's text is reproducible and differs from every other
  // page's.
  std::mt19937 rng(1000 + page.codepage);
  int icu_chars = 0, iconv_chars = 0, round_trips = 0;
  for (int round = 0; round < 300; ++round) {
    std::string icu_text, iconv_text, both_text;
    for (int n = 0; n < 24; ++n) {
      const std::string ch = random_character(rng, page.codepage, crt::mb_cur_max());
      const auto by_icu = icu.decode(ch);
      // An empty decode counts as a refusal, the same as nullopt.
      const bool icu_ok = by_icu && !by_icu->empty();
      const auto by_iconv = page.iconv ? iconv_decode(page.iconv, ch) : std::nullopt;
      const bool iconv_ok = by_iconv && !by_iconv->empty();
      if (icu_ok) icu_text += ch, ++icu_chars;
      if (iconv_ok) iconv_text += ch, ++iconv_chars;
      // Characters both references take back to the same bytes must round-trip in ours too.
      if (icu_ok && iconv_ok && icu.encode(*by_icu) == ch && iconv_encode(page.iconv, *by_iconv) == ch)
        both_text += ch, ++round_trips;
    }
    // The characters are compared as whole strings, so a character boundary falling in the wrong
    // place changes the result.
    const auto ours_icu = ours_decode(icu_text);
    ASSERT_EQ(ours_icu, icu.decode(icu_text)) << testing::PrintToString(icu_text);
    // The encoding is compared with ICU's, not with the original bytes, because different bytes
    // can decode to the same unit.
    EXPECT_EQ(ours_encode(*ours_icu), icu.encode(*ours_icu));
    if (page.iconv) {
      ASSERT_EQ(ours_decode(iconv_text), iconv_decode(page.iconv, iconv_text))
          << testing::PrintToString(iconv_text);
      const auto units = ours_decode(both_text);
      // The decode must succeed before its result is dereferenced.
      ASSERT_TRUE(units);
      EXPECT_EQ(ours_encode(*units), both_text) << testing::PrintToString(both_text);
    }
  }
  // 300 rounds of 24 draws make 7200 characters. Requiring more than 3000 catches a reference that
  // refuses most of the text.
  EXPECT_GT(icu_chars, 3000);
  if (page.iconv) {
    EXPECT_GT(iconv_chars, 3000);
    EXPECT_GT(round_trips, 3000);
  }
}

TEST_P(CrtLocalePages, EveryByteClassifiesLikeIcu) {
  // Lead bytes are exactly the bytes ICU cannot finish alone; other bytes decode as ICU says,
  // except the control bytes, which are the controls of the same value (Windows' mapping).
  const PageCase& page = GetParam();
  use(page.name);
  // These byte-by-byte checks apply to the table pages only, so 65001 returns early.
  if (page.codepage == 65001) return;
  IcuConverter icu(page.codepage);
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string byte(1, static_cast<char>(b));
    // The reset clears any lead byte kept by the previous iteration, so each byte is judged alone.
    ucnv_reset(icu.cnv);
    std::vector<UChar> buf(4);
    UErrorCode err = U_ZERO_ERROR;
    ucnv_toUChars(icu.cnv, buf.data(), 4, byte.data(), 1, &err);
    // A byte counts as a lead byte when ICU, flushed after that single byte, reports a truncated
    // character.
    const bool lead = err == U_TRUNCATED_CHAR_FOUND;
    EXPECT_EQ(crt::_ismbblead(static_cast<unsigned>(b)) != 0, lead);
    char16_t unit = 0;
    const int r = crt::mbtowc(&unit, byte.c_str(), 1);
    // Controls 0x01–0x1F and 0x7F must decode to themselves, whatever ICU's table says.
    if (b < 0x20 || b == 0x7F) {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(unit, b);
    } else if (lead) {
      EXPECT_EQ(r, -1);
    } else {
      const auto expected = icu.decode(byte);
      // mbtowc must succeed exactly when ICU decodes the byte, and both must give the same unit.
      EXPECT_EQ(r == 1, expected.has_value());
      if (expected && r == 1) {
        EXPECT_EQ(std::u16string(1, unit), *expected);
      }
    }
  }
}

// Each test name ends in "cp" followed by the page number, for example cp932. The hebrew and
// vietnamese cases have no iconv name and are checked against ICU alone.
INSTANTIATE_TEST_SUITE_P(
    Pages, CrtLocalePages,
    testing::Values(PageCase{"english", 1252, "CP1252"}, PageCase{"japanese", 932, "CP932"},
                    PageCase{"chs", 936, "CP936"}, PageCase{"korean", 949, "CP949"},
                    PageCase{"cht", 950, "CP950"}, PageCase{".65001", 65001, "UTF-8"},
                    PageCase{"czech", 1250, "CP1250"}, PageCase{"russian", 1251, "CP1251"},
                    PageCase{"greek", 1253, "CP1253"}, PageCase{"turkish", 1254, "CP1254"},
                    PageCase{"hebrew", 1255, nullptr}, PageCase{"arabic", 1256, "CP1256"},
                    PageCase{"lithuanian", 1257, "CP1257"}, PageCase{"vietnamese", 1258, nullptr},
                    PageCase{"thai", 874, "CP874"}),
    [](const testing::TestParamInfo<PageCase>& info) { return "cp" + std::to_string(info.param.codepage); });

TEST_F(CrtLocale, ControlBytesAreTheirOwnControls) {
  // ICU's table for 932 rotates 0x1A, 0x1C and 0x7F; Windows (and iconv) do not.
  use("japanese");
  // Each byte must decode to itself in ours and in iconv, and must encode back to the same single
  // byte.
  for (int b : {0x1A, 0x1C, 0x7F}) {
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(ours_decode(byte), std::u16string(1, static_cast<char16_t>(b)));
    EXPECT_EQ(iconv_decode("CP932", byte), std::u16string(1, static_cast<char16_t>(b)));
    EXPECT_EQ(ours_encode(std::u16string(1, static_cast<char16_t>(b))), byte);
  }
}

// ---- Character classes -------------------------------------------------------------------

TEST_F(CrtLocale, WideClassesOfATableOfUnits) {
  struct Case {
    char16_t unit;
    int mask;  // every class bit
  };
  // A is the 0x100 bit, which the wctype keys below show combined with the upper and lower bits.
  constexpr int A = 0x100;
  const Case cases[] = {
      {u'A', crt::_UPPER | crt::_HEX | A},
      {u'g', crt::_LOWER | A},
      {u'7', crt::_DIGIT | crt::_HEX},
      {u' ', crt::_SPACE | crt::_BLANK},
      {u'\t', crt::_SPACE | crt::_CONTROL},
      {u'\n', crt::_SPACE | crt::_CONTROL},
      {u'$', crt::_PUNCT},
      {u'_', crt::_PUNCT},
      {u'\x7F', crt::_CONTROL},
      {u'\x85', crt::_SPACE | crt::_CONTROL},
      {u'\xA0', crt::_SPACE | crt::_BLANK},
      {u'\xA9', crt::_PUNCT},               // a symbol, as C1_PUNCT counts it
      {u'\xC9', crt::_UPPER | A},
      {u'\xDF', crt::_LOWER | A},
      {u'\x01C5', A},                       // title case: a letter of neither case
      {u'\x0301', 0},                       // a combining mark
      {u'\x05D0', A},                       // HEBREW ALEF
      {u'\x0660', crt::_DIGIT | crt::_HEX},  // ARABIC-INDIC ZERO: ICU's u_isxdigit takes every Nd
      {u'\x2028', crt::_SPACE | crt::_CONTROL},
      {u'\x3000', crt::_SPACE | crt::_BLANK},
      {u'\x4E00', A},
      {u'\xFF21', crt::_UPPER | crt::_HEX | A},  // FULLWIDTH A
      {u'\xD800', 0},
      {u'\xFFFF', 0},                        // WEOF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(static_cast<int>(c.unit)));
    // A mask of 0xFFFF asks for every bit, so the result must equal the table's mask exactly.
    EXPECT_EQ(crt::iswctype(c.unit, 0xFFFF), c.mask);
    EXPECT_EQ(crt::iswalpha(c.unit) != 0, (c.mask & crt::_ALPHA) != 0);
    EXPECT_EQ(crt::iswupper(c.unit) != 0, (c.mask & crt::_UPPER) != 0);
    // A unit is printable if it is blank, punctuation, alpha or digit. Tab is not, while U+00A0
    // is, through its blank bit.
    EXPECT_EQ(crt::iswprint(c.unit) != 0, (c.mask & (crt::_BLANK | crt::_PUNCT | crt::_ALPHA | crt::_DIGIT)) != 0);
  }
}

TEST_F(CrtLocale, WideClassesAgreeWithGlibcBelow128AndIcuAbove) {
  // The loop stops before 0xFFFF, which is WEOF.
  for (uint32_t u = 0; u < 0xFFFF; ++u) {
    const auto w = static_cast<crt::wint_t>(u);
    const UChar32 c = static_cast<UChar32>(u);
    const bool ascii = u < 0x80;
    // Above ASCII, punctuation also includes ICU's symbol categories, and alpha includes any unit
    // ICU calls upper or lower.
    const bool punct = ascii ? ::ispunct(c) != 0 : (u_ispunct(c) || (U_GET_GC_MASK(c) & U_GC_S_MASK) != 0);
    const bool upper = ascii ? ::isupper(c) != 0 : u_isupper(c);
    const bool lower = ascii ? ::islower(c) != 0 : u_islower(c);
    const bool alpha = ascii ? ::isalpha(c) != 0 : u_isalpha(c) || upper || lower;
    const bool digit = ascii ? ::isdigit(c) != 0 : u_isdigit(c);
    const bool space = ascii ? ::isspace(c) != 0 : u_isspace(c);
    // In ASCII only the space is blank, so tab is classed as space and control but not blank.
    const bool blank = ascii ? c == ' ' : u_isblank(c);
    ASSERT_EQ(crt::iswupper(w) != 0, upper) << u;
    ASSERT_EQ(crt::iswlower(w) != 0, lower) << u;
    ASSERT_EQ(crt::iswalpha(w) != 0, alpha) << u;
    ASSERT_EQ(crt::iswdigit(w) != 0, digit) << u;
    ASSERT_EQ(crt::iswxdigit(w) != 0, ascii ? ::isxdigit(c) != 0 : u_isxdigit(c)) << u;
    ASSERT_EQ(crt::iswspace(w) != 0, space) << u;
    ASSERT_EQ(crt::iswpunct(w) != 0, punct) << u;
    ASSERT_EQ(crt::iswcntrl(w) != 0, ascii ? ::iscntrl(c) != 0 : u_iscntrl(c)) << u;
    ASSERT_EQ(crt::iswalnum(w) != 0, alpha || digit) << u;
    ASSERT_EQ(crt::iswgraph(w) != 0, alpha || digit || punct) << u;
    ASSERT_EQ(crt::iswprint(w) != 0, alpha || digit || punct || blank) << u;
    if (ascii) {
      // For ASCII the combined rule must also agree with glibc's isprint.
      ASSERT_EQ(crt::iswprint(w) != 0, ::isprint(c) != 0) << u;
    }
    // iswascii returns exactly 1 or 0, not just a nonzero value.
    ASSERT_EQ(crt::iswascii(w), ascii ? 1 : 0);
  }
}

TEST_F(CrtLocale, WctypeAndWctransKeys) {
  struct Case {
    const char* name;
    crt::wctype_t key;
  };
  // The keys are combined bits. alnum 0x107 is 0x100 | upper 0x1 | lower 0x2 | digit 0x4. graph
  // 0x117 adds punct 0x10, and print 0x157 adds blank 0x40. Names are case-sensitive, so "Alpha"
  // gives 0.
  const Case cases[] = {{"alnum", 0x107}, {"alpha", 0x103}, {"blank", 0x40},  {"cntrl", 0x20},
                        {"digit", 0x4},   {"graph", 0x117}, {"lower", 0x2},   {"print", 0x157},
                        {"punct", 0x10},  {"space", 0x8},   {"upper", 0x1},   {"xdigit", 0x80},
                        {"Alpha", 0},     {"", 0},          {"toupper", 0}};
  for (const Case& c : cases) EXPECT_EQ(crt::wctype(c.name), c.key) << c.name;
  EXPECT_NE(crt::iswctype(u'F', crt::wctype("xdigit")), 0);
  EXPECT_EQ(crt::iswctype(u'G', crt::wctype("xdigit")), 0);
  EXPECT_EQ(crt::iswctype(u'F', crt::wctype("digit")), 0);

  // wctrans returns 1 for "toupper", 2 for "tolower" and 0 for any other name.
  EXPECT_EQ(crt::wctrans("toupper"), 1);
  EXPECT_EQ(crt::wctrans("tolower"), 2);
  EXPECT_EQ(crt::wctrans("upper"), 0);
  use("english");
  EXPECT_EQ(crt::towctrans(u'\xE9', crt::wctrans("toupper")), 0xC9);
  EXPECT_EQ(crt::towctrans(u'\xC9', crt::wctrans("tolower")), 0xE9);
  EXPECT_EQ(crt::towctrans(u'a', 0), u'A');  // any key but 2 maps to upper case, as the runtime
}

TEST_F(CrtLocale, WideCaseMappingIsAsciiOnlyInC) {
  struct Case {
    char16_t unit, upper_c, lower_c, upper, lower;
  };
  // In "C" only ASCII letters change. In german the single-unit mappings apply beyond Latin-1, and
  // U+0130 lowers to 'i'. ß, digits and WEOF pass through unchanged.
  const Case cases[] = {
      {u'a', u'A', u'a', u'A', u'a'},
      {u'Z', u'Z', u'z', u'Z', u'z'},
      {u'\xE9', u'\xE9', u'\xE9', u'\xC9', u'\xE9'},
      {u'\xDF', u'\xDF', u'\xDF', u'\xDF', u'\xDF'},      // no single-unit upper case
      {u'\xFF', u'\xFF', u'\xFF', u'\x0178', u'\xFF'},
      {u'\x0130', u'\x0130', u'\x0130', u'\x0130', u'i'},
      {u'\x03A3', u'\x03A3', u'\x03A3', u'\x03A3', u'\x03C3'},
      {u'\xFF41', u'\xFF41', u'\xFF41', u'\xFF21', u'\xFF41'},
      {u'1', u'1', u'1', u'1', u'1'},
      {u'\xFFFF', u'\xFFFF', u'\xFFFF', u'\xFFFF', u'\xFFFF'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.unit));
    use("C");
    EXPECT_EQ(crt::towupper(c.unit), c.upper_c);
    EXPECT_EQ(crt::towlower(c.unit), c.lower_c);
    use("german");
    EXPECT_EQ(crt::towupper(c.unit), c.upper);
    EXPECT_EQ(crt::towlower(c.unit), c.lower);
  }
}

TEST_F(CrtLocale, NarrowClassesFollowTheCodePage) {
  // "C": the runtime's table, which agrees with glibc's C locale for every byte.
  for (int b = -1; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(crt::isalpha(b) != 0, ::isalpha(b) != 0);
    EXPECT_EQ(crt::isupper(b) != 0, ::isupper(b) != 0);
    EXPECT_EQ(crt::isdigit(b) != 0, ::isdigit(b) != 0);
    EXPECT_EQ(crt::isxdigit(b) != 0, ::isxdigit(b) != 0);
    EXPECT_EQ(crt::isspace(b) != 0, ::isspace(b) != 0);
    EXPECT_EQ(crt::ispunct(b) != 0, ::ispunct(b) != 0);
    EXPECT_EQ(crt::isprint(b) != 0, ::isprint(b) != 0);
    EXPECT_EQ(crt::isgraph(b) != 0, ::isgraph(b) != 0);
    EXPECT_EQ(crt::iscntrl(b) != 0, ::iscntrl(b) != 0);
    EXPECT_EQ(crt::isalnum(b) != 0, ::isalnum(b) != 0);
    EXPECT_EQ(crt::tolower(b), ::tolower(b));
    EXPECT_EQ(crt::toupper(b), ::toupper(b));
  }
  // _isctype returns the requested bits that are set, and 'A' has both.
  EXPECT_EQ(crt::_isctype('A', crt::_UPPER | crt::_HEX), crt::_UPPER | crt::_HEX);

  struct Case {
    const char* locale;
    int byte;
    bool alpha, upper, lower;
    int to_lower, to_upper;
  };
  // In 1252, 0xFF uppers to 0x9F, while ß and the micro sign have no upper case in the page. In
  // 932 a lead byte is no letter, and half-width katakana is alpha but has no case.
  const Case cases[] = {
      {"english", 0xC9, true, true, false, 0xE9, 0xC9},
      {"english", 0xE9, true, false, true, 0xE9, 0xC9},
      {"english", 0x8A, true, true, false, 0x9A, 0x8A},   // S with caron
      {"english", 0xFF, true, false, true, 0xFF, 0x9F},   // y with diaeresis
      {"english", 0xB5, true, false, true, 0xB5, 0xB5},   // micro sign: its upper case is not in 1252
      {"english", 0xDF, true, false, true, 0xDF, 0xDF},
      {"english", 0xA9, false, false, false, 0xA9, 0xA9},
      {"russian", 0xC0, true, true, false, 0xE0, 0xC0},   // CYRILLIC A
      {"russian", 0xA8, true, true, false, 0xB8, 0xA8},   // CYRILLIC IO
      {"japanese", 0x82, false, false, false, 0x82, 0x82},  // lead byte
      {"japanese", 0xB1, true, false, false, 0xB1, 0xB1},   // half-width katakana
      {"japanese", 'Q', true, true, false, 'q', 'Q'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.byte));
    use(c.locale);
    EXPECT_EQ(crt::isalpha(c.byte) != 0, c.alpha);
    EXPECT_EQ(crt::isupper(c.byte) != 0, c.upper);
    EXPECT_EQ(crt::islower(c.byte) != 0, c.lower);
    EXPECT_EQ(crt::tolower(c.byte), c.to_lower);
    EXPECT_EQ(crt::toupper(c.byte), c.to_upper);
  }
  use("japanese");
  // In 932, _LEADBYTE is set for 0x82.
  EXPECT_EQ(crt::_isctype(0x82, crt::_LEADBYTE), crt::_LEADBYTE);
}

// ---- Collation and case ------------------------------------------------------------------

TEST_F(CrtLocale, CLocaleComparesBytesAndFoldsAsciiToLowerCase) {
  // glibc's strcasecmp folds to lower case too and gives the same difference.
  std::mt19937 rng(77);
  // '[', ']', '_', '`' and '^' fall between 'Z' and 'a', so folding to lower versus upper changes
  // the order. The high bytes are not folded in "C".
  const std::string alphabet = "aAbBzZ[]_`^@{}~ \xE9\xC9\x80";
  for (int round = 0; round < 3000; ++round) {
    std::string a, b;
    // Each string has 0 to 4 characters, and each length is drawn separately.
    for (int n = rng() % 5; n > 0; --n) a += alphabet[rng() % alphabet.size()];
    for (int n = rng() % 5; n > 0; --n) b += alphabet[rng() % alphabet.size()];
    ASSERT_EQ(crt::_stricmp(a.c_str(), b.c_str()), strcasecmp(a.c_str(), b.c_str())) << a << " " << b;
    const size_t n = rng() % 4;
    // n ranges over 0–3, and n = 0 must compare as equal.
    ASSERT_EQ(crt::_strnicmp(a.c_str(), b.c_str(), n), strncasecmp(a.c_str(), b.c_str(), n));
    const int expected = strcmp(a.c_str(), b.c_str());
    // strcoll and _stricoll return only -1, 0 or 1, while _stricmp returns the raw difference.
    ASSERT_EQ(crt::strcoll(a.c_str(), b.c_str()), expected < 0 ? -1 : expected > 0);
    const int folded = strcasecmp(a.c_str(), b.c_str());
    ASSERT_EQ(crt::_stricoll(a.c_str(), b.c_str()), folded < 0 ? -1 : folded > 0);
  }
  // '[' is 0x5B and 'A' folds to 'a', 0x61, which gives -6. Folding to upper would compare against
  // 0x41 and give a positive result.
  EXPECT_EQ(crt::_stricmp("[", "A"), '[' - 'a');  // folding is to lower case
  EXPECT_EQ(crt::_strncoll("abcX", "abcY", 3), 0);
  EXPECT_EQ(crt::_strnicoll("ABCX", "abcY", 3), 0);
  // With 4 characters, 'X' and 'Y' are reached, and after folding 'x' sorts before 'y'.
  EXPECT_EQ(crt::_strnicoll("ABCX", "abcY", 4), -1);
  errno = 0;
  // A null argument returns _NLSCMPERROR and sets EINVAL.
  EXPECT_EQ(crt::_stricmp(nullptr, "a"), crt::_NLSCMPERROR);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(crt::strcoll("a", nullptr), crt::_NLSCMPERROR);
}

TEST_F(CrtLocale, CollationTables) {
  struct Case {
    const char* locale;
    const char* a;
    const char* b;
    int coll, icoll;
  };
  // "C" compares bytes, so 'a' (0x61) sorts after 'B' (0x42) and coll is 1, while folding gives
  // -1. Locale tables sort by letter first.
  const Case cases[] = {
      {"C", "a", "B", 1, -1},
      {"C", "abc", "ABC", 1, 0},
      {"C", "\xE9", "f", 1, 1},
      {"english", "a", "B", -1, -1},
      {"english", "abc", "ABC", -1, 0},
      {"english", "\xE9", "f", -1, -1},            // e-acute sorts with e
      {"english", "r\xE9sum\xE9", "resume", 1, 1}, // accents differ at the second level
      {"english", "co-op", "coop", -1, -1},        // punctuation counts (string sort)
      {"english", "same", "same", 0, 0},
      {"german", "\xE4", "b", -1, -1},             // a-umlaut before b
      {"czech", "ch", "h", 1, 1},                  // Czech: ch after h
      {"japanese", "\x82\xA0", "\x82\xA2", -1, -1},  // HIRAGANA A before I
      {".65001", "\xC3\xA9", "f", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + ": " + c.a + " / " + c.b);
    ASSERT_NE(crt::setlocale(CRT_LC_COLLATE, c.locale), nullptr);
    EXPECT_EQ(crt::strcoll(c.a, c.b), c.coll);
    EXPECT_EQ(crt::_stricoll(c.a, c.b), c.icoll);
    // Swapping the arguments must flip the sign.
    EXPECT_EQ(crt::strcoll(c.b, c.a), -c.coll);
    std::u16string wa, wb;
    // LC_CTYPE is set only to decode the strings for the wide comparisons, and LC_COLLATE stays as
    // it was set above. For "C", 1252 gives the same units, 0x00–0xFF, as the "C" byte mapping.
    ASSERT_NE(crt::setlocale(CRT_LC_CTYPE, std::string(c.locale) == "C" ? ".1252" : c.locale), nullptr);
    wa = *ours_decode(c.a);
    wb = *ours_decode(c.b);
    EXPECT_EQ(crt::wcscoll(wa.c_str(), wb.c_str()), c.coll);
    EXPECT_EQ(crt::_wcsicoll(wa.c_str(), wb.c_str()), std::string(c.locale) == "C" ? (c.icoll) : c.icoll);
  }
}

TEST_F(CrtLocale, CaseInsensitiveComparisonFollowsLcCtype) {
  struct Case {
    const char* locale;
    const char* a;
    const char* b;
    int result;
  };
  // In "C", high bytes are not folded, so 0xC9 - 0xE9 = -32. In english, STRASSE and straße first
  // differ at index 4: 'S' folds to 's' and is compared with 0xDF.
  const Case cases[] = {
      {"C", "\xC9" "COLE", "\xE9" "cole", 0xC9 - 0xE9},
      {"english", "\xC9" "COLE", "\xE9" "cole", 0},
      {"english", "STRASSE", "stra\xDF" "e", 's' - 0xDF},  // no full folding, byte by byte
      {"english", "\x8A", "\x9A", 0},
      {"russian", "\xC0\xC1", "\xE0\xE1", 0},
      {"japanese", "ABC", "abc", 0},
      {"japanese", "\x83\x41", "\x83\x61", 0},              // the runtime folds trail bytes too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + ": " + c.a);
    use(c.locale);
    EXPECT_EQ(crt::_stricmp(c.a, c.b), c.result);
    EXPECT_EQ(crt::_strnicmp(c.a, c.b, 64), c.result);
  }

  struct WideCase {
    const char* locale;
    std::u16string a, b;
    size_t n;
    int result;
  };
  const WideCase wide[] = {
      {"C", u"ABC", u"abd", 3, 'c' - 'd'},
      {"C", u"\xC0", u"\xE0", 1, 0xC0 - 0xE0},
      {"english", u"\xC0", u"\xE0", 1, 0},
      {"english", u"\x03A3\x0391", u"\x03C3\x03B1", 2, 0},
      {"english", u"ABCx", u"abcy", 3, 0},
      {"english", u"[", u"A", 1, '[' - 'a'},
  };
  for (const WideCase& c : wide) {
    use(c.locale);
    EXPECT_EQ(crt::_wcsnicmp(c.a.c_str(), c.b.c_str(), c.n), c.result);
    // _wcsicmp compares whole strings, so it is checked only when n covers all of a. For "ABCx"
    // with n = 3 it is skipped.
    if (c.n >= c.a.size()) {
      EXPECT_EQ(crt::_wcsicmp(c.a.c_str(), c.b.c_str()), c.result);
    }
  }
}

TEST_F(CrtLocale, LowerAndUpperCaseInPlace) {
  struct Case {
    const char* locale;
    const char* text;
    const char* lower;
    const char* upper;
  };
  // In 1252, 0xFF uppers to 0x9F, and ß and µ are unchanged. In 65001, changes that would alter a
  // character's byte length are not made.
  const Case cases[] = {
      {"C", "Hello \xC9t\xE9!", "hello \xC9t\xE9!", "HELLO \xC9T\xE9!"},
      {"english", "Hello \xC9t\xE9!", "hello \xE9t\xE9!", "HELLO \xC9T\xC9!"},
      {"english", "\x8A\x8E\x9F\xFF\xDF\xB5", "\x9A\x9E\xFF\xFF\xDF\xB5", "\x8A\x8E\x9F\x9F\xDF\xB5"},
      {"russian", "\xC0\xE0\xA8\xB8", "\xE0\xE0\xB8\xB8", "\xC0\xC0\xA8\xA8"},
      {"greek", "\xC1\xE1", "\xE1\xE1", "\xC1\xC1"},
      // Full-width A/a and a katakana whose trail byte is 'A': only whole characters change.
      {"japanese", "Ab\x82\x60\x82\x81\x83\x41", "ab\x82\x81\x82\x81\x83\x41", "AB\x82\x60\x82\x60\x83\x41"},
      // U+0130 lowers to one byte and U+0131 uppers to one: left as they are.
      {".65001", "\xC3\x80\xC3\xA9\xC4\xB0\xC4\xB1z", "\xC3\xA0\xC3\xA9\xC4\xB0\xC4\xB1z",
       "\xC3\x80\xC3\x89\xC4\xB0\xC4\xB1Z"},
      {".65001", "\xF0\x90\x90\x80\xFF", "\xF0\x90\x90\xA8\xFF", "\xF0\x90\x90\x80\xFF"},  // Deseret; an invalid byte stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + ": " + c.text);
    use(c.locale);
    std::string s = c.text;
    // _strlwr and _strupr work in place and return their argument.
    EXPECT_EQ(crt::_strlwr(s.data()), s.data());
    EXPECT_EQ(s, c.lower);
    s = c.text;
    EXPECT_EQ(crt::_strupr(s.data()), s.data());
    EXPECT_EQ(s, c.upper);
  }
  errno = 0;
  // A null string returns null and sets EINVAL.
  EXPECT_EQ(crt::_strlwr(nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

// ---- strftime ------------------------------------------------------------------------------

::tm make_tm(int year, int mon, int mday, int hour, int min, int sec) {
  ::tm t{};
  // Only the calendar fields are given. timegm normalizes them, and gmtime_r writes back tm_wday
  // and tm_yday for the specifiers that need them.
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = mday;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  t.tm_isdst = 0;
  const time_t when = timegm(&t);  // fills tm_wday and tm_yday
  gmtime_r(&when, &t);
  return t;
}

std::string format(const char* fmt, const ::tm& t, size_t size = 256) {
  // The buffer is filled with 0x55 and cut to the returned count, so a failed call, which returns
  // 0, yields "".
  std::string out(size, '\x55');
  const size_t n = crt::strftime(out.data(), size, fmt, &t);
  out.resize(n);
  return out;
}

TEST_F(CrtLocale, StrftimeInTheCLocale) {
  // tm_yday is 35 because it counts from 0, so %j prints 036.
  const ::tm t = make_tm(2024, 2, 5, 9, 5, 7);  // a Monday, day 36
  struct Case {
    const char* fmt;
    const char* out;
  };
  // %# drops leading zeros. 2024 began on a Monday, so by %U (weeks start on Sunday, first week
  // from Jan 7) Feb 5 is week 05. By %W (weeks start on Monday) it is week 06.
  const Case cases[] = {
      {"%a %A %b %B", "Mon Monday Feb February"},
      {"%c", "02/05/24 09:05:07"},
      {"%#c", "Monday, February 5, 2024 09:05:07"},
      {"%x|%#x", "02/05/24|Monday, February 5, 2024"},
      {"%X", "09:05:07"},
      {"%d %#d %H %#H %I %#I", "05 5 09 9 09 9"},
      {"%j %#j %m %#m %M %#M %S %#S", "036 36 02 2 05 5 07 7"},
      {"%U %W %w %#U", "05 06 1 5"},
      {"%y %#y %Y %#Y", "24 24 2024 2024"},
      {"%p %#p %%", "AM AM %"},
      {"plain text", "plain text"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(format(c.fmt, t), c.out) << c.fmt;
  const ::tm evening = make_tm(1999, 12, 31, 23, 0, 0);
  EXPECT_EQ(format("%I %p %j %y", evening), "11 PM 365 99");
  EXPECT_EQ(format("%I", make_tm(2000, 1, 1, 0, 0, 0)), "12");
}

TEST_F(CrtLocale, StrftimeAgreesWithGlibcOnTheSharedSpecifiers) {
  std::mt19937 rng(4242);
  const char* fmt = "%a|%A|%b|%B|%d|%H|%I|%j|%m|%M|%p|%S|%U|%w|%W|%x|%X|%y|%Y|%%";
  for (int round = 0; round < 2000; ++round) {
    // The times fall between 1e9 seconds before the epoch and 3e9 seconds after it, so dates on
    // both sides of 1970 are covered.
    const time_t when = static_cast<time_t>(rng() % 4000000000u) - 1000000000;
    ::tm t{};
    gmtime_r(&when, &t);
    char expected[256];
    // Glibc's result must be non-empty before it is used as the expected text.
    ASSERT_GT(::strftime(expected, sizeof expected, fmt, &t), 0u);
    ASSERT_EQ(format(fmt, t), expected) << when;
  }
}

TEST_F(CrtLocale, StrftimeRefusesWhatTheRuntimeRefuses) {
  const ::tm t = make_tm(2024, 2, 5, 9, 5, 7);
  // These specifiers are all refused: ones the runtime does not offer, a lone or trailing '%', a
  // '#' with nothing after it, and an unknown letter. Each returns 0 with EINVAL and leaves the
  // buffer empty.
  for (const char* fmt : {"%e", "%F", "%T", "%D", "%n", "%", "abc%", "%#", "%Ex", "%Q"}) {
    errno = 0;
    char out[64] = "junk";
    EXPECT_EQ(crt::strftime(out, sizeof out, fmt, &t), 0u) << fmt;
    EXPECT_EQ(errno, EINVAL) << fmt;
    EXPECT_STREQ(out, "");
  }
  ::tm bad = t;
  // tm_mon 12 is outside 0–11, so %m fails with EINVAL.
  bad.tm_mon = 12;
  errno = 0;
  EXPECT_EQ(format("%m", bad), "");
  EXPECT_EQ(errno, EINVAL);
  // The output and its terminator must fit.
  EXPECT_EQ(format("%Y", t, 5), "2024");
  errno = 0;
  // "2024" needs 5 bytes with its terminator. A size of 4 fails with ERANGE, and the result is
  // empty.
  EXPECT_EQ(format("%Y", t, 4), "");
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(crt::strftime(nullptr, 10, "%Y", &t), 0u);
}

TEST_F(CrtLocale, StrftimeTakesNamesAndPatternsFromTheLocale) {
  const ::tm t = make_tm(2024, 2, 5, 13, 5, 7);
  struct Case {
    const char* locale;
    const char* fmt;
    std::u16string out;  // compared after decoding in the locale's code page
  };
  const Case cases[] = {
      {"english", "%A %B %a %b", u"Monday February Mon Feb"},
      {"english", "%x", u"2/5/2024"},
      {"english", "%X", u"1:05:07 PM"},
      {"english", "%#x", u"Monday, February 5, 2024"},
      {"english", "%c", u"2/5/2024 1:05:07 PM"},
      {"english", "%p %H %d", u"PM 13 05"},
      {"german", "%A %B", u"Montag Februar"},
      {"german", "%x %X", u"05.02.2024 13:05:07"},
      {"french", "%A %B", u"lundi f\u00E9vrier"},
      {"japanese", "%A %x", u"\u6708\u66DC\u65E5 2024/02/05"},
      {"russian", "%B", u"\u0444\u0435\u0432\u0440\u0430\u043B\u044F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.fmt);
    use(c.locale);
    // The output is in the locale's code page, so it is decoded with the same LC_CTYPE before
    // being compared with the UTF-16 expectation.
    EXPECT_EQ(ours_decode(format(c.fmt, t)), c.out);
  }
  // Only LC_TIME matters.
  use("C");
  // LC_CTYPE stays "C", so the names must come from LC_TIME alone. "Montag" is pure ASCII, so the
  // code page makes no difference.
  ASSERT_NE(crt::setlocale(CRT_LC_TIME, "german"), nullptr);
  EXPECT_EQ(format("%A", t), "Montag");
}

// wcsftime writes what strftime writes, as UTF-16 instead of the code page; its format is
// UTF-16 and its size counts units.
TEST_F(CrtLocale, WcsftimeIsStrftimeInUtf16) {
  const ::tm t = make_tm(2024, 2, 5, 13, 5, 7);
  struct Case {
    const char* locale;
    const char* fmt;
  } cases[] = {{"C", "%a %A %b %B %c %#c"}, {"C", "%j %#j %p %% plain"}, {"english", "%x %X %#x"},
               {"german", "%A %B %x"},      {"french", "%A %B"},          {"japanese", "%A %x"},
               {"russian", "%B"},           {"C", "%Q"},                  {"C", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.fmt);
    use(c.locale);
    // Each format byte is widened to one unit. This works because every format here is ASCII.
    std::u16string wide_fmt(c.fmt, c.fmt + std::strlen(c.fmt));
    char16_t out[128];
    errno = 0;
    const size_t n = crt::wcsftime(out, 128, wide_fmt.c_str(), &t);
    const int wide_errno = errno;
    errno = 0;
    const std::string narrow = format(c.fmt, t);
    if (n == 0) {  // success leaves errno to whatever ICU did
      EXPECT_EQ(wide_errno, errno);
    }
    // The wide result must equal our own decoding of strftime's output. It must also be terminated
    // right after n units, and that holds for a failed call with n = 0 as well.
    EXPECT_EQ(std::u16string(out, n), ours_decode(narrow));
    EXPECT_EQ(out[n], 0);
  }
  use("german");
  char16_t out[9];
  // "ä" plus "Februar" is 1 + 7 = 8 units, and with the terminator it needs 9. A size of 8 fails
  // with ERANGE.
  EXPECT_EQ(crt::wcsftime(out, 9, u"\u00E4%B", &t), 8u);  // "äFebruar": 8 units and the terminator
  errno = 0;
  EXPECT_EQ(crt::wcsftime(out, 8, u"\u00E4%B", &t), 0u);
  EXPECT_EQ(errno, ERANGE);
  const ::tm march = make_tm(2024, 3, 5, 13, 5, 7);
  // "ä" plus "März" is 5 units, which fits easily in 8.
  EXPECT_EQ(crt::wcsftime(out, 8, u"\u00E4%B", &march), 5u);  // a literal unit and "März"
  EXPECT_EQ(std::u16string(out), u"\u00E4M\u00E4rz");
  // A null buffer returns 0.
  EXPECT_EQ(crt::wcsftime(nullptr, 8, u"%B", &t), 0u);
}

}  // namespace
