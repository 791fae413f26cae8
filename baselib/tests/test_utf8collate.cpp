// Code-point collation against ICU's code-point-order comparisons, and the case-insensitive
// comparison of UTF-8 against ICU's u_strcasecmp with full folding (sharp s, final sigma,
// dotted and dotless i, ligatures, supplementary letters), on word pairs and on random text.
#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "baselib/tests/child.h"
#include "baselib/unicode/utf8collate.h"
#include "compat/crt/collate.h"

namespace {

using std::string;
using std::u16string;

int sign(int v) { return (v > 0) - (v < 0); }

u16string to_utf16(const string& s) {
  u16string out(s.size() + 1, u'\0');
  int32_t n = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &n, s.data(), static_cast<int32_t>(s.size()), &err);
  EXPECT_TRUE(U_SUCCESS(err)) << s;
  out.resize(static_cast<size_t>(n));
  return out;
}

int icu_casecmp(const string& a, const string& b, uint32_t options = U_FOLD_CASE_DEFAULT) {
  return sign(u_strcasecmp(to_utf16(a).c_str(), to_utf16(b).c_str(), options | U_COMPARE_CODE_POINT_ORDER));
}

// --- Code-point collation -----------------------------------------------------------------------

// Characters around the places where UTF-16 unit order and code-point order part.
const char* const kOrderAlphabet[] = {"a", "B", "\xC3\xA9", "\xEE\x80\x80", "\xEF\xBF\xBD", "\xF0\x90\x80\x80",
                                      "\xF0\x9F\x98\x80", "\xE2\x82\xAC", "\x7F", "\xF4\x8F\xBF\xBF"};

string random_text(std::mt19937& rng, const char* const* alphabet, size_t size, size_t max_length) {
  string s;
  size_t length = rng() % (max_length + 1);
  for (size_t i = 0; i < length; ++i) s += alphabet[rng() % size];
  return s;
}

TEST(Utf8Collate, CodePointOrderAgreesWithIcu) {
  std::mt19937 rng(1);
  for (int i = 0; i < 20000; ++i) {
    string a = random_text(rng, kOrderAlphabet, std::size(kOrderAlphabet), 4);
    string b = random_text(rng, kOrderAlphabet, std::size(kOrderAlphabet), 4);
    u16string wa = to_utf16(a), wb = to_utf16(b);
    int expected = sign(u_strCompare(wa.data(), -1, wb.data(), -1, true));
    ASSERT_EQ(utf8_strcoll(a.c_str(), b.c_str()), expected) << a << " / " << b;
    ASSERT_EQ(sign(wcs_cmp_codepoint(wa.c_str(), wb.c_str())), expected) << a << " / " << b;
    ASSERT_EQ(sign(uni_wcscoll(wa.c_str(), wb.c_str())), expected);
    for (size_t n = 0; n <= 4; ++n) {
      // ICU takes a surrogate pair that n cuts as a lone surrogate; here a surrogate unit ranks
      // above every other unit wherever it is, which is the order of the whole pair.
      auto cuts_pair = [n](const u16string& w) { return n > 0 && n < w.size() && U16_IS_LEAD(w[n - 1]); };
      if (cuts_pair(wa) || cuts_pair(wb)) continue;
      ASSERT_EQ(sign(wcs_ncmp_codepoint(wa.c_str(), wb.c_str(), n)),
                sign(u_strncmpCodePointOrder(wa.c_str(), wb.c_str(), static_cast<int32_t>(n))))
          << a << " / " << b << " n " << n;
    }
  }
}

