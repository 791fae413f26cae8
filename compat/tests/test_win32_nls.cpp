// The code-page services: argument and flag errors of both conversions as tables, conversions
// of whole round-trip sets against ICU's Windows converters, UTF-8 decoding with replacement
// against Python's codec, best fit, composition, lead bytes, the ANSI page and the user's
// language.
#include <gtest/gtest.h>

#include <stdio.h>

#include <unicode/ucnv.h>
#include <unicode/uloc.h>
#include <unicode/uset.h>

#include <string>
#include <vector>

#include "compat/win32/nls.h"
#include "compat/base/winerror.h"

namespace {

// Holds the return value and the last-error code of one conversion call.
struct CallResult {
  int result;
  DWORD error;
};

CallResult to_bytes(UINT cp, DWORD flags, const char16_t* src, int src_len, char* out, int out_len,
                    const char* default_char = nullptr, BOOL* used = nullptr) {
  // The last error is zeroed first, so a success that sets no error reads as 0 and the tables can
  // expect 0.
  SetLastError(0);
  int r = WideCharToMultiByte(cp, flags, src, src_len, out, out_len, default_char, used);
  return {r, GetLastError()};
}

// Does the same for MultiByteToWideChar, zeroing the last error before the call and reading it
// back afterwards.
CallResult to_units(UINT cp, DWORD flags, const char* src, int src_len, char16_t* out, int out_len) {
  SetLastError(0);
  int r = MultiByteToWideChar(cp, flags, src, src_len, out, out_len);
  return {r, GetLastError()};
}

// --- Errors -------------------------------------------------------------------------------------

TEST(NlsErrors, WideCharToMultiByte) {
  char out[16];
  BOOL used = 0;
  // Each row is one call with its expected result and last error; every failure returns 0. A
  // source size below -1 is refused. UTF-8 refuses a default character or the used flag. With -1,
  // the terminator is counted: "abc" needs 4 bytes, and "a", the euro sign and a supplementary
  // character need 1 + 3 + 4 + 1 in UTF-8. "a" plus the euro sign needs 4 bytes, so an output of 3
  // fails instead of cutting a character.
  struct Case {
    const char* what;
    UINT cp;
    DWORD flags;
    const char16_t* src;
    int src_len;
    char* out;
    int out_len;
    const char* default_char;
    BOOL* used;
    int result;
    DWORD error;
  } cases[] = {
      {"null source", 1252, 0, nullptr, 3, out, 16, nullptr, nullptr, 0, ERROR_INVALID_PARAMETER},
      {"empty source", 1252, 0, u"abc", 0, out, 16, nullptr, nullptr, 0, ERROR_INVALID_PARAMETER},
      {"source size -2", 1252, 0, u"abc", -2, out, 16, nullptr, nullptr, 0, ERROR_INVALID_PARAMETER},
      {"negative output size", 1252, 0, u"abc", 3, out, -1, nullptr, nullptr, 0, ERROR_INVALID_PARAMETER},
      {"null output with a size", 1252, 0, u"abc", 3, nullptr, 4, nullptr, nullptr, 0, ERROR_INVALID_PARAMETER},
      {"UTF-8 with a default character", CP_UTF8, 0, u"abc", 3, out, 16, "?", nullptr, 0, ERROR_INVALID_PARAMETER},
      {"UTF-8 with the used flag", CP_UTF8, 0, u"abc", 3, out, 16, nullptr, &used, 0, ERROR_INVALID_PARAMETER},
      {"UTF-7", CP_UTF7, 0, u"abc", 3, out, 16, nullptr, nullptr, 0, ERROR_INVALID_PARAMETER},
      {"unknown page", 12345, 0, u"abc", 3, out, 16, nullptr, nullptr, 0, ERROR_INVALID_PARAMETER},
      {"UTF-8, best-fit flag", CP_UTF8, WC_NO_BEST_FIT_CHARS, u"abc", 3, out, 16, nullptr, nullptr, 0,
       ERROR_INVALID_FLAGS},
      {"UTF-8, composite check", CP_UTF8, WC_COMPOSITECHECK, u"abc", 3, out, 16, nullptr, nullptr, 0,
       ERROR_INVALID_FLAGS},
      {"1252, invalid-chars flag", 1252, WC_ERR_INVALID_CHARS, u"abc", 3, out, 16, nullptr, nullptr, 0,
       ERROR_INVALID_FLAGS},
      {"1252, unknown bit", 1252, 0x1, u"abc", 3, out, 16, nullptr, nullptr, 0, ERROR_INVALID_FLAGS},
      {"1252, two exclusive flags", 1252, WC_COMPOSITECHECK | WC_DISCARDNS | WC_DEFAULTCHAR, u"abc", 3, out, 16,
       nullptr, nullptr, 0, ERROR_INVALID_FLAGS},
      {"output too small", 1252, 0, u"abcdef", 6, out, 5, nullptr, nullptr, 0, ERROR_INSUFFICIENT_BUFFER},
      {"UTF-8 output too small mid-character", CP_UTF8, 0, u"a\u20AC", 2, out, 3, nullptr, nullptr, 0,
       ERROR_INSUFFICIENT_BUFFER},
      {"UTF-8 lone surrogate, strict", CP_UTF8, WC_ERR_INVALID_CHARS, u"a\xD800z", 3, out, 16, nullptr, nullptr, 0,
       ERROR_NO_UNICODE_TRANSLATION},
      {"size query", 1252, 0, u"abc", 3, nullptr, 0, nullptr, nullptr, 3, 0},
      {"size query with the terminator", 1252, 0, u"abc", -1, nullptr, 0, nullptr, nullptr, 4, 0},
      {"UTF-8 size query", CP_UTF8, 0, u"a\u20AC\U0001F600", -1, nullptr, 0, nullptr, nullptr, 1 + 3 + 4 + 1, 0},
      {"exact fit", 1252, 0, u"abcde", 5, out, 5, nullptr, nullptr, 5, 0},
  };
  for (const Case& c : cases) {
    CallResult r = to_bytes(c.cp, c.flags, c.src, c.src_len, c.out, c.out_len, c.default_char, c.used);
    EXPECT_EQ(r.result, c.result) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
  }
  // Source and output in one buffer.
  char16_t shared[8] = u"abc";
  // An output that overlaps the source is refused with ERROR_INVALID_PARAMETER even though the
  // bytes would fit.
  CallResult r = to_bytes(1252, 0, shared, 3, reinterpret_cast<char*>(shared), 8);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.error, ERROR_INVALID_PARAMETER);
}

