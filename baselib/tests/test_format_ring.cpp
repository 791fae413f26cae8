// The format ring: the translation table row by row, the ring's reuse of its nine entries, the
// hooks (through fakes), the floating items' exponent and zero rules, and buffers that must
// grow rather than overflow: long file names, wide fields, long specifications, wide strings
// cut by a precision.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "baselib/tests/abort_hook.h"
#include "baselib/srcrtl/btkvsprintf.h"
#include "baselib/tests/child.h"

namespace {

// --- Fake hooks ---------------------------------------------------------------------------------

std::string post_processed;  // "specification|text" of each post-processing call
std::string displayed;       // "flag:name" of each display call
int conversion_size = -1;

// Character-length hook: reads the lead byte's high bits to give the byte count it promises (below
// 0x80 one, below 0xE0 two, below 0xF0 three, else four), or -1 when fewer than n bytes remain.
// For example, 0xE3 with n = 2 gives 3, which exceeds 2, so the result is -1.
int utf8_length(const char* text, int n) {
  auto c = static_cast<unsigned char>(*text);
  int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return length <= n ? length : -1;
}

// Conversion hook: encodes the NUL-terminated UTF-16 text as UTF-8 into out, and records size in
// conversion_size so a test can check what the library passed. Returns the byte count without the
// terminator, or -1 when the text and its terminator would not fit in size bytes.
int to_utf8(char* out, const char16_t* wide, int size) {
  conversion_size = size;
  std::string s;
  for (size_t i = 0; wide[i] != 0; ++i) {
    uint32_t c = wide[i];
    // A high unit followed by a low one becomes one code point, and ++i consumes the low unit. For
    // example, 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high unit
    // without a low partner falls through and is encoded on its own as three bytes.
    if (c >= 0xD800 && c < 0xDC00 && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    // The thresholds 0x80, 0x800 and 0x10000 give one, two, three or four output bytes. Each
    // continuation byte carries six bits under the 0x80 marker.
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | c >> 6), s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | c >> 12), s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | c >> 18), s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F)), s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  // Uses >= so that the terminator also fits. For example, a four-byte result with size 4 gives
  // -1.
  if (static_cast<int>(s.size()) >= size) return -1;
  std::memcpy(out, s.c_str(), s.size() + 1);
  return static_cast<int>(s.size());
}

// Only records the call and leaves text unchanged, so the formatted output shows no trace of
// post-processing. specification is the translated one, e.g. "%-6s" for "%-6S".
void post_process(const char* specification, char* text) { post_processed += std::string(specification) + "|" + text + "\n"; }

// Shows a name as "D<flag>:<name>", in place.
void display(char* name, int flag) {
  // Records the call before rewriting, so the log keeps the name as the library passed it.
  displayed += std::to_string(flag) + ":" + name + "\n";
  std::string shown = "D" + std::to_string(flag) + ":" + name;
  // Writes back 3 or more extra bytes in place. The caller's name buffer must have room for
  // "D<flag>:" in front; the 259-character file name test relies on that.
  std::memcpy(name, shown.c_str(), shown.size() + 1);
}

// The full hook set: conversion, post-processing, display, character length. kPlainHooks drops
// post-processing and display, and the tests then expect names and converted text exactly as
// given.
const btkFormatOps kHooks = {to_utf8, post_process, display, utf8_length};
const btkFormatOps kPlainHooks = {to_utf8, nullptr, nullptr, utf8_length};

// Turns the variadic arguments into the va_list that btk_format_ring takes. destination may be
// null, in which case the result stays in the ring entry. length limits the output (3 gives "abc"
// from "abcdef"), and -1 sets no limit.
char* ring(const btkFormatOps* hooks, char* destination, int length, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* r = btk_format_ring(destination, length, format, hooks, args);
  va_end(args);
  return r;
}

