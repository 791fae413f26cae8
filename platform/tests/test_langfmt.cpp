// The message-formatting front ends: their output against glibc's snprintf for ASCII, the
// conversions of the ring they supply hooks for ("%S" arguments, "%pf" names), the precision
// cut against the longest prefix of whole characters that ICU's U8_NEXT finds, the character
// length of each language, lang_printf through msg_printf, and lang_strdup. What changes the
// Unicode switch or the language runs in a forked child.
#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "baselib/memory/memmgr.h"
#include "baselib/tests/abort_hook.h"
#include "baselib/tests/child.h"
#include "platform/langtext/langfmt.h"
#include "platform/locale/lang_code.h"
#include "platform/tests/langtext_child.h"

namespace {

// The same format and arguments through lang_sprintf and glibc.
template <typename... Args>
void expect_like_snprintf(const char* ours, const char* glibc, Args... args) {
  char expected[256];
  std::snprintf(expected, sizeof expected, glibc, args...);
  // Called with a null buffer, lang_sprintf returns text it holds itself; called with a buffer in
  // the second call, it must return that same pointer, and both texts must equal glibc's output
  // for the same arguments.
  const char* text = lang_sprintf(nullptr, ours, args...);
  ASSERT_NE(text, nullptr) << ours;
  EXPECT_STREQ(text, expected) << ours;
  char buffer[256];
  EXPECT_EQ(lang_sprintf(buffer, ours, args...), buffer);
  EXPECT_STREQ(buffer, expected) << ours;
}

TEST(LangSprintf, AsciiAsGlibcFormatsIt) {
  expect_like_snprintf("plain text", "plain text");
  expect_like_snprintf("%d|%5d|%-5d|%05d|%+d", "%d|%5d|%-5d|%05d|%+d", -42, 42, 42, 42, 42);
  expect_like_snprintf("%x %X %o %u %i", "%x %X %o %u %i", 255u, 255u, 8u, 4000000000u, -7);
  expect_like_snprintf("[%s] [%10s] [%-6s] [%.2s] [%8.3s]", "[%s] [%10s] [%-6s] [%.2s] [%8.3s]", "abc", "abc",
                       "abc", "abc", "abcdef");
  expect_like_snprintf("%c%c 100%%", "%c%c 100%%", 'o', 'k');
  expect_like_snprintf("%.2f %8.3f %-8.1f|", "%.2f %8.3f %-8.1f|", 3.14159, -2.5, 1.25);
  expect_like_snprintf("%lld %llx", "%lld %llx", static_cast<long long>(-1) << 40, 0x123456789abcULL);
  // The star widths are taken from the argument list in order: 6 and 12 give "    12", and 4 and
  // "x" give "x   ", so the expected text is "    12|x   |".
  expect_like_snprintf("%*d|%-*s|", "%*d|%-*s|", 6, 12, 4, "x");
}

TEST(LangSprintf, WideArgumentsAndNamesGoThroughTheHooks) {
  // %S and %ws take char16_t text and write it as UTF-8, so u00e9 becomes C3 A9; %5S pads the
  // two-character "ab" to five with three leading spaces.
  EXPECT_STREQ(lang_sprintf(nullptr, "<%S> <%ws> <%5S>", u"wide", u"\u00e9t\u00e9", u"ab"),
               "<wide> <\xc3\xa9t\xc3\xa9> <   ab>");
  // Both %pf and %pd turn '/' into a backslash; with %pf, '|' becomes a backslash too.
  EXPECT_STREQ(lang_sprintf(nullptr, "[%pf] [%pd]", "dir/sub|file", "a/b"), "[dir\\sub\\file] [a\\b]");
}

// An abort hook that ignores its arguments and returns 0, named only inside forked children.
int dismiss(const char*, const char*, int) { return 0; }

TEST(LangSprintf, UnknownConversionGivesNull) {
  // Runs in a child so the hook named there never reaches this process; the child prints 1 when an
  // unknown conversion such as %k makes lang_sprintf return null.
  ChildResult r = run_in_child([] {
    name_abort_hook(dismiss);
    std::printf("[%d]", lang_sprintf(nullptr, "%k") == nullptr);
  });
  EXPECT_EQ(r.out, "[1]") << r.describe();
}

// ---- the precision cut -------------------------------------------------------------------------

// The longest prefix of whole characters of `text` not longer than `limit` bytes, by ICU.
std::string whole_character_prefix(const std::string& text, size_t limit) {
  // U8_NEXT moves i past one character, whether well formed or not, and kept is the end of the
  // last character that ends at or before limit. For "ab" plus a three-byte character and a limit
  // of 4, i goes 1, 2, 5; at 5 the loop stops and kept stays 2, giving "ab".
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  int32_t kept = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (static_cast<size_t>(i) > limit) break;
    kept = i;
  }
  return text.substr(0, static_cast<size_t>(kept));
}

