// The Microsoft runtime's strftime and wcsftime: the runtime's specifiers only (%a %A %b %B %c %d %H %I %j
// %m %M %p %S %U %w %W %x %X %y %Y %z %Z %%), each also with the '#' flag. Output is in the
// code page of LC_TIME (strftime) or UTF-16 (wcsftime, whose format is UTF-16 too and whose
// size counts units); otherwise the two behave alike.
// Choices where Windows and Linux differ:
// - '#' removes leading zeros of the numeric forms (%#d, %#H, %#I, %#j, %#m, %#M, %#S, %#U,
//   %#w, %#W, %#y, %#Y); %#c and %#x are the long date ("Tuesday, March 4, 1995", the day
//   without a leading zero) followed, for %#c, by a space and the time; on the other
//   specifiers '#' changes nothing.
// - Any other specifier (the later C99 ones such as %e, %F, %T included) is an invalid
//   parameter: errno EINVAL, result 0, empty output; so are fields out of their ranges.
// - "C": the C names, %c "%m/%d/%y %H:%M:%S", %x "%m/%d/%y", %X "%H:%M:%S". Other locales
//   take day, month and AM/PM names and the date and time patterns from ICU for the
//   locale's language and country: %x the short date with a four-digit year (as Windows'
//   short dates have), %X the medium time, %#x the full date; ICU's no-break spaces are
//   written as spaces and characters the code page cannot hold as '?'.
// - %z and %Z both give the time zone name of the environment (TZ) for the standard or
//   daylight time that tm_isdst names, as the runtime of this system does.
// - The record is C's struct tm (the Microsoft one has the same nine int fields first).
// - A result that does not fit (terminator included) gives 0 with errno ERANGE and an
//   empty output.
#pragma once

#include <cstddef>
#include <ctime>

namespace crt {

size_t strftime(char* out, size_t size, const char* format, const struct ::tm* time);
size_t wcsftime(char16_t* out, size_t size, const char16_t* format, const struct ::tm* time);

}  // namespace crt