// A null result becomes a visible marker, because constructing std::string from a null pointer is
// undefined behavior and the comparison would fail badly rather than report.
std::string text_of(const char* r) { return r != nullptr ? r : "(returned null)"; }

template <class... T>
std::string fmt(const char* format, T... args) {
  // Always the full hooks, a ring entry rather than a caller buffer, and no length limit.
  return text_of(ring(&kHooks, nullptr, -1, format, args...));
}

// Reference output from the C library's vsnprintf. The first pass with a null buffer measures n.
// The second fills a buffer of n + 1 bytes, and the resize drops the terminator. va_start is
// called again because the first pass consumed the va_list.
std::string glibc(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string s(static_cast<size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(s.data(), s.size(), format, args);
  va_end(args);
  s.resize(static_cast<size_t>(n));
  return s;
}

// --- The table ------------------------------------------------------------------------------------

struct Row {
  const char* format;
  // The specification btk_format_next_spec writes. Windows-style forms such as "%lld" become
  // "%I64d", and "%pd" and "%ws" become "%s".
  const char* specification;  // as given to the runtime
  // The kind btk_format_next_spec reports; format_row picks the argument by it.
  int kind;
  const char* expected;
};

// Values by kind: 1 70000, 2 2.5, 3 "txt", 4 u"wide", 6 and 7 "name", 8 0x123456789, 9 0x12AB.
const Row kRows[] = {
    {"%I64d", "%I64d", 8, "4886718345"},  {"%I64i", "%I64i", 8, "4886718345"},
    {"%I64o", "%I64o", 8, "44321263611"}, {"%I64u", "%I64u", 8, "4886718345"},
    {"%I64x", "%I64x", 8, "123456789"},   {"%ld", "%ld", 1, "70000"},
    {"%li", "%li", 1, "70000"},           {"%lo", "%lo", 1, "210560"},
    {"%lu", "%lu", 1, "70000"},           {"%lx", "%lx", 1, "11170"},
    {"%lld", "%I64d", 8, "4886718345"},   {"%lli", "%I64i", 8, "4886718345"},
    {"%llo", "%I64o", 8, "44321263611"},  {"%llu", "%I64u", 8, "4886718345"},
    {"%llx", "%I64x", 8, "123456789"},    {"%hd", "%hd", 1, "4464"},
    {"%hi", "%hi", 1, "4464"},            {"%ho", "%ho", 1, "10560"},
    {"%hu", "%hu", 1, "4464"},            {"%hx", "%hx", 1, "1170"},
    {"%pd", "%s", 6, "D1:name"},          {"%pf", "%s", 7, "D0:name"},
    {"%d", "%d", 1, "70000"},             {"%f", "%f", 2, "2.500000"},
    {"%lf", "%lf", 2, "2.500000"},        {"%s", "%s", 3, "txt"},
    {"%ws", "%s", 4, "wide"},             {"%S", "%s", 4, "wide"},
    {"%e", "%e", 2, "2.500000e+00"},      {"%le", "%le", 2, "2.500000e+00"},
    {"%g", "%g", 2, "2.5"},               {"%lg", "%lg", 2, "2.5"},
    {"%c", "%c", 1, "p"},                 {"%i", "%i", 1, "70000"},
    {"%o", "%o", 1, "210560"},            {"%u", "%u", 1, "70000"},
    {"%x", "%x", 1, "11170"},             {"%p", "%p", 9, "00000000000012AB"},
};
// Keeps this table the same size as the library's, so a row added there fails to compile here
// until its case is added.
static_assert(sizeof kRows / sizeof kRows[0] == BTK_FORMAT_SPEC_ROWS);

// Supplies the argument each kind expects. Kind 5 has no row, and every kind not listed, in
// practice 9, gets the pointer 0x12AB.
std::string format_row(const Row& row, const std::string& format) {
  switch (row.kind) {
    case 1: return fmt(format.c_str(), 70000);
    case 2: return fmt(format.c_str(), 2.5);
    case 3: return fmt(format.c_str(), "txt");
    case 4: return fmt(format.c_str(), u"wide");
    case 6:
    case 7: return fmt(format.c_str(), "name");
    case 8: return fmt(format.c_str(), int64_t{0x123456789});
    default: return fmt(format.c_str(), reinterpret_cast<const void*>(0x12AB));
  }
}

// Each row is checked twice: parsing alone (no stars, the translated specification, the kind),
// then a full format with literal text on both sides.
TEST(FormatRing, EveryRowOfTheTableTranslatesAndFormats) {
  for (int i = 0; i < BTK_FORMAT_SPEC_ROWS; ++i) {
    const Row& row = kRows[i];
    SCOPED_TRACE(row.format);
    // The '|' after the conversion shows where parsing stopped: position must be left exactly on
    // it.
    std::string format = std::string(row.format) + "|";
    const char* position = format.c_str();
    // BTK_FORMAT_SPEC_MAX characters plus the terminator.
    char specification[BTK_FORMAT_SPEC_MAX + 1];
    int kind = 0;
    EXPECT_EQ(btk_format_next_spec(&position, &kind, specification), 0);
    EXPECT_STREQ(specification, row.specification);
    EXPECT_EQ(kind, row.kind);
    EXPECT_STREQ(position, "|");
    // The '<' in front and "|>" behind check that literal text around the item is copied
    // unchanged.
    EXPECT_EQ(format_row(row, "<" + format + ">"), std::string("<") + row.expected + "|>");
  }
  // The table itself: searched in this order, the rows the runtime understands as they are.
  EXPECT_STREQ(btk_format_specs[0].conversion, "I64d");
  // Pins the first and last entries, so reordering the library's table fails here.
  EXPECT_STREQ(btk_format_specs[BTK_FORMAT_SPEC_ROWS - 1].conversion, "p");
}

TEST(FormatRing, TranslationIgnoresCaseButKeepsTheLetter) {
  struct Case {
    const char* format;
    const char* specification;
    int kind;
    int stars;
  };
  const Case cases[] = {
      {"%X", "%X", 1, 0},           {"%llX", "%I64X", 8, 0},  {"%LLd", "%I64d", 8, 0},    {"%i64X", "%i64X", 8, 0},
      {"%-08.3lX", "%-08.3lX", 1, 0}, {"%*.*e", "%*.*e", 2, 2}, {"%LF", "%LF", 2, 0},   {"%+5pd", "%+5s", 6, 0},
      {"%-10S", "%-10s", 4, 0},     {"%E", "%E", 2, 0},       {"%G", "%G", 2, 0},
  };
  for (const Case& c : cases) {
    const char* position = c.format;
    char specification[BTK_FORMAT_SPEC_MAX + 1];
    int kind = 0;
    // The return value is the number of '*' in the specification: 2 for "%*.*e", which tells the
    // caller how many int arguments precede the value.
    EXPECT_EQ(btk_format_next_spec(&position, &kind, specification), c.stars) << c.format;
    EXPECT_STREQ(specification, c.specification) << c.format;
    EXPECT_EQ(kind, c.kind) << c.format;
  }
  // -1 as a 64-bit value prints as 16 'F's, so %I64X takes all 64 bits.
  EXPECT_EQ(fmt("%llX|%X|%I64X", int64_t{0xABCDEF123}, 0xBEEF, int64_t{-1}), "ABCDEF123|BEEF|FFFFFFFFFFFFFFFF");
  // %lu of -1 gives 4294967295, which is 2^32 - 1, so "l" reads only 32 bits.
  EXPECT_EQ(fmt("%ld %lu", -5, -1), "-5 4294967295");  // a long is 32 bits
  EXPECT_EQ(fmt("%Lf", 1.5), "1.500000");              // and a long double a double
}

TEST(FormatRing, EdgeCases) {
  // The star supplies precision 2, so 3.14159 becomes "3.14", padded to width 5.
  EXPECT_EQ(fmt("%5.*f", 2, 3.14159), " 3.14");
  EXPECT_EQ(fmt("[%*d|%-*d]", 4, 7, 3, 8), "[   7|8  ]");
  // A magnitude as small as 1e-31 prints as an exact zero with exponent +00, yet 1e-25 below keeps
  // its exponent. The zero cutoff lies between the two.
  EXPECT_EQ(fmt("%e", 1e-31), "0.000000e+00");
  // The negative tiny value also loses its sign: %g gives "0", not "-0".
  EXPECT_EQ(fmt("%g|%f", -1e-31, 1e-31), "0|0.000000");
  EXPECT_EQ(fmt("%e", 12345.678), "1.234568e+04");
  EXPECT_EQ(fmt("%14e", 12345.678), "  1.234568e+04");
  EXPECT_EQ(fmt("%-14e", 12345.678), "1.234568e+04  ");
  // The field is exactly 12 characters, so width 12 adds nothing.
  EXPECT_EQ(fmt("%12e", 12345.678), "1.234568e+04");
  EXPECT_EQ(fmt("%E|%g", 1e100, 1e-25), "1.000000E+100|1e-25");
  EXPECT_EQ(fmt("100%% of %s", "it"), "100% of it");
  // %p always gives 16 zero-padded hex digits. Width 6 is below that and has no effect; width 20
  // adds 4 spaces.
  EXPECT_EQ(fmt("%-6p|%20p", reinterpret_cast<void*>(0xAB), nullptr),
            "00000000000000AB|    0000000000000000");
  // Null arguments give "(null)" for narrow, wide and display conversions. For %pd there is no
  // "D1:" prefix, so the display hook is not called for null.
  EXPECT_EQ(fmt("%s|%S|%pd", static_cast<const char*>(nullptr), static_cast<const char16_t*>(nullptr),
                static_cast<const char*>(nullptr)),
            "(null)|(null)|(null)");
  // Length limits: 3 cuts to "abc", 0 gives an empty string, and a limit above the text's length
  // changes nothing.
  EXPECT_EQ(text_of(ring(&kHooks, nullptr, 3, "abcdef")), "abc");
  EXPECT_EQ(text_of(ring(&kHooks, nullptr, 0, "abcdef")), "");
  EXPECT_EQ(text_of(ring(&kHooks, nullptr, 10, "abc")), "abc");
  // Multibyte text outside conversions is copied byte for byte.
  EXPECT_EQ(fmt("caf\xC3\xA9 \xF0\x9F\x98\x80 %d", 1), "caf\xC3\xA9 \xF0\x9F\x98\x80 1");
  EXPECT_EQ(fmt(""), "");
  EXPECT_EQ(fmt("%d|%i|%d|%d|%s|%s", INT32_MIN, -7, 0, INT32_MAX, "", "x"), "-2147483648|-7|0|2147483647||x");
}

// The length hook announces what a lead byte promises; a '%' inside that length still starts a
// conversion, and a sequence cut by the terminator is copied byte by byte.
TEST(FormatRing, APercentAfterALeadByteStartsAConversion) {
  // 0xE0 promises three bytes, but the '%' inside that length still starts "%d".
  EXPECT_EQ(fmt("Voil\xE0%d files in %s", 42, "C:\\temp"), "Voil\xE0" "42 files in C:\\temp");
  EXPECT_EQ(fmt("\xF0%s|\xC3%d|\xE3\x81%c", "a", 7, 'z'), "\xF0" "a|\xC3" "7|\xE3\x81z");
  // Inside a lead byte's promised length, "%%" is still a literal '%' and the following "%d" still
  // converts.
  EXPECT_EQ(fmt("\xF0\x9F%%%d", 3), "\xF0\x9F%3");
  // A lead byte cut by the format's end is copied on its own.
  EXPECT_EQ(fmt("%d\xE3", 1), "1\xE3");
  EXPECT_EQ(fmt("%S\xF0\x9F", u"w"), "w\xF0\x9F");
  EXPECT_EQ(fmt("\xE3\x81\x82%s", "x"), "\xE3\x81\x82x");
}

TEST(FormatRing, TheTenthCallReusesTheFirstEntry) {
  char* first = ring(&kHooks, nullptr, -1, "call %d", 1);
  // seen[0] keeps the first entry so later calls can be compared with it.
  char* seen[9] = {first};
  for (int i = 1; i < 9; ++i) {
    seen[i] = ring(&kHooks, nullptr, -1, "call %d", i + 1);
    // Each of the nine calls gets an entry different from all earlier ones.
    for (int j = 0; j < i; ++j) EXPECT_NE(seen[i], seen[j]);
  }
  // Every one of the last nine results is still intact.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(std::string(seen[i]), "call " + std::to_string(i + 1));
  char destination[32];
  // With a destination, the call still takes the next ring entry (the tenth call, so the first
  // entry again), copies into destination and returns destination.
  EXPECT_EQ(ring(&kHooks, destination, -1, "copy %s", "me"), destination);
  EXPECT_STREQ(destination, "copy me");
  // That call took the first entry again; the copy is the caller's own.
  EXPECT_STREQ(first, "copy me");
  // The ring has moved on by one: the next call reuses the second entry.
  EXPECT_EQ(ring(&kHooks, nullptr, -1, "next"), seen[1]);
  // Later ring use leaves the caller's copy alone.
  EXPECT_STREQ(destination, "copy me");
}

TEST(FormatRing, EachThreadHasItsOwnRing) {
  char* here = ring(&kHooks, nullptr, -1, "here");
  std::string there_text;
  char* there = nullptr;
  // The other thread's call must neither return this thread's entry nor overwrite "here". The text
  // is copied inside the thread because only the copy is read after join.
  std::thread t([&] {
    there = ring(&kHooks, nullptr, -1, "there");
    there_text = there;
  });
  t.join();
  EXPECT_NE(here, there);
  EXPECT_STREQ(here, "here");
  EXPECT_EQ(there_text, "there");
}

TEST(FormatRing, HooksSeeWhatTheirContractsSay) {
  post_processed.clear();
  displayed.clear();
  // The width counts bytes after conversion: the two-byte é plus 4 spaces makes 6 bytes.
  EXPECT_EQ(fmt("[%ws|%-6S]", u"ab", u"\u00e9"), "[ab|\xC3\xA9    ]");
  // Post-processing sees the translated specification and the converted text before padding.
  EXPECT_EQ(post_processed, "%s|ab\n%-6s|\xC3\xA9\n");
  EXPECT_EQ(conversion_size, 4);  // four bytes for each UTF-16 unit
  // Padding applies after display: "D0:b" is 4 bytes, padded to 12 by 8 spaces after the literal
  // space. %pd passes flag 1 and %pf flag 0.
  EXPECT_EQ(fmt("%pd %12pf", "a.txt", "b"), "D1:a.txt         D0:b");
  EXPECT_EQ(displayed, "1:a.txt\n0:b\n");
  // Without a display or post-processing hook the name and text are formatted as given.
  EXPECT_EQ(text_of(ring(&kPlainHooks, nullptr, -1, "%pd|%S", "a.txt", u"x")), "a.txt|x");
  // Without a character-length hook every byte is one character.
  const btkFormatOps bare = {to_utf8, nullptr, nullptr, nullptr};
  // Without a length hook, the two bytes before %d are copied one at a time and the conversion
  // still happens.
  EXPECT_EQ(text_of(ring(&bare, nullptr, -1, "\xC3\xA9%d", 5)), "\xC3\xA9" "5");
}

// --- Buffers that grow ----------------------------------------------------------------------------

TEST(FormatRing, FileNamesOfTheFileLayersLengthPassWhole) {
  std::string name;
  // Each character is three bytes, so 777 bytes in all, which tests buffer growth rather than a
  // fixed limit in characters.
  for (int i = 0; i < 259; ++i) name += "\xE2\x82\xAC";  // 259 characters, 777 bytes
  displayed.clear();
  // The whole name reaches the display hook, which prepends "D1:" in place, and returns unchanged
  // apart from that.
  EXPECT_EQ(fmt("<%pd>", name.c_str()), "<D1:" + name + ">");
  EXPECT_EQ(displayed, "1:" + name + "\n");
  EXPECT_EQ(text_of(ring(&kPlainHooks, nullptr, -1, "<%pf>", name.c_str())), "<" + name + ">");
  // Longer than any name of the file layer: whole characters up to the buffer's end.
  std::string longer = name + name;
  // At twice the length, the result is a prefix of the name, cut at a whole character (a multiple
  // of 3 bytes) and shorter than BTK_FORMAT_NAME_BUFFER.
  std::string shown = text_of(ring(&kPlainHooks, nullptr, -1, "%pf", longer.c_str()));
  EXPECT_EQ(shown, longer.substr(0, shown.size()));
  EXPECT_EQ(shown.size() % 3, 0u) << shown.size();
  EXPECT_LT(shown.size(), static_cast<size_t>(BTK_FORMAT_NAME_BUFFER));
}

TEST(FormatRing, ItemsOfAnyWidthOrPrecisionGrowTheirBuffer) {
  // Widths and precisions in the hundreds and thousands must match vsnprintf exactly, so each
  // item's buffer grows as needed.
  EXPECT_EQ(fmt("%600d|", 42), glibc("%600d|", 42));
  std::string s(700, 'x');
  EXPECT_EQ(fmt("%-1000s|%s", "ab", s.c_str()), glibc("%-1000s|%s", "ab", s.c_str()));
  EXPECT_EQ(fmt("%.300f", 1e300), glibc("%.300f", 1e300));
  EXPECT_EQ(fmt("%.600e", 1.0), glibc("%.600e", 1.0));
  EXPECT_EQ(fmt("%2000x", 1u), glibc("%2000x", 1u));
  // %p has no vsnprintf reference with the same form, so the expected text is built by hand: 884
  // spaces plus 16 digits makes width 900.
  EXPECT_EQ(fmt("%*p", 900, nullptr), std::string(884, ' ') + std::string(16, '0'));
  // Then the same entries serve short items again.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(fmt("%d", i), std::to_string(i));
}

TEST(FormatRing, AnItemBeyondTheLargestArrayEndsTheText) {
  // An item whose width exceeds the largest buffer stops the output before it: "ab" is kept and
  // the "cd" after the item is dropped, with no error.
  EXPECT_EQ(fmt("ab%2047990dcd", 1), "ab");
  // A width of two million still fits, so the limit lies between 2,000,000 and 2,047,990.
  std::string big = fmt("%2000000d", 7);
  EXPECT_EQ(big.size(), 2000000u);
  EXPECT_EQ(big.back(), '7');
}

TEST(FormatRing, APrecisionCutsWideStringsAtWholeCharacters) {
  // The precision counts UTF-8 bytes and never splits a character. For example, .4 gives "a"
  // alone, because the four-byte character would need 5 bytes in all. .7 ends before é, which
  // would need 8.
  const char16_t text[] = u"a\U0001F600b\u00e9";  // a, a four-byte character, b, a two-byte one
  EXPECT_EQ(fmt("[%.1S]", text), "[a]");
  EXPECT_EQ(fmt("[%.4S]", text), "[a]");
  EXPECT_EQ(fmt("[%.5S]", text), "[a\xF0\x9F\x98\x80]");
  EXPECT_EQ(fmt("[%.7ws]", text), "[a\xF0\x9F\x98\x80" "b]");
  EXPECT_EQ(fmt("[%6.8ws]", text), "[a\xF0\x9F\x98\x80" "b\xC3\xA9]");
  // Precision 3 keeps "a", and width 8 then pads it with 7 spaces.
  EXPECT_EQ(fmt("[%8.3S]", text), "[       a]");
  EXPECT_EQ(fmt("[%.0S]", text), "[]");
}

// --- Invalid specifications -----------------------------------------------------------------------

std::string reports;
// Records each report. Returning 0 makes the library go on and return null instead of ending the
// process, as ADismissedInvalidSpecificationGivesNull shows.
int dismissing_hook(const char* message, const char* path, int line) {
  reports += std::string(message) + "|" + path + "|" + std::to_string(line) + "\n";
  return 0;
}

void name_dismissing_hook() { name_abort_hook(&dismissing_hook); }

// Each entry is rejected by the parser. The arguments passed with them (2000000000, 2000000000, 3)
// supply the star values for "%-*.*d".
const char* const kInvalid[] = {
    "%k",
    "ab %d %q",
    "%C",                          // in the table's row "c", but no conversion of the runtime
    "%'d",
    "tail %-5",                    // the format ends inside the specification
    "%00000000000000000000000d",  // longer than a specification may be
    "%-*.*d",                      // its stars' numbers make it too long
    "%hhd",
    "%ls",
    "%n",
};

TEST(FormatRing, AnInvalidSpecificationIsFatal) {
  // Runs in a child process because an invalid specification without a hook ends the process with
  // status 1 after printing the message, and "not reached" must not appear.
  ChildResult r = run_in_child([] {
    unname_abort_hook();
    ring(&kHooks, nullptr, -1, "%k", 1);
    std::printf("not reached\n");
  });
  EXPECT_TRUE(r.exited_with(1)) << r.describe();
  EXPECT_NE(r.out.find("Invalid printf specifier!"), std::string::npos) << r.describe();
  EXPECT_EQ(r.out.find("not reached"), std::string::npos);
}

TEST(FormatRing, ADismissedInvalidSpecificationGivesNull) {
  for (const char* format : kInvalid) {
    // One child per format, so the hook and the reports start fresh each time and a fatal path
    // cannot end the test run.
    ChildResult r = run_in_child([format] {
      name_dismissing_hook();
      reports.clear();
      char destination[64] = "untouched";
      char* result = ring(&kHooks, destination, -1, format, 2000000000, 2000000000, 3);
      std::printf("%s|%s\n%s", result == nullptr ? "null" : result, destination, reports.c_str());
    });
    EXPECT_TRUE(r.exited_with(0)) << format << "\n" << r.describe();
    // Every invalid format gives null, leaves the destination untouched, and sends exactly one
    // report with the same message and location.
    EXPECT_EQ(r.out, "null|untouched\nInvalid printf specifier!|btkvsprintf|264\n") << format;
  }
}

TEST(FormatRing, ASpecificationNeverWritesPastItsLimit) {
  ChildResult r = run_in_child([] {
    name_dismissing_hook();
    // 5000 zeros far exceed BTK_FORMAT_SPEC_MAX. The buffer has 8 guard bytes filled with 'Z' past
    // the allowed BTK_FORMAT_SPEC_MAX + 1.
    std::string format = "%" + std::string(5000, '0') + "d";
    char specification[BTK_FORMAT_SPEC_MAX + 1 + 8];
    std::memset(specification, 'Z', sizeof specification);
    const char* position = format.c_str();
    int kind = 0;
    btk_format_next_spec(&position, &kind, specification);
    std::printf("%d %d %s\n", kind, specification[BTK_FORMAT_SPEC_MAX + 1] == 'Z',
                std::string(specification + BTK_FORMAT_SPEC_MAX + 1, 8).c_str());
  });
  // Kind -1 marks the rejected specification, and all 8 guard bytes stay 'Z', so no byte is
  // written beyond the limit.
  EXPECT_EQ(r.out, "-1 1 ZZZZZZZZ\n") << r.describe();
}

}  // namespace
