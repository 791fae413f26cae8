// _stat and _utime, over the file layer's facts of a file (compat/fs). The runtime
// builds its records from a file's attributes, not from Unix permission bits, so the mode is
// computed here the way the runtime computes it.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>

// glibc's <sys/stat.h> names these fields through macros; the runtime's records spell them
// out, and nothing here reads glibc's own fields by those names.
#undef st_atime
#undef st_mtime
#undef st_ctime

#include <limits>
#include <string>
#include <type_traits>

#include "compat/crt/files.h"
#include "compat/crt/files_internal.h"
#include "compat/fs/fs_internal.h"
#include "compat/fs/syscalls_internal.h"
#include "compat/text/ascii_internal.h"

namespace crt {

using namespace files_impl;

namespace {

template <class T>
bool fits(int64_t value) {
  return value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max();
}

bool has_wildcard(const char* name) { return strpbrk(name, "*?") != nullptr; }
bool has_wildcard(const char16_t* name) {
  for (; *name; ++name)
    if (*name == u'*' || *name == u'?') return true;
  return false;
}

bool ends_with_nocase(const std::string& s, const char* tail) {
  const size_t n = strlen(tail);
  return s.size() >= n && compat_equal_no_case(std::string_view(s).substr(s.size() - n), tail);
}

// The runtime's own computation: directory or regular file, read and (unless read-only)
// write, execute for directories and by extension, the owner's bits copied to group and
// other.
unsigned short runtime_mode(const compat_fs_facts& info, const std::string& windows_name) {
  unsigned mode = info.is_dir ? _S_IFDIR | _S_IEXEC : _S_IFREG;
  mode |= info.read_only ? _S_IREAD : _S_IREAD | _S_IWRITE;
  const std::string last = windows_name.substr(windows_name.find_last_of('\\') + 1);
  if (ends_with_nocase(last, ".exe") || ends_with_nocase(last, ".com") ||
      ends_with_nocase(last, ".bat") || ends_with_nocase(last, ".cmd"))
    mode |= _S_IEXEC;
  mode |= (mode & 0700) >> 3;
  mode |= (mode & 0700) >> 6;
  return static_cast<unsigned short>(mode);
}

// A is 0, C is 2; a share takes the current drive's number, as the runtime's _getdrive() - 1
// does (all bits set when the current directory is itself on a share).
_dev_t drive_number(const std::string& windows_name) {
  std::string s = windows_name;
  if (s.rfind("\\\\?\\", 0) == 0 || s.rfind("\\\\.\\", 0) == 0) s = s.substr(4);
  if (s.size() < 2 || s[1] != ':') s = compat_path_get_current();
  if (s.size() >= 2 && s[1] == ':') return static_cast<_dev_t>((s[0] | 0x20) - 'a');
  return static_cast<_dev_t>(-1);
}

template <class C, class Record>
int stat_common(const C* name, Record* buffer) {
  if (name == nullptr || buffer == nullptr) return fail(EINVAL);
  if (has_wildcard(name)) return fail(ENOENT);
  compat_path p;
  if (!resolve(name, 0, p)) return fail(ENOENT);
  compat_fs_facts info;
  if (!compat_fs_facts_of(p.linux_path, true, info)) return fail(errno == EACCES ? EACCES : ENOENT);

  using time_type = decltype(Record::st_mtime);
  using size_type = decltype(Record::st_size);
  if (!fits<time_type>(info.accessed.sec) || !fits<time_type>(info.written.sec) ||
      !fits<time_type>(info.created.sec) || !fits<size_type>(info.size))
    return fail(EOVERFLOW);
  Record r{};
  r.st_dev = r.st_rdev = drive_number(p.windows_path);
  r.st_mode = runtime_mode(info, p.windows_path);
  r.st_nlink = info.is_dir ? 1 : static_cast<short>(info.nlink > SHRT_MAX ? SHRT_MAX : info.nlink);
  r.st_size = static_cast<size_type>(info.size);
  r.st_atime = static_cast<time_type>(info.accessed.sec);
  r.st_mtime = static_cast<time_type>(info.written.sec);
  r.st_ctime = static_cast<time_type>(info.created.sec);
  *buffer = r;
  return 0;
}

template <class C, class Times>
int utime_common(const C* name, const Times* times) {
  compat_path p;
  if (!resolve(name, 0, p)) return -1;
  // The runtime opens the file for writing and sets the times through the descriptor.
  struct stat sb;
  if (compat_fs_sys().stat(p.linux_path.c_str(), &sb) != 0) return fail(compat_runtime_errno_from_linux(errno));
  if (S_ISDIR(sb.st_mode) || compat_fs_is_read_only(sb.st_mode)) return fail(EACCES);
  struct timespec ts[2];
  if (times == nullptr) {
    ts[0].tv_sec = ts[1].tv_sec = 0;
    ts[0].tv_nsec = ts[1].tv_nsec = UTIME_NOW;
  } else {
    if (times->actime < 0 || times->modtime < 0) return fail(EINVAL);
    ts[0].tv_sec = times->actime;
    ts[1].tv_sec = times->modtime;
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
  }
  if (compat_fs_sys().utimensat(AT_FDCWD, p.linux_path.c_str(), ts, 0) != 0)
    return fail(compat_runtime_errno_from_linux(errno));
  return 0;
}

}  // namespace

int _stat32(const char* name, struct _stat32* buffer) { return stat_common(name, buffer); }
int _stat32i64(const char* name, struct _stat32i64* buffer) { return stat_common(name, buffer); }
int _stat64i32(const char* name, struct _stat64i32* buffer) { return stat_common(name, buffer); }
int _stat64(const char* name, struct _stat64* buffer) { return stat_common(name, buffer); }
int _wstat32(const char16_t* name, struct _stat32* buffer) { return stat_common(name, buffer); }
int _wstat32i64(const char16_t* name, struct _stat32i64* buffer) {
  return stat_common(name, buffer);
}
int _wstat64i32(const char16_t* name, struct _stat64i32* buffer) {
  return stat_common(name, buffer);
}
int _wstat64(const char16_t* name, struct _stat64* buffer) { return stat_common(name, buffer); }

int _utime32(const char* name, __utimbuf32* times) { return utime_common(name, times); }
int _utime64(const char* name, __utimbuf64* times) { return utime_common(name, times); }
int _wutime32(const char16_t* name, __utimbuf32* times) { return utime_common(name, times); }
int _wutime64(const char16_t* name, __utimbuf64* times) { return utime_common(name, times); }

}  // namespace crt
