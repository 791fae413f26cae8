// The per-drive rows, the server-clock table and the folder-time checks of the file-system
// location types.
//
// All state sits in one struct. The drive rows live in an extensible array made with room for
// every letter at once, so it never grows and a row, once made, never moves: readers take the
// row count (published after the row is filled) and read rows without the lock. The server rows
// are a sorted extensible array touched only under the nt_cache mutex, and never handed out.
#include <climits>
#include <cstring>

#include "baselib/threadlibsrc/threadlib.h"
#include "baselib/win32aw/btkwin32.h"
#include "baselib/xar/xar.h"
#include "compat/win32/handles.h"
#include "compat/win32/module.h"
#include "compat/win32/netapi.h"
#include "compat/win32/times.h"
#include "compat/win32/volumes.h"
#include "pfa/dircache/dircache_index.h"
#include "pfa/dircache/dircache.h"
#include "pfa/stdfs/drives/nt_drive.h"
#include "pfa/stdfs/drives/nt_drive_seams.h"
#include "pfa/stdfs/pfafs.h"
#include "pfa/stdfs/w32/w32_internal.h"
#include "pfa/stdfs/w32/w32_paths.h"
#include "platform/langtext/langfmt.h"

namespace {

constexpr int DRIVE_LETTERS = 26;
constexpr int DRIVE_ROW_GROWTH = 4;
constexpr int SERVER_ROW_GROWTH = 1;
// FILETIME ticks per second, and the seconds from 1601 to 1970.
constexpr int64_t TICKS_PER_SECOND = 10000000;
constexpr int64_t EPOCH_SECONDS_FROM_1601 = 11644473600LL;

using net_remote_tod_fn = NET_API_STATUS (*)(LPCWSTR, LPBYTE*);
using net_api_buffer_free_fn = NET_API_STATUS (*)(LPVOID);

struct NtCacheState {
  nt_drive_row* drives;          // extensible array with room for every letter; never moves
  int drive_count;               // rows filled, published with release order
  nt_server_time_row* servers;   // extensible array sorted by server name
  thrMutex* mutex;               // the nt_cache mutex
  bool netapi_tried;
  net_remote_tod_fn remote_tod;
  net_api_buffer_free_fn buffer_free;
  int debug_seam = -1;           // tests: 1 or 0 forces the debug lines, -1 follows the switch
};
NtCacheState state;

int64_t ticks_of(const FILETIME* time) {
  return static_cast<int64_t>((static_cast<uint64_t>(time->dwHighDateTime) << 32) | time->dwLowDateTime);
}
FILETIME filetime_of(int64_t ticks) {
  const auto bits = static_cast<uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(bits & 0xFFFFFFFFu), static_cast<DWORD>(bits >> 32)};
}
int64_t now_ticks() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return ticks_of(&now);
}

// The drive letter of an operating-system path: its first character when a colon follows it.
// A relative or rooted path names no drive of its own.
char drive_of(const char* path) {
  return path != nullptr && path[0] != '\0' && path[1] == ':' ? path[0] : '\0';
}

// The server rows, made on first need (under the mutex).
bool server_table() {
  if (state.servers == nullptr)
    state.servers = static_cast<nt_server_time_row*>(xar_create(0, sizeof(nt_server_time_row), SERVER_ROW_GROWTH));
  return state.servers != nullptr;
}

// Asks the server for its clock; the row's status and offset.
void ask_server_clock(nt_server_time_row* row) {
  char unc[NT_SERVER_NAME_SIZE + 2] = "\\\\";
  std::strcat(unc, row->server);
  char16_t wide[W32_PATH_UNITS];
  if (!w32_to_wide(unc, wide, W32_PATH_UNITS)) {
    row->status = static_cast<int>(GetLastError());
    return;
  }
  LPBYTE buffer = nullptr;
  row->status = static_cast<int>(state.remote_tod(wide, &buffer));
  if (row->status == 0 && buffer != nullptr) {
    const auto* tod = reinterpret_cast<const TIME_OF_DAY_INFO*>(buffer);
    const int64_t server = (static_cast<int64_t>(tod->tod_elapsedt) + EPOCH_SECONDS_FROM_1601) * TICKS_PER_SECOND;
    row->offset = server - now_ticks();
  }
  if (buffer != nullptr) state.buffer_free(buffer);
}

// An export is the function itself, handed out as FARPROC: converted back to its exact type
// (through the generic function type, which any function pointer converts to and from).
template <class Fn>
Fn exact(FARPROC proc) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

