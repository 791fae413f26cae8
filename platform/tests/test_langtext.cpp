// Text conversion and case by language: the language paths of wstostr and strtows with their
// raw-byte runs, EUC-JP against glibc iconv's EUC-JP-MS and CP932 over every JIS X 0208 cell,
// the half-width katakana and NEC row 13, jis_to_sjis over every JIS pair against iconv's
// ISO-2022-JP to SHIFT_JIS, the code-page languages against ICU's windows-NNNN converters, the
// Latin-1 case ranges against ICU's case mapping, the identifier prefix and the small tests.
// Each language runs in a forked child (langtext_child.h).
#include <gtest/gtest.h>
#include <iconv.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "compat/win32/nls.h"
#include "platform/diag/diag_seams.h"
#include "platform/langtext/langcase.h"
#include "platform/langtext/langconv.h"
#include "platform/langtext/langtext_seams.h"
#include "platform/tests/langtext_child.h"

namespace {

// `bytes` converted by glibc iconv, or nothing when iconv refuses any of it.
std::optional<std::string> iconv_convert(const char* from, const char* to, const std::string& bytes) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in = bytes;
  std::string out(bytes.size() * 4 + 16, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size();
  size_t ol = out.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || r != 0) return std::nullopt;  // refused, or irreversible
  out.resize(out.size() - ol);
  return out;
}

std::optional<std::u16string> iconv_to_utf16(const char* from, const std::string& bytes) {
  auto utf16 = iconv_convert(from, "UTF-16LE", bytes);
  if (!utf16) return std::nullopt;
  std::u16string units(utf16->size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>((*utf16)[2 * i]) |
                                     static_cast<unsigned char>((*utf16)[2 * i + 1]) << 8);
  }
  return units;
}

std::optional<std::string> iconv_from_utf16(const char* to, const std::u16string& units) {
  std::string bytes;
  for (char16_t u : units) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return iconv_convert("UTF-16LE", to, bytes);
}

