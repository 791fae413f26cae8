// File times and the clock (times.h): FILETIME arithmetic on 64-bit tick counts, the civil
// calendar from a day count, and the clock behind its test seam.
#include "compat/win32/times.h"

#include <time.h>

#include <optional>
#include <string>

#include "compat/base/seam.h"
#include "compat/base/winerror.h"
#include "compat/fs/fs_internal.h"
#include "compat/win32/files.h"
#include "compat/win32/win32_seams.h"

namespace {

// A Unix time t becomes (t + SECONDS_1601_TO_1970) * TICKS_PER_SECOND ticks, so the Unix epoch is
// 116444736000000000.
constexpr uint64_t TICKS_PER_SECOND = 10000000;
constexpr int64_t SECONDS_1601_TO_1970 = 11644473600;

// A function-local static, built by whichever caller reaches it first. An empty optional means the
// real clock is used.
compat_seam<std::optional<uint64_t>>& clock_seam() {
  static compat_seam<std::optional<uint64_t>> seam;
  return seam;
}

uint64_t ticks_of(const FILETIME& t) { return uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime; }
FILETIME filetime_of(uint64_t ticks) { return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}; }

// A time set by a test wins. Otherwise CLOCK_REALTIME goes through compat_fs_filetime, the same
// conversion GetFileTime applies to file times, so the clock and file times compare directly.
uint64_t now_ticks() {
  if (const std::optional<uint64_t> set = clock_seam().get()) return *set;
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return compat_fs_filetime({ts.tv_sec, static_cast<uint32_t>(ts.tv_nsec)});
}

// Year, month (1-12) and day (1-31) of a count of days since 1970-01-01 (proleptic Gregorian).
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // Worked case, z = 0: z becomes 719468, era 4, doe 135080, yoe 369, doy 306, mp 10. That gives
  // day 1 and month 1, and since the shifted year counts from March, the year is 1969 + 1 = 1970.
  z += 719468;
  // 146097 is the number of days in 400 Gregorian years. For negative z the subtraction makes the
  // division round down rather than toward zero, so era and doe stay non-negative.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

}  // namespace

void compat_set_clock_seam(const FILETIME* now) {
  clock_seam().set(now ? std::optional<uint64_t>(ticks_of(*now)) : std::nullopt);
}

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME last_access, LPFILETIME last_write) {
  compat_kernel_object* object = compat_handle_lookup(file);
  if (object == nullptr) return FALSE;
  auto* io = dynamic_cast<compat_io_object*>(object);
  const int fd = io ? io->io_file_descriptor() : -1;
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  compat_fs_facts facts;
  if (!compat_fs_facts_of("/proc/self/fd/" + std::to_string(fd), true, facts)) {
    SetLastError(compat_win32_error_from_errno(errno));
    return FALSE;
  }
  if (creation) *creation = filetime_of(compat_fs_filetime(facts.created));
  if (last_access) *last_access = filetime_of(compat_fs_filetime(facts.accessed));
  if (last_write) *last_write = filetime_of(compat_fs_filetime(facts.written));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* last_access, const FILETIME* last_write) {
  compat_kernel_object* object = compat_handle_lookup(file);
  if (object == nullptr) return FALSE;
  auto* io = dynamic_cast<compat_io_object*>(object);
  if (io == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Zero and all ones ask for no change.
  const auto wanted = [](const FILETIME* t) -> const FILETIME* {
    if (t == nullptr || ticks_of(*t) == 0 || ticks_of(*t) == ~uint64_t{0}) return nullptr;
    return t;
  };
  // A creation time can only equal the file's own. It is checked before io_set_times runs, so a
  // mismatch fails with nothing changed, and a failing GetFileTime keeps the error it set.
  if (const FILETIME* c = wanted(creation)) {
    FILETIME own;
    if (!GetFileTime(file, &own, nullptr, nullptr)) return FALSE;
    if (ticks_of(own) != ticks_of(*c)) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
    }
  }
  DWORD error = ERROR_SUCCESS;
  if (!io->io_set_times(wanted(last_access), wanted(last_write), error)) {
    SetLastError(error);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

void GetSystemTimeAsFileTime(LPFILETIME now) {
  if (now) *now = filetime_of(now_ticks());
}

BOOL FileTimeToLocalFileTime(const FILETIME* file_time, LPFILETIME local_file_time) {
  if (file_time == nullptr || local_file_time == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The offset is the one in force now, not at the converted date. The current clock (or a test's)
  // is turned back into Unix seconds, e.g. 116444736000000000 ticks is time_t 0.
  const time_t now = static_cast<time_t>(static_cast<int64_t>(now_ticks() / TICKS_PER_SECOND) - SECONDS_1601_TO_1970);
  struct tm local;
  // tm_gmtoff is seconds east of UTC; if localtime_r fails, no offset is added.
  const int64_t offset = localtime_r(&now, &local) ? local.tm_gmtoff : 0;
  // A negative offset wraps to a huge unsigned value and the unsigned sum wraps back. So UTC+1
  // adds 36000000000 ticks and UTC-5 subtracts 180000000000.
  const uint64_t ticks = ticks_of(*file_time) + static_cast<uint64_t>(offset * static_cast<int64_t>(TICKS_PER_SECOND));
  *local_file_time = filetime_of(ticks);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* file_time, LPSYSTEMTIME system_time) {
  // Rejecting the high bit before any arithmetic keeps ticks below 2^63, so the day count fits
  // int64_t.
  if (file_time == nullptr || system_time == nullptr || (file_time->dwHighDateTime & 0x80000000u) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const uint64_t ticks = ticks_of(*file_time);
  const uint64_t seconds = ticks / TICKS_PER_SECOND;
  const auto days_since_1601 = static_cast<int64_t>(seconds / 86400);
  const uint64_t in_day = seconds % 86400;
  int64_t year;
  unsigned month, day;
  // 134774 days separate 1601-01-01 and 1970-01-01. The Unix epoch's ticks therefore give
  // civil_from_days(0), which is 1970-01-01, and weekday (134774 + 1) % 7 = 4, a Thursday.
  civil_from_days(days_since_1601 - SECONDS_1601_TO_1970 / 86400, year, month, day);
  SYSTEMTIME st;
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDayOfWeek = static_cast<WORD>((days_since_1601 + 1) % 7);  // 1601-01-01 was a Monday
  st.wDay = static_cast<WORD>(day);
  st.wHour = static_cast<WORD>(in_day / 3600);
  st.wMinute = static_cast<WORD>(in_day / 60 % 60);
  st.wSecond = static_cast<WORD>(in_day % 60);
  // The sub-second part is cut, not rounded: 9999999 leftover ticks give 999 ms.
  st.wMilliseconds = static_cast<WORD>(ticks % TICKS_PER_SECOND / 10000);
  *system_time = st;
  return TRUE;
}

// Both pointers must be non-null. The unsigned comparison orders every FILETIME, including values
// above the FileTimeToSystemTime range.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  const uint64_t x = ticks_of(*a), y = ticks_of(*b);
  return x < y ? -1 : x > y ? 1 : 0;
}
