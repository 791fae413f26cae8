// The file layer's small services: the UTC date against glibc's gmtime_r, the byte move, the
// search of an int array.
#include <gtest/gtest.h>
#include <time.h>

#include <cstring>
#include <random>

#include "baselib/xar/xar.h"
#include "pfa/crypt/pfa_utilities.h"
#include "pfa/bridge/pfa_bridge.h"

namespace {

// Each row lists seconds, minutes, hours, day, a month counted from 0 and a year from 1900, then a
// 0, the order gmtime's fields map to below; a time before 0 or past the last convertible second
// gives all zeros.
TEST(PfaTimeToDate, Cases) {
  const struct {
    long long seconds;
    pfa_date date;
  } cases[] = {
      {0, {0, 0, 0, 1, 0, 70, 0}},
      {951782400, {0, 0, 0, 29, 1, 100, 0}},            // 2000-02-29
      {1234567890, {30, 31, 23, 13, 1, 109, 0}},        // 2009-02-13 23:31:30
      {4102444799LL, {59, 59, 23, 31, 11, 199, 0}},     // 2099-12-31 23:59:59
      {32535215999LL, {59, 59, 23, 31, 11, 1100, 0}},   // the last second the runtime converts
      {32535216000LL, {0, 0, 0, 0, 0, 0, 0}},
      {-1, {0, 0, 0, 0, 0, 0, 0}},
      {-86400LL * 365, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    pfa_date got;
    // Filling with 0x7F shows that the zero rows are written, not left over.
    std::memset(&got, 0x7F, sizeof got);
    pfa_time_to_date(c.seconds, &got);
    EXPECT_EQ(0, std::memcmp(&c.date, &got, sizeof got)) << c.seconds << ": " << got.year << "-" << got.month << "-"
                                                        << got.day << " " << got.hours << ":" << got.minutes << ":"
                                                        << got.seconds;
  }
  pfa_time_to_date(0, nullptr);
}

TEST(PfaTimeToDate, AgreesWithGmtime) {
  // The fixed seed repeats the 20000 samples each run, and the modulus keeps them between 0 and
  // the last second the first test converts.
  std::mt19937_64 rng(1970);
  for (int i = 0; i < 20000; ++i) {
    const long long seconds = static_cast<long long>(rng() % 32535216000ULL);
    const time_t t = static_cast<time_t>(seconds);
    struct tm reference;
    ASSERT_NE(nullptr, gmtime_r(&t, &reference));
    pfa_date got;
    pfa_time_to_date(seconds, &got);
    const pfa_date expected{reference.tm_sec,  reference.tm_min, reference.tm_hour, reference.tm_mday,
                            reference.tm_mon, reference.tm_year, 0};
    ASSERT_EQ(0, std::memcmp(&expected, &got, sizeof got)) << seconds;
  }
}

TEST(PfaMoveBytes, OverlappingMovesAndTheAnswer) {
  char text[] = "abcdefghij";
  // Overlapping moves come out as with memmove, and the answer is the destination.
  EXPECT_EQ(text + 2, pfa_move_bytes(text + 2, text, 5));
  EXPECT_STREQ("ababcdehij", text);
  EXPECT_EQ(text, pfa_move_bytes(text, text + 3, 4));
  EXPECT_STREQ("bcdecdehij", text);
  // A count of 0 or less moves nothing and still answers the destination, even with a null source.
  EXPECT_EQ(text, pfa_move_bytes(text, nullptr, 0));
  EXPECT_EQ(text, pfa_move_bytes(text, nullptr, -3));
  EXPECT_STREQ("bcdecdehij", text);
}

TEST(PfaXarFindInt, FirstMatchOrMinusOne) {
  int* values = static_cast<int*>(xar_create(0, sizeof(int), 4));
  EXPECT_EQ(-1, pfa_xar_find_int(3, values));
  const int items[] = {3, 7, 7};
  xar_append(&values, 3, items);
  // The answer is the index of the first match, so 7 gives 1, not 2; a missing value, an empty
  // array and a null array all give -1.
  EXPECT_EQ(1, pfa_xar_find_int(7, values));
  EXPECT_EQ(0, pfa_xar_find_int(3, values));
  EXPECT_EQ(-1, pfa_xar_find_int(5, values));
  EXPECT_EQ(-1, pfa_xar_find_int(5, nullptr));
  xar_free(&values);
}

}  // namespace
