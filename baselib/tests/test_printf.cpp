// The printf engine: against glibc where the two dialects agree (a table and a seeded random
// run), the engine's own dialect where they differ, the edge cases of parsing and output, the
// fatal paths (in children, with and without a dismissing hook), and the two sinks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "baselib/tests/abort_hook.h"
#include "baselib/base/btkstate.h"
#include "baselib/intinc/btkprintf.h"
#include "baselib/memory/alloc_hooks.h"
#include "baselib/tests/child.h"
#include "baselib/tests/guarded.h"

namespace {

using A = long long;  // every integer and pointer argument travels in one 64-bit slot

// Turns a pointer into the 64-bit slot type so that strings and UTF-16 arrays can sit in
// Case::args beside integers. The cast goes through intptr_t because a pointer cannot be
// static_cast to an integer.
A S(const void* p) { return static_cast<A>(reinterpret_cast<intptr_t>(p)); }

// One 128 KiB buffer (1 << 17 bytes) shared by ours and glibc. Each call overwrites it and copies
// its result into a std::string before returning, so the two can be called one after the other. It
// is large enough for the 32767-character clamped items and the 5000-byte string below.
std::vector<char>& out_buffer() {
  static std::vector<char> buffer(1 << 17);
  return buffer;
}

// The engine's output, through btk_vsnprintf; the returned count must be what was written.
std::string ours(const char* format, ...) {
  std::vector<char>& buffer = out_buffer();
  va_list args;
  va_start(args, format);
  // Passes the buffer's whole size, so no case below is cut. The checks that follow catch a count
  // that differs from what was written.
  int n = btk_vsnprintf(buffer.data(), static_cast<int>(buffer.size()), format, args);
  va_end(args);
  EXPECT_GE(n, 0) << format;
  // The terminator must sit exactly at index n. A returned count longer or shorter than the text
  // actually produced fails here, not only as a wrong string.
  EXPECT_EQ(buffer[static_cast<size_t>(n)], '\0') << format;
  return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string glibc(const char* format, ...) {
  std::vector<char>& buffer = out_buffer();
  va_list args;
  va_start(args, format);
  // The reference output. It has no checks of its own; glibc's result is taken as it is.
  int n = std::vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  return std::string(buffer.data(), static_cast<size_t>(n));
}

// Through the stream form over a string sink.
std::string ours_stream(const char* format, ...) {
  // Its own buffer, not out_buffer, so a stream result can be compared with an ours or glibc
  // result taken just before.
  std::vector<char> buffer(1 << 17);
  // The first field is the file, null for the string sink. Base and current both start at the
  // buffer, and the end lies one past its last byte.
  btkPrintfStream s{nullptr, buffer.data(), buffer.data(), buffer.data() + buffer.size()};
  va_list args;
  va_start(args, format);
  int n = btk_printf_stream_low(&s, &btk_string_stream_ops, format, args);
  va_end(args);
  // The string sink advances current by what it takes. Bytes stored and the returned count must
  // agree, which holds while the output fits the 128 KiB buffer.
  EXPECT_EQ(s.current - s.base, n) << format;
  return std::string(buffer.data(), static_cast<size_t>(n));
}

// One table row: a format, at most eight arguments (each a 64-bit slot), and the exact output
// expected.
struct Case {
  const char* format;
  std::vector<A> args;
  std::string expected;
};

std::string run(const Case& c) {
  // Always passes eight slots. The ones a format does not read are zero and ignored, so one call
  // shape serves every row.
  A a[8] = {};
  for (size_t i = 0; i < c.args.size(); ++i) a[i] = c.args[i];
  return ours(c.format, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
}
std::string run_glibc(const Case& c) {
  A a[8] = {};
  for (size_t i = 0; i < c.args.size(); ++i) a[i] = c.args[i];
  return glibc(c.format, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
}

// Each case through the buffer form and through the stream form over a string sink.
template <size_t N>
void expect_in_both_forms(const Case (&cases)[N]) {
  // Runs every case twice, through btk_vsnprintf and through btk_printf_stream_low over the string
  // sink, and expects the same text from both.
  for (const Case& c : cases) {
    EXPECT_EQ(run(c), c.expected) << c.format;
    A a[8] = {};
    for (size_t i = 0; i < c.args.size(); ++i) a[i] = c.args[i];
    EXPECT_EQ(ours_stream(c.format, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]), c.expected) << c.format;
  }
}

// --- Where the engine and glibc agree ----------------------------------------------------------

TEST(Printf, SharedFormsMatchGlibc) {
  // Every expected string here is checked against glibc as well, so a wrong expectation fails
  // rather than passing unnoticed. Worked rows: "%08.3d" of 7 gives "     007", because a
  // precision turns the '0' flag into space padding. "%*d" with -5 gives "42   ", because a
  // negative star width left-justifies. "%hhd" of 255 gives -1 as a signed char.
  const Case cases[] = {
      {"plain text", {}, "plain text"},
      {"", {}, ""},
      {"%%", {}, "%"},
      {"a%%b%d", {5}, "a%b5"},
      {"%d", {42}, "42"},
      {"%d", {-42}, "-42"},
      {"%i", {INT_MIN}, "-2147483648"},
      {"%u", {-1}, "4294967295"},
      {"%5d", {42}, "   42"},
      {"%-5d|", {42}, "42   |"},
      {"%05d", {-42}, "-0042"},
      {"%+d", {5}, "+5"},
      {"% d", {5}, " 5"},
      {"%+ d", {5}, "+5"},
      {"% +d", {5}, "+5"},
      {"%+d", {-5}, "-5"},
      {"% 05d", {42}, " 0042"},
      {"%-05d|", {42}, "42   |"},
      {"%.0d", {0}, ""},
      {"%5.0d|", {0}, "     |"},
      {"%+.0d", {0}, "+"},
      {"%.3d", {-7}, "-007"},
      {"%08.3d", {7}, "     007"},
      {"%-8.3d|", {7}, "007     |"},
      {"%02X", {10}, "0A"},
      {"%02X-", {255}, "FF-"},
      {"%x", {0xABCDEF}, "abcdef"},
      {"%X", {0xABCDEF}, "ABCDEF"},
      {"%#x", {255}, "0xff"},
      {"%#X", {255}, "0XFF"},
      {"%#x", {0}, "0"},
      {"%#.0x", {0}, ""},
      {"%#08x", {255}, "0x0000ff"},
      {"%#8x", {255}, "    0xff"},
      {"%#-8x|", {255}, "0xff    |"},
      {"%#.5x", {255}, "0x000ff"},
      {"%o", {8}, "10"},
      {"%#o", {8}, "010"},
      {"%#o", {0}, "0"},
      {"%#.0o", {0}, "0"},
      {"%#.3o", {8}, "010"},
      {"%#.5o", {8}, "00010"},
      {"%+u", {5}, "5"},
      {"% x", {5}, "5"},
      {"%hd", {70000}, "4464"},
      {"%hd", {-1}, "-1"},
      {"%hu", {-1}, "65535"},
      {"%hhu", {300}, "44"},
      {"%hhd", {255}, "-1"},
      {"%hhx", {0x1234}, "34"},
      {"%lld", {INT64_MIN}, "-9223372036854775808"},
      {"%llu", {-1}, "18446744073709551615"},
      {"%llx", {static_cast<A>(0xABCDEF0123456789ull)}, "abcdef0123456789"},
      {"%llX", {static_cast<A>(0xABCDEF0123456789ull)}, "ABCDEF0123456789"},
      {"%#llX", {static_cast<A>(0xABCDEF0123456789ull)}, "0XABCDEF0123456789"},
      {"%llo", {-1}, "1777777777777777777777"},
      {"%jd", {INT64_MAX}, "9223372036854775807"},
      {"%zu", {-1}, "18446744073709551615"},
      {"%td", {-5000000000LL}, "-5000000000"},
      {"%*d", {-5, 42}, "42   "},
      {"%*d", {5, 42}, "   42"},
      {"%-*d|", {-5, 42}, "42   |"},
      {"%.*d", {-1, 0}, "0"},
      {"%.*d", {3, 7}, "007"},
      {"%*.*d", {6, 3, 7}, "   007"},
      {"%0*.*d", {6, -1, 7}, "000007"},
      {"%*lld", {4, 1LL << 40}, "1099511627776"},
      {"%*hhd|%d", {3, 0x101, 9}, "  1|9"},
      {"%c", {'A'}, "A"},
      {"%c", {0x141}, "A"},
      {"%3c|%-3c|", {'x', 'y'}, "  x|y  |"},
      {"%s", {S("hello")}, "hello"},
      {"%.3s", {S("hello")}, "hel"},
      {"%10s|", {S("hello")}, "     hello|"},
      {"%-10s|", {S("hello")}, "hello     |"},
      {"%8.2s|", {S("hello")}, "      he|"},
      {"%.*s|", {2, S("hello")}, "he|"},
      {"%.*s|", {-2, S("hello")}, "hello|"},
      {"%.10s", {S("hi")}, "hi"},
      {"%s", {S("h\xC3\xA9llo")}, "h\xC3\xA9llo"},
      {"%2$s %1$s", {S("a"), S("b")}, "b a"},
      {"%1$d %1$d", {7}, "7 7"},
      {"%3$d %1$d %2$d", {1, 2, 3}, "3 1 2"},
      {"%1$*2$d|", {42, 5}, "   42|"},
      {"%2$*1$d|", {-5, 42}, "42   |"},
      {"%1$.*2$d|", {42, 4}, "0042|"},
      {"%3$*1$.*2$d|", {6, 3, 7}, "   007|"},
      {"%2$lld %1$hhd", {0x1FF, 1LL << 40}, "1099511627776 -1"},
      {"%2$s-%2$s-%1$c", {'z', S("ab")}, "ab-ab-z"},
      {"%1$s %2$d %3$s %4$d %5$s %6$d %7$s %8$d",
       {S("a"), 1, S("b"), 2, S("c"), 3, S("d"), 4},
       "a 1 b 2 c 3 d 4"},
      {"%8$d%7$d%6$d%5$d%4$d%3$d%2$d%1$d", {1, 2, 3, 4, 5, 6, 7, 8}, "87654321"},
      {"%d%d%d%d%d%d%d%d", {1, 2, 3, 4, 5, 6, 7, 8}, "12345678"},
      {"%*d%*d%*d%*d", {1, 1, 2, 2, 3, 3, 4, 4}, "1 2  3   4"},
  };
  // The same row goes to the engine and to glibc, and both must produce c.expected.
  for (const Case& c : cases) {
    EXPECT_EQ(run(c), c.expected) << c.format;
    EXPECT_EQ(run_glibc(c), c.expected) << c.format;
  }
}

// 'l' is 32 bits here, and glibc's 64: the engine's "%ld" reads what glibc's "%d" reads.
TEST(Printf, LIsThirtyTwoBitsAndPointerSizesSixtyFour) {
  // Not compared with glibc, whose 'l' reads 64 bits and which has no 'I' forms. Traced: "%ld" of
  // 0x100000005 keeps the low 32 bits, giving 5. "%zd" of the same slot reads all 64 bits, giving
  // 4294967301. "%I16d" of 0x18000 keeps 0x8000, giving -32768.
  const Case cases[] = {
      {"%ld", {0x100000005LL}, "5"},
      {"%ld", {-7}, "-7"},
      {"%lu", {-1}, "4294967295"},
      {"%lx", {0x1234567890LL}, "34567890"},
      {"%zd", {0x100000005LL}, "4294967301"},
      {"%tx", {0x1234567890LL}, "1234567890"},
      {"%Id", {0x100000005LL}, "4294967301"},
      {"%Iu", {-1}, "18446744073709551615"},
      {"%I32d", {0x100000005LL}, "5"},
      {"%I16d", {0x18000}, "-32768"},
      {"%I8u", {0x1FF}, "255"},
      {"%I64d", {INT64_MIN}, "-9223372036854775808"},
      {"%I64X", {static_cast<A>(0xFEDCBA9876543210ull)}, "FEDCBA9876543210"},
      {"%I64x", {static_cast<A>(0xFEDCBA9876543210ull)}, "fedcba9876543210"},
      {"%p", {0}, "0x0"},
      {"%p", {0x123456789ABCLL}, "0x123456789abc"},
      {"%p", {-1}, "0xffffffffffffffff"},
      {"%20p|", {0xABC}, "               0xabc|"},
      {"%-8p|", {0xABC}, "0xabc   |"},
      {"%lp", {0x123456789ABCLL}, "0x123456789abc"},
      {"%D", {-5}, "-5"},
      {"%D", {0x100000005LL}, "5"},
      {"%O", {8}, "10"},
      {"%#O", {8}, "010"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c), c.expected) << c.format;
}

// --- The engine's own dialect -------------------------------------------------------------------

TEST(Printf, WideTextIsUtf16PrintedInTheInternalEncoding) {
  const char16_t hello[] = u"h\u00e9llo";                // é: 2 bytes
  const char16_t euro[] = u"\u20ac1";                    // €: 3 bytes
  const char16_t face[] = u"a\U0001F600b";               // a surrogate pair: 4 bytes
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};       // an unpaired surrogate
  // A precision on "%S" counts output bytes, not UTF-16 units, and never splits a character.
  // "%.2S" of héllo keeps only "h", because h plus é needs 3 bytes. "%.4S" of the face keeps "a",
  // since the pair needs 4 more. An unpaired surrogate produces nothing, yet a width still pads
  // the empty result. A null pointer prints "(null)" whatever the precision.
  const Case cases[] = {
      {"%S", {S(hello)}, "h\xC3\xA9llo"},
      {"%ls", {S(hello)}, "h\xC3\xA9llo"},
      {"%ws", {S(hello)}, "h\xC3\xA9llo"},
      {"%Nls", {S(hello)}, "h\xC3\xA9llo"},
      {"%Pws", {S(hello)}, "h\xC3\xA9llo"},
      {"%Uls|%U16s|%Uws", {S("a"), S("b"), S("c")}, "a|b|c"},  // recorded, printed narrow (no 0x4)
      {"%8S|", {S(hello)}, "  h\xC3\xA9llo|"},
      {"%-8S|", {S(hello)}, "h\xC3\xA9llo  |"},
      {"%.1S|", {S(hello)}, "h|"},
      {"%.2S|", {S(hello)}, "h|"},  // é would pass the precision
      {"%.3S|", {S(hello)}, "h\xC3\xA9|"},
      {"%.0S|", {S(hello)}, "|"},
      {"%.*S|", {4, S(euro)}, "\xE2\x82\xAC" "1|"},
      {"%.2S|", {S(euro)}, "|"},
      {"%S", {S(face)}, "a\xF0\x9F\x98\x80" "b"},
      {"%.4S|", {S(face)}, "a|"},
      {"%.5S|", {S(face)}, "a\xF0\x9F\x98\x80|"},
      {"[%S]", {S(lone)}, "[]"},
      {"[%5S]", {S(lone)}, "[     ]"},
      {"[%.9S]", {S(lone)}, "[]"},
      {"[%S]", {S(u"")}, "[]"},
      {"%S", {0}, "(null)"},
      {"%.2S", {0}, "(null)"},
      {"%C", {u'A'}, "A"},
      {"%C", {0xE9}, "\xC3\xA9"},
      {"%lc", {0x20AC}, "\xE2\x82\xAC"},
      {"%wc", {0x10020AC}, "\xE2\x82\xAC"},  // the low 16 bits
      {"[%C]", {0xD800}, "[]"},
      {"[%3C]", {0xD800}, "[   ]"},
      {"%3C|", {0xE9}, " \xC3\xA9|"},
      {"%Ns|%Ps|%Us|%U8s", {S("n"), S("p"), S("u"), S("u8")}, "n|p|u|u8"},
  };
  expect_in_both_forms(cases);
}

// C allows an array without a terminator when the precision ends the text first: nothing past
// what the precision keeps may be read. The arrays here end at an inaccessible page.
TEST(Printf, APrecisionReadsNothingPastTheTextItKeeps) {
  const char16_t ab_lone[] = {u'a', u'b', 0xD800};
  const char16_t face[] = {u'a', 0xD83D, 0xDE00};  // a, then U+1F600 as a pair
  const char16_t ab_high[] = {u'a', u'b', 0xD83D};
  // No array has a terminator. ab is two units. ab_then_lone adds a lone high surrogate as its
  // last unit. pair is 'a' and then a whole pair. half_pair ends on a high surrogate whose partner
  // would lie on the guard page.
  GuardedArray<char16_t> ab(ab_lone, 2), ab_then_lone(ab_lone, 3), pair(face, 3), half_pair(ab_high, 3);
  GuardedArray<char> abc("abc", 3);
  ASSERT_TRUE(ab.ok() && ab_then_lone.ok() && pair.ok() && half_pair.ok() && abc.ok());
  // Each precision stops the read inside the array. In "%.3S" of half_pair, 'a' and 'b' take 2
  // bytes, and a pair would need 4 more. The engine must stop without reading the unit after the
  // high surrogate to see whether it pairs.
  const Case cases[] = {
      {"%.2S|", {S(ab.data())}, "ab|"},
      {"%.1S|", {S(ab.data())}, "a|"},
      {"%.0S|", {S(ab.data())}, "|"},
      {"%.2S|", {S(ab_then_lone.data())}, "ab|"},  // the lone surrogate lies past the precision
      {"%.*S|", {2, S(ab_then_lone.data())}, "ab|"},
      {"%-4.2S|", {S(ab_then_lone.data())}, "ab  |"},
      {"%.5S|", {S(pair.data())}, "a\xF0\x9F\x98\x80|"},
      {"%.4S|", {S(pair.data())}, "a|"},
      {"%.3S|", {S(half_pair.data())}, "ab|"},  // the high surrogate ends the array
      {"%.3s|", {S(abc.data())}, "abc|"},
      {"%.2s|", {S(abc.data())}, "ab|"},
  };
  expect_in_both_forms(cases);
}

// Only -1 means "no precision". The parser never makes another negative one, but the string
// preparation is an interface of its own: any other negative precision keeps nothing (and so
// reads nothing of an array that has no terminator).
TEST(Printf, OnlyAPrecisionOfMinusOneIsUnbounded) {
  // "abc" and "xy" with no terminator. Only a precision that keeps nothing, or keeps exactly these
  // units, can pass without touching the guard page.
  GuardedArray<char> narrow("abc", 3);
  const char16_t units[] = {u'x', u'y'};
  GuardedArray<char16_t> wide(units, 2);
  ASSERT_TRUE(narrow.ok() && wide.ok());
  const char16_t terminated[] = u"xy";
  struct Row {
    const void* text;
    bool is_wide;
    int precision;
    std::string expected;
  } rows[] = {
      {"abc", false, -1, "abc"},
      {terminated, true, -1, "xy"},
      {narrow.data(), false, -2, ""},
      {narrow.data(), false, INT_MIN, ""},
      {wide.data(), true, -2, ""},
      {wide.data(), true, -32768, ""},
      {narrow.data(), false, 3, "abc"},
      {wide.data(), true, 2, "xy"},
  };
  for (const Row& r : rows) {
    // The argument and specification are built by hand, bypassing the parser. This way precisions
    // it never produces, such as -2 and INT_MIN, reach btk_fmt_string_arg directly.
    btkPrintfArg arg{BTK_FMT_STRING, {}};
    arg.value.p = r.text;
    btkPrintfSpec spec{};
    spec.precision = r.precision;
    // BTK_FMT_WIDE marks the text as UTF-16. Without it the pointer is taken as bytes.
    spec.flags = BTK_FMT_STRING | (r.is_wide ? BTK_FMT_WIDE : 0u);
    spec.arg = &arg;
    const char* text = nullptr;
    char* to_free = nullptr;
    // n is the length of the text kept. text may come back null, which the comparison below treats
    // as empty.
    int n = btk_fmt_string_arg(&spec, &text, &to_free);
    EXPECT_EQ(std::string(text ? text : "", static_cast<size_t>(n)), r.expected) << r.precision;
    // Whatever btk_fmt_string_arg hands back in to_free is released through btk_free_hook, the
    // allocator hook of the memory layer.
    if (to_free) btk_free_hook(to_free);
  }
}

TEST(Printf, FormsWhereTheDialectDiffersFromGlibc) {
  // Only the engine is run. glibc would print these rows differently or leave them undefined.
  // Traced: "%6.-3d" of 5 left-justifies, pads 5 to three digits as "005", then widens that to six
  // characters as "005   ".
  const Case cases[] = {
      {"%.d", {0}, "0"},  // a point without digits leaves the precision unset
      {"%.x|%.s|", {0, S("ab")}, "0|ab|"},
      {"%5.d|", {3}, "    3|"},
      {"%s", {0}, "(null)"},
      {"%.2s", {0}, "(null)"},
      {"%8s|", {0}, "  (null)|"},
      {"%05s", {S("ab")}, "000ab"},
      {"%05c", {'x'}, "0000x"},
      {"%.-3d|", {5}, "005|"},    // '-' after the point: left-justify, digits the precision
      {"%6.-3d|", {5}, "005   |"},
      {"%.-d|", {5}, "5|"},       // only the '-' consumed
      {"%.+3d|", {5}, "5|"},      // '+' and its digits consumed, precision unset
  };
  for (const Case& c : cases) EXPECT_EQ(run(c), c.expected) << c.format;
  // The bare point leaves the precision unset here too, so the default six digits print. C would
  // take "%.f" as a precision of zero.
  EXPECT_EQ(ours("%.f", 2.5), "2.500000");
}

TEST(Printf, CountStoresWhatWasProducedAtItsSize) {
  int32_t i32 = -1;
  int64_t i64 = -1;
  // "%n" stores 3, the bytes before it, into a 32-bit target. The later "%5d" adds to the output
  // but not to the stored count.
  EXPECT_EQ(ours("abc%n%5d", &i32, 7), "abc    7");
  EXPECT_EQ(i32, 3);
  EXPECT_EQ(ours("%s%lln|", "abcdef", &i64), "abcdef|");
  EXPECT_EQ(i64, 6);
  i32 = -1;
  // The count includes padding: width 10 on "x" stores 10. "%ln" writes 32 bits because 'l' is 32
  // bits in this dialect.
  EXPECT_EQ(ours("%10s%ln", "x", &i32), "         x");
  EXPECT_EQ(i32, 10);
  i64 = -1;
  EXPECT_EQ(ours("ab%Ln", &i64), "ab");
  EXPECT_EQ(i64, 2);
  // Numbered: the count reaches the literal text before it.
  i32 = -1;
  // "%2$s" prints "xy" and ".." follows as literal text. "%1$n" then stores 4, so the literal text
  // is counted even though numbered items may be printed late.
  EXPECT_EQ(ours("%2$s..%1$n", &i32, "xy"), "xy..");
  EXPECT_EQ(i32, 4);
  EXPECT_EQ(ours("%n", static_cast<int*>(nullptr)), "");  // a null target stores nothing
}

// The floating conversions through the engine: flags, widths, stars, numbered arguments and
// "L" (test_printf_float.cpp holds the conversion itself).
TEST(Printf, FloatingFormsMatchGlibc) {
  // Each format with one double, compared with glibc's own output rather than a fixed string.
  struct FloatCase {
    const char* format;
    double value;
  };
  const FloatCase cases[] = {
      {"%f", 3.14159},     {"%.2f", -2.5},       {"%10.3f|", -1.0 / 3},  {"%-+10.1f|", 2.25},
      {"%010.2f", -7.125}, {"%e", 12345.678},    {"%.0E", 0.5},          {"%g", 0.0001234},
      {"%G", 1e20},        {"%.0g", 123.0},      {"%#.0f", 3.0},         {"% f", 1.5},
      {"%F", 1.0},         {"%f", -1.0},         {"%.3lf", 1.0005},
  };
  for (const FloatCase& c : cases) EXPECT_EQ(ours(c.format, c.value), glibc(c.format, c.value)) << c.format;
  // A long double reaches "%Lf" and prints as 1.500000.
  EXPECT_EQ(ours("%Lf", 1.5L), "1.500000");
  // Star width 8 and precision 2 are read before the double, and the "%d" after it still finds 7.
  // This shows the double took exactly one argument.
  EXPECT_EQ(ours("%*.*f|%d", 8, 2, 3.14159, 7), "    3.14|7");
  EXPECT_EQ(ours("%2$.*1$f", 3, 2.0), "2.000");
  // An item longer than the conversion buffer prints whole, in both forms.
  EXPECT_EQ(ours("%.600f|", 1.0), glibc("%.600f|", 1.0));
  EXPECT_EQ(ours_stream("%-700.600e|", -1.0 / 3), glibc("%-700.600e|", -1.0 / 3));
}

// --- Limits ---------------------------------------------------------------------------------

TEST(Printf, WidthsAndPrecisionsAreClampedTo32767) {
  // A format and its arguments, the exact length expected after clamping, and whether the digit is
  // expected first (left-justified) or last.
  struct Limit {
    const char* format;
    std::vector<A> args;
    size_t length;
    bool left;
  };
  // Traced: "%*d" with -40000 left-justifies and clamps 40000 to 32767, giving "1" and 32766
  // spaces. The twenty-digit width first saturates to INT_MAX in the number parser, then clamps.
  // INT_MIN as a star width still comes out left-justified and 32767 long.
  const Limit cases[] = {
      {"%*d", {32767, 1}, 32767, false},
      {"%*d", {32768, 1}, 32767, false},
      {"%*d", {40000, 1}, 32767, false},
      {"%*d", {-40000, 1}, 32767, true},
      {"%*d", {INT_MIN, 1}, 32767, true},
      {"%*d", {INT_MAX, 1}, 32767, false},
      {"%40000d", {1}, 32767, false},
      {"%99999999999999999999d", {1}, 32767, false},
      {"%.*d", {40000, 1}, 32767, false},
      {"%.40000d", {1}, 32767, false},
      {"%1$*2$d", {1, 70000}, 32767, false},
      {"%1$.*2$d", {1, 70000}, 32767, false},
  };
  for (const Limit& c : cases) {
    Case plain{c.format, c.args, ""};
    std::string s = run(plain);
    ASSERT_EQ(s.size(), c.length) << c.format;
    // With a precision the padding is zeros, so the '1' still ends the string. With '-' it starts
    // it.
    EXPECT_EQ(s[c.left ? 0 : s.size() - 1], '1') << c.format;
  }
  // The clamped width does not shift the arguments after it.
  EXPECT_EQ(ours("%*d|%d", 40000, 1, 2).substr(32767), "|2");
}

TEST(Printf, LongItemsPadFromTheTableNotTheConversionBuffer) {
  std::string zeros598(598, '0');
  // 598 zeros and "42" make the 600 digits the precision asks for. The zeros come from a fill
  // table, not from the conversion buffer.
  EXPECT_EQ(ours("%.600d", 42), zeros598 + "42");
  EXPECT_EQ(ours("%.600d", -42), "-" + zeros598 + "42");
  EXPECT_EQ(ours("%#.600x", 255), "0x" + std::string(598, '0') + "ff");
  EXPECT_EQ(ours("%0600d", -1), "-" + std::string(598, '0') + "1");
  EXPECT_EQ(ours("%-600d|", 7), "7" + std::string(599, ' ') + "|");
  // 999 zeros, the digit 1 and the sign: 1001 bytes.
  EXPECT_EQ(ours("%.1000lld", -1LL).size(), 1001u);
  EXPECT_EQ(ours("%.600d", 42), glibc("%.600d", 42));
  std::string long_text(5000, 'q');
  // A 5000-byte string prints whole, and a 4000 precision cuts it at exactly 4000.
  EXPECT_EQ(ours("%s|", long_text.c_str()), long_text + "|");
  EXPECT_EQ(ours("%.4000s|", long_text.c_str()), long_text.substr(0, 4000) + "|");
}

TEST(Printf, BlocksOfSlotsAndSpecificationsGrowPastEight) {
  // Twenty waiting specifications, all numbered backwards.
  std::string format, expected;
  // Builds "%20$d,%19$d,...,%1$d," and expects "20,19,...,1,". Twenty numbered items are more than
  // one block of eight holds.
  for (int i = 20; i >= 1; --i) format += "%" + std::to_string(i) + "$d,", expected += std::to_string(i) + ",";
  std::string got = ours(format.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20);
  EXPECT_EQ(got, expected);
  // Forty plain ones: the slots are kept for the whole call.
  format.clear(), expected.clear();
  // Forty "%c" items cycling through the alphabet. 'A' + i % 26 makes i = 26 an 'A' again,
  // matching the arguments listed.
  for (int i = 0; i < 40; ++i) format += "%c", expected += static_cast<char>('A' + i % 26);
  got = ours(format.c_str(), 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q',
             'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K',
             'L', 'M', 'N');
  EXPECT_EQ(got, expected);
  // A numbered reference back into slots read for plain ones.
  EXPECT_EQ(ours("%d%d%d%d%d%d%d%d%d%d|%3$d%10$d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), "12345678910|310");
}

// --- Parsing ----------------------------------------------------------------------------------

TEST(Printf, SizeModifiersAndTheirBits) {
  struct Mod {
    const char* text;
    unsigned preset;
    unsigned bits;
    int consumed;
  };
  // Each row gives the first character, the type bits before the call, the bits expected after,
  // and how many characters the modifier takes. The last row shows bits already present are kept.
  // "d" takes nothing and changes nothing. A digit after 'I' or 'U' that names no size, as in
  // "I3d" or "U1s", is still consumed.
  const Mod cases[] = {
      {"hhd", 0, 0x04000001, 2}, {"hd", 0, 0x04000002, 1},  {"ld", 0, 0xCF000004, 1},
      {"lld", 0, 0x4C000008, 2}, {"Lf", 0, 0x4C000008, 1},  {"jd", 0, 0x04000008, 1},
      {"td", 0, 0x04000008, 1},  {"zd", 0, 0x04000008, 1},  {"ws", 0, 0x83000004, 1},
      {"Id", 0, 0x04000008, 1},  {"I32d", 0, 0x04000000, 3}, {"I8d", 0, 0x04000001, 2},
      {"I16d", 0, 0x04000002, 3}, {"I64d", 0, 0x04000008, 3}, {"I3d", 0, 0x04000000, 2},
      {"I1x", 0, 0x04000000, 2}, {"I6x", 0, 0x04000000, 2},  {"Ns", 0, 0x01000010, 1},
      {"Nls", 0, 0x01000014, 2}, {"Nws", 0, 0x01000014, 2}, {"Ps", 0, 0x01000020, 1},
      {"Pls", 0, 0x01000024, 2}, {"Us", 0, 0x01000040, 1},  {"U8s", 0, 0x01000040, 2},
      {"U16s", 0, 0x83000080, 3}, {"Uls", 0, 0x83000080, 2}, {"Uws", 0, 0x83000080, 2},
      {"U32s", 0, 0x83000100, 3}, {"U1s", 0, 0x04000000, 2}, {"U3s", 0, 0x04000000, 2},
      {"U1s", 0x200, 0x04000200, 2}, {"U1s", 0x01000000, 0x01000000, 2}, {"d", 0, 0, 0},
      {"hd", 0x1200, 0x04001202, 1},
  };
  for (const Mod& m : cases) {
    unsigned type = m.preset;
    // The function receives the first character separately from the text and returns the first
    // character it did not consume. Consumed is measured from that return value.
    const char* end = btk_fmt_parse_size_modifier(m.text[0], m.text, &type);
    EXPECT_EQ(type, m.bits) << m.text;
    EXPECT_EQ(end - m.text, m.consumed) << m.text;
  }
}

TEST(Printf, NumbersParseTheWholeRunAndSaturate) {
  struct Num {
    const char* text;
    int value;
    int consumed;
  };
  // The whole digit run is always consumed, even past saturation. "99999999999999999999d" takes
  // all 20 digits, so none are left to be misread as a conversion. Leading zeros count as digits
  // here: "0012x" gives 12 and takes 4 characters.
  const Num cases[] = {{"7", 7, 1},           {"42$", 42, 2},       {"0012x", 12, 4},
                       {"2147483647", INT_MAX, 10}, {"2147483648", INT_MAX, 10}, {"99999999999999999999d", INT_MAX, 20}};
  for (const Num& n : cases) {
    int v = -1;
    const char* end = btk_fmt_parse_number(n.text[0], n.text, &v);
    EXPECT_EQ(v, n.value) << n.text;
    EXPECT_EQ(end - n.text, n.consumed) << n.text;
  }
}

TEST(Printf, LiteralTextStepsOverMultibyteCharacters) {
  // Multibyte characters in the literal text pass through whole, and the conversions between them
  // still fire.
  EXPECT_EQ(ours("h\xC3\xA9%d\xE2\x82\xAC", 1), "h\xC3\xA9" "1\xE2\x82\xAC");
  EXPECT_EQ(ours("\xF0\x9F\x98\x80%s", "x"), "\xF0\x9F\x98\x80x");
  // A byte that starts no character passes through as it is.
  EXPECT_EQ(ours("\xFF%d\xC3", 5), "\xFF" "5\xC3");
  // A sequence cut short by a conversion passes as its bytes, and the '%' after it still starts a
  // specification.
  EXPECT_EQ(ours("\xE2\x82%d", 5), "\xE2\x82" "5");
  // A '%' always starts a specification, whatever the byte before it announced.
  EXPECT_EQ(ours("Voil\xE0%d files in %s", 42, "C:\\temp"), "Voil\xE0" "42 files in C:\\temp");
  EXPECT_EQ(ours("\xF0\x9F\x98%s|\xC3%c", "x", 'y'), "\xF0\x9F\x98x|\xC3y");
}

// The form without a size (btk_vsprintf).
int unbounded(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // btk_vsprintf takes no size, so the caller must know the output fits. Every caller here uses a
  // buffer far larger than the text.
  int n = btk_vsprintf(buffer, format, args);
  va_end(args);
  return n;
}

TEST(Printf, BufferFormCutsButCountsInFull) {
  struct Cut {
    int size;
    std::string kept;
  };
  // Each size and the text expected to survive, always followed by a terminator. Size 4 keeps
  // "abc" and its terminator. Size 1 keeps only the terminator. Size -1 is expected to keep the
  // whole text, as if unbounded.
  const Cut cases[] = {{4, "abc"}, {1, ""}, {6, "abcde"}, {7, "abcdef"}, {100, "abcdef"}, {-1, "abcdef"}};
  for (const Cut& c : cases) {
    char buffer[128];
    auto format = [&](const char* f, ...) {
      va_list args;
      va_start(args, f);
      int n = btk_vsnprintf(buffer, c.size, f, args);
      va_end(args);
      return n;
    };
    std::memset(buffer, 'Z', sizeof buffer);
    // The return is always 6, the full length, whatever was cut.
    EXPECT_EQ(format("abc%s", "def"), 6) << c.size;
    EXPECT_EQ(std::string(buffer), c.kept) << c.size;
    // The byte after the terminator still holds the 'Z' fill. Nothing past the kept text and its
    // terminator was written.
    EXPECT_EQ(buffer[c.kept.size() + 1], 'Z') << c.size;
  }
  // A size of 0 touches nothing: the length can be asked with no buffer at all.
  auto measure = [](const char* f, ...) {
    va_list args;
    va_start(args, f);
    // A null buffer with size 0 only counts. "    1|abc" is 5 + 1 + 3 = 9 bytes.
    int n = btk_vsnprintf(nullptr, 0, f, args);
    va_end(args);
    return n;
  };
  EXPECT_EQ(measure("%5d|%s", 1, "abc"), 9);
  char buffer[64];
  // btk_sprintf returns 7 for "id-BEEF"; "%04X" of 0xBEEF needs no padding.
  EXPECT_EQ(btk_sprintf(buffer, "%s-%04X", "id", 0xBEEF), 7);
  EXPECT_STREQ(buffer, "id-BEEF");
  std::memset(buffer, 'Z', sizeof buffer);
  EXPECT_EQ(unbounded(buffer, "%s-%04X|%c", "id", 0xBEEF, 'q'), 9);
  EXPECT_STREQ(buffer, "id-BEEF|q");
}

// --- Differential run over the shared grammar ---------------------------------------------------

// Builds one format in two spellings (the engine's and glibc's) with arguments that both read
// the same way: every argument travels in a 64-bit slot, 'l' (32 bits here) is spelled for the
// engine only, and "I64", "I32" and "I" become glibc's "ll", nothing and "z". One format in five
// is numbered: every argument gets a position of a random permutation.
class FormatGenerator {
 public:
  struct Generated {
    std::string ours, theirs;
    std::vector<A> args;
  };

  // A fixed seed, so every run draws the same sequence of formats and a failure repeats.
  explicit FormatGenerator(uint32_t seed) : rng_(seed) {}

  // Clears the references of the previous format. It then emits one to five
  // literal-and-specification pairs and a closing literal. One format in five is numbered. The
  // others take their arguments in the order the references were recorded.
  Generated next() {
    Generated g;
    refs_.clear();
    for (int specs = 1 + pick(5); specs > 0; --specs) {
      literal(g);
      spec(g);
    }
    literal(g);
    if (pick(5) == 0) {
      number(g);
    } else {
      for (const Ref& r : refs_) g.args.push_back(r.value);
    }
    return g;
  }

 private:
  // ours_at and theirs_at are offsets in the two spellings. They differ once a size modifier was
  // spelled differently for the engine and for glibc.
  struct Ref {  // one argument, where its "n$" would go
    A value;
    size_t ours_at, theirs_at;
  };

  // A value in 0 to n - 1 from the generator. n must be positive.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  static void both(Generated& g, const std::string& s) {
    g.ours += s;
    g.theirs += s;
  }
  static Ref mark(const Generated& g, A value) { return {value, g.ours.size(), g.theirs.size()}; }

  void literal(Generated& g) {
    // The empty piece appears twice, so no literal is the most likely draw. "%%" also tests the
    // escape in both spellings.
    static const char* const pieces[] = {"", "", "a", "xyz", " ", "--", "%%", "[", "]", "text "};
    both(g, pieces[pick(10)]);
  }

  A int_value() {
    // A third of the values are edges, a third lie in -1000 to 1000, and a third are random 64-bit
    // patterns. The edges are cut by each size modifier.
    static const A edges[] = {0, 1, -1, 7, 42, -42, 255, 256, 65535, 65536, INT_MAX, INT_MIN, INT64_MAX,
                              INT64_MIN, 1LL << 32, 0xFFFFFFFFLL};
    switch (pick(3)) {
      case 0: return edges[pick(16)];
      case 1: return pick(2001) - 1000;
      // mt19937 yields 32 bits per draw. One draw is shifted into the high half and another fills
      // the low half.
      default: return static_cast<A>(static_cast<uint64_t>(rng_()) << 32 | rng_());
    }
  }

  void spec(Generated& g) {
    static const char conversions[] = "diuoxXcs";
    char conv = conversions[pick(8)];
    bool text = conv == 'c' || conv == 's';
    // glibc leaves '0' and '#' undefined on text, and '#' on decimal conversions.
    const char* choices = text ? "-+ " : (conv == 'd' || conv == 'i' || conv == 'u') ? "-+ 0" : "-+ #0";
    both(g, "%");
    // The value's "n$" belongs right after the '%', before the flags. Its offsets are taken now,
    // while the value itself is set further down.
    Ref value = mark(g, 0);
    std::string flags;
    // Zero to three flags, repeats allowed, drawn only from those both dialects define for this
    // conversion.
    for (int n = pick(4); n > 0; --n) flags += choices[pick(static_cast<int>(std::strlen(choices)))];
    both(g, flags);
    switch (pick(3)) {
      case 0: break;
      case 1: both(g, std::to_string(1 + pick(30))); break;
      default:
        both(g, "*");
        // A star width in -30 to 30. Its mark sits after the '*', where the numbered form puts
        // "m$".
        refs_.push_back(mark(g, pick(61) - 30));
    }
    // "%c" gets no precision, since C leaves one undefined there.
    switch (conv == 'c' ? 0 : pick(3)) {
      case 0: break;
      case 1: both(g, "." + std::to_string(pick(25))); break;
      default:
        both(g, ".*");
        // A star precision in -5 to 30. Any negative one means no precision in both dialects.
        refs_.push_back(mark(g, pick(36) - 5));
    }
    if (conv == 's') {
      static const char* const strings[] = {"", "hello", "a longer string with spaces", "h\xC3\xA9llo", "x"};
      value.value = S(strings[pick(5)]);
    } else if (conv == 'c') {
      // A character from 1 to 255, never 0, so the output never holds an embedded terminator.
      value.value = 1 + pick(255);
    } else {
      static const char* const ours_sizes[] = {"", "hh", "h", "l", "ll", "j", "z", "t", "I64", "I32", "I"};
      // The same index picks both spellings. The engine's "l" becomes nothing for glibc, "I64"
      // becomes "ll", "I32" becomes nothing and "I" becomes "z". The two then read the same width
      // from the 64-bit slot.
      static const char* const their_sizes[] = {"", "hh", "h", "", "ll", "j", "z", "t", "ll", "", "z"};
      int size = pick(11);
      g.ours += ours_sizes[size];
      g.theirs += their_sizes[size];
      value.value = int_value();
    }
    both(g, std::string(1, conv));
    // Pushed after any star references, so a plain format takes its width, then its precision,
    // then its value.
    refs_.push_back(value);  // read after its stars
  }

  // Writes "n$" at every mark, from the back so that the marks before stay valid.
  void number(Generated& g) {
    size_t n = refs_.size();
    std::vector<int> position(n);
    for (size_t i = 0; i < n; ++i) position[i] = static_cast<int>(i) + 1;
    // Shuffles the 1-based argument numbers in place: each step swaps slot i - 1 with a random
    // slot below i. position[i] is the number given to refs_[i].
    for (size_t i = n; i > 1; --i) std::swap(position[i - 1], position[static_cast<size_t>(pick(static_cast<int>(i)))]);
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    // Sorts the references by descending offset. Inserting at the latest offset first leaves every
    // earlier offset unchanged. Both strings only ever grew together, so this order also descends
    // in theirs.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return refs_[a].ours_at > refs_[b].ours_at; });
    for (size_t i : order) {
      std::string ref = std::to_string(position[i]) + "$";
      g.ours.insert(refs_[i].ours_at, ref);
      g.theirs.insert(refs_[i].theirs_at, ref);
    }
    g.args.assign(n, 0);
    // Argument number position[i] holds refs_[i]'s value. With two references shuffled to
    // positions {2, 1}, the first gets "2$", the second "1$", and args becomes {second value,
    // first value}.
    for (size_t i = 0; i < n; ++i) g.args[static_cast<size_t>(position[i] - 1)] = refs_[i].value;
  }

  std::mt19937 rng_;
  std::vector<Ref> refs_;
};

TEST(Printf, RandomFormatsOfTheSharedGrammarMatchGlibc) {
  FormatGenerator gen(20240607);
  int mismatches = 0;
  // Stops after ten mismatching formats to bound the failure output. Sixteen slots are enough:
  // five specifications with two stars each need at most 15 arguments.
  for (int i = 0; i < 4000 && mismatches < 10; ++i) {
    FormatGenerator::Generated g = gen.next();
    A a[16] = {};
    for (size_t k = 0; k < g.args.size() && k < 16; ++k) a[k] = g.args[k];
    std::string expected = glibc(g.theirs.c_str(), a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10],
                                 a[11], a[12], a[13], a[14], a[15]);
    std::string got = ours(g.ours.c_str(), a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11],
                           a[12], a[13], a[14], a[15]);
    std::string streamed = ours_stream(g.ours.c_str(), a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9],
                                       a[10], a[11], a[12], a[13], a[14], a[15]);
    if (got != expected || streamed != expected) ++mismatches;
    EXPECT_EQ(got, expected) << "ours: " << g.ours << "  glibc: " << g.theirs;
    EXPECT_EQ(streamed, expected) << g.ours;
    // A bounded buffer keeps a prefix and still counts the whole.
    char small[9];
    // Sizes 1 to 9 cycle with the iteration, all within the nine-byte array.
    int cut = 1 + i % 9;
    auto bounded = [&](const char* f, ...) {
      va_list args;
      va_start(args, f);
      int n = btk_vsnprintf(small, cut, f, args);
      va_end(args);
      return n;
    };
    EXPECT_EQ(bounded(g.ours.c_str(), a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12],
                      a[13], a[14], a[15]),
              static_cast<int>(expected.size()));
    // The kept text must be the first cut - 1 bytes of glibc's output, or all of it when that is
    // shorter.
    EXPECT_EQ(std::string(small), expected.substr(0, std::min<size_t>(static_cast<size_t>(cut - 1), expected.size())).c_str());
  }
}