std::string narrow_of(const std::u16string& wide, int mode = LANG_CONVERT_EUC) {
  std::string out(wide.size() * 4 + 1, '\0');
  if (wstostr(wide.c_str(), out.data(), mode) == nullptr) return "(null)";
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::u16string wide_of(const std::string& text) {
  std::u16string out(text.size() + 1, u'\0');
  if (strtows(text.c_str(), out.data()) == nullptr) return u"(null)";
  out.resize(lang_wcslen(out.c_str()));
  return out;
}

std::string hex(const std::string& bytes) {
  std::string h;
  char part[4];
  for (unsigned char c : bytes) {
    std::snprintf(part, sizeof part, "%02X ", c);
    h += part;
  }
  return h;
}

std::string hex(const std::u16string& units) {
  std::string h;
  char part[8];
  for (char16_t u : units) {
    std::snprintf(part, sizeof part, "%04X ", static_cast<unsigned>(u));
    h += part;
  }
  return h;
}

// ---- ENGLISH and the raw-byte runs of every language path ---------------------------------------

TEST(LangConvert, EnglishIsOneBytePerUnitWithTheEuro) {
  expect_passes_in_language(ENGLISH, false, [] {
    EXPECT_EQ(narrow_of(u"\u20ac \u00e9 a"), "\x80 \xe9 a");
    EXPECT_EQ(wide_of("\x80 \xe9 a"), u"\u20ac \u00e9 a");
    EXPECT_EQ(narrow_of(u"\u0141"), "\x41");  // the low byte of a unit the byte cannot hold
    std::string every;
    for (int b = 1; b < 256; ++b) every.push_back(static_cast<char>(b));
    EXPECT_EQ(narrow_of(wide_of(every)), every);
  });
}

TEST(LangConvert, RawByteRunsPassEveryLanguagePathUnchanged) {
  for (int language : std::initializer_list<int>{ENGLISH, JAPANESE, FRENCH, RUSSIAN, GENERIC_LANG, KOREAN, CHINESE_TW,
                                                 CHINESE_CN,
                       GENERIC_LANG_SB, GREEK, POLISH, PORTUGUESE, 21}) {
    expect_passes_in_language(language, false, [] {
      struct Case {
        std::u16string wide;
        std::string narrow;
      } cases[] = {
          {u"a\x01\x85\x90\x02" u"b", "a\x01\x85\x90\x02" "b"},
          {u"\x01\x85\x90\x02", "\x01\x85\x90\x02"},
          {u"\x01\x85\x02\x01\x02", "\x01\x85\x02\x01\x02"},
          {u"a\x01\x85\x90", "a\x01\x85\x90"},  // no STX: the run goes to the end
          {u"\x01", "\x01"},
      };
      for (const Case& c : cases) {
        EXPECT_EQ(hex(narrow_of(c.wide)), hex(c.narrow));
        EXPECT_EQ(hex(wide_of(c.narrow)), hex(c.wide));
      }
    });
  }
}

TEST(LangConvert, WesternLanguagesGoThroughTheRuntime) {
  expect_passes_in_language(FRENCH, false, [] {
    // The runtime's "C" locale: bytes are the units 0x00-0xFF; a unit it cannot write ends the text.
    EXPECT_EQ(narrow_of(u"\u00e9t\u00e9"), "\xe9t\xe9");
    EXPECT_EQ(wide_of("\xe9t\xe9"), u"\u00e9t\u00e9");
    EXPECT_EQ(narrow_of(u"ab\u3042c"), "ab");
  });
}

TEST(LangConvert, NullPointersAreReportedAndGiveNull) {
  ChildResult r = in_language(ENGLISH, false, [] {
    char narrow[8];
    char16_t wide[8];
    EXPECT_EQ(wstostr(nullptr, narrow, 0), nullptr);
    EXPECT_EQ(wstostr(u"a", nullptr, 0), nullptr);
    EXPECT_EQ(strtows(nullptr, wide), nullptr);
    EXPECT_EQ(strtows("a", nullptr), nullptr);
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out,
            "WSTOSTR :  Illegal NULL pointer !!!WSTOSTR :  Illegal NULL pointer !!!"
            "STRTOWS :Illegal NULL pointer !!!STRTOWS :Illegal NULL pointer !!!");
}

TEST(LangConvert, WideToLocalFollowsTheUnicodeSwitch) {
  expect_passes_in_language(JAPANESE, true, [] {
    char narrow[16];
    char16_t wide[16];
    EXPECT_STREQ(wide_to_local(narrow, u"\u3042"), "\xe3\x81\x82");
    EXPECT_EQ(local_to_wide(wide, "\xe3\x81\x82"), wide);
    EXPECT_EQ(std::u16string(wide), u"\u3042");
    EXPECT_EQ(wide_to_local(narrow, u"a\xd800"), nullptr);  // an unpaired surrogate
    EXPECT_EQ(local_to_wide(wide, "a\xff"), nullptr);
  });
  expect_passes_in_language(JAPANESE, false, [] {
    char narrow[16];
    char16_t wide[16];
    EXPECT_STREQ(wide_to_local(narrow, u"\u3042"), "\xa4\xa2");
    EXPECT_EQ(std::u16string(local_to_wide(wide, "\xa4\xa2")), u"\u3042");
  });
}

// ---- JAPANESE: EUC-JP -------------------------------------------------------------------------

TEST(LangEuc, EdgeCases) {
  expect_passes_in_language(JAPANESE, false, [] {
    EXPECT_EQ(hex(narrow_of(u"\uff71\u3042a")), hex("\x8e\xb1\xa4\xa2" "a"));
    EXPECT_EQ(hex(wide_of("\x8e\xb1\xa4\xa2" "a")), hex(u"\uff71\u3042a"));
    // Shift-JIS on request.
    EXPECT_EQ(hex(narrow_of(u"\uff71\u3042a", LANG_CONVERT_MULTIBYTE)), hex("\xb1\x82\xa0" "a"));
    // A unit that is no byte ends a raw run and is converted as any other.
    EXPECT_EQ(hex(narrow_of(u"\x01\x85\u3042\x02")), hex("\x01\x85\xa4\xa2\x02"));
    EXPECT_EQ(hex(narrow_of(u"\x01\x85\xd800x")), hex("\x01\x85?x"));
    // A lead byte at the end takes no partner from beyond the terminator.
    EXPECT_EQ(hex(wide_of("a\xa4")), hex(std::u16string(u"a")));
  });
}

TEST(LangEuc, EveryJisX0208CellAsIconvReadsIt) {
  expect_passes_in_language(JAPANESE, false, [] {
    int checked = 0;
    // JIS X 0208 has rows 1 to 84; EUC-JP-MS puts a user-defined area behind them, which the
    // JIS arithmetic does not reach (it leads to the unassigned Shift-JIS leads 0xEB-0xEF).
    for (int row = 0x21; row <= 0x74; ++row) {
      for (int cell = 0x21; cell <= 0x7E; ++cell) {
        const std::string euc = {static_cast<char>(row | 0x80), static_cast<char>(cell | 0x80)};
        const auto ms = iconv_to_utf16("EUC-JP-MS", euc);
        unsigned char s1 = static_cast<unsigned char>(row), s2 = static_cast<unsigned char>(cell);
        jis_to_sjis(&s1, &s2);
        const auto cp932 = iconv_to_utf16("CP932", std::string{static_cast<char>(s1), static_cast<char>(s2)});
        const std::u16string ours = wide_of(euc);
        if (!ms) {
          // A cell neither table assigns gives the code page's default character.
          if (!cp932) {
          EXPECT_EQ(hex(ours), hex(std::u16string(u"\u30fb"))) << hex(euc);
        }
          continue;
        }
        ++checked;
        EXPECT_EQ(hex(ours), hex(*ms)) << hex(euc);
        if (cp932) {
          EXPECT_EQ(hex(ours), hex(*cp932)) << hex(euc);
        }
        // Back to EUC: the same cell, or where code page 932 holds the character twice, the
        // cell EUC-JP-MS writes for it.
        const auto back = iconv_from_utf16("EUC-JP-MS", ours);
        std::string written = narrow_of(ours);
        if (back) {
          EXPECT_EQ(hex(written), hex(*back)) << hex(euc);
        }
        EXPECT_EQ(hex(wide_of(written)), hex(ours)) << hex(euc);
      }
    }
    EXPECT_GT(checked, 6800);
  });
}

TEST(LangEuc, HalfWidthKatakanaAndNecRow13) {
  expect_passes_in_language(JAPANESE, false, [] {
    for (int b = 0xA1; b <= 0xDF; ++b) {
      const std::string euc = {'\x8e', static_cast<char>(b)};
      const auto ms = iconv_to_utf16("EUC-JP-MS", euc);
      ASSERT_TRUE(ms.has_value());
      EXPECT_EQ(hex(wide_of(euc)), hex(*ms));
      EXPECT_EQ(hex(narrow_of(*ms)), hex(euc));
    }
    int row13 = 0;
    for (int cell = 0xA1; cell <= 0xFE; ++cell) {
      const std::string euc = {'\xad', static_cast<char>(cell)};
      const auto ms = iconv_to_utf16("EUC-JP-MS", euc);
      if (!ms) continue;
      ++row13;
      const std::u16string ours = wide_of(euc);
      EXPECT_EQ(hex(ours), hex(*ms)) << hex(euc);
      const auto back = iconv_from_utf16("EUC-JP-MS", ours);
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(hex(narrow_of(ours)), hex(*back)) << hex(euc);
    }
    EXPECT_GE(row13, 83);
  });
}

// Every BMP unit written as EUC-JP gives ASCII, a single-shift 2 katakana or a pair of JIS X 0208
// bytes; characters of code page 932 outside JIS X 0208 (IBM extensions, user-defined area) are
// the blank, never bytes out of range.
TEST(LangEuc, EveryUnitWritesWellFormedEuc) {
  expect_passes_in_language(JAPANESE, false, [] {
    for (unsigned u = 0x03; u <= 0xFFFF; ++u) {
      const std::u16string unit(1, static_cast<char16_t>(u));
      const std::string euc = narrow_of(unit);
      const auto b0 = static_cast<unsigned char>(euc.empty() ? 0 : euc[0]);
      bool well_formed;
      if (euc.size() == 1) {
        well_formed = b0 < 0x80;
      } else if (euc.size() == 2) {
        const auto b1 = static_cast<unsigned char>(euc[1]);
        well_formed = (b0 == 0x8E && b1 >= 0xA1 && b1 <= 0xDF) ||
                      (b0 >= 0xA1 && b0 <= 0xFE && b1 >= 0xA1 && b1 <= 0xFE);
      } else {
        well_formed = false;
      }
      ASSERT_TRUE(well_formed) << std::hex << u << ": " << hex(euc);
    }
    // IBM extensions (small roman numeral one, a kanji) and the user-defined area.
    EXPECT_EQ(narrow_of(u"a\u2170\u7e8a\ue000b"), "a   b");
  });
}

// Written unit by unit, every BMP unit gives what code page 932 itself gives for it, alone and
// within one text of the whole plane.
TEST(LangEuc, EveryUnitWrittenAsCodePage932WritesIt) {
  expect_passes_in_language(JAPANESE, false, [] {
    std::u16string plane;
    std::string expected;
    for (unsigned u = 0x03; u <= 0xFFFF; ++u) {
      const auto unit = static_cast<char16_t>(u);
      char bytes[4];
      const int n = WideCharToMultiByte(932, 0, &unit, 1, bytes, sizeof bytes, nullptr, nullptr);
      ASSERT_GE(n, 1) << std::hex << u;
      const std::string own(bytes, static_cast<size_t>(n));
      ASSERT_EQ(hex(narrow_of(std::u16string(1, unit), LANG_CONVERT_MULTIBYTE)), hex(own)) << std::hex << u;
      plane += unit;
      expected += own;
    }
    EXPECT_EQ(narrow_of(plane, LANG_CONVERT_MULTIBYTE), expected);
  });
}

TEST(LangEuc, JisToSjisOverEveryPairAsIconvConvertsIt) {
  int checked = 0;
  for (int a = 0x21; a <= 0x7E; ++a) {
    for (int b = 0x21; b <= 0x7E; ++b) {
      const std::string jis = std::string("\x1b$B") + static_cast<char>(a) + static_cast<char>(b) + "\x1b(B";
      const auto sjis = iconv_convert("ISO-2022-JP", "SHIFT_JIS", jis);
      if (!sjis) continue;
      ++checked;
      unsigned char s1 = static_cast<unsigned char>(a), s2 = static_cast<unsigned char>(b);
      jis_to_sjis(&s1, &s2);
      EXPECT_EQ(hex(std::string{static_cast<char>(s1), static_cast<char>(s2)}), hex(*sjis)) << a << " " << b;
    }
  }
  EXPECT_GT(checked, 6800);
  unsigned char zero = 0, b = 0x30;
  jis_to_sjis(&zero, &b);
  EXPECT_EQ(zero, 0);
  EXPECT_EQ(b, 0x30);
}

TEST(LangEuc, FailureOutsideJapaneseStopsTerminated) {
  // In code page 949 a lead byte with a partner that cannot trail gives two units: a failure.
  ChildResult r = in_language(KOREAN, false, [] {
    char16_t out[16];
    std::fill(std::begin(out), std::end(out), u'#');
    EXPECT_EQ(euc_str_to_unicode_str(out, "\x01\x85\x02x\xb0\xa1\x81 y"), nullptr);
    EXPECT_EQ(hex(std::u16string(out)), hex(std::u16string(u"\x01\x85\x02x\uac00")));
    EXPECT_EQ(hex(std::u16string(euc_str_to_unicode_str(out, "x\xb0\xa1\x81"))), hex(std::u16string(u"x\uac00?")));
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "euc_str_to_unicode_str:Error - 122\n");
}

// ---- the code-page languages against ICU --------------------------------------------------------

struct PageCase {
  int language;
  const char* icu_name;
};

// The characters of `icu_name` that convert one to one and are unchanged by NFC (the conversion
// composes before it writes), in byte order: their bytes and their units.
void page_characters(const char* icu_name, std::string* bytes, std::u16string* units) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(icu_name, &status);
  ASSERT_TRUE(U_SUCCESS(status)) << icu_name;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  std::vector<std::string> candidates;
  for (int b = 0x03; b <= 0xFF; ++b) candidates.push_back(std::string(1, static_cast<char>(b)));
  if (ucnv_getMaxCharSize(cnv) > 1) {
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        candidates.push_back({static_cast<char>(lead), static_cast<char>(trail)});
      }
    }
  }
  for (const std::string& c : candidates) {
    UChar out[4];
    status = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    int32_t n = ucnv_toUChars(cnv, out, 4, c.data(), static_cast<int32_t>(c.size()), &status);
    ucnv_reset(cnv);
    if (U_FAILURE(status) || n != 1) continue;
    UChar back[4];
    char bytes_back[8];
    back[0] = out[0];
    status = U_ZERO_ERROR;
    ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    int32_t m = ucnv_fromUChars(cnv, bytes_back, sizeof bytes_back, back, 1, &status);
    ucnv_reset(cnv);
    if (U_FAILURE(status) || std::string(bytes_back, static_cast<size_t>(m)) != c) continue;  // one way only
    const icu::UnicodeString one(out[0]);
    if (!nfc->isNormalized(one, status)) continue;
    if (out[0] == 0x01 || out[0] == 0x02) continue;  // the raw-run markers
    *bytes += c;
    units->push_back(static_cast<char16_t>(out[0]));
  }
  ucnv_close(cnv);
}