TEST(NlsErrors, MultiByteToWideChar) {
  char16_t out[16];
  // MB_PRECOMPOSED is refused for UTF-8 but accepted alone for 1252. "abcdef" with -1 needs 7
  // units, so 6 is too small. Strict mode fails on invalid UTF-8 and on a 932 lead byte with no
  // trail, and a supplementary character counts as 2 UTF-16 units.
  struct Case {
    const char* what;
    UINT cp;
    DWORD flags;
    const char* src;
    int src_len;
    char16_t* out;
    int out_len;
    int result;
    DWORD error;
  } cases[] = {
      {"null source", 1252, 0, nullptr, 3, out, 16, 0, ERROR_INVALID_PARAMETER},
      {"empty source", 1252, 0, "abc", 0, out, 16, 0, ERROR_INVALID_PARAMETER},
      {"negative output size", 1252, 0, "abc", 3, out, -4, 0, ERROR_INVALID_PARAMETER},
      {"null output with a size", 1252, 0, "abc", 3, nullptr, 2, 0, ERROR_INVALID_PARAMETER},
      {"unknown page", 4242, 0, "abc", 3, out, 16, 0, ERROR_INVALID_PARAMETER},
      {"UTF-8, precomposed", CP_UTF8, MB_PRECOMPOSED, "abc", 3, out, 16, 0, ERROR_INVALID_FLAGS},
      {"1252, precomposed and composite", 1252, MB_PRECOMPOSED | MB_COMPOSITE, "abc", 3, out, 16, 0,
       ERROR_INVALID_FLAGS},
      {"1252, unknown bit", 1252, 0x10, "abc", 3, out, 16, 0, ERROR_INVALID_FLAGS},
      {"output too small", 1252, 0, "abcdef", -1, out, 6, 0, ERROR_INSUFFICIENT_BUFFER},
      {"UTF-8 invalid, strict", CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC0\xAF", 3, out, 16, 0,
       ERROR_NO_UNICODE_TRANSLATION},
      {"932 lead byte at the end, strict", 932, MB_ERR_INVALID_CHARS, "a\x82", 2, out, 16, 0,
       ERROR_NO_UNICODE_TRANSLATION},
      {"size query with the terminator", 1252, 0, "abc", -1, nullptr, 0, 4, 0},
      {"UTF-8 supplementary: two units", CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, nullptr, 0, 2, 0},
      {"precomposed is the default", 1252, MB_PRECOMPOSED, "\xE9", 1, out, 16, 1, 0},
      {"glyph characters accepted", 1252, MB_USEGLYPHCHARS, "\x01", 1, out, 16, 1, 0},
  };
  for (const Case& c : cases) {
    CallResult r = to_units(c.cp, c.flags, c.src, c.src_len, c.out, c.out_len);
    EXPECT_EQ(r.result, c.result) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
  }
}