// --- Fatal paths --------------------------------------------------------------------------------

std::string seen;
// Records each report as message, path and third argument on one line. It returns 0 so that the
// engine goes on, as the dismissed-error tests expect.
int dismissing_hook(const char* message, const char* path, int line) {
  seen += std::string(message) + "|" + path + "|" + std::to_string(line) + "\n";
  return 0;
}

void name_dismissing_hook() { name_abort_hook(&dismissing_hook); }

// One fatal case. line is the value the hook is expected to receive as its third argument with
// this message.
struct Fatal {
  const char* format;
  std::vector<A> args;
  const char* what;  // the message after the form's name
  int line;
  std::string after;  // the output when the error is dismissed
};

// Traced rows: in "ab%dcd%q" the text before the bad "%q" prints, giving "ab1cd". In "%2$d x %5%"
// the numbered item is still waiting when the error comes, so nothing prints. "%1025$d" names an
// argument past the 1024 allowed. "%1$d %1$s" reads one argument as two types, and the dismissed
// output prints it again as "42".
const Fatal kFatals[] = {
    {"%5%", {}, "invalid specification", 465, ""},
    {"100%", {}, "invalid specification", 465, "100"},
    {"ab%dcd%q", {1}, "invalid specification", 465, "ab1cd"},
    {"%d|%-5$d|%d", {1, 2}, "invalid specification", 465, "1|"},
    {"%2$d x %5%", {1, 2}, "invalid specification", 465, ""},  // the first waits: nothing prints
    {"%s %.", {S("x")}, "invalid specification", 465, "x "},
    {"%*5d", {1}, "invalid specification", 465, ""},
    {"%0$d", {1}, "invalid specification", 465, ""},
    {"%1025$d", {1}, "invalid specification", 465, ""},
    {"%*1025$d", {1}, "invalid specification", 465, ""},
    {"%. d", {1}, "invalid specification", 465, ""},
    {"%hhld", {1}, "invalid specification", 465, ""},
    {"%hn", {0}, "invalid modifier & specifier combination", 231, ""},
    {"%hs", {S("abc")}, "invalid modifier & specifier combination", 231, "abc"},
    {"%I64s", {S("abc")}, "invalid modifier & specifier combination", 231, "abc"},
    {"%wd", {0x100000005LL}, "invalid modifier & specifier combination", 231, "5"},
    {"%Lc", {'q'}, "invalid modifier & specifier combination", 231, "q"},
    {"%1$d %1$s", {42}, "redefinition of specifier", 254, "42 42"},
    {"%2$s %d %d", {7, S("x")}, "redefinition of specifier", 254, "x 7 x"},
    {"%1$d %*1$d", {5, 7}, "incorrect type of argument for variable width or precision", 358, "5     7"},
    {"%1$d %.*1$d", {5, 7}, "incorrect type of argument for variable width or precision", 358, "5 00007"},
    {"%2$d %d %*d", {7, 9, 4}, "incorrect type of argument for variable width or precision", 419,
     "9 7         4"},
};

