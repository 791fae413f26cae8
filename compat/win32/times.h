// File times and the system clock: GetFileTime, SetFileTime, GetSystemTimeAsFileTime,
// FileTimeToLocalFileTime, FileTimeToSystemTime and CompareFileTime.
//
// Choices, where Windows and Linux differ or Windows leaves room:
// - FILETIME is 100-ns ticks since 1601-01-01 UTC (Unix seconds + 11644473600). A file's
//   creation time is its birth time where the file system keeps one, else its change time
//   (compat/fs). GetFileTime takes any handle CreateFileW gave for a file or a folder (a
//   folder's query handle too); other handles answer ERROR_INVALID_HANDLE. Null pointers are
//   times not asked for.
// - SetFileTime needs a handle opened with FILE_WRITE_ATTRIBUTES (or GENERIC_WRITE or
//   GENERIC_ALL), as on Windows, else ERROR_ACCESS_DENIED; a folder's query handle with that
//   right will do, and so will a read-only file's (its attribute refuses writing data, not
//   attributes). Beyond the handle's right, Linux's rule for explicit times applies: only the
//   file's owner (or root) may set them, else ERROR_ACCESS_DENIED. A null time, or one of
//   zero, is left as it is; so is one of all ones (which on Windows also stops later
//   automatic updates; here later operations update it as usual). Linux cannot set a birth
//   time: a creation time other than the file's own is ERROR_NOT_SUPPORTED, and then nothing
//   is changed. Times keep their 100-ns precision where the file system has it.
// - The system clock is CLOCK_REALTIME, in whole 100-ns ticks (a test may set it:
//   win32_seams.h).
// - Local file time adds the UTC offset in force now (the TZ rules of the C library), whatever
//   the date converted, as Windows does; the result is not checked against overflow past the
//   largest FILETIME, as Windows does not.
// - FileTimeToSystemTime takes values up to 0x7FFFFFFFFFFFFFFF (year 30828); a larger one
//   answers FALSE with ERROR_INVALID_PARAMETER. The day of the week is 0 for Sunday.
// - CompareFileTime compares the two 64-bit values: -1, 0 or 1.
#pragma once

#include "compat/base/wintypes.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16);
using LPSYSTEMTIME = SYSTEMTIME*;
using LPFILETIME = FILETIME*;

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME last_access, LPFILETIME last_write);
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* last_access, const FILETIME* last_write);
void GetSystemTimeAsFileTime(LPFILETIME now);
BOOL FileTimeToLocalFileTime(const FILETIME* file_time, LPFILETIME local_file_time);
BOOL FileTimeToSystemTime(const FILETIME* file_time, LPSYSTEMTIME system_time);
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);
