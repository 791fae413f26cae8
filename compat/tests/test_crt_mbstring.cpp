// The runtime's _mbs functions: character boundaries of a double-byte page (code page 932,
// whose trail bytes include ASCII letters) on random text built from known characters, and
// the byte functions of glibc (strspn, strcspn, strstr) in "C", single-byte pages and UTF-8.
#include <gtest/gtest.h>

#include <errno.h>

#include <unicode/ucnv.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compat/crt/locale.h"
#include "compat/crt/mbstring.h"

namespace {

using std::string;

// Every test starts and ends in "C": the locale is process-wide.
class CrtMbstring : public testing::Test {
 protected:
  // Every test starts from the same byte tables, so a test that switched pages with use() cannot
  // change the results of the next test, even when it stops at a failed assertion.
  void SetUp() override { ASSERT_NE(crt::setlocale(crt::CRT_LC_ALL, "C"), nullptr); }
  void TearDown() override { crt::setlocale(crt::CRT_LC_ALL, "C"); }
  // The locale name goes into the failure message, so a page the system does not provide is named
  // in the report. A fatal assertion here leaves only this helper, not the calling test.
  static void use(const char* name) { ASSERT_NE(crt::setlocale(crt::CRT_LC_ALL, name), nullptr) << name; }
};

// The pointer aims into s's own buffer and is valid only while s lives unchanged. With a
// temporary, as in u("A"), the string lives to the end of the full expression, so the pointer is
// still valid for the call it is passed to.
const unsigned char* u(const string& s) { return reinterpret_cast<const unsigned char*>(s.c_str()); }

// The byte distance from the start of text, or -1 for a null result, which is the same convention
// as the expected values. found must point into text's own buffer for the subtraction to mean
// anything.
long offset(const string& text, const unsigned char* found) {
  return found ? reinterpret_cast<const char*>(found) - text.c_str() : -1;
}

// Characters of code page 932: ASCII, a half-width katakana (one byte), and double-byte ones
// whose trail bytes are 'A', '@', '`' or above 0x7F.
const char* const k932[] = {"A", "a", "@", "x", "\xB1", "\x83\x41", "\x81\x40", "\x82\xA0", "\x82\x60", "\x82\x81",
                            "\x83\x60"};

// The text's characters, as indices into k932.
struct Text932 {
  // Each entry is an index from 0 to 10 into k932, so the model compares characters and never
  // bytes.
  std::vector<int> chars;
  // For example, chars {0, 5} gives "A" followed by "\x83\x41", three bytes.
  string bytes() const {
    string s;
    for (int c : chars) s += k932[c];
    return s;
  }
  // Adds the byte lengths of the first n characters and stops at the end of the text. For chars
  // {5, 0, 4}, with lengths 2, 1 and 1, bytes_before(2) is 3 and bytes_before(10) is 4. Because of
  // the clamp, callers can ask past the last character.
  size_t bytes_before(size_t n) const {
    size_t b = 0;
    for (size_t i = 0; i < n && i < chars.size(); ++i) b += std::strlen(k932[chars[i]]);
    return b;
  }
};

// The length runs from 0 to max_length inclusive, so empty texts, sets and needles all occur. The
// seeded generator makes every run draw the same sequence.
Text932 random_932(std::mt19937& rng, size_t max_length) {
  Text932 t;
  size_t length = rng() % (max_length + 1);
  for (size_t i = 0; i < length; ++i) t.chars.push_back(static_cast<int>(rng() % std::size(k932)));
  return t;
}

// Checks the table itself against ICU's windows-932 converter: each entry must decode without
// error as one character that consumes all of its bytes. ucnv_reset clears the converter's state
// between entries.
TEST_F(CrtMbstring, TheCharactersOf932AreOneCharacterEachForIcu) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open("windows-932", &err);
  ASSERT_TRUE(U_SUCCESS(err));
  for (const char* c : k932) {
    const char* p = c;
    err = U_ZERO_ERROR;
    ucnv_reset(cnv);
    ucnv_getNextUChar(cnv, &p, c + std::strlen(c), &err);
    EXPECT_TRUE(U_SUCCESS(err)) << c;
    EXPECT_EQ(p, c + std::strlen(c)) << c;
  }
  ucnv_close(cnv);
}