TEST(PrintfFatal, EndsWithTheMessageAndStatusOne) {
  for (const Fatal& f : kFatals) {
    // Each case runs in a child, since an undismissed error ends the process. With the hook
    // unnamed, exit status 1 and a single message on standard output are expected.
    ChildResult r = run_in_child([&f] {
      unname_abort_hook();
      theCTState.nointeract = false;
      A a[4] = {};
      for (size_t i = 0; i < f.args.size(); ++i) a[i] = f.args[i];
      char buffer[256];
      // btk_sprintf's message names btk_vsnprintf, the form the check below expects.
      btk_sprintf(buffer, f.format, a[0], a[1], a[2], a[3]);
    });
    EXPECT_TRUE(r.exited_with(1)) << f.format << r.describe();
    EXPECT_EQ(r.out, std::string("btk_vsnprintf: ") + f.what + "\n") << f.format;
  }
}

int stream_format(btkPrintfStream* s, const btkPrintfStreamOps* ops, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = btk_printf_stream_low(s, ops, format, args);
  va_end(args);
  return n;
}

TEST(PrintfFatal, TheStreamFormNamesItself) {
  for (const Fatal& f : kFatals) {
    ChildResult r = run_in_child([&f] {
      unname_abort_hook();
      theCTState.nointeract = false;
      A a[4] = {};
      for (size_t i = 0; i < f.args.size(); ++i) a[i] = f.args[i];
      char buffer[256];
      btkPrintfStream s{nullptr, buffer, buffer, buffer + sizeof buffer};
      // The same cases through the stream form, whose message carries its own name.
      stream_format(&s, &btk_string_stream_ops, f.format, a[0], a[1], a[2], a[3]);
    });
    EXPECT_TRUE(r.exited_with(1)) << f.format << r.describe();
    EXPECT_EQ(r.out, std::string("btk_printf_stream_low: ") + f.what + "\n") << f.format;
  }
}

