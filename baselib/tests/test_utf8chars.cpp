// The UTF-8 character codec and cells against ICU's U8_NEXT and U8_APPEND (every lead byte
// against every second byte, the boundary bytes after them, every code point), Markus Kuhn's
// decoder stress cases, and the search and span functions.
#include <gtest/gtest.h>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "baselib/unicode/mbconv.h"
#include "baselib/unicode/uni_wclass.h"
#include "baselib/unicode/utf8chars.h"

namespace {

using std::string;

// Each int becomes one char, so byte strings that hold 0x80 and above or an embedded zero can be
// written as plain numbers, with no escape-sequence concerns.
string bytes(std::initializer_list<int> list) {
  string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// --- The codec against ICU ----------------------------------------------------------------------

// Decodes s[0..n) with every decoder and checks each against U8_NEXT over the same bytes.
void expect_decoders_agree(const unsigned char* s, int n) {
  // U8_NEXT moves i past the bytes it reads and leaves icu negative when s[0..n) does not start
  // with a well-formed character.
  int32_t i = 0;
  UChar32 icu;
  U8_NEXT(s, i, n, icu);
  const char* text = reinterpret_cast<const char*>(s);
  // Bytes at or beyond n are printed as 0, so the trace shows only the bytes that the decoders
  // were given.
  SCOPED_TRACE(testing::Message() << "bytes " << std::hex << int{s[0]} << " " << int{n > 1 ? s[1] : 0} << " "
                                  << int{n > 2 ? s[2] : 0} << " " << int{n > 3 ? s[3] : 0} << " n " << n);
  // -2 is no code point, so a decoder that reports success without writing code fails the
  // comparison with icu below.
  int32_t code = -2;
  int r32 = utf8_to_utf32_char(&code, text, n);
  int32_t code_nz = -2;
  // The _nz decoder must report the same step as the plain one for every input, valid or not.
  EXPECT_EQ(utf8_to_utf32_char_nz(&code_nz, text, n), r32);
  char16_t units[2] = {0, 0};
  int r16 = utf8_to_utf16_char(units, 2, text, n);
  char16_t one[2] = {0, 0};
  // A destination of one unit holds a BMP character but not a surrogate pair, which is what the
  // branch below checks.
  int r16_one = utf8_to_utf16_char(one, 1, text, n);
  // A lead that n cuts short counts as invalid here, not short: UTF_STEP_SHORT is only expected
  // when the output is too small.
  if (icu < 0) {
    EXPECT_EQ(r32, UTF_STEP_INVALID);
    EXPECT_EQ(r16, UTF_STEP_INVALID);
    EXPECT_EQ(r16_one, UTF_STEP_INVALID);
    return;
  }
  // ASSERT stops this check when the step differs from ICU's byte count i, so no code or unit
  // comparisons are made against a misread length.
  ASSERT_EQ(r32, i);
  EXPECT_EQ(code, icu);
  EXPECT_EQ(code_nz, icu);
  EXPECT_EQ(r16, i);
  if (U_IS_BMP(icu)) {
    EXPECT_EQ(units[0], icu);
    EXPECT_EQ(r16_one, i);
  } else {
    // Supplementary characters fill both units, and the one-unit call reports UTF_STEP_SHORT
    // instead of writing half a pair.
    EXPECT_EQ(units[0], U16_LEAD(icu));
    EXPECT_EQ(units[1], U16_TRAIL(icu));
    EXPECT_EQ(r16_one, UTF_STEP_SHORT);
  }
}

// 128 leads times 256 second bytes, each decoded at n 1 and 2: 65536 comparisons. ASCII leads are
// skipped, and s[2..3] stay zero but unread.
TEST(Utf8CodecIcu, EveryLeadAndSecondByte) {
  unsigned char s[4] = {};
  for (int lead = 0x80; lead <= 0xFF; ++lead)
    for (int second = 0; second <= 0xFF; ++second) {
      s[0] = static_cast<unsigned char>(lead);
      s[1] = static_cast<unsigned char>(second);
      expect_decoders_agree(s, 1);
      expect_decoders_agree(s, 2);
    }
}

// The edge bytes sit on both sides of each UTF-8 range limit: 0x7F/0x80 and 0xBF/0xC0 bound the
// continuation bytes, while 0x8F/0x90 and 0x9F/0xA0 bound the second byte after the E0, ED, F0 and
// F4 leads. That gives 64 leads times 1728 tails, each decoded at n 3 and 4.
TEST(Utf8CodecIcu, BoundaryBytesAfterEveryLead) {
  const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x81, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  unsigned char s[4];
  for (int lead = 0xC0; lead <= 0xFF; ++lead)
    for (unsigned char b1 : edges)
      for (unsigned char b2 : edges)
        for (unsigned char b3 : edges) {
          s[0] = static_cast<unsigned char>(lead), s[1] = b1, s[2] = b2, s[3] = b3;
          expect_decoders_agree(s, 3);
          expect_decoders_agree(s, 4);
        }
}

// Covers every code point from 0x80 through U+10FFFF. ASCII is left to the other tests.
TEST(Utf8CodecIcu, EveryCodePointEncodes) {
  for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
    char out[4];
    int r = codepoint_to_utf8(out, c, 4);
    // U+D800..U+DFFF are surrogates, which have no UTF-8 form.
    if (U_IS_SURROGATE(c)) {
      ASSERT_EQ(r, UTF_STEP_INVALID) << std::hex << c;
      continue;
    }
    uint8_t expected[4];
    int32_t length = 0;
    U8_APPEND_UNSAFE(expected, length, c);
    ASSERT_EQ(r, length) << std::hex << c;
    ASSERT_EQ(std::memcmp(out, expected, static_cast<size_t>(length)), 0) << std::hex << c;
    // A buffer one byte under the needed length is refused: U+20AC needs 3 bytes, so a limit of 2
    // gives UTF_STEP_SHORT.
    ASSERT_EQ(codepoint_to_utf8(out, c, length - 1), UTF_STEP_SHORT) << std::hex << c;

    // The same code point, routed through UTF-16 units, must produce identical bytes.
    char16_t units[2];
    int32_t n = 0;
    U16_APPEND_UNSAFE(units, n, c);
    char out16[4];
    ASSERT_EQ(utf16_to_utf8_char(out16, 4, units, n), length) << std::hex << c;
    ASSERT_EQ(std::memcmp(out16, expected, static_cast<size_t>(length)), 0) << std::hex << c;
    // The _alt converter is only checked here for the short-buffer answer and for the unpaired
    // surrogates below.
    ASSERT_EQ(utf16_to_utf8_char_alt(out16, length - 1, units, n), UTF_STEP_SHORT) << std::hex << c;
  }
  char out[4];
  // Values above U+10FFFF and negative ones are rejected as invalid, not short.
  EXPECT_EQ(codepoint_to_utf8(out, 0x110000, 4), UTF_STEP_INVALID);
  EXPECT_EQ(codepoint_to_utf8(out, -1, 4), UTF_STEP_INVALID);
}

TEST(Utf8CodecIcu, UnpairedSurrogatesDoNotEncode) {
  struct Case {
    std::u16string units;
    int n_units;
  };
  const Case cases[] = {
      {u"\xDC00", 1},         // a low surrogate first
      {u"\xDBFF", 1},         // a high surrogate at the end of the units
      {u"\xD800\xDC00", 1},   // ... even when a low one would follow beyond n_units
      {u"\xD800\x0041", 2},   // a high surrogate before anything but a low one
      {u"\xD800\xD800", 2},
      {u"\xDFFF\xDC00", 2},
  };
  for (const Case& c : cases) {
    char out[4];
    EXPECT_EQ(utf16_to_utf8_char(out, 4, c.units.data(), c.n_units), UTF_STEP_INVALID);
    EXPECT_EQ(utf16_to_utf8_char_alt(out, 4, c.units.data(), c.n_units), UTF_STEP_INVALID);
  }
}

// The byte after a NUL is never read: the NUL sits at the end of an exact-size block, so a
// sanitizer build sees any read beyond it.
TEST(Utf8CodecIcu, NothingPastANulIsRead) {
  // Each case is a lead cut off by a NUL.
  const string cases[] = {bytes({0xE2, 0x00}), bytes({0xF0, 0x9F, 0x00}), bytes({0xC3, 0x00})};
  for (const string& c : cases) {
    // string::size excludes the terminator, so the block ends exactly at the embedded NUL. For
    // example, bytes({0xE2, 0x00}) gives a 2-byte block.
    auto block = std::make_unique<char[]>(c.size());
    std::memcpy(block.get(), c.data(), c.size());
    char16_t units[2];
    int32_t code;
    // The count 4 exceeds every block, so only stopping at the NUL keeps the reads inside it.
    EXPECT_EQ(utf8_to_utf16_char_nz(units, 2, block.get(), 4), UTF_STEP_INVALID);
    EXPECT_EQ(utf8_to_utf32_char_nz(&code, block.get(), 4), UTF_STEP_INVALID);
    EXPECT_EQ(utf8_mblen(block.get(), 4), -1);
  }
}

// --- Markus Kuhn's decoder stress cases ---------------------------------------------------------

TEST(Utf8Stress, KuhnCases) {
  struct Case {
    const char* what;
    string text;
    int length;  // utf8_mblen of the whole text; -1: invalid
  };
  // Every valid case is one whole character, so the expected length equals the text's size.
  const Case cases[] = {
      {"2.2 last of two bytes", bytes({0xDF, 0xBF}), 2},
      {"2.1 first of two bytes", bytes({0xC2, 0x80}), 2},
      {"2.1 first of three bytes", bytes({0xE0, 0xA0, 0x80}), 3},
      {"2.2 U+FFFF", bytes({0xEF, 0xBF, 0xBF}), 3},
      {"2.1 first of four bytes", bytes({0xF0, 0x90, 0x80, 0x80}), 4},
      {"2.3 U+10FFFF", bytes({0xF4, 0x8F, 0xBF, 0xBF}), 4},
      {"2.3 U+D7FF", bytes({0xED, 0x9F, 0xBF}), 3},
      {"2.3 U+E000", bytes({0xEE, 0x80, 0x80}), 3},
      {"2.3 U+FFFD", bytes({0xEF, 0xBF, 0xBD}), 3},
      {"3.1 first continuation byte", bytes({0x80}), -1},
      {"3.1 last continuation byte", bytes({0xBF}), -1},
      {"3.1 two continuation bytes", bytes({0x80, 0xBF}), -1},
      {"3.2 lonely start of two", bytes({0xC0, 0x20}), -1},
      {"3.2 lonely start of two (last)", bytes({0xDF, 0x20}), -1},
      {"3.2 lonely start of three", bytes({0xE0, 0x20}), -1},
      {"3.2 lonely start of four", bytes({0xF0, 0x20}), -1},
      {"3.2 lonely start of five", bytes({0xF8, 0x20}), -1},
      {"3.2 lonely start of six", bytes({0xFC, 0x20}), -1},
      {"3.3 two bytes, last missing", bytes({0xC0}), -1},
      {"3.3 three bytes, last missing", bytes({0xE0, 0x80}), -1},
      {"3.3 four bytes, last missing", bytes({0xF0, 0x80, 0x80}), -1},
      {"3.3 valid start, last missing", bytes({0xEF, 0xBF}), -1},
      {"3.3 valid four, last missing", bytes({0xF0, 0x9F, 0x98}), -1},
      {"3.5 FE", bytes({0xFE}), -1},
      {"3.5 FF", bytes({0xFF}), -1},
      {"3.5 FE FE FF FF", bytes({0xFE, 0xFE, 0xFF, 0xFF}), -1},
      {"4.1 over-long slash of two", bytes({0xC0, 0xAF}), -1},
      {"4.1 over-long slash of three", bytes({0xE0, 0x80, 0xAF}), -1},
      {"4.1 over-long slash of four", bytes({0xF0, 0x80, 0x80, 0xAF}), -1},
      {"4.2 largest over-long of two", bytes({0xC1, 0xBF}), -1},
      {"4.2 largest over-long of three", bytes({0xE0, 0x9F, 0xBF}), -1},
      {"4.2 largest over-long of four", bytes({0xF0, 0x8F, 0xBF, 0xBF}), -1},
      {"4.3 over-long NUL of two", bytes({0xC0, 0x80}), -1},
      {"4.3 over-long NUL of three", bytes({0xE0, 0x80, 0x80}), -1},
      {"4.3 over-long NUL of four", bytes({0xF0, 0x80, 0x80, 0x80}), -1},
      {"5.1 U+D800", bytes({0xED, 0xA0, 0x80}), -1},
      {"5.1 U+DB7F", bytes({0xED, 0xAD, 0xBF}), -1},
      {"5.1 U+DB80", bytes({0xED, 0xAE, 0x80}), -1},
      {"5.1 U+DBFF", bytes({0xED, 0xAF, 0xBF}), -1},
      {"5.1 U+DC00", bytes({0xED, 0xB0, 0x80}), -1},
      {"5.1 U+DF80", bytes({0xED, 0xBE, 0x80}), -1},
      {"5.1 U+DFFF", bytes({0xED, 0xBF, 0xBF}), -1},
      {"5.2 paired surrogates", bytes({0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80}), -1},
      {"above U+10FFFF", bytes({0xF4, 0x90, 0x80, 0x80}), -1},
      {"lead F5", bytes({0xF5, 0x80, 0x80, 0x80}), -1},
  };
  for (const Case& c : cases) {
    // errno is cleared so that an EILSEQ seen below can only come from this case's calls.
    errno = 0;
    EXPECT_EQ(utf8_mblen(c.text.data(), c.text.size()), c.length) << c.what;
    // c_str adds the terminator, which is what utf8_mblen_nul uses to find the end.
    EXPECT_EQ(utf8_mblen_nul(c.text.c_str()), c.length) << c.what;
    if (c.length < 0) {
      EXPECT_EQ(errno, EILSEQ) << c.what;
    }
    int32_t i = 0;
    UChar32 icu;
    U8_NEXT(reinterpret_cast<const uint8_t*>(c.text.data()), i, static_cast<int32_t>(c.text.size()), icu);
    // Only the validity of the first character is compared with ICU. For the paired surrogates,
    // ICU already rejects the first three bytes.
    EXPECT_EQ(icu < 0, c.length < 0) << c.what << ": ICU disagrees";
  }
}

// --- Character cells ----------------------------------------------------------------------------

TEST(Utf8Cells, Mblen) {
  // A null pointer, a zero count and a leading NUL all give 0, not an error.
  EXPECT_EQ(utf8_mblen(nullptr, 4), 0);
  EXPECT_EQ(utf8_mblen("a", 0), 0);
  EXPECT_EQ(utf8_mblen("", 1), 0);
  EXPECT_EQ(utf8_mblen("a", 1), 1);
  EXPECT_EQ(utf8_mblen("\x7F", 1), 1);
  EXPECT_EQ(utf8_mblen("\xC3\xA9", 2), 2);
  EXPECT_EQ(utf8_mblen("\xE2\x82\xAC", 3), 3);
  EXPECT_EQ(utf8_mblen("\xF0\x9F\x98\x80", 4), 4);
  errno = 0;
  EXPECT_EQ(utf8_mblen("\xC2", 1), -1);  // the count cuts the character short
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_EQ(utf8_mblen("\xE2\x82\xAC", 2), -1);
  EXPECT_EQ(utf8_mblen_nul(nullptr), 0);
  // The terminator after two of the three bytes cuts the character short.
  EXPECT_EQ(utf8_mblen_nul("\xE2\x82"), -1);
}

TEST(Utf8Cells, MbtowcStoresOneUnit) {
  char16_t unit = 0x1234;
  // A null source and a NUL character both return 0, and the NUL leaves *unit untouched.
  EXPECT_EQ(utf8_mbtowc(&unit, nullptr, 4), 0);
  EXPECT_EQ(utf8_mbtowc(&unit, "", 4), 0);
  EXPECT_EQ(unit, 0x1234);  // nothing stored for the NUL
  EXPECT_EQ(utf8_mbtowc(&unit, "A", 0), 0);
  EXPECT_EQ(utf8_mbtowc(&unit, "A", 1), 1);
  EXPECT_EQ(unit, u'A');
  EXPECT_EQ(utf8_mbtowc(&unit, "\xC3\xA9", 2), 2);
  EXPECT_EQ(unit, 0xE9);
  EXPECT_EQ(utf8_mbtowc(&unit, "\xEF\xBF\xBF", 3), 3);
  EXPECT_EQ(unit, 0xFFFF);

  errno = 0;
  EXPECT_EQ(utf8_mbtowc(&unit, "\xF0\x9F\x98\x80", 4), -1);  // one unit cannot hold it
  EXPECT_EQ(errno, E2BIG);
  // With no destination the call only measures the character, so a character too big for one unit
  // still reports its 4 bytes.
  EXPECT_EQ(utf8_mbtowc(nullptr, "\xF0\x9F\x98\x80", 4), 4);
  errno = 0;
  // Bytes ED A0 80 spell a surrogate, which is invalid UTF-8.
  EXPECT_EQ(utf8_mbtowc(&unit, "\xED\xA0\x80", 3), -1);
  EXPECT_EQ(errno, EILSEQ);

  // Where the caller has room for two units, the pair.
  char16_t pair[2];
  // U+1F600 minus 0x10000 is 0xF600. 0xD800 + (0xF600 >> 10) gives 0xD83D, and 0xDC00 + (0xF600 &
  // 0x3FF) gives 0xDE00.
  EXPECT_EQ(utf8_mbtowc16(pair, 2, "\xF0\x9F\x98\x80", 4), 4);
  EXPECT_EQ(pair[0], 0xD83D);
  EXPECT_EQ(pair[1], 0xDE00);
}

TEST(Utf8Cells, Wctomb) {
  struct Case {
    char16_t unit;
    string expected;  // empty: -1 with EILSEQ
  };
  // The cases sit on the byte-length boundaries: 0x7F takes 1 byte, 0x80 and 0x7FF take 2, and
  // 0x800 takes 3.
  const Case cases[] = {
      {u'A', "A"},
      {0x00, string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0xD800, ""},
      {0xDBFF, ""},
      {0xDC00, ""},
      {0xDFFF, ""},
  };
  for (const Case& c : cases) {
    char out[4] = {};
    errno = 0;
    int r = utf8_wctomb(out, c.unit);
    if (c.expected.empty()) {
      EXPECT_EQ(r, -1) << std::hex << int{c.unit};
      EXPECT_EQ(errno, EILSEQ);
    } else {
      ASSERT_EQ(r, static_cast<int>(c.expected.size())) << std::hex << int{c.unit};
      // Exactly r bytes are compared, so the zero byte written for unit 0 is counted.
      EXPECT_EQ(string(out, static_cast<size_t>(r)), c.expected);
    }
  }
  // With a null output the call writes nothing and returns 0.
  EXPECT_EQ(utf8_wctomb(nullptr, u'a'), 0);
}

TEST(Utf8Cells, BtowcAndWctob) {
  // Only 0..0x7F map to a unit. 0x80 and above, -1 and 0x100 all give CRT_WEOF.
  EXPECT_EQ(btk_btowc_unicode(0), 0);
  EXPECT_EQ(btk_btowc_unicode('A'), u'A');
  EXPECT_EQ(btk_btowc_unicode(0x7F), 0x7F);
  EXPECT_EQ(btk_btowc_unicode(0x80), crt::CRT_WEOF);
  EXPECT_EQ(btk_btowc_unicode(0xE9), crt::CRT_WEOF);
  EXPECT_EQ(btk_btowc_unicode(-1), crt::CRT_WEOF);
  EXPECT_EQ(btk_btowc_unicode(0x100), crt::CRT_WEOF);

  EXPECT_EQ(btk_wctob_unicode(u'A'), 'A');
  // Full-width forms FF01..FF5E map back to 0x21..0x7E by subtracting 0xFEE0: 0xFF21 - 0xFEE0 =
  // 0x41.
  EXPECT_EQ(btk_wctob_unicode(0xFF21), 0x41);  // FULLWIDTH LATIN CAPITAL LETTER A
  EXPECT_EQ(btk_wctob_unicode(0xFF01), 0x21);
  EXPECT_EQ(btk_wctob_unicode(0xFF5E), 0x7E);
  EXPECT_EQ(btk_wctob_unicode(0x00E9), -1);
  EXPECT_EQ(btk_wctob_unicode(0xFF00), -1);  // no full-width form; would have been a space
  EXPECT_EQ(btk_wctob_unicode(0xFF5F), -1);  // a full-width parenthesis, not DEL
  EXPECT_EQ(btk_wctob_unicode(crt::CRT_WEOF), -1);
}

// Every unit that wctob gives a byte is one that iswascii counts, and the other way round.
TEST(Utf8Cells, WctobAgreesWithIswascii) {
  // Every BMP unit is checked, and ASSERT stops at the first disagreement rather than flooding the
  // log.
  for (int u = 0; u <= 0xFFFF; ++u) {
    auto unit = static_cast<crt::wint_t>(u);
    ASSERT_EQ(btk_wctob_unicode(unit) != -1, uni_iswascii(unit) != 0) << std::hex << u;
  }
}

TEST(Utf8Cells, CaseOfAsciiLettersOnly) {
  struct Case {
    string text, lower, upper;
  };
  // Only ASCII letters change case. The bytes of multi-byte characters and of invalid sequences
  // are kept.
  const Case cases[] = {
      {"", "", ""},
      {"Hello, World 09", "hello, world 09", "HELLO, WORLD 09"},
      {"gr\xC3\xBC\xC3\x9F" "e", "gr\xC3\xBC\xC3\x9F" "e", "GR\xC3\xBC\xC3\x9F" "E"},  // grüße
      {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89", "\xC3\x89T\xC3\x89"},                  // ÉTÉ
      // Raw bytes of a run and invalid bytes stay as they are in every locale.
      {"a\x01\x8A\x9A\x02z\xC0", "a\x01\x8A\x9A\x02z\xC0", "A\x01\x8A\x9A\x02Z\xC0"},
  };
  for (const Case& c : cases) {
    string text = c.text;
    // Both functions convert in place and return the pointer they were given.
    EXPECT_EQ(btk_strlwr_unicode(text.data()), text.data());
    EXPECT_EQ(text, c.lower);
    text = c.text;
    EXPECT_EQ(btk_strupr_unicode(text.data()), text.data());
    EXPECT_EQ(text, c.upper);
  }
  // A null string comes back as null.
  EXPECT_EQ(btk_strlwr_unicode(nullptr), nullptr);
}

// --- Search and span ----------------------------------------------------------------------------

// The offset of a found position, -1 for null.
long offset(const char* text, const char* found) { return found ? found - text : -1; }

TEST(Utf8Search, Strchr) {
  struct Case {
    const char* text;
    int32_t code_point;
    long expected;
    bool eilseq;
  };
  // The byte offsets are a 0, é 1..2, b 3, € 4..6, c 7, the emoji 8..11 and the terminator 12.
  const char* const text = "a\xC3\xA9" "b\xE2\x82\xAC" "c\xF0\x9F\x98\x80";  // aébۥc😀
  const Case cases[] = {
      {text, 'a', 0, false},
      {text, 'c', 7, false},
      {text, 0, 12, false},  // the terminator
      {text, 0xE9, 1, false},
      {text, 0x20AC, 4, false},
      {text, 0x1F600, 8, false},
      {text, 0xC9, -1, false},
      {"", 0xE9, -1, false},
      {text, 0xD800, -1, true},
      {text, 0x110000, -1, true},
      {text, -61, -1, true},
      {"\xE2\x82", 0x20AC, -1, false},  // the bytes must all lie before the terminator
  };
  for (const Case& c : cases) {
    errno = 0;
    // Checking errno in both directions also catches EILSEQ set for a valid but absent code point.
    EXPECT_EQ(offset(c.text, utf8_strchr(c.text, c.code_point)), c.expected) << std::hex << c.code_point;
    EXPECT_EQ(errno == EILSEQ, c.eilseq) << std::hex << c.code_point;
  }
  EXPECT_EQ(utf8_strchr(nullptr, 'a'), nullptr);
}

TEST(Utf8Search, Strstr) {
  const char* const text = "x\xC3\xA9y\xC3\xA9z";
  // A null or empty needle matches at the start of the text, as strstr does for an empty one.
  EXPECT_EQ(utf8_strstr(text, nullptr), text);
  EXPECT_EQ(utf8_strstr(text, ""), text);
  EXPECT_EQ(offset(text, utf8_strstr(text, "y")), 3);
  EXPECT_EQ(offset(text, utf8_strstr(text, "\xC3\xA9z")), 4);
  // The text holds é at offsets 1 and 4, and the first match is returned.
  EXPECT_EQ(offset(text, utf8_strstr(text, "\xC3\xA9")), 1);
  EXPECT_EQ(offset(text, utf8_strstr(text, "zz")), -1);
  errno = 0;
  EXPECT_EQ(utf8_strstr(text, "\xC3"), nullptr);  // one byte from 0x80 up finds nothing
  EXPECT_EQ(errno, EILSEQ);
}

// spn counts the bytes of leading characters found in the set, and cspn counts the bytes before
// the first character found there. For "abcabd" with set "abc", a, b, c, a and b match and d ends
// the span at 5.
TEST(Utf8Search, SpanAndComplementSpan) {
  struct Case {
    const char* text;
    const char* set;
    size_t spn;
    bool spn_eilseq;  // an invalid sequence in the text ended the walk
    size_t cspn;
    bool cspn_eilseq;
  };
  const Case cases[] = {
      {"aaab", "a", 3, false, 0, false},
      {"xyz\xC3\xA9", "\xC3\xA9", 0, false, 3, false},
      {"\xC3\xA9\xC3\xA9x", "\xC3\xA9", 4, false, 0, false},
      {"\xC3\xA9\xC3", "\xC3\xA9", 2, false, 0, false},  // a cut repetition is not counted
      {"abcabd", "abc", 5, false, 0, false},
      {"abc", "", 0, false, 3, false},
      {"", "ab", 0, false, 0, false},
      {"\xC3\xA9" "a\xE2\x82\xAC" "b", "\xE2\x82\xAC\xC3\xA9" "a", 6, false, 0, false},
      {"xy\xE2\x82\xAC" "b", "\xE2\x82\xAC" "b", 0, false, 2, false},
      {"12,34;56", ",;", 0, false, 2, false},
      // An invalid sequence ends both walks there, with EILSEQ, whatever follows it.
      {"aa\xFF" "aa", "ab", 2, true, 0, false},
      {"bc\xC3(,", ",;", 0, false, 2, true},
      {"\x80" "a", "ab", 0, true, 0, true},
  };
  for (const Case& c : cases) {
    // errno is cleared before each walk so each EILSEQ flag is judged on its own.
    errno = 0;
    EXPECT_EQ(utf8_strspn(c.text, c.set), c.spn) << c.text << " / " << c.set;
    EXPECT_EQ(errno == EILSEQ, c.spn_eilseq) << c.text << " / " << c.set;
    errno = 0;
    EXPECT_EQ(utf8_strcspn(c.text, c.set), c.cspn) << c.text << " / " << c.set;
    EXPECT_EQ(errno == EILSEQ, c.cspn_eilseq) << c.text << " / " << c.set;
  }
  // A null set contains nothing, so spn is 0 and cspn covers all 3 bytes. A null text gives 0 for
  // both.
  EXPECT_EQ(utf8_strspn("abc", nullptr), 0u);
  EXPECT_EQ(utf8_strcspn("abc", nullptr), 3u);
  EXPECT_EQ(utf8_strspn(nullptr, "a"), 0u);
  EXPECT_EQ(utf8_strcspn(nullptr, "a"), 0u);
}

}  // namespace
