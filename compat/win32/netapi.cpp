// Remote time of day: this machine's clock, or a server clock a test presents.
#include "compat/win32/netapi.h"

#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "compat/base/seam.h"
#include "compat/base/winerror.h"
#include "compat/text/ascii_internal.h"
#include "compat/text/utf16.h"
#include "compat/win32/times.h"
#include "compat/win32/volumes.h"
#include "compat/win32/win32_seams.h"

namespace {

// A server clock: the server's name without its leading separators, its time in milliseconds since
// 1970 UTC, and its offset in minutes west of UTC.
struct server_clock {
  std::string server;
  int64_t unix_ms;
  int32_t timezone_minutes;
};

compat_seam<std::vector<server_clock>>& clocks_seam() {
  static compat_seam<std::vector<server_clock>> seam;
  return seam;
}

bool this_machine(const std::string& server) {
  if (server.empty() || server == "." || server == "127.0.0.1" || compat_equal_no_case(server, "localhost")) return true;
  char name[64];
  DWORD size = sizeof name;
  return GetComputerNameA(name, &size) && compat_equal_no_case(server, std::string(name, size));
}

// The broken-down fields come from the given time in UTC, but tod_msecs comes from the monotonic
// clock, so it does not follow the given time.
void fill(TIME_OF_DAY_INFO& t, int64_t unix_ms, int32_t timezone_minutes) {
  const time_t seconds = static_cast<time_t>(unix_ms / 1000);
  struct tm utc;
  gmtime_r(&seconds, &utc);
  timespec mono;
  clock_gettime(CLOCK_MONOTONIC, &mono);
  t.tod_elapsedt = static_cast<DWORD>(seconds);
  t.tod_msecs = static_cast<DWORD>(mono.tv_sec * 1000 + mono.tv_nsec / 1000000);
  t.tod_hours = static_cast<DWORD>(utc.tm_hour);
  t.tod_mins = static_cast<DWORD>(utc.tm_min);
  t.tod_secs = static_cast<DWORD>(utc.tm_sec);
  // Hundredths of the second, e.g. unix_ms 5234 gives 5234 % 1000 = 234, then 234 / 10 = 23.
  t.tod_hunds = static_cast<DWORD>(unix_ms % 1000 / 10);
  t.tod_timezone = timezone_minutes;
  t.tod_tinterval = 10;
  t.tod_day = static_cast<DWORD>(utc.tm_mday);
  t.tod_month = static_cast<DWORD>(utc.tm_mon + 1);
  t.tod_year = static_cast<DWORD>(utc.tm_year + 1900);
  t.tod_weekday = static_cast<DWORD>(utc.tm_wday);
}

}  // namespace

// A null array gives an empty list, and a null server name becomes "".
void compat_set_server_clocks_seam(const compat_server_clock_seam* servers, size_t count) {
  std::vector<server_clock> list;
  for (size_t i = 0; servers != nullptr && i < count; ++i)
    list.push_back({servers[i].server ? servers[i].server : "", servers[i].unix_ms, servers[i].timezone_minutes});
  clocks_seam().set(std::move(list));
}

NET_API_STATUS NetRemoteTOD(LPCWSTR server_name, LPBYTE* buffer) {
  if (buffer == nullptr) return ERROR_INVALID_PARAMETER;
  std::string server;
  if (server_name != nullptr && !compat_utf16_to_utf8(server_name, std::char_traits<char16_t>::length(server_name), server))
    return ERROR_BAD_NETPATH;
  // Drops one leading pair of separators in either direction, so "\\host" and "//host" both become
  // "host".
  if (server.size() >= 2 && (server[0] == '\\' || server[0] == '/') && (server[1] == '\\' || server[1] == '/'))
    server.erase(0, 2);
  std::optional<server_clock> clock;
  if (this_machine(server)) {
    // This machine's clock is the one the file times read, so a test that sets it sees one time.
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // FILETIME counts 100-ns ticks since 1601: dividing by 10000 gives milliseconds, and
    // subtracting 11644473600000 (the milliseconds from 1601 to 1970) moves the start to 1970.
    const int64_t unix_ms =
        static_cast<int64_t>((uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime) / 10000) - 11644473600000;
    const time_t seconds = static_cast<time_t>(unix_ms / 1000);
    struct tm local;
    localtime_r(&seconds, &local);
    // tm_gmtoff is seconds east of UTC, so UTC+2 gives 7200, then -7200 / 60 = -120 minutes west.
    clock = server_clock{server, unix_ms, static_cast<int32_t>(-local.tm_gmtoff / 60)};
  } else {
    // Every match overwrites the last, so the later of two entries with the same name wins.
    for (const server_clock& c : clocks_seam().get())
      if (compat_equal_no_case(c.server, server)) clock = c;
  }
  if (!clock) return ERROR_BAD_NETPATH;
  // Allocated with calloc so that the free in NetApiBufferFree releases it.
  auto* record = static_cast<TIME_OF_DAY_INFO*>(std::calloc(1, sizeof(TIME_OF_DAY_INFO)));
  if (record == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  fill(*record, clock->unix_ms, clock->timezone_minutes);
  *buffer = reinterpret_cast<LPBYTE>(record);
  return NERR_Success;
}

NET_API_STATUS NetApiBufferFree(LPVOID buffer) {
  std::free(buffer);
  return NERR_Success;
}