// Counts the sink's calls, so that the flush at the end of a dismissed call is seen.
struct Recorder {
  std::string text;
  int flushes = 0;
};
Recorder recorder;
// Appends what the engine hands over, then always reports failure. The tests expect the returned
// count to ignore the sink's result.
int record_write(btkPrintfStream*, const char* data, unsigned n) {
  recorder.text.append(data, n);
  return -1;  // a failing sink: the count must not care
}
int record_flush(btkPrintfStream*) { return ++recorder.flushes, 0; }
int no_unget(int, btkPrintfStream*) { return -1; }
int no_fill(btkPrintfStream*) { return -1; }
// The four operations in the order Write, Flush, Unget, Fill, as the tests call them by name
// below.
const btkPrintfStreamOps recording_ops = {record_write, record_flush, no_unget, no_fill};

TEST(PrintfFatal, ADismissedErrorGoesOnAsDocumented) {
  for (const Fatal& f : kFatals) {
    ChildResult r = run_in_child([&f] {
      name_dismissing_hook();
      seen.clear();
      recorder = Recorder{};
      A a[4] = {};
      for (size_t i = 0; i < f.args.size(); ++i) a[i] = f.args[i];
      char buffer[256];
      std::memset(buffer, 'Z', sizeof buffer);
      // The buffer forms are expected to keep the output made before the error, with the error's
      // specification printing nothing. The return is that output's length.
      int n = btk_sprintf(buffer, f.format, a[0], a[1], a[2], a[3]);
      std::printf("%d[%s]\n", n, buffer);
      std::memset(buffer, 'Z', sizeof buffer);
      n = unbounded(buffer, f.format, a[0], a[1], a[2], a[3]);
      std::printf("%d[%s]\n", n, buffer);
      btkPrintfStream s{};
      int m = stream_format(&s, &recording_ops, f.format, a[0], a[1], a[2], a[3]);
      // The flush count follows the stream's text. The hook's record is printed last, so all three
      // reports come after the three results.
      std::printf("%d[%s]%d\n%s", m, recorder.text.c_str(), recorder.flushes, seen.c_str());
    });
    std::string hook_line = std::string("|baselib/intinc/btkprintf_i|") + std::to_string(f.line) + "\n";
    // The buffer forms (btk_sprintf, btk_vsprintf), then the stream form.
    const std::string kept = std::to_string(f.after.size()) + "[" + f.after + "]";
    // Three results, where only the stream line ends in a flush count of 1, followed by three
    // reports in call order: two from the buffer forms, which both name btk_vsnprintf, and one
    // from the stream form.
    std::string expected = kept + "\n" + kept + "\n" + kept + "1\n" + "btk_vsnprintf: " + f.what + hook_line +
                           "btk_vsnprintf: " + f.what + hook_line + "btk_printf_stream_low: " + f.what + hook_line;
    EXPECT_TRUE(r.exited_with(0)) << f.format << r.describe();
    EXPECT_EQ(r.out, expected) << f.format;
  }
}