TEST(LangPrecisionCut, KeepsWholeCharactersOnlyAsIcuCountsThem) {
  const std::u16string texts[] = {u"ab\u3042", u"\u00e9", u"\u00e9\u00e8x", u"x\U0001F600yz", u"\U0001F600",
                                  u"\u3042\u3044\u3046", u"plain", u""};
  for (const std::u16string& wide : texts) {
    const std::string whole = lang_sprintf(nullptr, "%S", wide.c_str());
    // Precisions run from 0 to one past the full UTF-8 length, so the case where nothing is cut is
    // checked as well.
    for (size_t precision = 0; precision <= whole.size() + 1; ++precision) {
      char format[16];
      // For precision 3 this builds "%.3S"; the same precision passed through '*' must give the
      // same text.
      std::snprintf(format, sizeof format, "%%.%zuS", precision);
      const std::string got = lang_sprintf(nullptr, format, wide.c_str());
      EXPECT_EQ(got, whole_character_prefix(whole, precision)) << format << " of " << whole;
      std::string star = lang_sprintf(nullptr, "%.*S", static_cast<int>(precision), wide.c_str());
      EXPECT_EQ(star, got);
    }
  }
}

// lang_fmt_precision_cut shortens text in place to the precision found in the specification,
// keeping only whole characters: "%.4s" on "ab" plus a three-byte character keeps "ab", because
// that character would end at byte 5.
TEST(LangPrecisionCut, HookCutsInPlace) {
  struct Case {
    const char* specification;
    const char* text;
    const char* expected;
  } cases[] = {
      {"%.4s", "ab\xe3\x81\x82", "ab"},
      {"%.5s", "ab\xe3\x81\x82", "ab\xe3\x81\x82"},
      {"%.1s", "\xc3\xa9z", ""},  // the first character does not fit: nothing is left
      {"%-9.2s", "abc", "ab"},
      {"%s", "abc", "abc"},
      {"%9s", "abc", "abc"},
      {"%%x %.1s", "abc", "a"},
      {"%%", "abc", "abc"},
      {"%.0s", "abc", ""},
      // Longer than the copy: the cut looks at its first 19 bytes only, and reads no further.
      {"%-0000000000000000000000.1s", "abc", "abc"},
      {"%.1", "abc", "a"},
  };
  for (const Case& c : cases) {
    // Sixteen bytes hold every case's text with its terminator.
    char text[16];
    std::strcpy(text, c.text);
    lang_fmt_precision_cut(c.specification, text);
    EXPECT_STREQ(text, c.expected) << c.specification;
  }
}

// ---- character lengths -------------------------------------------------------------------------

struct LengthCase {
  const char* text;
  int length;
};

void expect_lengths(const LengthCase* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(lang_fmt_char_length(cases[i].text, 4), cases[i].length) << testing::PrintToString(cases[i].text);
  }
}

// With Unicode on, a complete well-formed sequence counts its bytes; an overlong form (E0 80 80),
// a surrogate (ED A0 80), a value above U+10FFFF (F4 90 80 80), a stray trail byte, a lead of F5
// or FF, or the empty string each count as 1.
TEST(LangCharLength, Utf8InUnicodeMode) {
  ASSERT_TRUE(btk_unicode_enabled());
  const LengthCase cases[] = {
      {"a", 1},           {"\x7f", 1},          {"\xc3\xa9", 2},          {"\xe3\x81\x82", 3},
      {"\xf0\x9f\x98\x80", 4}, {"\xf4\x8f\xbf\xbf", 4}, {"\x80", 1},       {"\xbf", 1},
      {"\xf5\x80\x80\x80", 1}, {"\xff", 1},          {"\xe3\x81", 1},          {"\xf0\x9f", 1},
      {"\xc3", 1},        {"", 1},
      // Cut or broken sequences: the lead byte alone.
      {"\xe0%d", 1},      {"\xc3%", 1},         {"\xe3\x81%", 1},         {"\xf0\x9f\x98%", 1},
      {"\xe3" "a\x82", 1},  {"\xe0\x80\x80", 1},   {"\xed\xa0\x80", 1},      {"\xf0\x80\x80\x80", 1},
      {"\xf4\x90\x80\x80", 1}, {"\xed\x9f\xbf", 3}, {"\xe0\xa0\x80", 3},  {"\xf0\x90\x80\x80", 4},
  };
  expect_lengths(cases, std::size(cases));
}