TEST(LangCodePage, EveryCharacterAsIcuConvertsIt) {
  const PageCase cases[] = {{RUSSIAN, "windows-1251"}, {GREEK, "windows-1253"}, {TURKISH, "windows-1254"},
                            {CZECH, "windows-1250"},   {SLOVAK, "windows-1250"}, {KOREAN, "windows-949"},
                            {CHINESE_TW, "windows-950"}, {CHINESE_CN, "windows-936"}};
  for (const PageCase& c : cases) {
    expect_passes_in_language(c.language, false, [&c] {
      std::string bytes;
      std::u16string units;
      page_characters(c.icu_name, &bytes, &units);
      ASSERT_GT(units.size(), 120u) << c.icu_name;
      EXPECT_EQ(wide_of(bytes), units) << c.icu_name;
      EXPECT_EQ(narrow_of(units), bytes) << c.icu_name;
    });
  }
}

// ---- case --------------------------------------------------------------------------------------

// What the case mapping does to `u` by ICU: ASCII letters and the Latin-1 ranges map as ICU maps
// them (which checks the ranges are the letters ICU has a one-unit partner for at a distance of
// 0x20), every other unit stays.
char16_t expected_case(char16_t u, bool upper, bool latin1) {
  const bool ascii = upper ? (u >= 'a' && u <= 'z') : (u >= 'A' && u <= 'Z');
  const bool range = upper ? (u >= 0xE0 && u <= 0xFE && u != 0xF7) : (u >= 0xC0 && u <= 0xDE && u != 0xD7);
  if (!ascii && !(latin1 && range)) return u;
  const UChar32 mapped = upper ? u_toupper(u) : u_tolower(u);
  EXPECT_EQ(mapped, u + (upper ? -0x20 : 0x20)) << std::hex << static_cast<int>(u);
  return static_cast<char16_t>(mapped);
}