TEST(Utf8Collate, EdgeCases) {
  // U+E000 ranks below the pair U+D800 U+DC00 (U+10000).
  EXPECT_LT(wcs_cmp_codepoint(u"\xE000", u"\xD800\xDC00"), 0);
  EXPECT_EQ(wcs_cmp_codepoint(u"\xE000", u"\xD800\xDC00"), -1);
  EXPECT_EQ(wcs_cmp_codepoint(u"\xD800\xDC00", u"\xE000"), 1);
  EXPECT_EQ(wcs_cmp_codepoint(u"abc", u"abd"), 'c' - 'd');
  EXPECT_EQ(wcs_cmp_codepoint(u"ab", u"abc"), -'c');
  EXPECT_EQ(wcs_cmp_codepoint(u"A", u"a"), 'A' - 'a');  // case-sensitive
  EXPECT_EQ(wcs_ncmp_codepoint(u"abc", u"abd", 2), 0);
  EXPECT_EQ(wcs_ncmp_codepoint(u"abc", u"abd", 0), 0);

  EXPECT_EQ(utf8_strcoll("abc", "abd"), -1);
  EXPECT_EQ(utf8_strcoll("\xC3\xA9", "z"), 1);  // bytes as unsigned values
  EXPECT_EQ(utf8_strcoll("", ""), 0);
  EXPECT_EQ(sign(utf8_strncoll("abc", "abd", 2)), 0);
  EXPECT_EQ(sign(utf8_strncoll("abc", "abd", 3)), -1);

  errno = 0;
  EXPECT_EQ(utf8_strcoll(nullptr, "a"), crt::_NLSCMPERROR);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(wcs_cmp_codepoint(u"a", nullptr), crt::_NLSCMPERROR);
  EXPECT_EQ(utf8_stricmp(nullptr, nullptr), crt::_NLSCMPERROR);
}

// --- Case-insensitive comparison ----------------------------------------------------------------

TEST(Utf8Casecmp, EdgeCases) {
  struct Case {
    string a, b;
    int expected;
  };
  const Case cases[] = {
      {"STRASSE", "stra\xC3\x9F" "e", 0},   // ß folds to ss
      {"stra\xC3\x9F" "e", "STRASSE", 0},
      {"\xC3\xA9", "\xC3\x89", 0},          // é, É
      {"\xC3\x89", "\xC3\xA9", 0},
      {"abc", "ab", 1},
      {"ab", "abc", -1},
      {"", "", 0},
      {"Hello", "hELLO", 0},
      {"a", "B", 'a' - 'b'},
      {"[", "a", '[' - 'a'},
      {"\x01" "A\x02", "\x01" "a\x02", -32},  // raw runs compare byte for byte
      {"\x01" "A\x02" "B", "\x01" "A\x02" "b", 0},  // and the run ends at STX
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_stricmp(c.a.c_str(), c.b.c_str()), c.expected) << c.a << " / " << c.b;
  EXPECT_EQ(utf8_strnicmp("\xC3\xA9x", "\xC3\x89y", 2), 0);
  EXPECT_EQ(utf8_strnicmp("abcX", "ABCy", 3), 0);
  EXPECT_EQ(utf8_strnicmp("abc", "abd", 0), 0);
  EXPECT_EQ(utf8_strnicmp("ab\0x", "ab\0y", 4), 0);  // a NUL ends a string within its length
  EXPECT_EQ(utf8_strnicmp("ab", "AB", static_cast<size_t>(-1)), 0);
}

