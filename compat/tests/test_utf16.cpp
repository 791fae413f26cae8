// UTF-8 <-> UTF-16 conversion, checked against glibc's iconv ("UTF-8" <-> "UTF-16LE") on a
// table of strings, on seeded random text, and on a table of invalid input.
#include "compat/text/utf16.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "compat/tests/support.h"

namespace {

using compat_test::iconv_bytes;
using compat_test::le_bytes;
using compat_test::le_units;

std::optional<std::u16string> reference_to_utf16(const std::string& utf8) {
  auto b = iconv_bytes("UTF-16LE", "UTF-8", utf8);
  if (!b) return std::nullopt;
  return le_units(*b);
}

std::optional<std::string> reference_to_utf8(const std::u16string& utf16) {
  return iconv_bytes("UTF-8", "UTF-16LE", le_bytes(utf16));
}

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

struct Pair {
  std::string utf8;
  std::u16string utf16;
};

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

TEST(Utf16, ConvertsTheTableLikeIconv) {
  for (const Pair& p : PAIRS) {
    SCOPED_TRACE(p.utf8);
    EXPECT_EQ(reference_to_utf16(p.utf8), p.utf16);
    EXPECT_EQ(reference_to_utf8(p.utf16), p.utf8);
    EXPECT_EQ(ours_to_utf16(p.utf8), p.utf16);
    EXPECT_EQ(ours_to_utf8(p.utf16), p.utf8);
  }
}

TEST(Utf16, LengthStopsAtTheTerminator) {
  EXPECT_EQ(compat_utf16_length(u""), 0u);
  EXPECT_EQ(compat_utf16_length(u"abc"), 3u);
  EXPECT_EQ(compat_utf16_length(u"\U0001F600x"), 3u);
  EXPECT_EQ(compat_utf16_length(u"ab\0cd"), 2u);
}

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
    SCOPED_TRACE(testing::PrintToString(std::string(c)));
    EXPECT_EQ(reference_to_utf16(c), std::nullopt);
    std::u16string out = u"stale";
    EXPECT_FALSE(compat_utf8_to_utf16(c, std::char_traits<char>::length(c), out));
    EXPECT_TRUE(out.empty());
  }
}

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

// Random text from three sources, each compared with iconv: scalar values spread over every
// encoding length (both directions), bytes that are mostly UTF-8-shaped (validity and result)
// and units that are often surrogates (validity and result).
TEST(Utf16, AgreesWithIconvOnRandomText) {
  std::mt19937 rng(20240611);
  auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  int valid_utf8 = 0, invalid_utf8 = 0, valid_utf16 = 0, invalid_utf16 = 0;

  for (int round = 0; round < 2000; ++round) {
    std::string utf32;
    for (int n = pick(0, 12); n > 0; --n) {
      static constexpr uint32_t RANGES[][2] = {
          {0x01, 0x7F}, {0x80, 0x7FF}, {0x800, 0xD7FF}, {0xE000, 0xFFFF}, {0x10000, 0x10FFFF}};
      const auto& r = RANGES[pick(0, 4)];
      const uint32_t cp = pick(r[0], r[1]);
      for (int k = 0; k < 4; ++k) utf32.push_back(static_cast<char>(cp >> (8 * k)));
    }
    const auto utf8 = iconv_bytes("UTF-8", "UTF-32LE", utf32);
    const auto utf16 = iconv_bytes("UTF-16LE", "UTF-32LE", utf32);
    ASSERT_TRUE(utf8 && utf16);
    EXPECT_EQ(ours_to_utf16(*utf8), le_units(*utf16));
    EXPECT_EQ(ours_to_utf8(le_units(*utf16)), *utf8);
  }

  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    for (int n = pick(1, 8); n > 0; --n) {
      static constexpr unsigned char INTERESTING[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                                      0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF,
                                                      0xF0, 0xF4, 0xF5, 0xFF};
      bytes.push_back(static_cast<char>(pick(0, 1) ? INTERESTING[pick(0, sizeof INTERESTING - 1)]
                                                   : pick(0, 255)));
    }
    const auto expected = reference_to_utf16(bytes);
    (expected ? valid_utf8 : invalid_utf8)++;
    ASSERT_EQ(ours_to_utf16(bytes), expected) << testing::PrintToString(bytes);
  }

  for (int round = 0; round < 20000; ++round) {
    std::u16string units;
    for (int n = pick(1, 6); n > 0; --n)
      units.push_back(static_cast<char16_t>(pick(0, 2) == 0 ? pick(0, 0xFFFF) : pick(0xD7FF, 0xE000)));
    const auto expected = reference_to_utf8(units);
    (expected ? valid_utf16 : invalid_utf16)++;
    ASSERT_EQ(ours_to_utf8(units), expected) << testing::PrintToString(le_bytes(units));
  }

  // The generators must reach both outcomes, or the comparison proves little.
  EXPECT_GT(valid_utf8, 1000);
  EXPECT_GT(invalid_utf8, 1000);
  EXPECT_GT(valid_utf16, 1000);
  EXPECT_GT(invalid_utf16, 1000);
}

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
    std::u16string w(64, u'#');
    EXPECT_EQ(compat_utf8_to_utf16_buf(text.data(), text.size(), w.data(), c.out_size), c.to_utf16);
    const std::u16string w_start = c.to_utf16 > 0 ? wide + u'\0' : std::u16string(1, u'\0');
    EXPECT_EQ(w.substr(0, w_start.size()), w_start);
    std::string n(64, '#');
    EXPECT_EQ(compat_utf16_to_utf8_buf(wide.data(), wide.size(), n.data(), c.out_size), c.to_utf8);
    const std::string n_start = c.to_utf8 > 0 ? text + '\0' : std::string(1, '\0');
    EXPECT_EQ(n.substr(0, n_start.size()), n_start);
  }
}

TEST(Utf16, FixedBuffersAnswerTheSizeWhenAskedAndZeroForInvalidText) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80";
  const std::u16string wide = u"a\u00E9\U0001F600";
  EXPECT_EQ(compat_utf8_to_utf16_buf(text.data(), text.size(), nullptr, 0), 5);
  EXPECT_EQ(compat_utf16_to_utf8_buf(wide.data(), wide.size(), nullptr, 0), 8);
  EXPECT_EQ(compat_utf8_to_utf16_buf("", 0, nullptr, 0), 1);
  EXPECT_EQ(compat_utf8_to_utf16_buf(text.data(), text.size(), nullptr, 8), 0);

  char16_t w[8] = {u'#'};
  EXPECT_EQ(compat_utf8_to_utf16_buf("", 0, w, 8), 1);
  EXPECT_EQ(w[0], u'\0');
  EXPECT_EQ(compat_utf8_to_utf16_buf("a\xC0\x80", 3, nullptr, 0), 0);
  EXPECT_EQ(compat_utf8_to_utf16_buf("a\xC0\x80", 3, w, 8), 0);
  const char16_t lone[] = {u'a', 0xD800};
  char n[8] = {'#'};
  EXPECT_EQ(compat_utf16_to_utf8_buf(lone, 2, nullptr, 0), 0);
  EXPECT_EQ(compat_utf16_to_utf8_buf(lone, 2, n, 8), 0);
  EXPECT_EQ(n[0], '\0');
}

}  // namespace