// The debug lines follow the directory cache's debug switch (___DIR_CACHE_DEBUG), unless a
// test forces them.
bool debugging() {
  const int forced = __atomic_load_n(&state.debug_seam, __ATOMIC_RELAXED);
  return forced >= 0 ? forced != 0 : pfa_dir_cache_debug() != 0;
}

}  // namespace

// ---- drive rows -----------------------------------------------------------------------------------

nt_drive_row* nt_drive_info(char letter) {
  if (pfafs_drive_number(letter) < 0) return nullptr;
  if (letter >= 'a') letter = static_cast<char>(letter - 'a' + 'A');
  const int count = __atomic_load_n(&state.drive_count, __ATOMIC_ACQUIRE);
  for (int i = 0; i < count; ++i)
    if (state.drives[i].info.letter == letter) return &state.drives[i];
  const int index = nt_add_drive_info(letter);
  return index >= 0 ? &state.drives[index] : nullptr;
}

int nt_add_drive_info(char letter) {
  if (pfafs_drive_number(letter) < 0) return -1;
  if (letter >= 'a') letter = static_cast<char>(letter - 'a' + 'A');
  thrLazyMutexGuard hold(&state.mutex, true);
  if (state.drives == nullptr) {
    state.drives = static_cast<nt_drive_row*>(xar_create(DRIVE_LETTERS, sizeof(nt_drive_row), DRIVE_ROW_GROWTH));
    if (state.drives == nullptr) return -1;
    xar_shrink(&state.drives, DRIVE_LETTERS);  // the room stays: the array never moves
  }
  // Another thread may have made the row while this one waited for the mutex.
  for (int i = 0; i < state.drive_count; ++i)
    if (state.drives[i].info.letter == letter) return i;
  if (state.drive_count >= DRIVE_LETTERS) return -1;
  nt_drive_row* row = xar_extend(&state.drives, 1);
  if (row == nullptr) return -1;
  if (get_drive_info(letter, &row->info, 1) != 0) {
    xar_shrink(&state.drives, 1);
    return -1;
  }
  row->is_ntfs = std::strcmp(row->info.file_system, "NTFS") == 0 ? 1 : 0;
  row->cacheable = row->is_ntfs;
  const int index = state.drive_count;
  __atomic_store_n(&state.drive_count, index + 1, __ATOMIC_RELEASE);
  return index;
}

int nt_drive_is_remote(char letter) {
  const nt_drive_row* row = nt_drive_info(letter);
  return row != nullptr && row->info.drive_type == static_cast<int>(DRIVE_REMOTE) ? 1 : 0;
}

int nt_drive_is_samba(char letter) {
  const nt_drive_row* row = nt_drive_info(letter);
  if (row == nullptr || row->is_ntfs) return 0;
  return std::strcmp(row->info.file_system, "Samba") == 0 ? 1 : 0;
}

// ---- server clocks --------------------------------------------------------------------------------

int nt_load_netapi() {
  if (!state.netapi_tried) {
    state.netapi_tried = true;
    if (HMODULE module = btk_GetModuleHandle("NETAPI32")) {
      auto remote_tod = exact<net_remote_tod_fn>(GetProcAddress(module, "NetRemoteTOD"));
      auto buffer_free = exact<net_api_buffer_free_fn>(GetProcAddress(module, "NetApiBufferFree"));
      if (remote_tod != nullptr && buffer_free != nullptr) {
        state.remote_tod = remote_tod;
        state.buffer_free = buffer_free;
      }
    }
  }
  return state.remote_tod != nullptr && state.buffer_free != nullptr ? 1 : 0;
}

int nt_compare_server_names(const void* key, const void* element, void* /*context*/) {
  return std::strcmp(static_cast<const char*>(key), static_cast<const nt_server_time_row*>(element)->server);
}

int nt_remote_time(const char* server, int64_t* offset) {
  // No name is no server: the network call would answer this machine's own clock for it.
  if (server == nullptr || server[0] == '\0' || std::strlen(server) >= static_cast<size_t>(NT_SERVER_NAME_SIZE)) return 0;
  thrLazyMutexGuard hold(&state.mutex, true);
  if (!nt_load_netapi() || !server_table()) return 0;
  int position = 0;
  const bool known = bsearch_pos(xar_count(&state.servers), &nt_compare_server_names, sizeof(nt_server_time_row),
                                 server, state.servers, &position) == 1;
  if (!known) {
    nt_server_time_row row;
    std::memset(&row, 0, sizeof row);
    std::strcpy(row.server, server);
    ask_server_clock(&row);
    // Kept whatever the answer: a server that did not answer is not asked again.
    if (xar_insert(&state.servers, position, 1, &row) == nullptr) return 0;
  }
  const nt_server_time_row& row = state.servers[position];
  if (row.status != 0) return 0;
  if (offset != nullptr) *offset = row.offset;
  return 1;
}