// --- Conversions --------------------------------------------------------------------------------

TEST(NlsConvert, WideCharToMultiByteCases) {
  // Best fit maps a character with no exact byte to a close one unless WC_NO_BEST_FIT_CHARS is
  // set. A surrogate pair with no mapping yields one default character, not two. With the
  // composite check, a leftover mark is dropped under WC_DISCARDNS and replaced under
  // WC_DEFAULTCHAR. A UTF-8 lone surrogate becomes the replacement character's bytes without
  // error.
  struct Case {
    const char* what;
    UINT cp;
    DWORD flags;
    std::u16string src;
    const char* default_char;
    std::string bytes;
    BOOL used;
  } cases[] = {
      {"Latin and euro", 1252, 0, u"\u00E9\u20AC", nullptr, "\xE9\x80", 0},
      {"best fit", 1252, 0, u"\uFF21", nullptr, "A", 0},
      {"no best fit", 1252, WC_NO_BEST_FIT_CHARS, u"\uFF21", nullptr, "?", 1},
      {"no mapping", 1252, 0, u"x\u4E00", nullptr, "x?", 1},
      {"own default", 1252, 0, u"\u4E00", "*", "*", 1},
      {"supplementary: one default", 1252, 0, u"a\U0001F600b", nullptr, "a?b", 1},
      {"composite check composes", 1252, WC_COMPOSITECHECK, u"e\u0301", nullptr, "\xE9", 0},
      {"leftover mark discarded", 1252, WC_COMPOSITECHECK | WC_DISCARDNS, u"x\u0301", nullptr, "x", 0},
      {"leftover mark defaulted", 1252, WC_COMPOSITECHECK | WC_DEFAULTCHAR, u"x\u0301", nullptr, "x?", 1},
      {"932 kana", 932, 0, u"\u3042", nullptr, "\x82\xA0", 0},
      {"932 best fit of the yen sign", 932, 0, u"\u00A5", nullptr, "\x5C", 0},
      {"932 best fit of cent, pound and not", 932, 0, u"\u00A2\u00A3\u00AC", nullptr, "\x81\x91\x81\x92\x81\xCA", 0},
      {"932 best fit of the JIS dashes and wave", 932, 0, u"\u2014\u2212\u2016\u301C", nullptr,
       "\x81\x5C\x81\x7C\x81\x61\x81\x60", 0},
      {"932 without best fit", 932, WC_NO_BEST_FIT_CHARS, u"\u00A2", nullptr, "?", 1},
      {"932 double-byte default", 932, 0, u"\u0101", "\x81\x45", "\x81\x45", 1},
      {"UTF-8 lone surrogate", CP_UTF8, 0, u"a\xD800" u"b", nullptr, "a\xEF\xBF\xBD" "b", 0},
      {"UTF-8 pair", CP_UTF8, 0, u"\U0001F600", nullptr, "\xF0\x9F\x98\x80", 0},
      {"the terminator converts", 1252, 0, std::u16string(u"a\0", 2), nullptr, std::string("a\0", 2), 0},
  };
  for (const Case& c : cases) {
    char out[32];
    // used starts at 7, neither TRUE nor FALSE, so a call that never writes the flag is caught.
    BOOL used = 7;
    // UTF-8 refuses the used pointer, as the error table shows, so it is passed only for the other
    // pages.
    BOOL* used_ptr = c.cp == CP_UTF8 ? nullptr : &used;
    CallResult r = to_bytes(c.cp, c.flags, c.src.data(), static_cast<int>(c.src.size()), out, sizeof out,
                            c.default_char, used_ptr);
    // The error code is printed so a refused call can be told apart from a wrong length; the
    // ASSERT ends the test at the first bad row.
    ASSERT_EQ(r.result, static_cast<int>(c.bytes.size())) << c.what << " error " << r.error;
    EXPECT_EQ(std::string(out, static_cast<size_t>(r.result)), c.bytes) << c.what;
    if (used_ptr != nullptr) {
      EXPECT_EQ(used, c.used) << c.what;
    }
  }
}