TEST(LangCase, WideRangesAsIcuMapsLatin1) {
  for (auto [language, unicode, latin1] : {std::tuple{ENGLISH, true, true}, std::tuple{JAPANESE, true, true},
                                           std::tuple{FRENCH, false, true}, std::tuple{PORTUGUESE, false, true},
                                           std::tuple{ENGLISH, false, false}, std::tuple{RUSSIAN, false, false}}) {
    expect_passes_in_language(language, unicode, [latin1 = latin1] {
      EXPECT_EQ(lang_init_latin1_ranges(), latin1 ? 1 : 0);
      for (unsigned u = 1; u <= 0x17F; ++u) {
        const char16_t in[2] = {static_cast<char16_t>(u), 0};
        char16_t out[2];
        EXPECT_EQ(lang_wide_to_upper(in, out), 1);
        EXPECT_EQ(out[0], expected_case(in[0], true, latin1)) << std::hex << u;
        lang_wide_to_lower(in, out);
        EXPECT_EQ(out[0], expected_case(in[0], false, latin1)) << std::hex << u;
      }
    });
  }
}

TEST(LangCase, NarrowTextByEncoding) {
  expect_passes_in_language(ENGLISH, true, [] {
    char out[32];
    lang_to_upper("stra\xc3\x9f" "e \xc3\xa9t\xc3\xa9 \xc3\xb7", out);  // sharp s and the division sign stay
    EXPECT_STREQ(out, "STRA\xc3\x9f" "E \xc3\x89T\xc3\x89 \xc3\xb7");
    lang_to_lower(out, out);
    EXPECT_STREQ(out, "stra\xc3\x9f" "e \xc3\xa9t\xc3\xa9 \xc3\xb7");
    lang_to_upper("a\x01\x85\x02z", out);  // a raw run is left as it is
    EXPECT_STREQ(out, "A\x01\x85\x02Z");
    // Text that is not UTF-8 comes back unchanged.
    lang_to_upper("ab\xff", out);
    EXPECT_STREQ(out, "ab\xff");
    char in_place[] = "\xc3\xa9x";
    lang_to_upper(in_place, in_place);
    EXPECT_STREQ(in_place, "\xc3\x89X");
  });
  expect_passes_in_language(FRENCH, false, [] {
    char out[16];
    lang_to_upper("\xe9t\xe9 \xf7\xff\xdf", out);
    EXPECT_STREQ(out, "\xc9T\xc9 \xf7\xff\xdf");
    lang_to_lower("\xc9T\xc9 \xd7", out);
    EXPECT_STREQ(out, "\xe9t\xe9 \xd7");
    EXPECT_EQ(lang_narrow_uses_latin1(), 1);
  });
  expect_passes_in_language(RUSSIAN, false, [] {
    char out[16];
    lang_ascii_upper_copy(out, "ab\xe9");
    EXPECT_STREQ(out, "AB\xe9");
    lang_ascii_lower_copy(out, "AB\xc9");
    EXPECT_STREQ(out, "ab\xc9");
    EXPECT_EQ(lang_narrow_uses_latin1(), 0);
  });
}

