// The runtime's number readers: glibc's where a 32-bit long agrees with its 64-bit one, the
// runtime's saturation and negation where they differ.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "compat/crt/strtonum.h"

namespace {

TEST(CrtStrtonum, AgreesWithGlibcInRange) {
  const char* texts[] = {"0",    "  42xyz", "-17",   "+5",     "0x1F",   "0X",     "0xg",  "017",
                         "089",  "z",       "",      "- 5",    "\t\n-0", "777",    "ff",   "-2147483648",
                         "2147483647", "zz", "0x", "1e5"};
  const int bases[] = {0, 2, 8, 10, 16, 36};
  for (const char* text : texts) {
    for (int base : bases) {
      char *ours_end, *glibc_end;
      long expected = std::strtol(text, &glibc_end, base);
      if (expected < INT32_MIN || expected > INT32_MAX) continue;
      EXPECT_EQ(expected, crt::strtol(text, &ours_end, base)) << text << " base " << base;
      EXPECT_EQ(glibc_end, ours_end) << text << " base " << base;
      EXPECT_EQ(std::strtoll(text, &glibc_end, base), crt::_strtoi64(text, &ours_end, base)) << text;
      EXPECT_EQ(glibc_end, ours_end) << text << " base " << base;
      EXPECT_EQ(std::strtoull(text, &glibc_end, base), crt::_strtoui64(text, &ours_end, base)) << text;
      EXPECT_EQ(glibc_end, ours_end) << text << " base " << base;
    }
  }
  std::mt19937_64 random(17);
  for (int i = 0; i < 20000; ++i) {
    auto value = static_cast<int32_t>(random());
    std::string text = std::to_string(value);
    EXPECT_EQ(value, crt::strtol(text.c_str(), nullptr, 10));
    EXPECT_EQ(static_cast<uint32_t>(value), crt::strtoul(text.c_str(), nullptr, 10));
    auto wide = static_cast<int64_t>(random());
    text = std::to_string(wide);
    EXPECT_EQ(wide, crt::_strtoi64(text.c_str(), nullptr, 10));
  }
}

TEST(CrtStrtonum, ThirtyTwoBitLongSaturates) {
  struct Case {
    const char* text;
    int32_t value;
    // Marks the cases where strtol must report overflow as well as clamp; the unsigned reader has
    // its own flag below, because the two readers overflow at different points.
    bool range;  // strtol sets ERANGE
    uint32_t unsigned_value;
    bool unsigned_range;
  };
  // The unsigned column shows negation modulo 2^32. For example, "-2147483649" has magnitude
  // 2147483649, which fits in 32 unsigned bits, so strtoul returns 4294967296 - 2147483649 =
  // 2147483647 without ERANGE.
  const Case cases[] = {
      {"2147483647", INT32_MAX, false, 2147483647u, false},
      {"2147483648", INT32_MAX, true, 2147483648u, false},
      {"-2147483648", INT32_MIN, false, 2147483648u, false},
      {"-2147483649", INT32_MIN, true, 2147483647u, false},
      {"4294967295", INT32_MAX, true, UINT32_MAX, false},
      {"4294967296", INT32_MAX, true, UINT32_MAX, true},
      {"-1", -1, false, UINT32_MAX, false},
      {"-4294967296", INT32_MIN, true, UINT32_MAX, true},
      {"99999999999999999999999", INT32_MAX, true, UINT32_MAX, true},
  };
  for (const Case& c : cases) {
    // The readers are only expected to set errno on overflow, so any leftover value would break
    // the zero checks.
    errno = 0;
    char* end;
    EXPECT_EQ(c.value, crt::strtol(c.text, &end, 10)) << c.text;
    // Even when the result is clamped, the end pointer must pass every digit.
    EXPECT_EQ(*end, 0);
    EXPECT_EQ(c.range ? ERANGE : 0, errno) << c.text;
    errno = 0;
    EXPECT_EQ(c.unsigned_value, crt::strtoul(c.text, &end, 10)) << c.text;
    EXPECT_EQ(*end, 0);
    EXPECT_EQ(c.unsigned_range ? ERANGE : 0, errno) << c.text;
  }
  errno = 0;
  EXPECT_EQ(UINT64_MAX, crt::_strtoui64("18446744073709551616", nullptr, 10));
  EXPECT_EQ(ERANGE, errno);
  EXPECT_EQ(INT64_MIN, crt::_strtoi64("-9223372036854775809", nullptr, 10));
  // Bases other than 0 and 2 through 36 are expected to yield 0.
  EXPECT_EQ(0, crt::strtol("5", nullptr, 1));
  EXPECT_EQ(0, crt::strtol("5", nullptr, 37));
  // The exponent "e0" is consumed and reading stops at the 'x'.
  EXPECT_EQ(2.5, crt::strtod("2.5e0x", nullptr));
}

// atoi must read only decimal, with no prefixes, and clamp to 32 bits with ERANGE. A null pointer
// must return 0 and set EINVAL.
TEST(CrtStrtonum, AtoiIsDecimalWithThirtyTwoBitClamps) {
  struct Case {
    const char* text;
    int32_t value;
    int error;  // errno afterwards, from 0
  };
  const Case cases[] = {
      {"42", 42, 0},
      {"  -17xyz", -17, 0},
      {"+8", 8, 0},
      {"0x1A", 0, 0},  // decimal only: the 'x' ends the number
      {"010", 10, 0},  // no octal prefix either
      {"", 0, 0},
      {"abc", 0, 0},
      {"2147483647", INT32_MAX, 0},
      {"2147483648", INT32_MAX, ERANGE},
      {"-2147483648", INT32_MIN, 0},
      {"-2147483649", INT32_MIN, ERANGE},
      {"99999999999999999999", INT32_MAX, ERANGE},
      {nullptr, 0, EINVAL},
  };
  for (const Case& c : cases) {
    // The result is checked against the exact errno, so errno has to be cleared before each call.
    errno = 0;
    EXPECT_EQ(c.value, crt::atoi(c.text)) << (c.text ? c.text : "(null)");
    EXPECT_EQ(c.error, errno) << (c.text ? c.text : "(null)");
  }
}

}  // namespace