TEST(NlsConvert, MultiByteToWideCharCases) {
  // MB_COMPOSITE splits a precomposed character into a base and a combining mark. In non-strict
  // mode, a 932 lead byte at the end, or one followed by a byte that cannot trail it, becomes
  // U+30FB. An ASCII second byte is kept as its own character.
  struct Case {
    const char* what;
    UINT cp;
    DWORD flags;
    std::string src;
    std::u16string units;
  } cases[] = {
      {"1252", 1252, 0, "\xE9\x80", u"\u00E9\u20AC"},
      {"composite decomposes", 1252, MB_COMPOSITE, "\xE9", u"e\u0301"},
      {"932", 932, 0, "\x82\xA0\xB1", u"\u3042\uFF71"},
      {"932 lead byte at the end", 932, 0, "a\x82", u"a\u30FB"},
      {"932 broken pair keeps an ASCII byte", 932, 0, "\x82\x21", u"\u30FB!"},
      {"1251", 1251, 0, "\xC0\x88", u"\u0410\u20AC"},
      {"UTF-8 supplementary", CP_UTF8, 0, "\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const Case& c : cases) {
    char16_t out[32];
    CallResult r = to_units(c.cp, c.flags, c.src.data(), static_cast<int>(c.src.size()), out, 32);
    ASSERT_EQ(r.result, static_cast<int>(c.units.size())) << c.what << " error " << r.error;
    EXPECT_EQ(std::u16string(out, static_cast<size_t>(r.result)), c.units) << c.what;
  }
}

// Every round-trip character of each page, as one text, against ICU's converter of the page
// (the controls below 0x20 and 0x7F, which Windows keeps as they are, left out).
TEST(NlsConvert, RoundTripSetsAgainstIcu) {
  // Each page is compared with ICU's converter named "windows-" plus the page number.
  for (UINT cp : {1252u, 1251u, 932u, 936u, 949u, 950u}) {
    std::string name = "windows-" + std::to_string(cp);
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(name.c_str(), &err);
    ASSERT_TRUE(U_SUCCESS(err)) << name;
    // uset_open(1, 0) creates an empty set, since its start is above its end; ICU then fills it
    // with the converter's round-trip characters.
    USet* set = uset_open(1, 0);
    ucnv_getUnicodeSet(cnv, set, UCNV_ROUNDTRIP_SET, &err);
    std::u16string units;
    for (int32_t i = 0; i < uset_getItemCount(set); ++i) {
      UChar32 first, last;
      // uset_getItem returns 0 for a range and a string length for a string item, so string items
      // are skipped.
      if (uset_getItem(set, i, &first, &last, nullptr, 0, &err) != 0) continue;
      // Only BMP code points are kept, with surrogates excluded, so each character is one UTF-16
      // unit and units.size() is the character count.
      for (UChar32 c = first; c <= last && c <= 0xFFFF; ++c) {
        if (c >= 0x20 && c != 0x7F && (c < 0xD800 || c > 0xDFFF)) units.push_back(static_cast<char16_t>(c));
      }
    }
    uset_close(set);
    // The buffer allows two bytes per unit plus 8 spare and is cut back to the length ICU wrote.
    std::string expected(units.size() * 2 + 8, '\0');
    err = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(cnv, expected.data(), static_cast<int32_t>(expected.size()),
                                reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()), &err);
    ucnv_close(cnv);
    ASSERT_TRUE(U_SUCCESS(err)) << name;
    expected.resize(static_cast<size_t>(n));

    // The output buffer is exactly the expected length, so any extra byte from the conversion
    // would fail with ERROR_INSUFFICIENT_BUFFER.
    std::string bytes(expected.size(), '\0');
    // WC_NO_BEST_FIT_CHARS keeps only exact mappings, as in the round-trip set.
    CallResult r = to_bytes(cp, WC_NO_BEST_FIT_CHARS, units.data(), static_cast<int>(units.size()), bytes.data(),
                            static_cast<int>(bytes.size()));
    ASSERT_EQ(r.result, n) << name << " error " << r.error;
    EXPECT_EQ(bytes, expected) << name;
    std::u16string back(units.size(), u'\0');
    // MB_ERR_INVALID_CHARS makes any unmapped byte sequence fail the call rather than decode to a
    // replacement, and back is sized to exactly the expected unit count.
    r = to_units(cp, MB_ERR_INVALID_CHARS, expected.data(), n, back.data(), static_cast<int>(back.size()));
    ASSERT_EQ(r.result, static_cast<int>(units.size())) << name << " error " << r.error;
    EXPECT_EQ(back, units) << name;
  }
}

