// The ASCII comparison without case against the C library's strncasecmp in the "C" locale,
// which it stands in for: the same answer for every pair of bytes and for texts of every
// length around the count.
#include <gtest/gtest.h>

#include <strings.h>

#include <string>

#include "compat/text/ascii_internal.h"

namespace {

TEST(AsciiNoCase, EveryPairOfBytesAsStrncasecmp) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const char x[2] = {static_cast<char>(a), '\0'};
      const char y[2] = {static_cast<char>(b), '\0'};
      ASSERT_EQ(compat_equal_no_case_n(x, y, 1), strncasecmp(x, y, 1) == 0) << a << " " << b;
    }
  }
}

TEST(AsciiNoCase, TextsAndCountsAsStrncasecmp) {
  const char* texts[] = {"", "A", "a", "ACP", "acp", "AcP1252", "ACQ", "windows-1252", "WINDOWS-", "window",
                         "PATH", "path=", "Path", "pat"};
  for (const char* a : texts) {
    for (const char* b : texts) {
      for (size_t n : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{8}, size_t{64}}) {
        EXPECT_EQ(compat_equal_no_case_n(a, b, n), strncasecmp(a, b, n) == 0) << '"' << a << "\" \"" << b << "\" " << n;
      }
    }
  }
}

}  // namespace
