// Directory searches through FindFirstFileW and FindNextFileW, and the collector that turns
// each match into an entry of a listing's arrays.
#include <climits>
#include <cstring>

#include "baselib/memory/memmgr.h"
#include "baselib/xar/xar.h"
#include "compat/win32/find.h"
#include "pfa/stdfs/w32/w32_internal.h"
#include "pfa/stdfs/w32/w32_paths.h"

namespace {

constexpr int64_t FILETIME_UNIX_EPOCH = 116444736000000000LL;  // 1970-01-01 in FILETIME ticks
constexpr int64_t FILETIME_TICKS_PER_SECOND = 10000000LL;
constexpr size_t NAME_LIMIT = 260;  // names of this many bytes or more are not listed

bool is_dot_or_dotdot(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

int32_t clamp_to_int32(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

int64_t w32_filetime_to_unix_seconds(const FILETIME* time) {
  const int64_t ticks =
      static_cast<int64_t>(static_cast<uint64_t>(time->dwHighDateTime) << 32 | time->dwLowDateTime) -
      FILETIME_UNIX_EPOCH;
  const int64_t seconds = ticks / FILETIME_TICKS_PER_SECOND;
  return ticks % FILETIME_TICKS_PER_SECOND < 0 ? seconds - 1 : seconds;
}

void pfafs_collect_entry(w32_find_slots* slots, const char* name, DWORD attributes, uint64_t size,
                         const FILETIME* write_time) {
  if (name == nullptr || is_dot_or_dotdot(name)) return;
  const size_t length = strnlen(name, NAME_LIMIT);
  if (length >= NAME_LIMIT) return;
  char* copy = static_cast<char*>(memmgr_getmem(length + 1));
  if (copy == nullptr) return;
  std::memcpy(copy, name, length + 1);
  const int32_t attribute_value = static_cast<int32_t>(attributes);
  const int32_t size_value = size > INT32_MAX ? -1 : static_cast<int32_t>(size);
  const int32_t time_value = slots->times != nullptr ? clamp_to_int32(w32_filetime_to_unix_seconds(write_time)) : 0;
  // All arrays grow together or none does, so that index i means one entry in each.
  const bool names = xar_append(&slots->names, 1, &copy) != nullptr;
  const bool attrs = names && xar_append(&slots->attributes, 1, &attribute_value) != nullptr;
  const bool sizes = attrs && (slots->sizes == nullptr || xar_append(&slots->sizes, 1, &size_value) != nullptr);
  const bool times = sizes && (slots->times == nullptr || xar_append(&slots->times, 1, &time_value) != nullptr);
  if (times) return;
  if (sizes && slots->sizes != nullptr) xar_shrink(&slots->sizes, 1);
  if (attrs) xar_shrink(&slots->attributes, 1);
  if (names) xar_shrink(&slots->names, 1);
  memmgr_freemem(copy);
}

int w32_find_files(const char* search, w32_find_slots* slots) {
  char16_t wide[W32_PATH_UNITS];
  if (slots == nullptr || !w32_to_wide(search, wide, W32_PATH_UNITS)) return 0;
  WIN32_FIND_DATAW found;
  HANDLE handle = FindFirstFileW(wide, &found);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  char name[W32_LOCAL_SIZE];
  do {
    // A name the internal encoding cannot hold is passed over, never listed garbled.
    if (!w32_to_local(found.cFileName, name)) continue;
    const uint64_t size = static_cast<uint64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
    pfafs_collect_entry(slots, name, found.dwFileAttributes, size, &found.ftLastWriteTime);
  } while (FindNextFileW(handle, &found));
  FindClose(handle);
  return 0;
}
