// The file layer's small services: the UTC date of a time, the byte move, the int search.
//
// The date is computed here rather than with the C library's gmtime, whose result lives in a
// shared static: the conversion is pure arithmetic on days (the proleptic Gregorian calendar),
// and the range is the one the runtime's 64-bit gmtime accepts.
#include <cstring>

#include "baselib/xar/xar.h"
#include "pfa/crypt/pfa_utilities.h"
#include "pfa/bridge/pfa_bridge.h"

namespace {

// The last second the runtime converts: 3000-12-31 23:59:59 UTC.
constexpr long long LAST_CONVERTIBLE_TIME = 32535215999LL;

}  // namespace

void pfa_time_to_date(long long seconds, pfa_date* date) {
  if (date == nullptr) return;
  *date = pfa_date{};
  if (seconds < 0 || seconds > LAST_CONVERTIBLE_TIME) return;
  const long long days = seconds / 86400;
  const int second_of_day = static_cast<int>(seconds % 86400);
  // Days since 1970-01-01 to a civil date, counting in 400-year eras from 0000-03-01.
  const long long z = days + 719468;
  const long long era = z / 146097;
  const long long day_of_era = z - era * 146097;
  const long long year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const long long shifted_month = (5 * day_of_year + 2) / 153;  // 0 is March
  const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 2 : shifted_month - 10);
  const long long year = year_of_era + era * 400 + (month <= 1 ? 1 : 0);
  date->seconds = second_of_day % 60;
  date->minutes = second_of_day / 60 % 60;
  date->hours = second_of_day / 3600;
  date->day = day;
  date->month = month;
  date->year = static_cast<int>(year - 1900);
}

void* pfa_move_bytes(void* destination, const void* source, int count) {
  if (count > 0) std::memmove(destination, source, static_cast<size_t>(count));
  return destination;
}

int pfa_xar_find_int(int value, int* array) {
  const int n = xar_count(&array);
  for (int i = 0; i < n; ++i)
    if (array[i] == value) return i;
  return -1;
}
