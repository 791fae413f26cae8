// The scan engine: against glibc's sscanf where the two dialects agree (a table and a seeded
// random run comparing the return value, every stored byte and the %n counts), the engine's own
// dialect where they differ, UTF-8 into UTF-16 targets, and a source that fills in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "baselib/intinc/btkprintf.h"
#include "baselib/intinc/btkscanf.h"
#include "baselib/unicode/uni_tables.h"
#include "compat/crt/ctype.h"
#include "compat/crt/locale.h"

namespace {

// Five targets of 256 bytes each, filled with one pattern, so that what a call stores (and what
// it leaves) can be compared byte for byte.
struct Zones {
  alignas(16) unsigned char z[5][256];
  Zones() { std::memset(z, 0xA5, sizeof z); }
};

struct Outcome {
  int result;
  Zones zones;
};

Outcome ours(const char* input, const char* format) {
  Outcome o;
  o.result = btk_sscanf(input, format, o.zones.z[0], o.zones.z[1], o.zones.z[2], o.zones.z[3], o.zones.z[4]);
  return o;
}

Outcome glibc(const char* input, const char* format) {
  Outcome o;
  o.result = std::sscanf(input, format, o.zones.z[0], o.zones.z[1], o.zones.z[2], o.zones.z[3], o.zones.z[4]);
  return o;
}

void expect_same(const std::string& input, const std::string& format) {
  Outcome a = ours(input.c_str(), format.c_str());
  Outcome b = glibc(input.c_str(), format.c_str());
  EXPECT_EQ(a.result, b.result) << '"' << format << "\" on \"" << input << '"';
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(0, std::memcmp(a.zones.z[i], b.zones.z[i], 256))
        << "target " << i << " of \"" << format << "\" on \"" << input << '"';
}

TEST(Scanf, AgreesWithGlibcOnTheSharedDialect) {
  struct Case {
    const char* format;
    const char* input;
  };
  const Case cases[] = {
      {"%d %d%n", "12 34"},          {"%d%n", ""},                 {"%d%n", "   "},
      {"%d%n", "-2147483648"},       {"%d%n", "+17xyz"},           {"%d%n", "-"},
      {"%d%n", "- 5"},               {"%i%n", "0x1f"},             {"%i%n", "017"},
      {"%i%n", "-0X1F"},             {"%i%n", "089"},              {"%i%n", "12"},
      {"%u%n", "4294967295"},        {"%u%n", "-1"},               {"%o%n", "777 8"},
      {"%x%n", "ffFF"},              {"%X%n", "0XABC"},            {"%x%n", "-0x10"},
      {"%hhd%n", "300"},             {"%hd%n", "-70000"},          {"%hhu%n", "255"},
      {"%lld%n", "-9223372036854775808"}, {"%llx%n", "ffffffffffffffff"}, {"%lli%n", "0777"},
      {"%3d%n", "12345"},            {"%3x%n", "0x5"},             {"%5d%n", "00012345"},
      {"%*d %d%n", "1 2"},           {"%2$d %1$d", "5 6"},       {"%d,%d%n", "1,2"},
      {"%d,%d%n", "1;2"},            {"a%d%n", "b1"},              {"a%d%n", ""},
      {" %d%n", "\t\n 7"},           {"%d%%%d%n", "1%2"},          {"%d %% %d%n", "1 % 2"},
      {"%n%d%n", "  5"},             {"%d%n%n", "5"},              {"x%n", "x"},
      {"%s%n", "hello world"},       {"%3s%s%n", "abcdef"},        {"%s %s%n", "  a\tb  "},
      {"%c%n", " x"},                {"%3c%n", "xyz"},             {" %c%n", "  q"},
      {"%[a-c]%n", "abcd"},          {"%[]a]%n", "]a]b"},          {"%[^,],%s%n", "key,value"},
      {"%[a-]%n", "a-b"},            {"%[-a]%n", "-a-"},           {"%2[0-9]%n", "12345"},
      {"%[z-a]%n", "z-a"},           {"%[a-c]%n", "xyz"},          {"%[^]]%n", "ab]c"},
      {"%f%n", "0.00125"},           {"%lf%n", "3.14159265358979"}, {"%lf%n", "-1e10"},
      {"%e%n", "1.5E+3"},            {"%g%n", ".5"},               {"%lf%n", "1e5x"},
      {"%lf%n", "1e+5"},              {"%lf%n", "1.e5x"},           {"%lf%n", "-.5e-3"},
      {"%lf%n", "000123.000456"},    {"%lf%n", "1e-400"},          {"%lf%n", "1e400"},
      {"%lf%n", "2.2250738585072011e-308"}, {"%f%n", "3.4028235e38"}, {"%lf%n", "."},
      {"%lf%n", "+"},                {"%4lf%n", "1.2345"},         {"%lf%n", "0.000000000000000000001"},
      {"%p%n", "0x12AB"},            {"%p%n", "deadbeefcafe"},     {"%d%n", "\xc3\xa9"},
      {"\xc3\xa9%d%n", "\xc3\xa9" "5"}, {"\xc3\xa9%d%n", "\xc3\xa8" "5"}, {"%d%s%n", "12abc"},
      {"%hn%d", "5"},                {"%lln %d", "5"},             {"%d %d %d %d%n", "1 2 3"},
  };
  for (const Case& c : cases) expect_same(c.input, c.format);
}

// Seeded random fields on every shared conversion, several to a format, with %n after each.
TEST(Scanf, AgreesWithGlibcOnRandomFields) {
  std::mt19937_64 random(0x5CA4F);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto spaces = [&] {
    static const char* blanks[] = {"", " ", "  ", "\t", "\n ", " \r\v\f"};
    return std::string(blanks[pick(6)]);
  };
  auto digits = [&](int max, const char* set, int radix) {
    std::string s;
    int n = 1 + pick(max);
    for (int i = 0; i < n; ++i) s += set[pick(radix)];
    return s;
  };
  const char* dec = "0123456789";
  const char* hex = "0123456789abcdefABCDEF";
  for (int round = 0; round < 20000; ++round) {
    std::string format, input;
    int fields = 1 + pick(2);
    for (int f = 0; f < fields; ++f) {
      std::string zeros(static_cast<size_t>(pick(4) == 0 ? pick(6) : 0), '0');
      std::string sign = pick(4) == 0 ? "-" : pick(6) == 0 ? "+" : "";
      std::string width = pick(5) == 0 ? std::to_string(1 + pick(12)) : "";
      std::string field;
      switch (pick(12)) {
        case 0: format += std::string("%") + "d"; field = sign + zeros + digits(9, dec, 10); break;
        case 1: format += std::string("%") + "i"; field = sign + (pick(2) ? "0x" + digits(7, hex, 22) : zeros + digits(9, dec, 10)); break;
        case 2: format += std::string("%") + "u"; field = sign + zeros + digits(9, dec, 10); break;
        case 3: format += std::string("%") + "x"; field = sign + (pick(2) ? "0X" : zeros) + digits(8, hex, 22); break;
        case 4: format += std::string("%") + "o"; field = zeros + digits(10, "01234567", 8); break;
        case 5: format += std::string("%") + (pick(2) ? "hd" : "hhu"); field = sign + digits(9, dec, 10); break;
        case 6: format += std::string("%") + "lld"; field = sign + zeros + digits(18, dec, 10); break;
        case 7: format += std::string("%") + "llx"; field = zeros + digits(15, hex, 22); break;
        case 8: {
          format += std::string("%") + (pick(2) ? "lf" : pick(2) ? "f" : "le");
          field = sign + zeros + digits(12, dec, 10);
          if (pick(2)) field += "." + digits(10, dec, 10);
          if (pick(3) == 0) field += std::string(pick(2) ? "e" : "E") + (pick(2) ? "-" : "+") + digits(3, dec, 10);
          break;
        }
        case 9: format += std::string("%") + "s"; field = digits(20, "abcXYZ.-_09", 11); break;
        case 10: format += "%[a-f0-3]"; field = digits(12, "abcdef0123xyz", 13); break;
        default: format += std::string("%") + "p"; field = "0x" + digits(12, hex, 22); break;
      }
      // A width that cuts a "0x" prefix or an exponent is where glibc keeps what C gives back.
      if (field.find_first_of("xXeE") != std::string::npos) width.clear();
      format.insert(format.rfind('%') + 1, width);
      format += "%n";
      input += spaces() + field;
      if (f + 1 < fields) {
        // After a width, a ',' that the rest of a cut field cannot pass.
        format += !width.empty() || pick(2) ? "," : " ";
        input += pick(8) ? (format.back() == ',' ? "," : " ") : ";";
      }
    }
    if (pick(10) == 0) input += spaces();
    expect_same(input, format);
    if (HasFailure()) break;
  }
}

// --- The engine's own dialect ----------------------------------------------------------------

TEST(Scanf, EdgeCases) {
  int a = 0, b = 0;
  EXPECT_EQ(2, btk_sscanf("12 34", "%d %d", &a, &b));
  EXPECT_EQ(12, a);
  EXPECT_EQ(34, b);
  EXPECT_EQ(-1, btk_sscanf("", "%d", &a));

  void* pointer = nullptr;
  EXPECT_EQ(1, btk_sscanf("0x12AB", "%p", &pointer));
  EXPECT_EQ(reinterpret_cast<void*>(0x12AB), pointer);
  EXPECT_EQ(1, btk_sscanf("0x123456789ABC", "%p", &pointer));
  EXPECT_EQ(reinterpret_cast<void*>(0x123456789ABCull), pointer);  // the whole pointer
  EXPECT_EQ(1, btk_sscanf("0x1f", "%i", &a));
  EXPECT_EQ(31, a);
  EXPECT_EQ(1, btk_sscanf("017", "%i", &a));
  EXPECT_EQ(15, a);

  EXPECT_EQ(1, btk_sscanf("1 2", "%*d %d", &a));
  EXPECT_EQ(2, a);
  EXPECT_EQ(2, btk_sscanf("5 6", "%2$d %1$d", &a, &b));
  EXPECT_EQ(6, a);
  EXPECT_EQ(5, b);

  float f = 0;
  double d = 0;
  EXPECT_EQ(1, btk_sscanf("0.00125", "%f", &f));
  EXPECT_EQ(0.00125f, f);
  EXPECT_EQ(1, btk_sscanf("nan", "%lf", &d));
  EXPECT_TRUE(std::isinf(d) && d > 0);
  EXPECT_EQ(1, btk_sscanf("NaN", "%f", &f));
  EXPECT_TRUE(std::isinf(f) && f > 0);

  char text[16];
  EXPECT_EQ(1, btk_sscanf("abcd", "%[a-c]", text));
  EXPECT_STREQ("abc", text);
  EXPECT_EQ(1, btk_sscanf("]a]b", "%[]a]", text));
  EXPECT_STREQ("]a]", text);
  std::memset(text, '#', sizeof text);
  EXPECT_EQ(1, btk_sscanf("xyz", "%3c", text));
  EXPECT_EQ(0, std::memcmp(text, "xyz#", 4));  // no terminator

  EXPECT_EQ(0, btk_sscanf("-", "%d", &a));
}

// While the internal encoding is UTF-8 a byte of 0x80 or more belongs to a character, whatever
// the runtime's code page calls it; with Unicode off the runtime's class decides.
TEST(Scanf, HighBytesAreSpaceOnlyToTheRuntimeCodePage) {
  std::string saved = crt::setlocale(crt::CRT_LC_CTYPE, nullptr);
  ASSERT_NE(crt::setlocale(crt::CRT_LC_CTYPE, "English_United States.1252"), nullptr);
  ASSERT_NE(crt::isspace(0xA0), 0) << "0xA0 is white space in code page 1252";
  const unsigned char saved_disabled = uni_unicode_disabled, saved_utf8 = uni_codeset_is_utf8;
  char first[16] = "", second[16] = "";
  int count = 0;
  uni_unicode_disabled = 0;
  EXPECT_EQ(2, btk_sscanf("l\xc3\xa0 x", "%s %s", first, second));
  EXPECT_STREQ("l\xc3\xa0", first);
  EXPECT_STREQ("x", second);
  EXPECT_EQ(1, btk_sscanf("\xa0" "5", " %s%n", first, &count));
  EXPECT_STREQ("\xa0" "5", first);
  EXPECT_EQ(2, count);
  uni_unicode_disabled = 1;
  uni_codeset_is_utf8 = 0;
  EXPECT_EQ(2, btk_sscanf("l\xc3\xa0 x", "%s %s", first, second));
  EXPECT_STREQ("l\xc3", first);
  EXPECT_STREQ("x", second);
  uni_unicode_disabled = saved_disabled;
  uni_codeset_is_utf8 = saved_utf8;
  crt::setlocale(crt::CRT_LC_CTYPE, saved.c_str());
}

TEST(Scanf, FloatSizesStoreTheirOwnTypes) {
  float f = 0;
  double d = 0;
  long double ld = 0, lld = 0;
  EXPECT_EQ(4, btk_sscanf("0.5 2.25 -1e300 nan", "%f %lf %Lf %llf", &f, &d, &ld, &lld));
  EXPECT_EQ(0.5f, f);
  EXPECT_EQ(2.25, d);
  EXPECT_EQ(static_cast<long double>(-1e300), ld);
  EXPECT_TRUE(std::isinf(lld) && lld > 0);
}

TEST(Scanf, OwnDialect) {
  struct Case {
    const char* format;
    const char* input;
    int result;
    int64_t value;  // the first target read as int32_t, or as int64_t when `wide` says so
    bool is64;
    int count;      // the %n that ends every format
  };
  const Case cases[] = {
      // 32-bit targets saturate as the runtime's strtol and strtoul do.
      {"%d%n", "2147483648", 1, INT32_MAX, false, 10},
      {"%d%n", "-99999999999", 1, INT32_MIN, false, 12},
      {"%ld%n", "99999999999", 1, INT32_MAX, false, 11},  // l is 32 bits
      {"%u%n", "99999999999", 1, -1, false, 11},
      {"%x%n", "123456789", 1, -1, false, 9},
      {"%lld%n", "99999999999", 1, 99999999999ll, true, 11},
      {"%I64d%n", "-99999999999", 1, -99999999999ll, true, 12},
      {"%I64x%n", "fffffffff", 1, 0xfffffffffll, true, 9},
      {"%D%n", "123", 1, 123, false, 3},
      {"%O%n", "17", 1, 15, false, 2},
      {"%y%n", "-42", 1, -42, false, 3},  // an unknown conversion reads a decimal
      {"%Y%n", "42", 1, 42, false, 2},
      // "0x" leads only 'i', 'x', 'X' and 'p', and only right after the first zero.
      {"%d%n", "0x10", 1, 0, false, 1},
      {"%u%n", "0x10", 1, 0, false, 1},
      {"%x%n", "00x10", 1, 0, false, 2},
      {"%x%n", "0xg", 1, 0, false, 1},  // a bare "0x" gives back its 'x'
      {"%i%n", "0x", 1, 0, false, 1},
      {"%2x%n", "0x5", 1, 0, false, 1},
      // A width counts skipped leading zeros; the 31-character limit does not.
      {"%3d%n", "0005", 1, 0, false, 3},
      {"%d%n", "000000000000000000000000000000000000000042", 1, 42, false, 42},
      {"%d%n", "1234567890123456789012345678901234567890", 1, INT32_MAX, false, 31},
      // %n skips no white space and stores the count at the end of the input too.
      {"%d %n", "5   ", 1, 5, false, 4},
      {"%d%n", "5   ", 1, 5, false, 1},
  };
  for (const Case& c : cases) {
    int64_t value = 0x5A5A5A5A5A5A5A5All;
    int32_t value32 = 0x5A5A5A5A;
    int count = -7;
    int result = c.is64 ? btk_sscanf(c.input, c.format, &value, &count) : btk_sscanf(c.input, c.format, &value32, &count);
    EXPECT_EQ(c.result, result) << c.format << " on " << c.input;
    EXPECT_EQ(c.value, c.is64 ? value : value32) << c.format << " on " << c.input;
    EXPECT_EQ(c.count, count) << c.format << " on " << c.input;
  }
  int a = 0;
  EXPECT_EQ(-1, btk_sscanf("12", "%d%", &a));  // a format ending in '%'
  EXPECT_EQ(-1, btk_sscanf("12 5", "%d %", &a));
  EXPECT_EQ(12, a);
}

TEST(Scanf, FloatingTextIsRebuiltWithItsExponent) {
  struct Case {
    const char* input;
    double value;
    int count;
  };
  const Case cases[] = {
      {"0.00125", 0.00125, 7},
      {"000.000125e2", 0.0125, 12},
      {"1e99999999999999999999", HUGE_VAL, 22},       // a huge exponent saturates
      {"1e-99999999999999999999", 0.0, 23},
      {"0.000001e-99999999999999999999", 0.0, 30},
      {"00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000001.5", 1.5, -1},  // zeros not counted
      {"nanx", HUGE_VAL, 3},
      {"-nan", 0.25, 0},   // signed: not a number
      {"na", 0.25, 0},     // a partial "nan" is given back
      {"inf", 0.25, 0},
      {"1e+x", 1.0, 1},    // an exponent without digits is given back
      {"1e", 1.0, 1},
  };
  for (const Case& c : cases) {
    double value = 0.25;
    int count = 0;
    btk_sscanf(c.input, "%lf%n", &value, &count);
    EXPECT_EQ(c.value, value) << c.input;
    EXPECT_EQ(c.count < 0 ? static_cast<int>(std::strlen(c.input)) : c.count, count) << c.input;
  }
  double value = 0;
  EXPECT_EQ(0, btk_sscanf("na", "%lf", &value));
}

// --- Wide targets ------------------------------------------------------------------------------

TEST(Scanf, WideTargetsDecodeUtf8) {
  char16_t text[16];
  int count = 0;
  // U+00E9, U+20AC and U+1F600 (a surrogate pair), then an ideographic space (U+3000).
  EXPECT_EQ(1, btk_sscanf("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xe3\x80\x80rest", "%S%n", text, &count));
  EXPECT_EQ(std::u16string(u"\u00e9\u20ac\U0001F600"), std::u16string(text));
  EXPECT_EQ(9, count);  // the space's bytes are given back
  EXPECT_EQ(1, btk_sscanf("a\xf0\x9f\x98\x80 b", "%ls", text));
  EXPECT_EQ(std::u16string(u"a\U0001F600"), std::u16string(text));
  EXPECT_EQ(1, btk_sscanf("x\xc2\xa0y z", "%ws", text));  // U+00A0 is a wide space
  EXPECT_EQ(std::u16string(u"x"), std::u16string(text));

  std::memset(text, 0, sizeof text);
  EXPECT_EQ(1, btk_sscanf("\xf0\x9f\x98\x80z", "%2C%n", text, &count));
  EXPECT_EQ(u'\xd83d', text[0]);
  EXPECT_EQ(u'\xde00', text[1]);
  EXPECT_EQ(4, count);
  EXPECT_EQ(1, btk_sscanf("\xc3\xa9" "a", "%2lc", text));
  EXPECT_EQ(u'\xe9', text[0]);
  EXPECT_EQ(u'a', text[1]);

  EXPECT_EQ(1, btk_sscanf("\xc3\xa9\xc3\xa8!", "%l[^!]", text));
  EXPECT_EQ(std::u16string(u"\u00e9\u00e8"), std::u16string(text));

  // Invalid or cut-short UTF-8: an input failure.
  EXPECT_EQ(-1, btk_sscanf("\xff", "%S", text));
  EXPECT_EQ(-1, btk_sscanf("\xf0\x9f\x98", "%S", text));
  EXPECT_EQ(-1, btk_sscanf("\xed\xa0\x80", "%C", text));
  int a = 0;
  EXPECT_EQ(1, btk_sscanf("5 \xff", "%d %S", &a, text));
}

// A width counts the UTF-16 units stored; a pair that does not fit whole is left in the input,
// and a character that needs more units than a character field holds is a matching failure.
TEST(Scanf, WideWidthsCountTheUnitsStored) {
  const char* kGrin = "\xf0\x9f\x98\x80";  // U+1F600, a surrogate pair
  const std::string three = std::string(kGrin) + kGrin + kGrin;
  struct Case {
    std::string input;
    const char* format;
    int result;
    std::u16string stored;  // the units written, a string's terminator included
    int consumed;           // %n after the field; -1 when the call ended before it
  };
  const Case cases[] = {
      {three, "%3S%n", 1, std::u16string(u"\U0001F600") + u'\0', 4},
      {three, "%4ls%n", 1, std::u16string(u"\U0001F600\U0001F600") + u'\0', 8},
      {three, "%1ws%n", 1, std::u16string(1, u'\0'), 0},
      {"a" + three, "%2S%n", 1, std::u16string(u"a") + u'\0', 1},
      {"a" + three, "%3S%n", 1, std::u16string(u"a\U0001F600") + u'\0', 5},
      {three, "%C%n", 0, u"", -1},
      {three, "%lc%n", 0, u"", -1},
      {three, "%3C%n", 1, u"\U0001F600", 4},
      {"ab" + three, "%3C%n", 1, u"ab", 2},
      {three, "%4wc%n", 1, u"\U0001F600\U0001F600", 8},
  };
  for (const Case& c : cases) {
    char16_t out[12];
    std::fill(std::begin(out), std::end(out), u'#');
    int consumed = -1;
    int result = btk_sscanf(c.input.c_str(), c.format, out, &consumed);
    EXPECT_EQ(c.result, result) << c.format;
    EXPECT_EQ(c.stored, std::u16string(out, c.stored.size())) << c.format;
    EXPECT_EQ(u'#', out[c.stored.size()]) << c.format << ": written beyond the field";
    EXPECT_EQ(c.consumed, consumed) << c.format;
  }
  // The pair left over is the next field's.
  char16_t first[4], second[8];
  EXPECT_EQ(2, btk_sscanf(("a" + three).c_str(), "%2S%S", first, second));
  EXPECT_EQ(std::u16string(u"a"), std::u16string(first));
  EXPECT_EQ(std::u16string(u"\U0001F600\U0001F600\U0001F600"), std::u16string(second));
}

TEST(Scanf, Utf8CharLen) {
  struct Case {
    const char* text;
    size_t n;
    int length;
  };
  const Case cases[] = {
      {"", 1, 0},          {"a", 0, 0},           {"a", 1, 1},          {"\xc3\xa9", 2, 2},
      {"\xc3\xa9", 1, -2}, {"\xe2\x82\xac", 3, 3}, {"\xe2\x82", 2, -2},  {"\xf0\x9f\x98\x80", 4, 4},
      {"\xf0\x9f", 2, -2}, {"\xf0\x8f", 2, -1},    {"\xed\xa0", 2, -1},  {"\xc0\x80", 2, -1},
      {"\x80", 1, -1},     {"\xf5\x80", 2, -1},    {"\xc3" "a", 2, -1},  {"\xf4\x90\x80\x80", 4, -1},
  };
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(c.length, btk_utf8_char_len(c.text, c.n)) << c.text;
    if (c.length == -1) {
      EXPECT_EQ(EILSEQ, errno);
    }
  }
}