TEST(LangCharLength, ByLanguageWithUnicodeOff) {
  // With Unicode off, JAPANESE reads EUC: A4 A2 counts 2, the 8E single shift takes one more byte
  // for 2, and 8F takes two more for 3; an incomplete pair counts 1.
  expect_passes_in_language(JAPANESE, false, [] {
    const LengthCase cases[] = {{"a", 1},        {"\xa4\xa2", 2}, {"\x8e\xb1", 2},      {"\x8f\xb0\xa1", 3},
                                {"\x8f\xb0", 1}, {"\xa4", 1},     {"\x80", 1},          {"\xa0", 1},
                                {"\xa4%", 1},     {"\x8e%", 1},    {"\x8f\xb0%", 1},     {"\xa4" "a", 1}};
    expect_lengths(cases, std::size(cases));
  });
  // In these single-byte languages every byte counts 1, even pairs that are double-byte elsewhere.
  for (int language : {ENGLISH, FRENCH, RUSSIAN, GREEK, GENERIC_LANG_SB}) {
    expect_passes_in_language(language, false, [] {
      const LengthCase cases[] = {{"\xe9\xe8", 1}, {"\xc3\xa9", 1}, {"\x81\x40", 1}, {"\xa4\xa2", 1}};
      expect_lengths(cases, std::size(cases));
    });
  }
  for (int language : {KOREAN, CHINESE_TW, CHINESE_CN}) {
    expect_passes_in_language(language, false, [] {
      // In these double-byte languages a lead takes a trail byte for 2, but 7F, a space or '%'
      // after the lead leaves it alone, counting 1.
      const LengthCase cases[] = {{"\x81\x40", 2}, {"\xb0\xa1", 2}, {"\xb0", 1},    {"a", 1},
                                  {"\x80", 1},     {"\xb0%", 1},    {"\xb0\x7f", 1}, {"\xb0\x20", 1}};
      expect_lengths(cases, std::size(cases));
    });
  }
}

TEST(LangPrecisionCut, EucWithUnicodeOff) {
  expect_passes_in_language(JAPANESE, false, [] {
    // Each hiragana is two EUC bytes, so %.3S keeps one character and %.4S keeps both; u+FF71 is
    // 8E B1, so %.1S keeps nothing and %.2S keeps it whole.
    EXPECT_STREQ(lang_sprintf(nullptr, "%.3S|%.4S", u"\u3042\u3044", u"\u3042\u3044"), "\xa4\xa2|\xa4\xa2\xa4\xa4");
    EXPECT_STREQ(lang_sprintf(nullptr, "%.1S|%.2S", u"\uff71", u"\uff71"), "|\x8e\xb1");
  });
}

// A '%' after a lead byte starts a conversion in every encoding: the lead byte stays text and
// each conversion takes its own argument.
TEST(LangSprintf, APercentAfterALeadByteStartsAConversion) {
  // E0 and 8F are lead bytes in some encodings, yet the '%' after them still starts %d and %s, and
  // the trailing E3 with no partner stays as written.
  auto check = [] {
    EXPECT_STREQ(lang_sprintf(nullptr, "Voil\xE0%d files in %s", 42, "C:\\temp"),
                 "Voil\xE0" "42 files in C:\\temp");
    EXPECT_STREQ(lang_sprintf(nullptr, "\x8f\xb0%s|\xb0%d|end\xe3", "a", 7), "\x8f\xb0" "a|\xb0" "7|end\xe3");
  };
  expect_passes_in_language(ENGLISH, true, check);
  for (int language : {JAPANESE, CHINESE_CN, KOREAN, CHINESE_TW, ENGLISH}) expect_passes_in_language(language, false, check);
}

// ---- lang_printf and lang_strdup ---------------------------------------------------------------

TEST(LangPrintf, PrintsTheTextThroughMsgPrintfAndReturnsItsLength) {
  ChildResult r = run_in_child([] {
    // lang_printf returns the bytes of the formatted text: "id 42-ab " is 9, the é is 2 and the
    // newline 1, giving 12; "100% %d\n" is 8 and the empty string 0.
    int a = lang_printf("id %d-%s %S\n", 42, "ab", u"\u00e9");
    int b = lang_printf("%s", "");
    int c = lang_printf("100%% %%d\n");
    std::printf("[%d %d %d]", a, b, c);
  });
  // The printed texts come before the child's own bracket line, in the order of the calls.
  EXPECT_EQ(r.out, "id 42-ab \xc3\xa9\n100% %d\n[12 0 8]");
}

TEST(LangPrintf, UnknownConversionPrintsNothing) {
  ChildResult r = run_in_child([] {
    name_abort_hook(dismiss);
    // An unknown conversion returns 0 and nothing is printed.
    std::printf("[%d]", lang_printf("%k"));
  });
  EXPECT_EQ(r.out, "[0]");
}

TEST(LangStrdup, CopiesIntoTheMemoryManager) {
  // A null argument gives null rather than a copy.
  EXPECT_EQ(lang_strdup(nullptr), nullptr);
  const char text[] = "copy \xc3\xa9";
  char* copy = lang_strdup(text);
  ASSERT_NE(copy, nullptr);
  // The copy is a distinct block with equal bytes, returned to the memory manager with
  // memmgr_freemem.
  EXPECT_NE(copy, text);
  EXPECT_STREQ(copy, text);
  memmgr_freemem(copy);
}

}  // namespace
