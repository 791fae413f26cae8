// FindFirstFileW and its companions (find.h) over the file layer's listings and its table of
// open searches.
#include "compat/win32/find.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "compat/base/winerror.h"
#include "compat/fs/fs_internal.h"
#include "compat/paths/path_model.h"
#include "compat/text/utf16.h"

namespace {

// The table of open searches: FindFirstFileW inserts each new search into it, FindNextFileW
// reaches one through `with`, and FindClose erases it.
compat_fs_search_table table(0x2000, 8);

// The 64-bit tick count is split into halves: the low 32 bits go in the first member and the high
// 32 in the second. For example, ticks 0x100000005 give low 5 and high 1.
FILETIME filetime_of(compat_fs_time t) {
  const uint64_t ticks = compat_fs_filetime(t);
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Fills `found` with the next name that still exists; false at the end (`error`
// ERROR_NO_MORE_FILES) or when a name cannot be looked at (its error).
bool next_entry(compat_fs_search& s, WIN32_FIND_DATAW& found, DWORD& error) {
  std::string name;
  compat_fs_facts info;
  int linux_error = 0;
  // When next_existing fails with linux_error still 0, the listing is used up. A non-zero errno
  // means a name could not be looked at, and that errno is mapped to a Windows code.
  if (!s.next_existing(name, info, linux_error)) {
    error = linux_error == 0 ? ERROR_NO_MORE_FILES : compat_win32_error_from_errno(linux_error);
    return false;
  }
  error = ERROR_SUCCESS;
  WIN32_FIND_DATAW& r = found;
  // Zeroing the whole record leaves dwReserved0/1 and cAlternateFileName empty and every unused
  // unit of cFileName at 0.
  r = WIN32_FIND_DATAW{};
  r.dwFileAttributes = info.attributes == 0 ? 0x80 : info.attributes;  // FILE_ATTRIBUTE_NORMAL for none
  r.ftCreationTime = filetime_of(info.created);
  r.ftLastAccessTime = filetime_of(info.accessed);
  r.ftLastWriteTime = filetime_of(info.written);
  // The size is split like a FILETIME: 5 GiB (0x140000000) gives nFileSizeHigh 1 and nFileSizeLow
  // 0x40000000.
  const auto size = static_cast<uint64_t>(info.size);
  r.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  r.nFileSizeLow = static_cast<DWORD>(size);
  // The name was checked by the listing; one longer than the record holds is cut at 259 units.
  if (compat_utf8_to_utf16_buf(name.data(), name.size(), r.cFileName, 260) == 0) {
    // The fallback converts the whole name and copies at most 259 units, so unit 260 keeps the 0
    // written by the reset above and the name stays terminated.
    std::u16string wide;
    compat_utf8_to_utf16(name.data(), name.size(), wide);
    wide.copy(r.cFileName, std::min<size_t>(wide.size(), 259));
  }
  return true;
}

// It sets the last error and returns INVALID_HANDLE_VALUE, so each failure of FindFirstFileW is a
// single return.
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
  // Only a path resolved to the FILE kind is listed; every other kind answers
  // ERROR_FILE_NOT_FOUND.
  if (p.kind != compat_path_kind::FILE) return failed(ERROR_FILE_NOT_FOUND);
  auto s = std::make_unique<compat_fs_search>();
  if (!compat_fs_list(p, s->listing)) {
    const std::string& path = p.linux_path;
    // This reads errno as compat_fs_list left it; nothing between the failed call and this test
    // sets errno. A path that is empty, ends in '/', or is a root is ERROR_FILE_NOT_FOUND before
    // errno is consulted.
    if (path.empty() || path.back() == '/' || compat_fs_is_root_name(p.windows_path)) return failed(ERROR_FILE_NOT_FOUND);
    return failed(errno == ENOENT ? ERROR_PATH_NOT_FOUND : errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_INVALID_NAME);
  }
  DWORD error = ERROR_SUCCESS;
  // Nothing matching on the first call is ERROR_FILE_NOT_FOUND, not ERROR_NO_MORE_FILES. The
  // unique_ptr then frees the search, so no handle is made.
  if (!next_entry(*s, *found, error)) return failed(error == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : error);
  // The table takes ownership of the search, and the key it returns becomes the handle value.
  const intptr_t handle = table.insert(std::move(s));
  SetLastError(ERROR_SUCCESS);
  return reinterpret_cast<HANDLE>(handle);
}

BOOL FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW found) {
  bool more = false;
  DWORD error = ERROR_NO_MORE_FILES;
  // The lambda runs only for a handle found in the table, so an unknown handle reports
  // ERROR_INVALID_HANDLE even when `found` is also null. `error` keeps ERROR_NO_MORE_FILES unless
  // next_entry sets it.
  if (!table.with(reinterpret_cast<intptr_t>(handle), [&](compat_fs_search& s) {
        more = found != nullptr && next_entry(s, *found, error);
      })) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SetLastError(more ? ERROR_SUCCESS : error);
  return more ? TRUE : FALSE;
}

BOOL FindClose(HANDLE handle) {
  // Erasing frees the search. A second FindClose on the same value no longer finds it and fails
  // with ERROR_INVALID_HANDLE.
  if (!table.erase(reinterpret_cast<intptr_t>(handle))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