TEST(PrintfFatal, TooManyWaitingSpecificationsAreInvalid) {
  std::string format = "%2$d";
  // "%2$d" waits for argument 1 to be read, and 1024 "%1$d" follow it: 1025 specifications in all.
  for (int i = 0; i < 1024; ++i) format += "%1$d";
  ChildResult r = run_in_child([&format] {
    unname_abort_hook();
    theCTState.nointeract = false;
    std::vector<char> buffer(8192);
    btk_sprintf(buffer.data(), format.c_str(), 1, 2);
  });
  EXPECT_TRUE(r.exited_with(1)) << r.describe();
  EXPECT_EQ(r.out, "btk_vsnprintf: invalid specification\n");
  // One fewer fits.
  format.resize(format.size() - 4);
  EXPECT_EQ(ours(format.c_str(), 1, 2), "2" + std::string(1023, '1'));
}

// A floating item too long for the conversion buffer needs a buffer of its own; when the
// allocator refuses it, the specification is refused as invalid, never printed in part.
// Refuses what the item asks for and serves everything else (the fatal path allocates too).
btkMallocHook serving_malloc;
// Refuses any request of 600 bytes or more and serves the rest, so the error path can still
// allocate.
void* refusing_malloc(size_t n) { return n >= 600 ? nullptr : serving_malloc(n); }