// The expected values come from the character-index model, so _mbs results that split a
// double-byte character disagree with it. Seed 3 fixes the 5000 cases.
TEST_F(CrtMbstring, DoubleBytePageWalksCharacters) {
  use("Japanese_Japan.932");
  std::mt19937 rng(3);
  for (int i = 0; i < 5000; ++i) {
    Text932 text = random_932(rng, 6), set = random_932(rng, 3), needle = random_932(rng, 2);
    string t = text.bytes(), s = set.bytes(), n = needle.bytes();
    // Membership is by character index. A set holding the double-byte "\x83\x41" therefore does
    // not contain a lone 'A', although that is its trail byte.
    auto in_set = [&](int c) { return std::find(set.chars.begin(), set.chars.end(), c) != set.chars.end(); };
    size_t spn = 0, cspn = 0;
    while (spn < text.chars.size() && in_set(text.chars[spn])) ++spn;
    while (cspn < text.chars.size() && !in_set(text.chars[cspn])) ++cspn;
    // Both spans are counted in characters by the model and converted to bytes before they are
    // compared.
    ASSERT_EQ(crt::_mbsspn(u(t), u(s)), text.bytes_before(spn)) << t << " / " << s;
    ASSERT_EQ(crt::_mbscspn(u(t), u(s)), text.bytes_before(cspn)) << t << " / " << s;

    // The first character position k where the needle's characters start. An empty needle matches
    // at k = 0, which gives offset 0.
    long found = -1;
    for (size_t k = 0; k <= text.chars.size() && found < 0; ++k)
      if (std::equal(needle.chars.begin(), needle.chars.end(), text.chars.begin() + static_cast<long>(k),
                     text.chars.begin() + static_cast<long>(std::min(text.chars.size(), k + needle.chars.size()))) &&
          k + needle.chars.size() <= text.chars.size())
        found = static_cast<long>(text.bytes_before(k));
    // A byte match that starts on a trail byte has no counterpart in the model, so _mbsstr must
    // report only matches that start on a character boundary.
    ASSERT_EQ(offset(t, crt::_mbsstr(u(t), u(n))), found) << t << " / " << n;

    // k goes to 7, past the six-character maximum, to exercise the ends. For _mbsnbcnt, k counts
    // characters, giving the bytes of the first k characters. For _mbsnccnt, k counts bytes,
    // giving how many whole characters fit in them.
    for (size_t k = 0; k <= 7; ++k) {
      ASSERT_EQ(crt::_mbsnbcnt(u(t), k), text.bytes_before(k)) << t << " " << k;
      size_t whole = 0;
      while (whole < text.chars.size() && text.bytes_before(whole + 1) <= k) ++whole;
      ASSERT_EQ(crt::_mbsnccnt(u(t), k), whole) << t << " " << k;
    }
  }
}

TEST_F(CrtMbstring, DoubleBytePageEdges) {
  use("Japanese_Japan.932");
  // A trail byte 'A' is no character of its own.
  const string katakana = "\x83\x41", then_a = "x\x83\x41" "A", ab = "ab";
  // "x" plus a two-byte character take three bytes, so the lone 'A' that follows is found at
  // offset 3, while the 'A' used as a trail byte is not found at all.
  EXPECT_EQ(offset(katakana, crt::_mbsstr(u(katakana), u("A"))), -1);
  EXPECT_EQ(offset(then_a, crt::_mbsstr(u(then_a), u("A"))), 3);
  // No character of "x\x83\x41" equals 'A', so the span covers all three bytes.
  EXPECT_EQ(crt::_mbscspn(u("x\x83\x41"), u("A")), 3u);
  // Two double-byte characters from the set make 4 bytes; 'B' stops the span.
  EXPECT_EQ(crt::_mbsspn(u("\x83\x41\x83\x41" "B"), u("\x83\x41")), 4u);
  // An empty needle is found at the start of the text.
  EXPECT_EQ(offset(ab, crt::_mbsstr(u(ab), u(""))), 0);
  // A lead byte right before the terminator is not counted.
  EXPECT_EQ(crt::_mbsnbcnt(u("a\x82"), 5), 1u);
  EXPECT_EQ(crt::_mbsnccnt(u("a\x82"), 5), 1u);
  // Within one byte the double-byte character is incomplete, so it is not counted. Within two
  // bytes it is counted.
  EXPECT_EQ(crt::_mbsnccnt(u("\x82\xA0" "a"), 1), 0u);
  EXPECT_EQ(crt::_mbsnccnt(u("\x82\xA0" "a"), 2), 1u);
  // A count of one character covers both bytes of the double-byte character.
  EXPECT_EQ(crt::_mbsnbcnt(u("\x82\xA0" "a"), 1), 2u);

  // Case: single bytes through the byte map, double-byte letters (full-width) as characters;
  // the trail byte 'A' of a katakana stays.
  string text = "a\x82\x81\x83\x41z";
  // _mbsupr works in place and returns its argument.
  EXPECT_EQ(crt::_mbsupr(reinterpret_cast<unsigned char*>(text.data())),
            reinterpret_cast<unsigned char*>(text.data()));
  // The double-byte pair changes only in its trail byte, from 0x81 to 0x60.
  EXPECT_EQ(text, "A\x82\x60\x83\x41Z");
  // Lowering gives back the original text, so the two case functions undo each other on it.
  EXPECT_EQ(string(reinterpret_cast<char*>(crt::_mbslwr(reinterpret_cast<unsigned char*>(text.data())))),
            "a\x82\x81\x83\x41z");
}