// Python's UTF-8 decoder with "replace" gives one U+FFFD per maximal ill-formed subsequence,
// as Windows does. One run of Python decodes every text (hex in, UTF-16LE hex out, a line each).
std::vector<std::string> python_replace_decode(const std::vector<std::string>& texts) {
  // Each text goes in as a hex argument in single quotes, so no raw byte reaches the shell; the
  // script prints one UTF-16LE hex line per argument, in argument order.
  std::string cmd = "python3 -c \"import sys\nfor a in sys.argv[1:]: print(bytes.fromhex(a).decode('utf-8',"
                    "'replace').encode('utf-16-le').hex())\"";
  // The buffer holds two hex digits and the terminator.
  char buf[3];
  for (const std::string& text : texts) {
    cmd += " '";
    for (unsigned char b : text) {
      std::snprintf(buf, sizeof buf, "%02x", b);
      cmd += buf;
    }
    cmd += "'";
  }
  std::vector<std::string> lines;
  // Standard error is discarded; if python3 fails, fewer lines come back and the caller's size
  // check reports it.
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return lines;
  // Each line is read into a 4096-byte buffer and its trailing newline or carriage return is
  // stripped before it is stored.
  for (char line[4096]; fgets(line, sizeof line, p) != nullptr;) {
    std::string out = line;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    lines.push_back(out);
  }
  pclose(p);
  return lines;
}

TEST(NlsConvert, Utf8ReplacementAgainstPython) {
  // std::system returns 0 only if python3 starts and exits cleanly, so a missing interpreter fails
  // here with a clear message rather than as a mismatch later.
  ASSERT_EQ(std::system("python3 -c pass >/dev/null 2>&1"), 0) << "python3 does not run";
  // The texts cover lone continuation bytes, overlong forms, encoded surrogates, values beyond the
  // Unicode range, bytes never valid in UTF-8, sequences cut short at the end or mid-text, and
  // valid characters mixed with errors.
  const std::string cases[] = {
      "\x80", "\xBF", "\x80\xBF\x80", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xE0\x9F\xBF", "\xED\xA0\x80",
      "\xED\xBF\xBF", "\xF0\x80\x80\xAF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFE", "\xFF",
      "\xC2", "\xE2\x82", "\xF0\x9F\x98", "a\xE2\x82" "b", "\xF0\x9F\x98\x80\xF0\x9F",
      "\xC2\x41\xE2\x82\x41", "\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41",
  };
  const std::vector<std::string> texts(std::begin(cases), std::end(cases));
  const std::vector<std::string> expected = python_replace_decode(texts);
  ASSERT_EQ(expected.size(), texts.size()) << "python3 failed";
  for (size_t k = 0; k < texts.size(); ++k) {
    const std::string& c = texts[k];
    char16_t out[64];
    // With flags 0 the decoder replaces rather than fails, so ill-formed input must still give a
    // nonzero count.
    CallResult r = to_units(CP_UTF8, 0, c.data(), static_cast<int>(c.size()), out, 64);
    ASSERT_GT(r.result, 0);
    std::string got;
    char buf[5];
    for (int i = 0; i < r.result; ++i) {
      // Each unit is printed low byte first to match Python's UTF-16LE hex; for example, U+FFFD
      // prints as "fdff".
      std::snprintf(buf, sizeof buf, "%02x%02x", out[i] & 0xFF, out[i] >> 8);
      got += buf;
    }
    EXPECT_EQ(got, expected[k]) << testing::PrintToString(c);
  }
}