TEST(PrintfFatal, ALongFloatingItemWithoutItsBufferIsRefusedWhole) {
  ChildResult fatal = run_in_child([] {
    unname_abort_hook();
    theCTState.nointeract = false;
    serving_malloc = btk_malloc_hook;
    btk_malloc_hook = refusing_malloc;
    char buffer[64];
    btk_sprintf(buffer, "[%.600f]", 1.0);
  });
  EXPECT_TRUE(fatal.exited_with(1)) << fatal.describe();
  EXPECT_EQ(fatal.out, "btk_vsnprintf: invalid specification\n");
  ChildResult dismissed = run_in_child([] {
    name_dismissing_hook();
    seen.clear();
    serving_malloc = btk_malloc_hook;
    btk_malloc_hook = refusing_malloc;
    char buffer[64];
    // The refused "%.600f" prints nothing, while "%.1f" after it prints. "[", "|2.0" and "]" make
    // 6 bytes.
    int n = btk_sprintf(buffer, "[%.600f|%.1f]", 1.0, 2.0);
    // The allocator is given back before the child's own printf.
    btk_malloc_hook = serving_malloc;
    std::printf("%d[%s]\n%s", n, buffer, seen.c_str());
  });
  EXPECT_TRUE(dismissed.exited_with(0)) << dismissed.describe();
  EXPECT_EQ(dismissed.out, "6[[|2.0]]\nbtk_vsnprintf: invalid specification|baselib/intinc/btkprintf_i|465\n");
}