std::string reported;

TEST(LangCase, FailedConversionIsReportedAndKeepsTheInput) {
  ChildResult r = in_language(ENGLISH, true, [] {
    diag_globals.report_gate = 1;
    diag_globals.debug_id = 3;
    diag_globals.ask_hook = [](const char* who, const char* message) {
      reported += std::string(who) + "|" + message + "\n";
      return 0;
    };
    char out[8] = "#######";
    lang_to_lower("AB\xff", out);
    EXPECT_STREQ(out, "AB\xff");
    EXPECT_EQ(reported, "ConvertCase_BothEncodings|conversion failed\n");
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
}

// ---- identifiers and the small tests ------------------------------------------------------------

TEST(LangIdent, PrefixLengths) {
  struct Case {
    const char16_t* text;
    int length;
  } cases[] = {
      {u"abc-1_x.y", 7}, {u"-abc", 0}, {u"", 0}, {nullptr, 0}, {u"a b", 1}, {u".x", 0}, {u"\u00e9a", 0},
      {u"Z9_", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(lang_ident_length(c.text), c.length);
  const struct {
    const char* text;
    int length;
  } ascii[] = {{"abc-1_x.y", 7}, {"-abc", 0}, {"", 0}, {nullptr, 0}, {"a b", 1}, {".x", 0}, {"Z9_", 3}, {"part_7", 6}};
  for (const auto& c : ascii) EXPECT_EQ(lang_ident_length_ascii(c.text), c.length) << (c.text ? c.text : "(null)");
  EXPECT_EQ(lang_is_extra_ident_char(u'.'), 0);
  EXPECT_EQ(lang_is_extra_ident_char(0), 0);
}

TEST(LangIdent, ExtraCharactersAndAngleGroups) {
  ChildResult r = run_in_child([] {
    langtext_seam_set_ident_rules(u"$.", 0);
    EXPECT_EQ(lang_ident_length(u"a$b.c d"), 5);
    EXPECT_EQ(lang_ident_length_ascii("a$b.c d"), 5);
    EXPECT_EQ(lang_is_extra_ident_char(u'$'), 1);
    EXPECT_EQ(lang_is_extra_ident_char(0), 0);  // the terminator is never one
    EXPECT_EQ(lang_ident_length(u"a<b>"), 1);
    langtext_seam_set_ident_rules(nullptr, 1);
    struct Case {
      const char16_t* text;
      int length;
    } cases[] = {
        {u"ab<cd>", 6},    // a closing '>' at the end belongs to the identifier
        {u"ab<cd>x", 5},   // followed by more text, the identifier ends before it
        {u"ab<cd", 4},     // still open at the end: one less
        {u"ab<c d>", 3},   // stopped inside the group: one less than where it stopped
        {u"<ab>", 0},      // not from the first unit on
        {u"ab>", 2},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(lang_ident_length(c.text), c.length) << testing::PrintToString(std::u16string(c.text));
      const std::u16string wide(c.text);
      const std::string narrow(wide.begin(), wide.end());  // ASCII: each unit is its byte
      EXPECT_EQ(lang_ident_length_ascii(narrow.c_str()), c.length) << narrow;
    }
    langtext_seam_set_ident_rules(u"<", 1);
    EXPECT_EQ(lang_ident_length(u"ab<cd>"), 5);  // '<' is an extra character: no groups
    if (testing::Test::HasFailure()) _exit(1);
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
}

TEST(LangIdent, NamesWithOtherCharacters) {
  const std::string long_name(400, 'n');
  for (bool unicode : {true, false}) {
    expect_passes_in_language(ENGLISH, unicode, [&long_name, unicode] {
      EXPECT_EQ(lang_has_non_ident_chars(nullptr), 0);
      EXPECT_EQ(lang_has_non_ident_chars("abc_1"), 0);
      EXPECT_EQ(lang_has_non_ident_chars("abc.txt"), 1);
      EXPECT_EQ(lang_has_non_ident_chars(""), 0);
      EXPECT_EQ(lang_has_non_ident_chars(long_name.c_str()), 0);
      EXPECT_EQ(lang_has_non_ident_chars((long_name + ".x").c_str()), 1);
      if (unicode) {
          EXPECT_EQ(lang_has_non_ident_chars("ab\xff"), 1);
        }
    });
  }
}

TEST(LangText, BlankAndLength) {
  struct Case {
    const char* text;
    int blank;
  } cases[] = {{"", 1}, {" \t", 1}, {"\n\r\v\f ", 1}, {" a ", 0}, {"\t.", 0}, {nullptr, 1}};
  for (const Case& c : cases) EXPECT_EQ(lang_str_is_blank(c.text), c.blank) << (c.text ? c.text : "(null)");
  EXPECT_EQ(lang_wcslen(u""), 0u);
  EXPECT_EQ(lang_wcslen(u"ab\u3042"), 3u);
  EXPECT_EQ(lang_wcslen(nullptr), 0u);
}

}  // namespace