// --- Sources ------------------------------------------------------------------------------------

// A source that hands out its text three bytes at a time and takes nothing back.
struct PieceSource {
  btkPrintfStream stream;
  std::string text;
  size_t next = 0;
  char piece[3];
};

int piece_fill(btkPrintfStream* s) {
  auto* source = reinterpret_cast<PieceSource*>(s);
  if (source->next >= source->text.size()) return -1;
  size_t n = std::min<size_t>(3, source->text.size() - source->next);
  std::memcpy(source->piece, source->text.data() + source->next, n);
  source->next += n;
  s->base = s->current = source->piece;
  s->end = source->piece + n;
  return static_cast<int>(n);
}
int piece_unget(int, btkPrintfStream*) { return -1; }

int scan_pieces(const std::string& text, int* consumed, const char* format, ...) {
  static const btkPrintfStreamOps ops{nullptr, nullptr, piece_unget, piece_fill};
  PieceSource source;
  source.text = text;
  source.stream = btkPrintfStream{nullptr, source.piece, source.piece, source.piece};
  va_list args;
  va_start(args, format);
  int n = btk_vscanf_low(&source.stream, &ops, format, args, consumed);
  va_end(args);
  return n;
}

TEST(Scanf, SourceFilledInPieces) {
  int a = 0, b = 0, consumed = -1;
  char word[32];
  char16_t wide[8];
  double d = 0;
  EXPECT_EQ(4, scan_pieces("12345 abcdefg 2.5e3 \xf0\x9f\x98\x80", &consumed, "%d %s %lf %S", &a, word, &d, wide));
  EXPECT_EQ(12345, a);
  EXPECT_STREQ("abcdefg", word);
  EXPECT_EQ(2500.0, d);
  EXPECT_EQ(std::u16string(u"\U0001F600"), std::u16string(wide));
  EXPECT_EQ(24, consumed);
  EXPECT_EQ(2, scan_pieces("7,8", &consumed, "%d,%d", &a, &b));
  EXPECT_EQ(3, consumed);
  EXPECT_EQ(-1, scan_pieces("", &consumed, "%d", &a));
  EXPECT_EQ(0, consumed);
}

TEST(Scanf, ManyNumberedArguments) {
  // More than one block of 64 pointers, taken in order up to the highest position.
  std::vector<int> values(70, -1);
  std::string format, input;
  for (int i = 70; i >= 1; --i) format += "%" + std::to_string(i) + "$d ";
  for (int i = 0; i < 70; ++i) input += std::to_string(i) + " ";
  std::vector<int*> p;
  for (int& v : values) p.push_back(&v);
#define P10(k) p[k], p[k + 1], p[k + 2], p[k + 3], p[k + 4], p[k + 5], p[k + 6], p[k + 7], p[k + 8], p[k + 9]
  EXPECT_EQ(70, btk_sscanf(input.c_str(), format.c_str(), P10(0), P10(10), P10(20), P10(30), P10(40), P10(50), P10(60)));
#undef P10
  for (int i = 0; i < 70; ++i) EXPECT_EQ(69 - i, values[static_cast<size_t>(i)]);
  int a = 0;
  EXPECT_EQ(0, btk_sscanf("5", "%0$d", &a));
  EXPECT_EQ(0, btk_sscanf("5", "%1025$d", &a));
}

}  // namespace
