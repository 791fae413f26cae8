// The multibyte-string operations in both modes: UTF-8 with Unicode on (in this process), and
// the runtime's functions of code page 932 with BTK_UNICODE_DISABLED (in a fresh process).
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "baselib/tests/child.h"
#include "baselib/unicode/mbstring.h"
#include "baselib/unicode/uni_tables.h"
#include "baselib/unicode/utf8chars.h"
#include "compat/crt/locale.h"

namespace {

using std::string;

long offset(const char* text, const char* found) { return found ? found - text : -1; }

class MbstringUnicode : public testing::Test {
 protected:
  void SetUp() override {
    btk_unicode_init_cell();
    if (!btk_unicode_enabled()) GTEST_SKIP() << "Unicode is disabled in this environment";
  }
};

TEST_F(MbstringUnicode, CharacterLength) {
  EXPECT_EQ(btk_mbclen("a"), 1);
  EXPECT_EQ(btk_mbclen(""), 1);  // the NUL counts as one byte
  EXPECT_EQ(btk_mbclen(nullptr), 1);
  EXPECT_EQ(btk_mbclen("\xC3\xA9"), 2);
  EXPECT_EQ(btk_mbclen("\xE2\x82\xAC"), 3);
  EXPECT_EQ(btk_mbclen("\xF0\x9F\x98\x80"), 4);
  errno = 0;
  EXPECT_EQ(btk_mbclen("\xC3"), -1);  // 0xC3 and then the terminator
  EXPECT_EQ(errno, EILSEQ);
}

TEST_F(MbstringUnicode, Counts) {
  struct Case {
    const char* text;
    int n;
    size_t bytes, characters;
  };
  const char* const ae = "a\xC3\xA9";  // aé
  const Case cases[] = {
      {ae, 2, 3, 1},  // two characters are 3 bytes; the second ends at byte 3
      {ae, 1, 1, 1},
      {ae, 3, 3, 2},
      {ae, 9, 3, 2},
      {ae, 0, 0, 0},
      {ae, -1, 0, 0},
      {"", 5, 0, 0},
      {"\xF0\x9F\x98\x80x", 1, 4, 0},
      {"\xF0\x9F\x98\x80x", 4, 5, 1},
      {"\xFF\xC3(", 2, 2, 2},  // an invalid sequence counts as one byte
      {"\xFF\xC3(", 3, 3, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(btk_mbsnbcnt(c.text, c.n), c.bytes) << c.text << " " << c.n;
    EXPECT_EQ(btk_mbsnccnt(c.text, c.n), c.characters) << c.text << " " << c.n;
  }
}

// The counts walk ASCII 8 bytes at a time; on random text of valid, cut and invalid characters
// they must agree with a plain walk of one utf8_mblen_nul step per character.
// The bytes of the first n characters and the characters within n bytes of `text`, walked one
// character at a time (an invalid byte is a character of its own).
std::pair<size_t, size_t> counts_by_steps(const string& text, int n) {
  auto step = [](const char* p) {
    int length = utf8_mblen_nul(p);
    return static_cast<size_t>(length > 0 ? length : 1);
  };
  size_t bytes = 0, characters = 0;
  for (int k = 0; k < n && text[bytes]; ++k) bytes += step(text.c_str() + bytes);
  for (size_t at = 0; text[at];) {
    size_t length = step(text.c_str() + at);
    if (n <= 0 || at + length > static_cast<size_t>(n)) break;
    at += length, ++characters;
  }
  return {bytes, characters};
}

// Random pieces and limits; `pieces` long enough gives texts where the counts take many bytes
// at a time.
void expect_counts_by_steps(const std::vector<const char*>& pieces, size_t most_pieces, int most_limit,
                            unsigned seed, int rounds) {
  std::mt19937 rng(seed);
  for (int i = 0; i < rounds; ++i) {
    string text;
    for (size_t k = rng() % most_pieces; k > 0; --k) text += pieces[rng() % pieces.size()];
    int n = static_cast<int>(rng() % static_cast<unsigned>(most_limit)) - 2;
    const auto [bytes, characters] = counts_by_steps(text, n);
    ASSERT_EQ(btk_mbsnbcnt(text.c_str(), n), bytes) << text << " " << n;
    ASSERT_EQ(btk_mbsnccnt(text.c_str(), n), characters) << text << " " << n;
  }
}

TEST_F(MbstringUnicode, CountsAgreeWithAStepByStepWalk) {
  expect_counts_by_steps({"a", "bcdefghij", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3", "\xE2\x82",
                          "\x80", "\xFF", "\x01xyz\x02", "0123456789abcdef"},
                         8, 40, 5, 20000);
}

// Long Latin, Greek and Cyrillic text with what breaks its two-byte shape here and there: lone
// first and second bytes, C0 and C1, three- and four-byte characters.
TEST_F(MbstringUnicode, CountsOfTwoByteTextAgreeWithAStepByStepWalk) {
  expect_counts_by_steps({"a", " ", "word ", "\xCE\xB1", "\xCE\x91\xCE\xBB", "\xD0\xBF\xD1\x80", "\xC3\xA9",
                          "\xDF\xBF", "\xC2\x80", "\xC2\x80\xC2\x80\xC2\x80\xC2\x80", "\xCE", "\x80", "\xBF",
                          "\xC0\x80", "\xC1\xBF", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xE2\x82"},
                         40, 200, 9, 20000);
}

// Long two-byte text counted many chunks at a time, broken once or twice at random places (a
// lone first or second byte, a three-byte character, C0), with limits anywhere in it: a chunk
// that breaks, a limit or terminator inside a chunk and a character across two chunks must
// all count as the step-by-step walk does.
TEST_F(MbstringUnicode, CountsOfLongTwoByteTextAgreeWithAStepByStepWalk) {
  const char* const pieces[] = {"a", " ", "\xCE\xB1", "\xD0\xBF", "\xC3\xA9", "\xDF\xBF", "\xC2\x80"};
  const char* const breaks[] = {"\xCE", "\x80", "\xE4\xB8\xAD", "\xC0\x80", "\xF0\x9F\x98\x80"};
  std::mt19937 rng(13);
  for (int round = 0; round < 3000; ++round) {
    string text;
    const size_t size = 60 + rng() % 400;
    while (text.size() < size) text += pieces[rng() % std::size(pieces)];
    for (unsigned k = rng() % 3; k > 0; --k) text.insert(rng() % text.size(), breaks[rng() % std::size(breaks)]);
    const int n = rng() % 4 == 0 ? INT_MAX : static_cast<int>(rng() % (text.size() + 4)) - 2;
    const auto [bytes, characters] = counts_by_steps(text, n);
    ASSERT_EQ(btk_mbsnccnt(text.c_str(), n), characters) << text << " " << n;
    ASSERT_EQ(btk_mbsnbcnt(text.c_str(), n), bytes) << text << " " << n;
  }
}

TEST_F(MbstringUnicode, CaseChangesOneByteCharactersOnly) {
  string text = "gr\xC3\xBC\xC3\x9F" "e";  // grüße
  EXPECT_EQ(btk_mbsupr(text.data()), text.data());
  EXPECT_EQ(text, "GR\xC3\xBC\xC3\x9F" "E");
  EXPECT_EQ(btk_mbslwr(text.data()), text.data());
  EXPECT_EQ(text, "gr\xC3\xBC\xC3\x9F" "e");
  string raw = "\x01\x8A\x9A\x02" "ab\xC9";  // raw bytes and an invalid byte are not letters
  btk_mbsupr(raw.data());
  EXPECT_EQ(raw, "\x01\x8A\x9A\x02" "AB\xC9");
  string empty;
  EXPECT_EQ(btk_mbslwr(empty.data()), empty.data());
  EXPECT_EQ(empty, "");
}

TEST_F(MbstringUnicode, SearchAndSpans) {
  const char* const text = "xyz\xC3\xA9" "a";
  EXPECT_EQ(btk_mbscspn(text, "\xC3\xA9"), 3u);
  EXPECT_EQ(btk_mbsspn("aaab", "a"), 3u);
  EXPECT_EQ(offset(text, btk_mbsstr(text, "\xC3\xA9")), 3);
  EXPECT_EQ(btk_mbsstr(text, ""), text);
  errno = 0;
  EXPECT_EQ(btk_mbsspn("aa\xFF" "a", "a"), 2u);
  EXPECT_EQ(btk_mbsspn("ab\xFF" "a", "ab"), 2u);
  EXPECT_EQ(errno, EILSEQ);
}

// In a fresh process with Unicode off and the runtime in code page 932.
TEST(MbstringNarrowProbe, CodePage932) {
  if (!::getenv("MORVIK_MBS_PROBE")) GTEST_SKIP() << "runs in a fresh process only";
  btk_unicode_init_cell();
  ASSERT_EQ(btk_unicode_enabled(), 0);
  ASSERT_NE(crt::setlocale(crt::CRT_LC_ALL, "Japanese_Japan.932"), nullptr);
  EXPECT_EQ(btk_mbclen("\x82\xA0"), 2);
  EXPECT_EQ(btk_mbclen("\x82"), 1);  // a lead byte before the terminator
  EXPECT_EQ(btk_mbclen("\xC3\xA9"), 1);  // half-width katakana: one byte each
  const char* const text = "x\x83\x41" "A";  // the katakana's trail byte is 'A'
  EXPECT_EQ(offset(text, btk_mbsstr(text, "A")), 3);
  EXPECT_EQ(btk_mbscspn(text, "A"), 3u);
  EXPECT_EQ(btk_mbsspn("\x83\x41\x83\x41" "B", "\x83\x41"), 4u);
  EXPECT_EQ(btk_mbsnbcnt("\x82\xA0" "a", 1), 2u);
  EXPECT_EQ(btk_mbsnccnt("\x82\xA0" "a", 1), 0u);
  EXPECT_EQ(btk_mbsnccnt("\x82\xA0" "a", 3), 2u);
  EXPECT_EQ(btk_mbsnbcnt("ab", -1), 0u);
  string wide_a = "a\x82\x81";  // a, full-width a
  btk_mbsupr(wide_a.data());
  EXPECT_EQ(wide_a, "A\x82\x60");
  btk_mbslwr(wide_a.data());
  EXPECT_EQ(wide_a, "a\x82\x81");
}

TEST(MbstringNarrow, RuntimeFunctionsWithUnicodeOff) {
  ChildResult r = run_fresh("MbstringNarrowProbe.CodePage932",
                            {{"MORVIK_MBS_PROBE", "1"}, {"BTK_UNICODE_DISABLED", "1"}, {"LANG", "japanese"}});
  EXPECT_TRUE(passed_one(r)) << r.describe();
}

}  // namespace
