// The network API the file layer reads remote clocks with: NetRemoteTOD and NetApiBufferFree.
//
// Choices, where Windows and Linux differ or Windows leaves room:
// - This machine answers with its own clock: a null or empty server name, the computer name
//   (as GetComputerName gives it, compared without case), "localhost", "." and "127.0.0.1",
//   each with or without the leading "\\". Other servers answer only when a test presents
//   their clocks (win32_seams.h); any other is ERROR_BAD_NETPATH (53), as an unreachable
//   server is on Windows.
// - The record: tod_elapsedt is seconds since 1970 (UTC), tod_msecs milliseconds since an
//   arbitrary start (the monotonic clock here), the broken-down fields UTC, tod_timezone the
//   minutes west of UTC (this machine: the local offset now), tod_tinterval 10 (a clock tick
//   of one millisecond, in 0.0001 s).
// - The buffer is the caller's to free with NetApiBufferFree; a null buffer pointer is
//   ERROR_INVALID_PARAMETER. NetApiBufferFree(null) does nothing and succeeds.
// - The module "netapi32.dll" exports both (module.h), so that GetProcAddress finds them.
#pragma once

#include "compat/base/wintypes.h"

using NET_API_STATUS = DWORD;
constexpr NET_API_STATUS NERR_Success = 0;

struct TIME_OF_DAY_INFO {
  DWORD tod_elapsedt;
  DWORD tod_msecs;
  DWORD tod_hours;
  DWORD tod_mins;
  DWORD tod_secs;
  DWORD tod_hunds;
  LONG tod_timezone;
  DWORD tod_tinterval;
  DWORD tod_day;
  DWORD tod_month;
  DWORD tod_year;
  DWORD tod_weekday;
};
using LPTIME_OF_DAY_INFO = TIME_OF_DAY_INFO*;

NET_API_STATUS NetRemoteTOD(LPCWSTR server_name, LPBYTE* buffer);
NET_API_STATUS NetApiBufferFree(LPVOID buffer);