// ---- times and folder checks -----------------------------------------------------------------------

int nt_filetime_to_seconds(const FILETIME* time, int* seconds) {
  int64_t unix_seconds = w32_filetime_to_unix_seconds(time);
  if (unix_seconds > INT_MAX) unix_seconds = INT_MAX;
  if (unix_seconds < INT_MIN) unix_seconds = INT_MIN;
  const int result = static_cast<int>(unix_seconds);
  if (seconds != nullptr) *seconds = result;
  return result;
}

int nt_dir_write_time(const char* path, FILETIME* time) {
  HANDLE folder = w32_open_existing(path, 0, 0);
  if (folder == INVALID_HANDLE_VALUE) return 0;
  const BOOL read = GetFileTime(folder, nullptr, nullptr, time);
  CloseHandle(folder);
  return read ? 1 : 0;
}

int nt_cache_check_dir(const char* path, int* cacheable, FILETIME* time) {
  const nt_drive_row* row = nt_drive_info(drive_of(path));
  const int flag = row != nullptr ? row->cacheable : 0;
  if (cacheable != nullptr) *cacheable = flag;
  if (flag == 0) return 0;
  FILETIME written{};
  if (!nt_dir_write_time(path, &written)) return 0;
  if (time != nullptr) *time = written;
  return nt_cache_time_ok(path, &written) == 0 ? 1 : 0;
}

int nt_cache_time_ok(const char* path, const FILETIME* recorded) {
  if (path == nullptr || recorded == nullptr) return 1;
  const nt_drive_row* row = path[0] == '\\' ? nullptr : nt_drive_info(drive_of(path));
  const bool remote = path[0] == '\\' || (row != nullptr && row->info.drive_type == static_cast<int>(DRIVE_REMOTE));
  int64_t threshold = NT_CACHE_LOCAL_THRESHOLD;
  int64_t offset = 0;
  if (remote) {
    threshold = NT_CACHE_REMOTE_THRESHOLD;
    if (row == nullptr || !nt_remote_time(row->info.server, &offset)) {
      if (debugging()) lang_printf("nt_cache> can't get remote system time for %s\n", path);
      return 1;
    }
  }
  const int64_t now = now_ticks();
  const uint64_t age = static_cast<uint64_t>(now - ticks_of(recorded) + offset);
  // A write time in the future gives a "negative" age, which counts as old enough.
  if (age > static_cast<uint64_t>(threshold)) return 0;
  if (debugging()) {
    nt_cache_debug_time(recorded, path, "TOO RECENT");
    const FILETIME adjusted = filetime_of(now + offset);
    nt_cache_debug_time(&adjusted, "", "(adjusted local time)");
  }
  return 1;
}

int nt_cache_unchanged(const char* path, const FILETIME* recorded) {
  FILETIME current{};
  const bool same = nt_dir_write_time(path, &current) && recorded != nullptr && CompareFileTime(&current, recorded) == 0;
  if (debugging()) nt_cache_debug_time(&current, path, same ? "OK" : "STALE");
  return same ? 1 : 0;
}

void nt_cache_debug_time(const FILETIME* time, const char* first, const char* second) {
  FILETIME local{};
  SYSTEMTIME parts{};
  if (time == nullptr || !FileTimeToLocalFileTime(time, &local) || !FileTimeToSystemTime(&local, &parts)) parts = SYSTEMTIME{};
  lang_printf("nt_cache> %s %s %d/%d/%d %02d:%02d:%02d:%03d\n", first, second, parts.wMonth, parts.wDay, parts.wYear,
              parts.wHour, parts.wMinute, parts.wSecond, parts.wMilliseconds);
}

void nt_drive_reset() {
  thrLazyMutexGuard hold(&state.mutex, true);
  xar_free(&state.drives);
  xar_free(&state.servers);
  __atomic_store_n(&state.drive_count, 0, __ATOMIC_RELEASE);
  state.netapi_tried = false;
  state.remote_tod = nullptr;
  state.buffer_free = nullptr;
}

void nt_drive_set_debug_seam(int on) { __atomic_store_n(&state.debug_seam, on, __ATOMIC_RELAXED); }