TEST(Utf8Casecmp, WordsAgainstIcuFullFolding) {
  struct Pair {
    const char* what;
    string a, b;
  };
  const Pair pairs[] = {
      {"sharp s", "STRASSE", "stra\xC3\x9F" "e"},
      {"sharp s, capital", "STRA\xE1\xBA\x9E" "E", "strasse"},          // ẞ
      {"sharp s against one s", "stra\xC3\x9F" "e", "strase"},
      {"final sigma", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ / οδος
      {"final and medial sigma", "\xCF\x83", "\xCF\x82"},
      {"dotted capital I", "\xC4\xB0stanbul", "i\xCC\x87stanbul"},      // İ folds to i + U+0307
      {"dotted capital I against i", "\xC4\xB0", "i"},
      {"dotless i against I", "\xC4\xB1", "I"},
      {"dotless i against i", "\xC4\xB1", "i"},
      {"long s", "\xC5\xBF", "S"},
      {"ligature ff", "\xEF\xAC\x80", "FF"},
      {"ligature ffi", "o\xEF\xAC\x83" "ce", "OFFICE"},
      {"iota with dialytika and tonos", "\xCE\x90", "\xCE\xB9\xCC\x88\xCC\x81"},
      {"j with caron", "\xC7\xB0", "J\xCC\x8C"},
      {"Kelvin sign", "\xE2\x84\xAA", "k"},
      {"Angstrom sign", "\xE2\x84\xAB", "\xC3\xA5"},
      {"Deseret", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
      {"Cyrillic", "\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90", "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},
      {"different letters", "\xC3\xA9t\xC3\xA9", "\xC3\xA9T\xC3\xA0"},
      {"prefix", "stra\xC3\x9F", "STRASSE"},
      {"emoji", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81"},
      {"private use against supplementary", "\xEE\x80\x80", "\xF0\x90\x80\x80"},
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(sign(utf8_stricmp(p.a.c_str(), p.b.c_str())), icu_casecmp(p.a, p.b)) << p.what;
    EXPECT_EQ(sign(utf8_stricmp(p.b.c_str(), p.a.c_str())), icu_casecmp(p.b, p.a)) << p.what;
  }
  // The Turkic folding through the options' first bit: I folds to dotless i.
  EXPECT_EQ(utf8_casecmp("I", -1, "\xC4\xB1", -1, U_FOLD_CASE_EXCLUDE_SPECIAL_I), 0);
  EXPECT_EQ(utf8_casecmp("\xC4\xB0", -1, "i", -1, U_FOLD_CASE_EXCLUDE_SPECIAL_I), 0);
  EXPECT_NE(utf8_casecmp("I", -1, "i", -1, U_FOLD_CASE_EXCLUDE_SPECIAL_I), 0);
}

// Characters with every kind of folding: none, ASCII, one longer or shorter character, several
// characters, supplementary ones.
const char* const kFoldAlphabet[] = {
    "a",        "A",        "s",        "S",        "i",        "I",        "k",        "K",
    "f",        "F",        "\xC3\x9F", "\xE1\xBA\x9E", "\xC5\xBF", "\xEF\xAC\x80", "\xEF\xAC\x83", "\xC4\xB0",
    "\xC4\xB1", "\xCC\x87", "\xCF\x82", "\xCF\x83", "\xCE\xA3", "\xCE\x90", "\xCE\xB9", "\xCC\x88",
    "\xCC\x81", "\xE2\x84\xAA", "\xC3\xA9", "\xC3\x89", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "\xEE\x80\x80",
    "\xEF\xBF\xBD", "1",        "~"};

TEST(Utf8Casecmp, RandomTextAgainstIcu) {
  std::mt19937 rng(7);
  int disagreements = 0;
  string first_disagreement;
  for (int i = 0; i < 200000; ++i) {
    string a = random_text(rng, kFoldAlphabet, std::size(kFoldAlphabet), 5);
    string b = rng() % 4 == 0 ? a : random_text(rng, kFoldAlphabet, std::size(kFoldAlphabet), 5);
    if (rng() % 2) {
      // The same text with some characters in the other case, so that many pairs are equal.
      u16string w = to_utf16(a);
      u16string folded(w.size() * 3 + 4, u'\0');
      UErrorCode err = U_ZERO_ERROR;
      int32_t n = u_strToUpper(folded.data(), static_cast<int32_t>(folded.size()), w.data(),
                               static_cast<int32_t>(w.size()), "", &err);
      folded.resize(static_cast<size_t>(n));
      char out[64];
      int32_t m = 0;
      u_strToUTF8(out, sizeof out, &m, folded.data(), n, &err);
      if (U_SUCCESS(err)) b.assign(out, static_cast<size_t>(m));
    }
    if (sign(utf8_stricmp(a.c_str(), b.c_str())) != icu_casecmp(a, b)) {
      if (disagreements++ == 0) first_disagreement = a + " / " + b;
    }
  }
  EXPECT_EQ(disagreements, 0) << "first: " << first_disagreement;
}

// The exact answer the comparison documents: the two texts' full foldings (ICU's) compared byte
// for byte, the first difference as unsigned bytes, or -1 / 1 when one ends first.
string icu_folded_utf8(const string& text, uint32_t options) {
  const u16string wide = to_utf16(text);
  u16string folded(wide.size() * 3 + 4, u'\0');
  UErrorCode err = U_ZERO_ERROR;
  const int32_t n = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), wide.data(),
                                  static_cast<int32_t>(wide.size()), options, &err);
  string out(static_cast<size_t>(n) * 3 + 1, '\0');
  int32_t m = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &m, folded.data(), n, &err);
  EXPECT_TRUE(U_SUCCESS(err)) << text;
  out.resize(static_cast<size_t>(m));
  return out;
}

int folded_difference(const string& a, const string& b, uint32_t options) {
  const string fa = icu_folded_utf8(a, options), fb = icu_folded_utf8(b, options);
  for (size_t i = 0; i < fa.size() && i < fb.size(); ++i)
    if (fa[i] != fb[i]) return static_cast<unsigned char>(fa[i]) - static_cast<unsigned char>(fb[i]);
  return fa.size() == fb.size() ? 0 : fa.size() < fb.size() ? -1 : 1;
}

string utf8_of(UChar32 c) {
  char out[4];
  int32_t n = 0;
  U8_APPEND_UNSAFE(out, n, c);
  return string(out, static_cast<size_t>(n));
}

// Every two-byte character against the characters that share its first byte, its case
// partners and characters of other first bytes, between ASCII and within words, under both
// options: the exact documented answer each time.
TEST(Utf8Casecmp, TwoByteCharactersAgainstIcuFolding) {
  std::mt19937 rng(3);
  int mismatches = 0;
  string first_mismatch;
  for (UChar32 c = 0x80; c < 0x800; ++c) {
    std::vector<UChar32> others = {c, u_foldCase(c, U_FOLD_CASE_DEFAULT), u_toupper(c), u_tolower(c), u_totitle(c)};
    for (UChar32 d = c & ~0x3F; d < (c & ~0x3F) + 0x40; ++d) others.push_back(d);
    for (int k = 0; k < 8; ++k) others.push_back(0x80 + static_cast<UChar32>(rng() % (0x800 - 0x80)));
    for (UChar32 d : others) {
      if (d < 0x80 || d >= 0x800) continue;
      for (const char* frame : {"", "x", "\xCE\xB1"}) {
        const string a = frame + utf8_of(c) + "z", b = frame + utf8_of(d) + "z";
        for (int options : {UTF8_CASECMP_OPTIONS, UTF8_CASECMP_OPTIONS | U_FOLD_CASE_EXCLUDE_SPECIAL_I}) {
          const int expected = folded_difference(a, b, static_cast<uint32_t>(options) & U_FOLD_CASE_EXCLUDE_SPECIAL_I);
          if (utf8_casecmp(a.c_str(), -1, b.c_str(), -1, options) != expected ||
              utf8_casecmp(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), options) !=
                  expected) {
            if (mismatches++ == 0) first_mismatch = a + " / " + b;
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << "first: " << first_mismatch;
}

// Words of Latin, Greek and Cyrillic letters with their case changed here and there, and the
// characters whose folding is not one two-byte character among them: the exact answer.
TEST(Utf8Casecmp, RandomTwoByteWordsAgainstIcuFolding) {
  const char* const alphabet[] = {
      "a", "A", " ", "s", "S", "I", "i", "\xC3\xA9", "\xC3\x89", "\xC3\x9F", "\xC5\xBF", "\xC4\xB0", "\xC4\xB1",
      "\xC2\xB5", "\xCE\xBC", "\xCE\x9C", "\xCE\xB1", "\xCE\x91", "\xCF\x82", "\xCF\x83", "\xCE\xA3", "\xCE\x90",
      "\xCF\x90", "\xCE\xB2", "\xD0\xBF", "\xD0\x9F", "\xD1\x80", "\xD0\xA0", "\xD1\x91", "\xD0\x81", "\xD4\xB1",
      "\xD5\xA1", "\xDF\xBF", "\xC2\x80", "\xE4\xB8\xAD", "\xEF\xAC\x80"};
  std::mt19937 rng(13);
  int mismatches = 0;
  string first_mismatch;
  for (int i = 0; i < 100000; ++i) {
    const string a = random_text(rng, alphabet, std::size(alphabet), 24);
    string b = a;
    if (rng() % 3 == 0) {
      b = random_text(rng, alphabet, std::size(alphabet), 24);
    } else {
      // Swap a few characters for others, often a case partner's bytes.
      for (int k = static_cast<int>(rng() % 3); k > 0 && !b.empty(); --k) {
        const size_t at = rng() % b.size();
        if (static_cast<unsigned char>(b[at]) >= 0xC0 || static_cast<unsigned char>(b[at]) < 0x80) {
          const int32_t pos = static_cast<int32_t>(at);
          int32_t next = pos;
          UChar32 c;
          U8_NEXT(b.data(), next, static_cast<int32_t>(b.size()), c);
          const UChar32 partner = u_isupper(c) ? u_tolower(c) : u_toupper(c);
          b.replace(at, static_cast<size_t>(next - pos), utf8_of(partner));
        }
      }
    }
    const int options = rng() % 4 == 0 ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : UTF8_CASECMP_OPTIONS;
    if (utf8_casecmp(a.c_str(), -1, b.c_str(), -1, options) !=
        folded_difference(a, b, static_cast<uint32_t>(options) & U_FOLD_CASE_EXCLUDE_SPECIAL_I)) {
      if (mismatches++ == 0) first_mismatch = a + " / " + b;
    }
  }
  EXPECT_EQ(mismatches, 0) << "first: " << first_mismatch;
}

// A stray continuation byte after a character that folds: the comparison once took that
// character again and again, each side folding it in turn, and never returned.
TEST(Utf8Casecmp, StrayContinuationAfterAFoldingCharacter) {
  EXPECT_EQ(utf8_stricmp("\xC3\x89\x80", "\xC3\x89\x81"), 0x80 - 0x81);
  EXPECT_EQ(utf8_stricmp("\xC3\x89\x80", "\xC3\xA9\x81"), 0x80 - 0x81);
  EXPECT_EQ(utf8_stricmp("\xC3\x89\x80\x80", "\xC3\xA9\x80\x80"), 0);
  errno = 0;
  EXPECT_EQ(utf8_stricmp("x\x80", "X\x81"), 0x80 - 0x81);
  EXPECT_EQ(errno, EILSEQ);
}

TEST(Utf8Casecmp, InvalidTextComparesByBytes) {
  errno = 0;
  EXPECT_EQ(utf8_stricmp("a\xFF", "A\xFE"), 1);
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_EQ(utf8_stricmp("\xC3", "\xC3"), 0);
  EXPECT_EQ(utf8_stricmp("\xC3(", "\xC3)"), '(' - ')');
  EXPECT_EQ(utf8_stricmp("\xED\xA0\x80", "\xED\xA0\x81"), 0x80 - 0x81);
}

// Random bytes, with lengths that end the strings where no terminator is: each string sits at
// the end of an exact-size block, so a sanitizer build sees any read past a length. Every
// comparison must end and agree with its mirror image on equality.
TEST(Utf8Casecmp, RandomBytesWithLengths) {
  const unsigned char pool[] = {0x00, 0x01, 0x02, 'a', 'A', 's', 'S', 0x80, 0x89, 0x9F, 0xA9, 0xB0, 0xBF,
                                0xC3, 0xC4, 0xC5, 0xCE, 0xCF, 0xE1, 0xE2, 0xEF, 0xF0, 0xF4, 0xFF, 0xAC, 0x84};
  std::mt19937 rng(11);
  for (int i = 0; i < 200000; ++i) {
    size_t la = rng() % 8, lb = rng() % 8;
    auto a = std::make_unique<char[]>(la + 1), b = std::make_unique<char[]>(lb + 1);
    for (size_t k = 0; k < la; ++k) a[k] = static_cast<char>(pool[rng() % std::size(pool)]);
    for (size_t k = 0; k < lb; ++k) b[k] = static_cast<char>(pool[rng() % std::size(pool)]);
    int ab = utf8_casecmp(a.get(), static_cast<int>(la), b.get(), static_cast<int>(lb), UTF8_CASECMP_OPTIONS);
    int ba = utf8_casecmp(b.get(), static_cast<int>(lb), a.get(), static_cast<int>(la), UTF8_CASECMP_OPTIONS);
    ASSERT_EQ(ab == 0, ba == 0) << i;
    a[la] = 0, b[lb] = 0;
    utf8_stricmp(a.get(), b.get());
  }
}

// The first folding outside ASCII builds a table once; threads that compare at the same time
// in a fresh process all see it whole.
TEST(Utf8CasecmpProbe, FirstFoldsFromManyThreads) {
  if (!::getenv("MORVIK_FOLD_PROBE")) GTEST_SKIP() << "runs in a fresh process only";
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&wrong] {
      for (int i = 0; i < 200; ++i)
        if (utf8_stricmp("\xCE\x9B\xCF\x8C\xCE\x93\xCE\x9F\xCE\xA3 stra\xC3\x9F" "e",
                         "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82 STRASSE") != 0)
          ++wrong;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(Utf8Casecmp, FirstFoldsFromManyThreads) {
  ChildResult r = run_fresh("Utf8CasecmpProbe.FirstFoldsFromManyThreads", {{"MORVIK_FOLD_PROBE", "1"}});
  EXPECT_TRUE(passed_one(r)) << r.describe();
}

TEST(Utf8Casecmp, FoldingOfOneCodePoint) {
  char16_t out[UNI_FOLD_MAX_UNITS];
  EXPECT_EQ(uni_fold_full('a', out, 0), -1);
  ASSERT_EQ(uni_fold_full('A', out, 0), 1);
  EXPECT_EQ(out[0], u'a');
  ASSERT_EQ(uni_fold_full(0xDF, out, 0), 2);
  EXPECT_EQ(u16string(out, 2), u"ss");
  ASSERT_EQ(uni_fold_full(0x390, out, 0), 3);
  ASSERT_EQ(uni_fold_full(0x10400, out, 0), 2);
  EXPECT_EQ(out[0], 0xD801);
  EXPECT_EQ(out[1], 0xDC28);
  ASSERT_EQ(uni_fold_full('I', out, U_FOLD_CASE_EXCLUDE_SPECIAL_I), 1);
  EXPECT_EQ(out[0], 0x131);
  EXPECT_EQ(uni_fold_full(0x110000, out, 0), -1);
  EXPECT_EQ(uni_fold_full(-1, out, 0), -1);
  // Every code point, in both folding modes: the same folding as ICU's u_strFoldCase.
  for (int options : {UTF8_CASECMP_OPTIONS, static_cast<int>(U_FOLD_CASE_EXCLUDE_SPECIAL_I)}) {
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
      if (U_IS_SURROGATE(c)) continue;
      char16_t source[2], expected[UNI_FOLD_MAX_UNITS];
      int32_t n = 0;
      U16_APPEND_UNSAFE(source, n, c);
      UErrorCode err = U_ZERO_ERROR;
      int32_t length = u_strFoldCase(expected, UNI_FOLD_MAX_UNITS, source, n,
                                     static_cast<uint32_t>(options & U_FOLD_CASE_EXCLUDE_SPECIAL_I), &err);
      ASSERT_TRUE(U_SUCCESS(err));
      bool unchanged = u16string(expected, static_cast<size_t>(length)) == u16string(source, static_cast<size_t>(n));
      int ours = uni_fold_full(c, out, options);
      if (unchanged) {
        ASSERT_EQ(ours, -1) << std::hex << c;
      } else {
        ASSERT_EQ(u16string(out, static_cast<size_t>(std::max(ours, 0))), u16string(expected, static_cast<size_t>(length)))
            << std::hex << c << " options " << options;
      }
    }
  }
  EXPECT_EQ(uni_fold_full(0xD800, out, 0), -1);
}

}  // namespace
