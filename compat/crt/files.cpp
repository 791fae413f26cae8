// Access and attributes, directories and the current directory, descriptors, removal and
// renaming. Every name is resolved by the path model first; the read-only checks come before
// Linux is asked, because root would get past Linux's own.
#include "compat/crt/files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "compat/crt/files_internal.h"
#include "compat/fs/fs_internal.h"
#include "compat/fs/syscalls_internal.h"
#include "compat/text/ascii_internal.h"
#include "compat/text/utf16.h"

namespace crt {
namespace files_impl {

namespace {

// Turns the path model's answer into errno: a Windows code is translated, and a device name is
// refused with ENOENT. The one exception is NUL when the caller allows it, which becomes the
// ordinary file /dev/null, so later checks treat it like any file.
bool finish_resolve(bool ok, DWORD code, compat_path& out, bool allow_null_device) {
  if (!ok) {
    errno = compat_runtime_errno_from_windows(code);
    return false;
  }
  if (out.kind == compat_path_kind::DEVICE) {
    if (allow_null_device && compat_equal_no_case(out.device, "NUL")) {
      out.kind = compat_path_kind::FILE;
      out.linux_path = "/dev/null";
      return true;
    }
    errno = ENOENT;
    return false;
  }
  return true;
}

}  // namespace

// A null name is EINVAL before the path model is asked.
bool resolve(const char* name, unsigned flags, compat_path& out, bool allow_null_device) {
  if (name == nullptr) {
    errno = EINVAL;
    return false;
  }
  DWORD code = ERROR_SUCCESS;
  const bool ok = compat_path_resolve(name, flags, out, code);
  return finish_resolve(ok, code, out, allow_null_device);
}

bool resolve(const char16_t* name, unsigned flags, compat_path& out, bool allow_null_device) {
  if (name == nullptr) {
    errno = EINVAL;
    return false;
  }
  DWORD code = ERROR_SUCCESS;
  const bool ok = compat_path_resolve_w(name, flags, out, code);
  return finish_resolve(ok, code, out, allow_null_device);
}

// Sets errno and returns -1; callers that return int64_t or int32_t pass that -1 on unchanged.
int fail(int error) {
  errno = error;
  return -1;
}

}  // namespace files_impl

using namespace files_impl;

namespace {

bool set_current(const char* name, DWORD& code) { return compat_path_set_current(name, code); }
bool set_current(const char16_t* name, DWORD& code) {
  return compat_path_set_current_w(name, code);
}

// The runtime's text types: UTF-8 strings for the narrow forms, UTF-16 for the wide ones.
bool to_runtime_text(const std::string& utf8, std::string& out) {
  out = utf8;
  return true;
}
// The UTF-8 name as UTF-16 for the wide forms; when conversion fails, deliver_directory reports
// EINVAL.
bool to_runtime_text(const std::string& utf8, std::u16string& out) {
  return compat_utf8_to_utf16(utf8.data(), utf8.size(), out);
}

template <class C>
int access_common(const C* name, int mode) {
  // Only the bits 2 and 4 are accepted, so 0 asks for existence alone and 1 is EINVAL; bit 4 is
  // never checked further, so mode 4 succeeds for any file that exists.
  if ((mode & ~6) != 0) return fail(EINVAL);
  compat_path p;
  if (!resolve(name, 0, p)) return -1;
  struct stat sb;
  if (compat_fs_sys().stat(p.linux_path.c_str(), &sb) != 0) return fail(compat_runtime_errno_from_linux(errno));
  // Write access is judged from the mode bits through compat_fs_is_read_only rather than by Linux,
  // so the answer does not depend on the caller's privileges.
  if ((mode & 2) != 0 && compat_fs_is_read_only(sb.st_mode)) return fail(EACCES);
  return 0;
}

template <class C>
int chmod_common(const C* name, int mode) {
  compat_path p;
  if (!resolve(name, 0, p)) return -1;
  struct stat sb;
  if (compat_fs_sys().stat(p.linux_path.c_str(), &sb) != 0) return fail(compat_runtime_errno_from_linux(errno));
  // Only _S_IWRITE counts: without it the file is made read-only. chmod is called only when the
  // permission bits would change.
  const mode_t bits = compat_fs_with_read_only(sb.st_mode, (mode & _S_IWRITE) == 0);
  if (bits != (sb.st_mode & 07777) && compat_fs_sys().chmod(p.linux_path.c_str(), bits) != 0)
    return fail(compat_runtime_errno_from_linux(errno));
  return 0;
}

template <class C>
int mkdir_common(const C* name) {
  compat_path p;
  if (!resolve(name, 0, p)) return -1;
  // A trailing separator is removed before mkdir; the process umask narrows 0777.
  if (compat_fs_sys().mkdir(compat_fs_without_trailing_slash(p.linux_path).c_str(), 0777) != 0)
    return fail(compat_runtime_errno_from_linux(errno));
  return 0;
}

template <class C>
int rmdir_common(const C* name) {
  compat_path p;
  if (!resolve(name, 0, p)) return -1;
  const std::string path = compat_fs_without_trailing_slash(p.linux_path);
  struct stat sb;
  // lstat describes a symbolic link itself, so a link to a directory is not a directory here and
  // gives EINVAL.
  if (compat_fs_sys().lstat(path.c_str(), &sb) != 0) return fail(compat_runtime_errno_from_linux(errno));
  if (!S_ISDIR(sb.st_mode)) return fail(EINVAL);
  // The root, "/" and the current directory are refused with EACCES before rmdir is tried.
  if (compat_fs_is_root_name(p.windows_path) || path == "/") return fail(EACCES);
  if (path == compat_fs_current_linux_dir()) return fail(EACCES);
  if (compat_fs_is_read_only(sb.st_mode)) return fail(EACCES);
  // Linux may report a non-empty directory as EEXIST as well as ENOTEMPTY; both become ENOTEMPTY.
  if (compat_fs_sys().rmdir(path.c_str()) != 0) return fail(errno == EEXIST ? ENOTEMPTY : compat_runtime_errno_from_linux(errno));
  return 0;
}

template <class C>
int chdir_common(const C* name) {
  // The name goes straight to set_current without resolve, so null is checked here.
  if (name == nullptr) return fail(EINVAL);
  DWORD code;
  if (!set_current(name, code)) return fail(compat_runtime_errno_from_windows(code));
  return 0;
}

// The shared tail of _getcwd and _getdcwd: the Windows name into the caller's buffer or a
// new malloc block.
template <class C>
C* deliver_directory(const std::string& utf8, C* buffer, int maxlen) {
  std::basic_string<C> text;
  if (!to_runtime_text(utf8, text)) {
    errno = EINVAL;
    return nullptr;
  }
  const size_t needed = text.size() + 1;
  if (buffer == nullptr) {
    // Without a buffer, the block holds maxlen units when that is larger than needed, else exactly
    // needed: a 10-unit name with maxlen 0 gets 11 units, with maxlen 64 gets 64. The caller frees
    // it.
    const size_t units = maxlen > 0 && static_cast<size_t>(maxlen) > needed
                              ? static_cast<size_t>(maxlen)
                              : needed;
    buffer = static_cast<C*>(malloc(units * sizeof(C)));
    if (buffer == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
  } else if (needed > static_cast<size_t>(maxlen)) {
    errno = ERANGE;
    return nullptr;
  }
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  return buffer;
}

template <class C>
C* getdcwd_common(int drive, C* buffer, int maxlen) {
  // A caller's buffer with no room is EINVAL; a null buffer accepts any maxlen and is sized to the
  // name.
  if (buffer != nullptr && maxlen <= 0) {
    errno = EINVAL;
    return nullptr;
  }
  std::string name;
  // Starting from ERROR_INVALID_DRIVE, a drive outside 0..26 (such as 27 or -1) ends in EACCES.
  DWORD code = ERROR_INVALID_DRIVE;
  if (drive == 0) {
    name = compat_path_get_current();
    code = name.empty() ? ERROR_PATH_NOT_FOUND : ERROR_SUCCESS;
  } else if (drive > 0 && drive <= 26) {
    // Drive 1 is A: and drive 26 is Z:.
    compat_path_get_drive_current(static_cast<char>('A' + drive - 1), name, code);
  }
  if (code != ERROR_SUCCESS) {
    // A working directory that is gone is ENOENT, as getcwd(3) says it.
    errno = code == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
    return nullptr;
  }
  return deliver_directory(name, buffer, maxlen);
}

// Exactly the five _SH_ values are accepted; any other share mode fails the open with EINVAL.
bool valid_share(int share) {
  switch (share) {
    case _SH_DENYRW:
    case _SH_DENYWR:
    case _SH_DENYRD:
    case _SH_DENYNO:
    case _SH_SECURE:
      return true;
    default: return false;
  }
}

// Descriptors opened with _O_TEMPORARY and the file each names: _close removes the name then,
// if it still names that file.
struct temporary_name {
  // The name is kept with the device and inode it had at open, so that a name later given to
  // another file is left alone.
  std::string path;
  dev_t device;
  ino_t inode;
};
std::mutex temporary_lock;
// Keyed by descriptor and guarded by temporary_lock.
std::map<int, temporary_name> temporaries;

template <class C>
int open_common(const C* name, int flags, int share, int mode) {
  if (name == nullptr || !valid_share(share)) return fail(EINVAL);
  // O_NOCTTY keeps a terminal opened here from becoming the process's controlling terminal.
  int linux_flags = O_NOCTTY;
  switch (flags & (_O_RDONLY | _O_WRONLY | _O_RDWR)) {
    case _O_RDONLY: linux_flags |= O_RDONLY; break;
    case _O_WRONLY: linux_flags |= O_WRONLY; break;
    case _O_RDWR: linux_flags |= O_RDWR; break;
    // Access bits that equal none of the three values fail with EINVAL.
    default: return fail(EINVAL);
  }
  const bool create = (flags & _O_CREAT) != 0;
  const bool exclusive = create && (flags & _O_EXCL) != 0;
  // _O_TRUNC counts as writing even with _O_RDONLY, so truncating a read-only file is refused
  // below.
  const bool writes = (flags & (_O_WRONLY | _O_RDWR | _O_TRUNC)) != 0;
  if ((flags & _O_APPEND) != 0) linux_flags |= O_APPEND;
  if (create) linux_flags |= O_CREAT;
  if (exclusive) linux_flags |= O_EXCL;
  if ((flags & _O_TRUNC) != 0) linux_flags |= O_TRUNC;
  if ((flags & _O_NOINHERIT) != 0) linux_flags |= O_CLOEXEC;

  compat_path p;
  if (!resolve(name, 0, p, true)) return -1;
  // The null device skips the read-only checks and is never recorded as temporary.
  const bool device = p.linux_path == "/dev/null";
  // An exclusive create skips these checks, since open itself then fails on any existing file; a
  // failed stat (no such file) lets creation go ahead.
  if (!device && !exclusive) {
    // Before Linux is asked: O_TRUNC would empty a read-only file before any later check.
    struct stat sb;
    if (compat_fs_sys().stat(p.linux_path.c_str(), &sb) == 0) {
      if (S_ISDIR(sb.st_mode)) return fail(EACCES);
      if (writes && compat_fs_is_read_only(sb.st_mode)) return fail(EACCES);
    }
  }
  // Without _S_IWRITE a new file gets 0444, which is how read-only is expressed here; the mode
  // applies only when O_CREAT creates the file, and umask narrows it.
  const mode_t new_mode = (mode & _S_IWRITE) != 0 ? 0666 : 0444;
  int fd;
  do {
    fd = compat_fs_sys().open(p.linux_path.c_str(), linux_flags, new_mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(compat_runtime_errno_from_linux(errno));
  struct stat sb;
  // Opening a directory read-only gets past Linux's open, so the descriptor is closed and EACCES
  // returned; no descriptor of a directory is handed out.
  if (compat_fs_sys().fstat(fd, &sb) == 0 && S_ISDIR(sb.st_mode)) {
    compat_fs_sys().close(fd);
    return fail(EACCES);
  }
  // Device and inode come from the fstat above, so _close removes the name only while it still
  // refers to this file.
  if ((flags & _O_TEMPORARY) != 0 && !device) {
    std::lock_guard<std::mutex> guard(temporary_lock);
    temporaries[fd] = {p.linux_path, sb.st_dev, sb.st_ino};
  }
  return fd;
}

template <class C>
int remove_common(const C* name) {
  compat_path p;
  if (!resolve(name, 0, p)) return -1;
  struct stat sb;
  if (compat_fs_sys().lstat(p.linux_path.c_str(), &sb) != 0) return fail(compat_runtime_errno_from_linux(errno));
  // Directories are refused here; _rmdir removes them.
  if (S_ISDIR(sb.st_mode)) return fail(EACCES);
  // lstat describes a symbolic link itself, so a link is removed whatever its target's
  // permissions; only a read-only non-link is EACCES.
  if (!S_ISLNK(sb.st_mode) && compat_fs_is_read_only(sb.st_mode)) return fail(EACCES);
  if (compat_fs_sys().unlink(p.linux_path.c_str()) != 0) return fail(compat_runtime_errno_from_linux(errno));
  return 0;
}

template <class C>
int rename_common(const C* old_name, const C* new_name) {
  compat_path from, to;
  if (!resolve(old_name, 0, from) || !resolve(new_name, 0, to)) return -1;
  // The move returns a Linux error number rather than setting errno, and that number is
  // translated.
  const int error = compat_fs_move(from.linux_path, to.linux_path, COMPAT_FS_MOVE_COPY);
  if (error != 0) return fail(compat_runtime_errno_from_linux(error));
  return 0;
}

// The descriptor exists (EBADF otherwise, before any other check, as in the runtime).
bool valid_fd(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }

}  // namespace

int _access(const char* name, int mode) { return access_common(name, mode); }
int _waccess(const char16_t* name, int mode) { return access_common(name, mode); }
int _chmod(const char* name, int mode) { return chmod_common(name, mode); }
int _wchmod(const char16_t* name, int mode) { return chmod_common(name, mode); }
int _mkdir(const char* name) { return mkdir_common(name); }
int _wmkdir(const char16_t* name) { return mkdir_common(name); }
int _rmdir(const char* name) { return rmdir_common(name); }
int _wrmdir(const char16_t* name) { return rmdir_common(name); }
int _chdir(const char* name) { return chdir_common(name); }
int _wchdir(const char16_t* name) { return chdir_common(name); }

char* _getcwd(char* buffer, int maxlen) { return getdcwd_common(0, buffer, maxlen); }
char16_t* _wgetcwd(char16_t* buffer, int maxlen) { return getdcwd_common(0, buffer, maxlen); }
char* _getdcwd(int drive, char* buffer, int maxlen) {
  return getdcwd_common(drive, buffer, maxlen);
}
char16_t* _wgetdcwd(int drive, char16_t* buffer, int maxlen) {
  return getdcwd_common(drive, buffer, maxlen);
}

int _creat(const char* name, int mode) {
  return open_common(name, _O_CREAT | _O_TRUNC | _O_RDWR, _SH_DENYNO, mode);
}
int _wcreat(const char16_t* name, int mode) {
  return open_common(name, _O_CREAT | _O_TRUNC | _O_RDWR, _SH_DENYNO, mode);
}

// The mode argument exists only with _O_CREAT; reading it otherwise would read garbage.
namespace {
// The mode argument that follows the flags; callers leave it out unless they ask for creation.
int creation_mode(int flags, va_list args) { return (flags & _O_CREAT) != 0 ? va_arg(args, int) : 0; }
}  // namespace

// The mode is read from the arguments only when _O_CREAT is set; otherwise 0 is passed and goes
// unused, since nothing is created.
int _open(const char* name, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int mode = creation_mode(flags, args);
  va_end(args);
  return open_common(name, flags, _SH_DENYNO, mode);
}
int _wopen(const char16_t* name, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int mode = creation_mode(flags, args);
  va_end(args);
  return open_common(name, flags, _SH_DENYNO, mode);
}
int _sopen(const char* name, int flags, int share, ...) {
  va_list args;
  va_start(args, share);
  int mode = creation_mode(flags, args);
  va_end(args);
  return open_common(name, flags, share, mode);
}
int _wsopen(const char16_t* name, int flags, int share, ...) {
  va_list args;
  va_start(args, share);
  int mode = creation_mode(flags, args);
  va_end(args);
  return open_common(name, flags, share, mode);
}

int _read(int fd, void* buffer, unsigned count) {
  if (!valid_fd(fd)) return fail(EBADF);
  // A count above INT_MAX cannot be reported in the int result and is EINVAL. A zero count
  // succeeds before the buffer is checked, so (fd, NULL, 0) returns 0.
  if (count > INT_MAX) return fail(EINVAL);
  if (count == 0) return 0;
  if (buffer == nullptr) return fail(EINVAL);
  ssize_t n;
  do {
    n = compat_fs_sys().read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail(compat_runtime_errno_from_linux(errno));
  return static_cast<int>(n);
}

int _write(int fd, const void* buffer, unsigned count) {
  if (!valid_fd(fd)) return fail(EBADF);
  if (count > INT_MAX) return fail(EINVAL);
  if (count == 0) return 0;
  if (buffer == nullptr) return fail(EINVAL);
  const char* data = static_cast<const char*>(buffer);
  unsigned done = 0;
  // Partial writes are continued until every byte is out, and an interrupted write is retried.
  while (done < count) {
    const ssize_t n = compat_fs_sys().write(fd, data + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that wrote nothing with nothing done before fails, with ENOSPC when Linux gave 0 and
    // no error.
    if (n <= 0) {
      // What was written counts; only a write that wrote nothing fails.
      if (done > 0) break;
      return fail(n < 0 ? compat_runtime_errno_from_linux(errno) : ENOSPC);
    }
    done += static_cast<unsigned>(n);
  }
  return static_cast<int>(done);
}

int _close(int fd) {
  if (!valid_fd(fd)) return fail(EBADF);
  // The record is taken out under the lock before the close, so an open in another thread that
  // reuses the number cannot lose its own record.
  std::optional<temporary_name> temporary;
  {
    std::lock_guard<std::mutex> guard(temporary_lock);
    if (const auto it = temporaries.find(fd); it != temporaries.end()) {
      temporary = it->second;
      temporaries.erase(it);
    }
  }
  // EINTR from close counts as closed, because Linux releases the descriptor anyway and a retry
  // could close a descriptor that has since been reused.
  const int closed = compat_fs_sys().close(fd) == 0 || errno == EINTR ? 0 : errno;
  struct stat sb;
  // The name is removed only while it still names the same device and inode; lstat ensures that a
  // symbolic link now in its place is not followed.
  if (temporary && compat_fs_sys().lstat(temporary->path.c_str(), &sb) == 0 && sb.st_dev == temporary->device &&
      sb.st_ino == temporary->inode)
    compat_fs_sys().unlink(temporary->path.c_str());
  // A close error is reported only after the temporary name has been handled.
  if (closed != 0) return fail(compat_runtime_errno_from_linux(closed));
  return 0;
}

int64_t _lseeki64(int fd, int64_t offset, int origin) {
  if (!valid_fd(fd)) return fail(EBADF);
  // Only SEEK_SET, SEEK_CUR and SEEK_END (0, 1, 2) are accepted, checked before Linux is asked.
  if (origin < SEEK_SET || origin > SEEK_END) return fail(EINVAL);
  const off_t at = compat_fs_sys().lseek(fd, offset, origin);
  if (at < 0) return fail(compat_runtime_errno_from_linux(errno));
  return at;
}

int32_t _lseek(int fd, int32_t offset, int origin) {
  if (!valid_fd(fd)) return fail(EBADF);
  if (origin < SEEK_SET || origin > SEEK_END) return fail(EINVAL);
  // The position is saved first so that a result past INT32_MAX can be undone: seeking to 3 GiB
  // puts the position back and returns EINVAL.
  const off_t before = compat_fs_sys().lseek(fd, 0, SEEK_CUR);
  const off_t at = compat_fs_sys().lseek(fd, offset, origin);
  if (at < 0) return fail(compat_runtime_errno_from_linux(errno));
  if (at > INT32_MAX) {
    compat_fs_sys().lseek(fd, before, SEEK_SET);
    return fail(EINVAL);
  }
  return static_cast<int32_t>(at);
}

int32_t _tell(int fd) { return _lseek(fd, 0, SEEK_CUR); }
int64_t _telli64(int fd) { return _lseeki64(fd, 0, SEEK_CUR); }

int64_t _filelengthi64(int fd) {
  if (!valid_fd(fd)) return fail(EBADF);
  // The length comes from seeking to the end and back; the old position is restored even when the
  // seek to the end fails.
  const off_t here = compat_fs_sys().lseek(fd, 0, SEEK_CUR);
  if (here < 0) return fail(compat_runtime_errno_from_linux(errno));
  const off_t end = compat_fs_sys().lseek(fd, 0, SEEK_END);
  compat_fs_sys().lseek(fd, here, SEEK_SET);
  if (end < 0) return fail(compat_runtime_errno_from_linux(errno));
  return end;
}

int32_t _filelength(int fd) {
  const int64_t length = _filelengthi64(fd);
  // A length past INT32_MAX is EOVERFLOW; a -1 from _filelengthi64 passes through with its errno.
  if (length > INT32_MAX) return fail(EOVERFLOW);
  return static_cast<int32_t>(length);
}

int _chsize_s(int fd, int64_t size) {
  // Returns the error number itself (0 on success) and also sets errno; _chsize turns that into 0
  // or -1.
  int error = 0;
  if (!valid_fd(fd)) {
    error = EBADF;
  } else if (size < 0) {
    error = EINVAL;
  } else {
    int r;
    do {
      r = compat_fs_sys().ftruncate(fd, static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
    // Linux says EBADF or EINVAL for a descriptor not open for writing; Windows denies access.
    if (r != 0) error = errno == EBADF || errno == EINVAL ? EACCES : compat_runtime_errno_from_linux(errno);
  }
  if (error != 0) fail(error);
  return error;
}

// The 32-bit size is widened, so a negative size is EINVAL there too.
int _chsize(int fd, int32_t size) { return _chsize_s(fd, size) == 0 ? 0 : -1; }

int _commit(int fd) {
  if (!valid_fd(fd)) return fail(EBADF);
  int r;
  do {
    r = compat_fs_sys().fsync(fd);
  } while (r != 0 && errno == EINTR);
  // fsync is retried after EINTR; any other failure is translated into errno.
  return r == 0 ? 0 : fail(compat_runtime_errno_from_linux(errno));
}

int remove(const char* name) { return remove_common(name); }
int _wremove(const char16_t* name) { return remove_common(name); }
int _unlink(const char* name) { return remove_common(name); }
int _wunlink(const char16_t* name) { return remove_common(name); }
int rename(const char* old_name, const char* new_name) {
  return rename_common(old_name, new_name);
}
int _wrename(const char16_t* old_name, const char16_t* new_name) {
  return rename_common(old_name, new_name);
}

}  // namespace crt

// A nonzero `lock` takes an exclusive flock and waits for it, and zero releases it. Interrupted
// waits are retried; any other failure stores Linux's errno as it is and returns -1.
int compat_lock_file(int fd, int lock) {
  const int operation = lock != 0 ? LOCK_EX : LOCK_UN;
  for (;;) {
    if (compat_fs_sys().flock(fd, operation) == 0) return 0;
    if (errno != EINTR) return crt::files_impl::fail(errno);
  }
}
