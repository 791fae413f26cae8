// The runtime's number readers (strtonum.h): one digit walker for the four integer widths.
#include "compat/crt/strtonum.h"

#include <cerrno>
#include <cstdlib>

namespace crt {
namespace {

// C-locale white space only: space plus the five control characters tab, newline, vertical tab,
// form feed and carriage return ('\t' to '\r').
bool c_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Letters count from 10 in either case, so 'z' and 'Z' are 35. Any other byte gives 99, above
// every allowed base, which ends the digit loop.
int digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Reads the magnitude of the number at `text`; sets *negative and *over (the magnitude
// exceeds `limit`, which it is then clamped to). *end as strtonum.h says.
uint64_t read_magnitude(const char* text, char** end, int base, uint64_t limit, bool* negative, bool* over) {
  const char* p = text;
  *negative = false;
  *over = false;
  if (end) *end = const_cast<char*>(text);
  // An unknown base returns before any text is read, so *end stays at the start and errno is left
  // alone.
  if (base < 0 || base == 1 || base > 36) return 0;
  while (c_space(static_cast<unsigned char>(*p))) ++p;
  // Only one sign is taken. A second sign is not a digit, so "+-5" reads no digits.
  if (*p == '-' || *p == '+') *negative = *p++ == '-';
  // The prefix is looked at only when the base is 0 or 16. In base 10, "0x1" reads as 0 and stops
  // at the 'x'.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && (base == 0 || base == 16)) {
    if (digit_value(static_cast<unsigned char>(p[2])) < 16) {
      p += 2;
      base = 16;
    } else {
      if (end) *end = const_cast<char*>(p + 1);
      return 0;
    }
  } else if (base == 0) {
    // A leading '0' picks octal, so "0" alone still reads as zero and "010" as 8.
    base = p[0] == '0' ? 8 : 10;
  }
  const char* digits = p;
  uint64_t value = 0;
  const auto radix = static_cast<unsigned>(base);
  // These are the overflow test values. For limit 2147483647 in base 10, cutoff is 214748364 and
  // cutlim 7. A value of 214748364 followed by an 8 exceeds the limit.
  const uint64_t cutoff = limit / radix;
  const auto cutlim = static_cast<unsigned>(limit % radix);
  for (int d; (d = digit_value(static_cast<unsigned char>(*p))) < base; ++p) {
    // Once over, the remaining digits are still walked, only to move *end past the whole number.
    if (*over) continue;
    if (value > cutoff || (value == cutoff && static_cast<unsigned>(d) > cutlim)) {
      *over = true;
      value = limit;
    } else {
      value = value * radix + static_cast<unsigned>(d);
    }
  }
  // With no digit read, *end keeps the start of the text set earlier, even after a sign or white
  // space.
  if (p == digits) return 0;
  if (end) *end = const_cast<char*>(p);
  return value;
}

template <class Signed>
Signed read_signed(const char* text, char** end, int base, uint64_t max) {
  bool negative, over;
  // The limit is max + 1 so that the most negative value fits. "-2147483648" gives m = 2147483648,
  // not over, and 0 - m wraps to INT32_MIN. A positive 2147483648 is clamped to max on the next
  // line.
  uint64_t m = read_magnitude(text, end, base, max + 1, &negative, &over);
  if (!negative && m > max) over = true, m = max;
  if (over) errno = ERANGE;
  return negative ? static_cast<Signed>(0 - m) : static_cast<Signed>(m);
}

template <class Unsigned>
Unsigned read_unsigned(const char* text, char** end, int base, uint64_t max) {
  bool negative, over;
  uint64_t m = read_magnitude(text, end, base, max, &negative, &over);
  if (over) {
    errno = ERANGE;
    return static_cast<Unsigned>(max);
  }
  // A negative magnitude wraps in 64 bits and is then cut to the width. "-1" becomes 4294967295
  // for uint32_t.
  return static_cast<Unsigned>(negative ? 0 - m : m);
}

}  // namespace

int32_t strtol(const char* text, char** end, int base) { return read_signed<int32_t>(text, end, base, INT32_MAX); }
uint32_t strtoul(const char* text, char** end, int base) { return read_unsigned<uint32_t>(text, end, base, UINT32_MAX); }
int64_t _strtoi64(const char* text, char** end, int base) { return read_signed<int64_t>(text, end, base, INT64_MAX); }
uint64_t _strtoui64(const char* text, char** end, int base) { return read_unsigned<uint64_t>(text, end, base, UINT64_MAX); }
double strtod(const char* text, char** end) { return std::strtod(text, end); }

int32_t atoi(const char* text) {
  // Checked here because strtol would read through the pointer.
  if (text == nullptr) {
    errno = EINVAL;
    return 0;
  }
  return strtol(text, nullptr, 10);
}

}  // namespace crt
