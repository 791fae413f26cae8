// The Microsoft runtime's number readers: strtol and strtoul with the runtime's 32-bit long,
// _strtoi64 and _strtoui64, strtod, and atoi.
// Choices where Windows and Linux differ:
// - long is 32 bits: strtol saturates at -2147483648 and 2147483647, strtoul at 4294967295,
//   each with errno ERANGE, whatever glibc's 64-bit long would hold.
// - As in the runtime, strtoul and _strtoui64 accept a '-' and negate the magnitude in their
//   own width ("-1" is 4294967295); a magnitude too large for the width saturates before that.
// - White space is the C locale's; the base is 0 (from the prefix: "0x"/"0X" 16, "0" 8, else
//   10) or 2 to 36; "0x" may lead in base 16 too. With no digit, or an unknown base, the result
//   is 0 and *end is the start of the text; "0x" with no hexadecimal digit after it reads as 0,
//   *end after the '0'.
// - strtod reads C-locale text (a '.' point), as glibc does while its own locale stays "C",
//   which it does in this system: the runtime's locale lives in compat/crt/locale.h.
// - atoi is strtol in base 10 with the runtime's 32-bit int: it saturates at -2147483648 and
//   2147483647 with errno ERANGE, and leaves errno alone otherwise (also when no digit is
//   read, giving 0). A null text gives 0 with EINVAL, as the runtime's parameter check does.
#pragma once

#include <cstdint>

namespace crt {

int32_t strtol(const char* text, char** end, int base);
uint32_t strtoul(const char* text, char** end, int base);
int64_t _strtoi64(const char* text, char** end, int base);
uint64_t _strtoui64(const char* text, char** end, int base);
double strtod(const char* text, char** end);
int32_t atoi(const char* text);

}  // namespace crt