// --- Sinks and stream front ends ----------------------------------------------------------------

std::string file_text(FILE* f) {
  // Read through a second descriptor, so that only what was flushed is seen.
  std::string path = "/proc/self/fd/" + std::to_string(fileno(f));
  // Opens the file again by its /proc path, so the text read reflects what reached the file, not
  // what sits in f's buffer.
  FILE* g = std::fopen(path.c_str(), "rb");
  std::string text;
  char buf[256];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, g)) > 0;) text.append(buf, n);
  std::fclose(g);
  return text;
}

int file_format(FILE* f, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = btk_vfprintf(f, format, args);
  va_end(args);
  return n;
}

TEST(PrintfStream, VfprintfWritesAndFlushesARealFile) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // "x=42 text|q   |" is 15 bytes. It is readable through the second descriptor without an fflush,
  // so btk_vfprintf flushed.
  EXPECT_EQ(file_format(f, "x=%d %s|%-4c|", 42, "text", 'q'), 15);
  EXPECT_EQ(file_text(f), "x=42 text|q   |");
  EXPECT_EQ(file_format(f, ""), 0);
  // Numbered arguments reorder "b", "c", "a" into "abc", appended after the first call's text.
  EXPECT_EQ(file_format(f, "%3$s%1$s%2$s", "b", "c", "a"), 3);
  EXPECT_EQ(file_text(f), "x=42 text|q   |abc");
  std::fclose(f);
}