// --- Lead bytes, the ANSI page and the user's language ------------------------------------------

TEST(Nls, LeadBytes) {
  // For 932, the bytes 0x81, 0x9F and 0xE0 lead a pair, while 0x41 and 0xB1 stand alone (0xB1
  // converts to a single unit in the 932 conversion rows). 1252 and UTF-8 report no lead bytes.
  struct Case {
    UINT cp;
    BYTE byte;
    BOOL lead;
  } cases[] = {
      {932, 0x81, 1}, {932, 0x9F, 1}, {932, 0xE0, 1}, {932, 0x41, 0}, {932, 0xB1, 0}, {936, 0x81, 1},
      {949, 0xB0, 1}, {950, 0xA4, 1}, {950, 0x80, 0}, {1252, 0x81, 0}, {CP_UTF8, 0xC3, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDBCSLeadByteEx(c.cp, c.byte), c.lead) << c.cp << " " << int(c.byte);
  // The last error is zeroed first, so the check proves the call set ERROR_INVALID_PARAMETER for
  // the unknown page.
  SetLastError(0);
  EXPECT_EQ(IsDBCSLeadByteEx(4242, 0x81), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Nls, AnsiPageAndItsSeam) {
  // By default the ANSI page is 1252 and the OEM page is 437.
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(GetOEMCP(), 437u);
  // The seam refuses UTF-8 and unknown pages and leaves the ANSI page as it was.
  EXPECT_FALSE(compat_set_acp_seam(CP_UTF8));
  EXPECT_FALSE(compat_set_acp_seam(4242));
  EXPECT_EQ(GetACP(), 1252u);
  // With 932 set, the OEM page follows it and CP_ACP resolves to 932 in the other calls, so the
  // two bytes become one unit.
  ASSERT_TRUE(compat_set_acp_seam(932));
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_EQ(GetOEMCP(), 932u);
  EXPECT_EQ(IsDBCSLeadByteEx(CP_ACP, 0x82), 1);
  char16_t out[4];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x82\xA0", 2, out, 4), 1);
  EXPECT_EQ(out[0], u'\u3042');
  // Passing 0 restores the default page; CP_THREAD_ACP then resolves to 1252, where 0x82 is not a
  // lead byte.
  EXPECT_TRUE(compat_set_acp_seam(0));
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(IsDBCSLeadByteEx(CP_THREAD_ACP, 0x82), 0);
}

TEST(Nls, UserDefaultLanguage) {
  // "C", "POSIX", an empty name, "C.UTF-8" and the unknown "xx_YY" all give 0x0409. Names that
  // carry a codeset or an @ modifier still map to their language.
  struct Case {
    const char* locale;
    LANGID id;
  } cases[] = {
      {"C", 0x0409},          {"POSIX", 0x0409},       {"", 0x0409},           {"C.UTF-8", 0x0409},
      {"en_US.UTF-8", 0x0409}, {"ja_JP.UTF-8", 0x0411}, {"de_DE@euro", 0x0407}, {"fr_CA", 0x0C0C},
      {"zh_TW.Big5", 0x0404},  {"ru_RU", 0x0419},       {"xx_YY", 0x0409},
  };
  for (const Case& c : cases) {
    compat_set_user_locale_seam(c.locale);
    EXPECT_EQ(GetUserDefaultLangID(), c.id) << c.locale;
  }
  // Against ICU's own mapping.
  for (const char* locale : {"es_ES", "ko_KR", "pt_BR", "sv_SE", "he_IL"}) {
    compat_set_user_locale_seam(locale);
    // uloc_getLCID returns a Windows LCID, whose low 16 bits are the language ID, so only those
    // bits are compared.
    EXPECT_EQ(GetUserDefaultLangID(), static_cast<LANGID>(uloc_getLCID(locale) & 0xFFFF)) << locale;
  }
  // A null locale clears the seam for later tests.
  compat_set_user_locale_seam(nullptr);
}

}  // namespace
