// The move engine: renameat2 with RENAME_NOREPLACE unless replacing is allowed, a folder never
// replaced, and the copy across file systems that MoveFileEx does with MOVEFILE_COPY_ALLOWED.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "compat/fs/fs_internal.h"
#include "compat/fs/syscalls_internal.h"

namespace {

bool write_all(const compat_fs_syscalls& sys, int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = sys.write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A file copied to another file system, with its mode and times, and its source removed.
// 0 or the Linux errno; the target never survives a failure.
int copy_across(const std::string& from, const std::string& to, const struct stat& sb) {
  const compat_fs_syscalls& sys = compat_fs_sys();
  const int in = sys.open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (in < 0) return errno;
  const int out = sys.open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const int e = errno;
    sys.close(in);
    return e;
  }
  int error = 0;
  char block[65536];
  for (;;) {
    const ssize_t n = sys.read(in, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (n > 0 && !write_all(sys, out, block, static_cast<size_t>(n)))) {
      error = errno ? errno : EIO;
      break;
    }
    if (n == 0) break;
  }
  const struct timespec times[2] = {sb.st_atim, sb.st_mtim};
  if (error == 0 && (sys.fchmod(out, sb.st_mode & 07777) != 0 || sys.futimens(out, times) != 0)) error = errno;
  sys.close(in);
  if (sys.close(out) != 0 && error == 0) error = errno;
  if (error == 0 && sys.unlink(from.c_str()) != 0) error = errno;
  if (error != 0) sys.unlink(to.c_str());
  return error;
}

bool is_inside(const std::string& path, const std::string& dir) {
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && (dir == "/" || path[dir.size()] == '/');
}

}  // namespace

int compat_fs_move(const std::string& from, const std::string& to, unsigned flags) {
  const compat_fs_syscalls& sys = compat_fs_sys();
  const std::string source = compat_fs_without_trailing_slash(from);
  const std::string target = compat_fs_without_trailing_slash(to);
  struct stat sb;
  if (sys.lstat(source.c_str(), &sb) != 0) return errno;
  if (S_ISDIR(sb.st_mode) && is_inside(target, source)) return EACCES;
  int error = 0;
  if ((flags & COMPAT_FS_MOVE_REPLACE) != 0) {
    struct stat existing;
    if (sys.lstat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode) && source != target) return EACCES;
    error = sys.rename(source.c_str(), target.c_str()) == 0 ? 0 : errno;
  } else {
    error = sys.renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    if (error == EINVAL) {
      // A file system without RENAME_NOREPLACE: check, then rename (not atomic there).
      struct stat existing;
      if (sys.lstat(target.c_str(), &existing) == 0) return EEXIST;
      error = sys.rename(source.c_str(), target.c_str()) == 0 ? 0 : errno;
    }
  }
  if (error == EXDEV && S_ISREG(sb.st_mode) && (flags & COMPAT_FS_MOVE_COPY) != 0) {
    if ((flags & COMPAT_FS_MOVE_REPLACE) != 0) sys.unlink(target.c_str());
    error = copy_across(source, target, sb);
  }
  return error;
}