TEST(PrintfStream, PrintfLeavesStandardOutputFlushed) {
  ChildResult r = run_in_child([] {
    // The library's dialect, which a compiler's printf format check would refuse ("%ld" of an
    // int32_t, "%S" of UTF-16) or pass wrongly.
    int n = btk_printf("%s %05d %S %ld\n", "id", 42, u"\u00e9", int32_t{-7});
    // This "%d" has no newline. It still arrives, because btk_printf flushes standard output: 15
    // is 2 + 1 + 5 + 1 + 2 (é) + 1 + 2 + 1.
    btk_printf("%d", n);
    _exit(0);  // no exit handlers: only what was flushed arrives
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "id 00042 \xC3\xA9 -7\n15");
}

TEST(PrintfStream, AnEmptyFormatStillFlushesAndWriteResultsAreIgnored) {
  recorder = Recorder{};
  btkPrintfStream s{};
  // The empty format writes nothing, yet one flush is recorded.
  EXPECT_EQ(stream_format(&s, &recording_ops, ""), 0);
  EXPECT_EQ(recorder.flushes, 1);
  // Every write reports -1, and the count is still 5 for "12-ab".
  EXPECT_EQ(stream_format(&s, &recording_ops, "%d-%s", 12, "ab"), 5);
  EXPECT_EQ(recorder.text, "12-ab");
  EXPECT_EQ(recorder.flushes, 2);
}

TEST(PrintfStream, TheStringSinkTakesWhatFits) {
  char buffer[5];
  btkPrintfStream s{nullptr, buffer, buffer, buffer + sizeof buffer};
  // The count is the full 8 while only 5 bytes fit. current stops at the end.
  EXPECT_EQ(stream_format(&s, &btk_string_stream_ops, "%s", "abcdefgh"), 8);
  EXPECT_EQ(std::string(buffer, 5), "abcde");
  EXPECT_EQ(s.current, buffer + 5);
  // On a full buffer Write takes nothing and returns 0. The string sink has nothing to flush, and
  // it refuses Unget and Fill with -1.
  EXPECT_EQ(btk_string_stream_ops.Write(&s, "x", 1), 0);
  EXPECT_EQ(btk_string_stream_ops.Flush(&s), 0);
  EXPECT_EQ(btk_string_stream_ops.Unget('a', &s), -1);
  EXPECT_EQ(btk_string_stream_ops.Fill(&s), -1);
}

TEST(PrintfStream, TheFileSinkBuffersWritesThroughAndFlushes) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  char buffer[8];
  btkPrintfStream s{f, buffer, buffer, buffer + sizeof buffer};
  const btkPrintfStreamOps& ops = btk_file_stream_ops;
  struct Step {
    const char* data;
    int taken;
    std::string file;  // after this step (and a flush of the C stream)
    int buffered;
  };
  const Step steps[] = {
      {"abc", 3, "", 3},              // fits: buffered
      {"defgh", 5, "", 8},            // fills the buffer exactly
      {"ij", 2, "abcdefgh", 2},       // does not fit: the buffer goes out first
      {"klmnopqrstu", 11, "abcdefghijklmnopqrstu", 0},  // still too big: written directly
  };
  for (const Step& st : steps) {
    EXPECT_EQ(ops.Write(&s, st.data, static_cast<unsigned>(std::strlen(st.data))), st.taken) << st.data;
    // Flushes the C stream, so that file_text sees whatever the sink handed over in this step.
    std::fflush(f);
    EXPECT_EQ(file_text(f), st.file) << st.data;
    EXPECT_EQ(s.current - s.base, st.buffered) << st.data;
  }
  // "vw" fits in the emptied buffer. Flush must push it to the file and bring current back to
  // base.
  EXPECT_EQ(ops.Write(&s, "vw", 2), 2);
  EXPECT_EQ(ops.Flush(&s), 0);
  EXPECT_EQ(file_text(f), "abcdefghijklmnopqrstuvw");
  EXPECT_EQ(s.current, s.base);
  std::fclose(f);
}

TEST(PrintfStream, TheFileSourceFillsAndUngets) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("hello world", f);
  std::rewind(f);
  char buffer[4];
  // current starts at end, so the source begins empty and the first Fill must read from the file.
  btkPrintfStream s{f, buffer, buffer + 4, buffer + 4};
  const btkPrintfStreamOps& ops = btk_file_stream_ops;
  std::string got;
  // Fill returns how many bytes it made available from current. Setting current to end consumes
  // them, and end is given back its full reach before the next fill.
  for (int n; (n = ops.Fill(&s)) > 0; s.current = s.end) {
    got.append(s.current, static_cast<size_t>(n));
    s.end = buffer + 4;  // the source's capacity, given back before the next fill
  }
  EXPECT_EQ(got, "hello world");
  // At end of file Fill returns -1.
  EXPECT_EQ(ops.Fill(&s), -1);
  std::rewind(f);
  // Unget returns the character and puts it back on the C stream itself, so the next fgetc sees
  // 'J' and then the file's first byte.
  EXPECT_EQ(ops.Unget('J', &s), 'J');
  EXPECT_EQ(std::fgetc(f), 'J');
  EXPECT_EQ(std::fgetc(f), 'h');
  std::fclose(f);
}

}  // namespace
