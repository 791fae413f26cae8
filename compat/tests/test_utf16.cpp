// UTF-8 <-> UTF-16 conversion, checked against glibc's iconv ("UTF-8" <-> "UTF-16LE") on a
// table of strings, on seeded random text, and on a table of invalid input; the lenient forms
// against ICU's conversions with substitution; the one-character steps over every code point;
// the upper case of names against ICU's.
#include "compat/text/utf16.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cerrno>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "compat/tests/support.h"
#include "compat/text/name_upcase.h"

namespace {

using compat_test::iconv_bytes;
using compat_test::le_bytes;
using compat_test::le_units;

// Converts with iconv from UTF-8 to UTF-16LE and turns the little-endian bytes into units; an
// empty optional from iconv_bytes, as for input iconv refuses, passes through as nullopt, so
// refusal and result compare in one step.
std::optional<std::u16string> reference_to_utf16(const std::string& utf8) {
  auto b = iconv_bytes("UTF-16LE", "UTF-8", utf8);
  if (!b) return std::nullopt;
  return le_units(*b);
}

// iconv works on bytes, so the units are first laid out as little-endian bytes, low byte first.
std::optional<std::string> reference_to_utf8(const std::u16string& utf16) {
  return iconv_bytes("UTF-8", "UTF-16LE", le_bytes(utf16));
}

// Wraps the converter's bool result in an optional so it compares directly with the iconv
// reference; on failure whatever the converter left in `out` is dropped.
std::optional<std::u16string> ours_to_utf16(const std::string& utf8) {
  std::u16string out;
  if (!compat_utf8_to_utf16(utf8.data(), utf8.size(), out)) return std::nullopt;
  return out;
}

std::optional<std::string> ours_to_utf8(const std::u16string& utf16) {
  std::string out;
  if (!compat_utf16_to_utf8(utf16.data(), utf16.size(), out)) return std::nullopt;
  return out;
}

// One string in both encodings; each side must convert to exactly the other.
struct Pair {
  std::string utf8;
  std::u16string utf16;
};

// Entries sit on each side of every UTF-8 length boundary (7F/80, 7FF/800, FFFF/10000), at both
// edges of the surrogate gap (D7FF, E000) and at the top scalar U+10FFFF; the NUL case is built
// with explicit lengths, as a literal would stop at the NUL, and U+FEFF must be converted like any
// character, not dropped.
const std::vector<Pair> PAIRS = {
    {"", u""},
    {"A", u"A"},
    {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    {"\x7F", u"\x7F"},
    {"\xC2\x80", u"\u0080"},
    {"h\xC3\xA9llo", u"h\u00E9llo"},
    {"\xDF\xBF", u"\u07FF"},
    {"\xE0\xA0\x80", u"\u0800"},
    {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", u"\u65E5\u672C\u8A9E"},
    {"\xED\x9F\xBF", u"\uD7FF"},
    {"\xEE\x80\x80", u"\uE000"},
    {"\xEF\xBB\xBF" "x", u"\uFEFFx"},
    {"\xEF\xBF\xBF", u"\uFFFF"},
    {"\xF0\x90\x80\x80", u"\U00010000"},
    {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
    {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    {"C:\\dir\\\xD0\xB4\xD0\xB0", u"C:\\dir\\\u0434\u0430"},
};

// iconv is checked against the table as well, so a wrong table entry fails there instead of only
// proving the converter agrees with a mistake.
TEST(Utf16, ConvertsTheTableLikeIconv) {
  for (const Pair& p : PAIRS) {
    SCOPED_TRACE(p.utf8);
    EXPECT_EQ(reference_to_utf16(p.utf8), p.utf16);
    EXPECT_EQ(reference_to_utf8(p.utf16), p.utf8);
    EXPECT_EQ(ours_to_utf16(p.utf8), p.utf16);
    EXPECT_EQ(ours_to_utf8(p.utf16), p.utf8);
  }
}

// The count is of UTF-16 units up to the first NUL: U+1F600 takes two units, so with the `x` the
// answer is 3, and "ab\0cd" counts 2.
TEST(Utf16, LengthStopsAtTheTerminator) {
  EXPECT_EQ(compat_utf16_length(u""), 0u);
  EXPECT_EQ(compat_utf16_length(u"abc"), 3u);
  EXPECT_EQ(compat_utf16_length(u"\U0001F600x"), 3u);
  EXPECT_EQ(compat_utf16_length(u"ab\0cd"), 2u);
}

// Each case must be refused by iconv too, so the list covers only text both sides call invalid:
// overlong forms, encoded surrogates, values past U+10FFFF, bad leads, truncation and a lead
// followed by a non-continuation byte.
TEST(Utf16, RefusesInvalidUtf8LikeIconv) {
  const char* const cases[] = {
      "\x80",              // continuation without a lead
      "a\xBF",             //
      "\xC0\x80",          // overlong NUL
      "\xC1\xBF",          // overlong U+007F
      "\xE0\x80\x80",      // overlong
      "\xE0\x9F\xBF",      // overlong U+07FF
      "\xED\xA0\x80",      // U+D800
      "\xED\xBF\xBF",      // U+DFFF
      "\xED\xA0\xBD\xED\xB8\x80",  // a surrogate pair spelled in UTF-8 (CESU-8)
      "\xF0\x80\x80\x80",  // overlong
      "\xF0\x8F\xBF\xBF",  // overlong U+FFFF
      "\xF4\x90\x80\x80",  // U+110000
      "\xF5\x80\x80\x80",  // lead past F4
      "\xF8\x88\x80\x80\x80",  // five-byte form
      "\xFE",              //
      "\xFF",              //
      "\xC3",              // truncated at the end
      "x\xE6\x97",         //
      "\xF0\x9F\x98",      //
      "\xC3\x28",          // lead followed by a non-continuation
      "\xE6\x28\xA5",      //
      "\xF0\x9F\x28\x80",  //
  };
  for (const char* c : cases) {
    // The bytes are printed escaped, as most of them are not printable.
    SCOPED_TRACE(testing::PrintToString(std::string(c)));
    EXPECT_EQ(reference_to_utf16(c), std::nullopt);
    // Pre-filled so that the check below shows failure empties the output rather than leaving old
    // contents.
    std::u16string out = u"stale";
    // char_traits gives the C string's length; no case holds a NUL.
    EXPECT_FALSE(compat_utf8_to_utf16(c, std::char_traits<char>::length(c), out));
    EXPECT_TRUE(out.empty());
  }
}

// Lone high, lone low, low before high, and a high followed by another high before its low: all
// must be refused by iconv and by the converter.
TEST(Utf16, RefusesUnpairedSurrogatesLikeIconv) {
  const std::u16string cases[] = {
      {0xD800}, {0xDBFF}, {0xDC00}, {0xDFFF},
      {0xD800, u'a'}, {u'a', 0xDBFF}, {0xDC00, 0xD800}, {0xD800, 0xD800, 0xDC00},
      {u'x', 0xDFFF, u'y'},
  };
  for (const std::u16string& c : cases) {
    SCOPED_TRACE(testing::PrintToString(le_bytes(c)));
    EXPECT_EQ(reference_to_utf8(c), std::nullopt);
    std::string out = "stale";
    EXPECT_FALSE(compat_utf16_to_utf8(c.data(), c.size(), out));
    EXPECT_TRUE(out.empty());
  }
}

// Bytes that are mostly UTF-8-shaped: valid and invalid sequences alike.
std::string random_bytes(std::mt19937& rng) {
  // Both bounds are inclusive.
  auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  // Bytes at the edges of the ASCII, continuation and lead ranges; half the bytes come from this
  // list and half are uniform over 0..255, so sequences are often nearly valid.
  static constexpr unsigned char INTERESTING[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                                  0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  std::string bytes;
  // Between 1 and 8 bytes.
  for (int n = pick(1, 8); n > 0; --n)
    bytes.push_back(static_cast<char>(pick(0, 1) ? INTERESTING[pick(0, sizeof INTERESTING - 1)] : pick(0, 255)));
  return bytes;
}

// Units that are often surrogates, paired or not.
std::u16string random_units(std::mt19937& rng) {
  auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  std::u16string units;
  for (int n = pick(1, 6); n > 0; --n)
    units.push_back(static_cast<char16_t>(pick(0, 2) == 0 ? pick(0, 0xFFFF) : pick(0xD7FF, 0xE000)));
  return units;
}

// Random text from three sources, each compared with iconv: scalar values spread over every
// encoding length (both directions), bytes that are mostly UTF-8-shaped (validity and result)
// and units that are often surrogates (validity and result).
TEST(Utf16, AgreesWithIconvOnRandomText) {
  // A fixed seed keeps every run of the test on the same inputs.
  std::mt19937 rng(20240611);
  auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  int valid_utf8 = 0, invalid_utf8 = 0, valid_utf16 = 0, invalid_utf16 = 0;

  // Builds UTF-32LE from up to 12 scalar values; each of the five ranges is picked equally often,
  // so four-byte forms appear as often as ASCII, and surrogates are excluded so iconv must
  // succeed, which the ASSERT requires.
  for (int round = 0; round < 2000; ++round) {
    std::string utf32;
    for (int n = pick(0, 12); n > 0; --n) {
      static constexpr uint32_t RANGES[][2] = {
          {0x01, 0x7F}, {0x80, 0x7FF}, {0x800, 0xD7FF}, {0xE000, 0xFFFF}, {0x10000, 0x10FFFF}};
      const auto& r = RANGES[pick(0, 4)];
      const uint32_t cp = pick(r[0], r[1]);
      // Little-endian: k = 0 writes the low byte first.
      for (int k = 0; k < 4; ++k) utf32.push_back(static_cast<char>(cp >> (8 * k)));
    }
    const auto utf8 = iconv_bytes("UTF-8", "UTF-32LE", utf32);
    const auto utf16 = iconv_bytes("UTF-16LE", "UTF-32LE", utf32);
    ASSERT_TRUE(utf8 && utf16);
    EXPECT_EQ(ours_to_utf16(*utf8), le_units(*utf16));
    EXPECT_EQ(ours_to_utf8(le_units(*utf16)), *utf8);
  }

  for (int round = 0; round < 20000; ++round) {
    const std::string bytes = random_bytes(rng);
    const auto expected = reference_to_utf16(bytes);
    (expected ? valid_utf8 : invalid_utf8)++;
    // Refusal and result are compared together, since both sides return nullopt on invalid input.
    ASSERT_EQ(ours_to_utf16(bytes), expected) << testing::PrintToString(bytes);
  }

  for (int round = 0; round < 20000; ++round) {
    const std::u16string units = random_units(rng);
    const auto expected = reference_to_utf8(units);
    (expected ? valid_utf16 : invalid_utf16)++;
    ASSERT_EQ(ours_to_utf8(units), expected) << testing::PrintToString(le_bytes(units));
  }

  // The generators must reach both outcomes, or the comparison proves little.
  EXPECT_GT(valid_utf8, 1000);
  // Each counter must pass 1000 of its 20000 rounds; a generator change that made nearly every
  // input valid, or nearly every input invalid, would fail here.
  EXPECT_GT(invalid_utf8, 1000);
  EXPECT_GT(valid_utf16, 1000);
  EXPECT_GT(invalid_utf16, 1000);
}

// The text needs 4 units plus a terminator and 7 bytes plus a terminator, so UTF-16 output
// succeeds, answering 5, from size 5 up, and UTF-8 output, answering 8, from size 8 up; anything
// smaller answers 0.
TEST(Utf16, FixedBuffersCountTheTerminatorAndRefuseWhatDoesNotFit) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80";  // a, e-acute, U+1F600: 4 units, 7 bytes
  const std::u16string wide = u"a\u00E9\U0001F600";
  struct Case {
    int out_size;
    int to_utf16;  // expected result of each direction with that buffer size
    int to_utf8;
  };
  const Case cases[] = {
      {1, 0, 0}, {4, 0, 0}, {5, 5, 0}, {7, 5, 0}, {8, 5, 8}, {64, 5, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out_size);
    // Filled with '#' so the check below sees exactly which units were written.
    std::u16string w(64, u'#');
    EXPECT_EQ(compat_utf8_to_utf16_buf(text.data(), text.size(), w.data(), c.out_size), c.to_utf16);
    // On success the converted text and its terminator are expected; on failure only a terminator
    // at the start, even with a buffer of one unit.
    const std::u16string w_start = c.to_utf16 > 0 ? wide + u'\0' : std::u16string(1, u'\0');
    EXPECT_EQ(w.substr(0, w_start.size()), w_start);
    std::string n(64, '#');
    EXPECT_EQ(compat_utf16_to_utf8_buf(wide.data(), wide.size(), n.data(), c.out_size), c.to_utf8);
    const std::string n_start = c.to_utf8 > 0 ? text + '\0' : std::string(1, '\0');
    EXPECT_EQ(n.substr(0, n_start.size()), n_start);
  }
}

// A null buffer with size 0 asks for the size needed, terminator included, so empty input needs 1;
// a null buffer with a nonzero size answers 0.
TEST(Utf16, FixedBuffersAnswerTheSizeWhenAskedAndZeroForInvalidText) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80";
  const std::u16string wide = u"a\u00E9\U0001F600";
  EXPECT_EQ(compat_utf8_to_utf16_buf(text.data(), text.size(), nullptr, 0), 5);
  EXPECT_EQ(compat_utf16_to_utf8_buf(wide.data(), wide.size(), nullptr, 0), 8);
  EXPECT_EQ(compat_utf8_to_utf16_buf("", 0, nullptr, 0), 1);
  EXPECT_EQ(compat_utf8_to_utf16_buf(text.data(), text.size(), nullptr, 8), 0);

  // Only w[0] starts as '#'; the rest are zero, so the check on w[0] shows the terminator was
  // written.
  char16_t w[8] = {u'#'};
  EXPECT_EQ(compat_utf8_to_utf16_buf("", 0, w, 8), 1);
  EXPECT_EQ(w[0], u'\0');
  // Invalid text answers 0 both when asked for the size and when given room; the overlong C0 80
  // makes it invalid.
  EXPECT_EQ(compat_utf8_to_utf16_buf("a\xC0\x80", 3, nullptr, 0), 0);
  EXPECT_EQ(compat_utf8_to_utf16_buf("a\xC0\x80", 3, w, 8), 0);
  const char16_t lone[] = {u'a', 0xD800};
  char n[8] = {'#'};
  EXPECT_EQ(compat_utf16_to_utf8_buf(lone, 2, nullptr, 0), 0);
  EXPECT_EQ(compat_utf16_to_utf8_buf(lone, 2, n, 8), 0);
  // Even on failure the output starts with a terminator.
  EXPECT_EQ(n[0], '\0');
}

// ---- The lenient forms, against ICU's conversions with U+FFFD as the substitute ----

std::u16string icu_to_utf16(const std::string& utf8) {
  // Each input byte yields at most one unit: a four-byte sequence gives two units and every
  // substituted part consumes at least one byte, so the size plus one never runs short.
  std::u16string out(utf8.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode err = U_ZERO_ERROR;
  // Each ill-formed part becomes U+FFFD; nullptr skips counting substitutions, and `length`
  // receives the units written.
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &err);
  EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string icu_to_utf8(const std::u16string& utf16) {
  // Each unit yields at most three bytes: a pair of two units gives four, and a lone surrogate
  // becomes U+FFFD, three bytes.
  std::string out(utf16.size() * 3 + 1, '\0');
  int32_t length = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf16.data(),
                     static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr, &err);
  EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
  out.resize(static_cast<size_t>(length));
  return out;
}

TEST(Utf16Lenient, ReplacesEachIllFormedPartWithOneReplacementCharacter) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  // A truncated or interrupted sequence that began validly costs one U+FFFD, as with F0 9F before
  // '('; a lead whose next byte cannot follow it stands alone, so E0 80 80, ED A0 80 and F4 90 80
  // 80 give one per byte.
  const Case cases[] = {
      {"", u""},
      {"a\xC3\xA9", u"a\u00E9"},                  // valid text passes unchanged
      {"\x80", u"\uFFFD"},
      {"\xC3", u"\uFFFD"},                         // cut short at the end: one for the whole
      {"x\xE6\x97", u"x\uFFFD"},
      {"\xF0\x9F\x98!", u"\uFFFD!"},
      {"\xC3\x28", u"\uFFFD("},
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},      // overlong: every byte on its own
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},      // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x9F\x28\x80", u"\uFFFD(\uFFFD"},
      {"\xFF\xFE", u"\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    std::u16string wide = u"stale";
    compat_utf8_to_utf16_lenient(c.utf8.data(), c.utf8.size(), wide);
    EXPECT_EQ(wide, c.utf16);
    EXPECT_EQ(icu_to_utf16(c.utf8), c.utf16);
  }
  // Each lone surrogate, high or low, becomes U+FFFD, encoded as EF BF BD, while the ASCII between
  // them stays.
  const std::u16string lone = {u'a', 0xD800, u'b', 0xDC00, 0xDBFF};
  std::string narrow = "stale";
  compat_utf16_to_utf8_lenient(lone.data(), lone.size(), narrow);
  EXPECT_EQ(narrow, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The lenient forms never fail, so every round compares a result, with a different seed from the
// strict test.
TEST(Utf16Lenient, AgreesWithIcuOnRandomText) {
  std::mt19937 rng(20261212);
  for (int round = 0; round < 20000; ++round) {
    const std::string bytes = random_bytes(rng);
    std::u16string wide;
    compat_utf8_to_utf16_lenient(bytes.data(), bytes.size(), wide);
    ASSERT_EQ(wide, icu_to_utf16(bytes)) << testing::PrintToString(bytes);
    const std::u16string units = random_units(rng);
    std::string narrow;
    compat_utf16_to_utf8_lenient(units.data(), units.size(), narrow);
    ASSERT_EQ(narrow, icu_to_utf8(units)) << testing::PrintToString(le_bytes(units));
  }
}

// ---- One character at a time ----

TEST(Utf16Steps, EveryScalarValueEncodesAndDecodesInBothForms) {
  // All 1114112 code points minus the 2048 surrogates.
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (compat_utf16_is_surrogate(cp)) continue;
    char16_t units[2];
    char bytes[4];
    const size_t n16 = compat_utf16_encode(cp, units);
    const size_t n8 = compat_utf8_encode(cp, bytes);
    ASSERT_EQ(n16, compat_utf16_size(cp));
    ASSERT_EQ(n8, compat_utf8_size(cp));
    // A two-unit result must be a high unit then a low one that combine back to the value.
    if (n16 == 2) {
      ASSERT_TRUE(compat_utf16_is_high_surrogate(units[0]) && compat_utf16_is_low_surrogate(units[1]));
      ASSERT_EQ(compat_utf16_combine(units[0], units[1]), cp);
    }
    char32_t back = 0;
    // The decoder answers the number of units it consumed.
    ASSERT_EQ(compat_utf16_decode(units, n16, back), n16);
    ASSERT_EQ(back, cp);
    size_t length = 0;
    back = 0;
    ASSERT_EQ(compat_utf8_decode(bytes, n8, back, length), compat_utf8_status::OK);
    ASSERT_EQ(length, n8);
    ASSERT_EQ(back, cp);
    // A value cut one byte short must read as incomplete, with the bytes seen reported, not as
    // invalid.
    if (n8 > 1) {  // every proper beginning is incomplete, not invalid
      ASSERT_EQ(compat_utf8_decode(bytes, n8 - 1, back, length), compat_utf8_status::INCOMPLETE);
      ASSERT_EQ(length, n8 - 1);
    }
  }
  // Spot checks against iconv for one value of each length.
  for (char32_t cp : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) {
    char16_t units[2];
    char bytes[4];
    // One value each of one, two, three and four UTF-8 bytes, the last needing a surrogate pair in
    // UTF-16.
    const std::u16string wide(units, compat_utf16_encode(cp, units));
    EXPECT_EQ(reference_to_utf8(wide), std::string(bytes, compat_utf8_encode(cp, bytes)));
  }
}

// The upper case of names: ICU's simple upper case of every code point, whatever its length in
// UTF-16, appended after what the text held; an unpaired surrogate stays as it is.
TEST(NameUpcase, EveryCodePointTakesIcusSimpleUpperCase) {
  // The name holds every non-surrogate code point in order; `expected` starts with "kept" because
  // the append form must leave existing output in place.
  std::u16string name, expected = u"kept";
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (compat_utf16_is_surrogate(cp)) continue;
    char16_t units[2];
    name.append(units, compat_utf16_encode(cp, units));
    expected.append(units, compat_utf16_encode(static_cast<char32_t>(u_toupper(static_cast<UChar32>(cp))), units));
  }
  std::u16string out = u"kept";
  compat_name_upcase_append(name, out);
  // EXPECT_TRUE keeps gtest from printing strings of over a million units on failure.
  EXPECT_TRUE(out == expected);
  // Dropping the four units of "kept" leaves what the returning form must give.
  EXPECT_TRUE(compat_name_upcase(name) == expected.substr(4));
  const std::u16string lone = {u'a', 0xD800, u'b', 0xDC00, 0xDBFF};
  // Lone surrogates are copied through while the letters around them change.
  EXPECT_TRUE(compat_name_upcase(lone) == (std::u16string{u'A', 0xD800, u'B', 0xDC00, 0xDBFF}));
  EXPECT_TRUE(compat_name_upcase(u"\U00010428x\u00E9") == u"\U00010400X\u00C9");  // Deseret, Latin
}

TEST(Utf16Steps, AWholePrefixEndsAtACharacterBoundary) {
  struct Case {
    std::string text;
    size_t whole;
  };
  // Only a character cut short at the end is dropped; bytes that cannot begin or continue any
  // character are kept, since E0 may only be followed by A0..BF.
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"a\xC3\xA9", 3},            // complete
      {"a\xC3", 1},                 // a two-byte character cut after its lead
      {"a\xE2\x82", 1},            // a three-byte one after two bytes
      {"a\xF0\x9F\x98", 1},        // a four-byte one after three
      {"a\xF0\x9F\x98\x80", 5},    // complete
      {"a\x80", 2},                 // ill-formed, not cut short: kept
      {"a\x80\x80\x80\x80", 5},
      {"a\xC3\x28", 3},
      {"a\xE0\x80", 3},            // no character begins E0 80: kept
  };
  for (const Case& c : cases)
    EXPECT_EQ(compat_utf8_whole_prefix(c.text.data(), c.text.size()), c.whole) << testing::PrintToString(c.text);
}

// A null argument succeeds and yields null; text is converted into `out`, and a lone surrogate
// fails with a null result.
TEST(Utf16Steps, AnArgumentStaysNullOrBecomesUtf8) {
  std::string out;
  const char* result = "stale";
  EXPECT_TRUE(compat_utf16_arg(nullptr, out, result));
  EXPECT_EQ(result, nullptr);
  EXPECT_TRUE(compat_utf16_arg(u"C:\\\u00DC", out, result));
  EXPECT_STREQ(result, "C:\\\xC3\x9C");
  const char16_t lone[] = {u'a', 0xDC00, 0};
  EXPECT_FALSE(compat_utf16_arg(lone, out, result));
  EXPECT_EQ(result, nullptr);
}

}  // namespace