// None of these pages has lead bytes, so every byte is a character and glibc's byte functions give
// the expected results. The pool holds 'a' and 'A' and bytes of 0x80 and above, so it covers both
// case and high bytes.
TEST_F(CrtMbstring, BytePagesAreGlibcsByteFunctions) {
  const unsigned char pool[] = {'a', 'b', 'A', ',', 0x80, 0xA9, 0xC3, 0xC9, 0xE9, 0xFF};
  std::mt19937 rng(5);
  for (const char* locale : {"C", "English_United States.1252", "English_United States.65001"}) {
    use(locale);
    for (int i = 0; i < 3000; ++i) {
      // The 'a' fill only sizes the string; every byte is then drawn from the pool. The length
      // runs from 0 to max inclusive.
      auto random_bytes = [&](size_t max) {
        string s(rng() % (max + 1), 'a');
        for (char& c : s) c = static_cast<char>(pool[rng() % std::size(pool)]);
        return s;
      };
      string t = random_bytes(8), s = random_bytes(3), n = random_bytes(2);
      ASSERT_EQ(crt::_mbsspn(u(t), u(s)), strspn(t.c_str(), s.c_str())) << locale;
      ASSERT_EQ(crt::_mbscspn(u(t), u(s)), strcspn(t.c_str(), s.c_str())) << locale;
      const char* found = strstr(t.c_str(), n.c_str());
      ASSERT_EQ(offset(t, crt::_mbsstr(u(t), u(n))), found ? found - t.c_str() : -1) << locale;
      for (size_t k = 0; k <= 9; ++k) {
        // With one byte per character, the count for k is k, capped at the text's length. For
        // example, with a 5-byte text and k = 9 both functions give 5.
        ASSERT_EQ(crt::_mbsnbcnt(u(t), k), std::min(k, t.size())) << locale;
        ASSERT_EQ(crt::_mbsnccnt(u(t), k), std::min(k, t.size())) << locale;
      }
    }
  }
}

TEST_F(CrtMbstring, CaseOfBytePages) {
  struct Case {
    const char* locale;
    string text, upper;
  };
  // Under "C" the 0xE9 byte has no case. Under 1252 it maps to 0xC9 and back. Under 65001 the two
  // bytes of the UTF-8 sequence stay as they are.
  const Case cases[] = {
      {"C", "ab\xE9", "AB\xE9"},
      {"English_United States.1252", "ab\xE9", "AB\xC9"},
      {"English_United States.65001", "ab\xC3\xA9", "AB\xC3\xA9"},  // UTF-8: no lead bytes, ASCII only
  };
  for (const Case& c : cases) {
    use(c.locale);
    string text = c.text;
    crt::_mbsupr(reinterpret_cast<unsigned char*>(text.data()));
    EXPECT_EQ(text, c.upper) << c.locale;
    crt::_mbslwr(reinterpret_cast<unsigned char*>(text.data()));
    EXPECT_EQ(text, c.text) << c.locale;
  }
}

// Only the first call checks errno. The others check only their null or zero result.
TEST_F(CrtMbstring, NullArguments) {
  errno = 0;
  EXPECT_EQ(crt::_mbsspn(nullptr, u("a")), 0u);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(crt::_mbscspn(u("a"), nullptr), 0u);
  EXPECT_EQ(crt::_mbsstr(nullptr, u("a")), nullptr);
  EXPECT_EQ(crt::_mbslwr(nullptr), nullptr);
  EXPECT_EQ(crt::_mbsnbcnt(nullptr, 3), 0u);
  EXPECT_EQ(crt::_mbsnccnt(nullptr, 3), 0u);
}

}  // namespace
