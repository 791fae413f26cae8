// FindFirstFileW and its companions (find.h): a table of open searches behind a mutex, each a
// listing of the file layer and the place reached in it.
#include "compat/win32/find.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "compat/base/winerror.h"
#include "compat/fs/fs_internal.h"
#include "compat/paths/path_model.h"
#include "compat/text/utf16.h"

namespace {

struct search {
  compat_fs_listing listing;
  size_t next = 0;
};

std::mutex table_lock;
std::map<uintptr_t, std::unique_ptr<search>> table;
uintptr_t last_handle = 0x2000;

FILETIME filetime_of(compat_fs_time t) {
  const uint64_t ticks = compat_fs_filetime(t);
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Fills `found` with the next name that still exists; false at the end.
bool next_entry(search& s, WIN32_FIND_DATAW& found) {
  while (s.next < s.listing.names.size()) {
    const std::string& name = s.listing.names[s.next++];
    const std::string path = s.listing.dir + name;
    compat_fs_facts info;
    if (!compat_fs_facts_of(path, true, info) && !compat_fs_facts_of(path, false, info)) continue;
    std::u16string wide;
    compat_utf8_to_utf16(name.data(), name.size(), wide);  // checked by the listing
    WIN32_FIND_DATAW r{};
    r.dwFileAttributes = info.attributes;
    if (compat_fs_is_hidden_name(name)) r.dwFileAttributes |= COMPAT_FS_HIDDEN;
    if (r.dwFileAttributes == 0) r.dwFileAttributes = 0x80;  // FILE_ATTRIBUTE_NORMAL
    r.ftCreationTime = filetime_of(info.created);
    r.ftLastAccessTime = filetime_of(info.accessed);
    r.ftLastWriteTime = filetime_of(info.written);
    const uint64_t size = static_cast<uint64_t>(info.size);
    r.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    r.nFileSizeLow = static_cast<DWORD>(size);
    const size_t n = std::min<size_t>(wide.size(), 259);  // a Linux name holds at most 255 bytes
    wide.copy(r.cFileName, n);
    found = r;
    return true;
  }
  return false;
}

HANDLE failed(DWORD code) {
  SetLastError(code);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW found) {
  if (pattern == nullptr || found == nullptr) return failed(ERROR_INVALID_PARAMETER);
  compat_path p;
  DWORD code;
  if (!compat_path_resolve_w(pattern, COMPAT_PATH_PATTERN, p, code)) return failed(code);
  if (p.kind != compat_path_kind::FILE) return failed(ERROR_FILE_NOT_FOUND);
  auto s = std::make_unique<search>();
  if (!compat_fs_list(p, s->listing)) {
    const std::string& path = p.linux_path;
    if (path.empty() || path.back() == '/' || compat_fs_is_root_name(p.windows_path)) return failed(ERROR_FILE_NOT_FOUND);
    return failed(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME);
  }
  if (!next_entry(*s, *found)) return failed(ERROR_FILE_NOT_FOUND);
  std::lock_guard<std::mutex> guard(table_lock);
  last_handle += 8;
  table.emplace(last_handle, std::move(s));
  SetLastError(ERROR_SUCCESS);
  return reinterpret_cast<HANDLE>(last_handle);
}

BOOL FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW found) {
  std::lock_guard<std::mutex> guard(table_lock);
  const auto it = table.find(reinterpret_cast<uintptr_t>(handle));
  if (it == table.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!next_entry(*it->second, *found)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  std::lock_guard<std::mutex> guard(table_lock);
  if (table.erase(reinterpret_cast<uintptr_t>(handle)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
