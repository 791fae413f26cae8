// _findfirst, _findnext and _findclose over the file layer's listing engine (compat/fs): a
// search reads its directory once, at _findfirst, and describes each name when it is handed
// out, so that a file removed in between is skipped rather than reported stale.
// Open searches live in one table behind a mutex, keyed by the handle given to the caller.
#include <errno.h>
#include <stdint.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compat/crt/files.h"
#include "compat/crt/files_internal.h"
#include "compat/fs/fs_internal.h"
#include "compat/text/utf16.h"

namespace crt {

using namespace files_impl;

// The runtime's attribute bits are the Windows ones the file layer gives.
static_assert(_A_RDONLY == COMPAT_FS_READONLY && _A_HIDDEN == COMPAT_FS_HIDDEN && _A_SYSTEM == COMPAT_FS_SYSTEM &&
              _A_SUBDIR == COMPAT_FS_DIRECTORY && _A_ARCH == COMPAT_FS_ARCHIVE);

namespace {

compat_fs_search_table table(0x100, 4);

bool resolve_pattern(const char* pattern, compat_path& p, DWORD& code) {
  return compat_path_resolve(pattern, COMPAT_PATH_PATTERN, p, code);
}
bool resolve_pattern(const char16_t* pattern, compat_path& p, DWORD& code) {
  return compat_path_resolve_w(pattern, COMPAT_PATH_PATTERN, p, code);
}

// The runtime's _findfirst switch, narrower than its general table: only "not found" codes
// give ENOENT, every other failure EINVAL.
int find_errno(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    default: return EINVAL;
  }
}

template <class Field>
Field time_field(int64_t t) {
  if (t < std::numeric_limits<Field>::min() || t > std::numeric_limits<Field>::max()) return -1;
  return static_cast<Field>(t);
}

void copy_name(const std::string& name, char (&out)[260]) {
  const size_t n = std::min<size_t>(name.size(), 259);
  name.copy(out, n);
  out[n] = 0;
}
void copy_name(const std::string& name, char16_t (&out)[260]) {
  std::u16string wide;
  compat_utf8_to_utf16(name.data(), name.size(), wide);  // checked when collected
  const size_t n = std::min<size_t>(wide.size(), 259);
  wide.copy(out, n);
  out[n] = 0;
}

// Hands out the next entry that still exists. 0, or -1 with errno (ENOENT at the end,
// EOVERFLOW when the entry's size does not fit the record, which is then passed; the switch's
// errno for a name that cannot be looked at).
template <class Record>
int next_entry(compat_fs_search& s, Record* found) {
  std::string name;
  compat_fs_facts info;
  int error = 0;
  if (!s.next_existing(name, info, error)) {
    errno = error == 0 ? ENOENT : find_errno(compat_win32_error_from_errno(error));
    return -1;
  }
  using size_type = decltype(Record::size);
  if (info.size > static_cast<int64_t>(std::numeric_limits<size_type>::max())) {
    errno = EOVERFLOW;
    return -1;
  }
  using time_type = decltype(Record::time_write);
  Record r{};
  r.attrib = info.attributes;
  r.time_create = time_field<time_type>(info.created.sec);
  r.time_access = time_field<time_type>(info.accessed.sec);
  r.time_write = time_field<time_type>(info.written.sec);
  r.size = static_cast<size_type>(info.size);
  copy_name(name, r.name);
  *found = r;
  return 0;
}

template <class C, class Record>
intptr_t findfirst(const C* pattern, Record* found) {
  if (pattern == nullptr || found == nullptr) return fail(EINVAL);
  compat_path p;
  DWORD code;
  if (!resolve_pattern(pattern, p, code)) return fail(find_errno(code));
  if (p.kind != compat_path_kind::FILE) return fail(EINVAL);
  auto s = std::make_unique<compat_fs_search>();
  if (!compat_fs_list(p, s->listing)) return fail(errno == ENOENT ? ENOENT : find_errno(compat_win32_error_from_errno(errno)));
  if (next_entry(*s, found) != 0) return -1;
  return table.insert(std::move(s));
}

template <class Record>
int findnext(intptr_t handle, Record* found) {
  if (found == nullptr) return fail(EINVAL);
  int result = 0;
  if (!table.with(handle, [&](compat_fs_search& s) { result = next_entry(s, found); })) return fail(EINVAL);
  return result;
}

}  // namespace

intptr_t _findfirst32(const char* pattern, _finddata32_t* found) {
  return findfirst(pattern, found);
}
intptr_t _findfirst32i64(const char* pattern, _finddata32i64_t* found) {
  return findfirst(pattern, found);
}
intptr_t _findfirst64i32(const char* pattern, _finddata64i32_t* found) {
  return findfirst(pattern, found);
}
intptr_t _findfirst64(const char* pattern, __finddata64_t* found) {
  return findfirst(pattern, found);
}
intptr_t _wfindfirst32(const char16_t* pattern, _wfinddata32_t* found) {
  return findfirst(pattern, found);
}
intptr_t _wfindfirst32i64(const char16_t* pattern, _wfinddata32i64_t* found) {
  return findfirst(pattern, found);
}
intptr_t _wfindfirst64i32(const char16_t* pattern, _wfinddata64i32_t* found) {
  return findfirst(pattern, found);
}
intptr_t _wfindfirst64(const char16_t* pattern, _wfinddata64_t* found) {
  return findfirst(pattern, found);
}

int _findnext32(intptr_t handle, _finddata32_t* found) { return findnext(handle, found); }
int _findnext32i64(intptr_t handle, _finddata32i64_t* found) { return findnext(handle, found); }
int _findnext64i32(intptr_t handle, _finddata64i32_t* found) { return findnext(handle, found); }
int _findnext64(intptr_t handle, __finddata64_t* found) { return findnext(handle, found); }
int _wfindnext32(intptr_t handle, _wfinddata32_t* found) { return findnext(handle, found); }
int _wfindnext32i64(intptr_t handle, _wfinddata32i64_t* found) {
  return findnext(handle, found);
}
int _wfindnext64i32(intptr_t handle, _wfinddata64i32_t* found) {
  return findnext(handle, found);
}
int _wfindnext64(intptr_t handle, _wfinddata64_t* found) { return findnext(handle, found); }

int _findclose(intptr_t handle) {
  if (!table.erase(handle)) return fail(EINVAL);
  return 0;
}

}  // namespace crt
