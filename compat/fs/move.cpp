// The move engine: renameat2 with RENAME_NOREPLACE unless replacing is allowed, a folder never
// replaced, and the copy across file systems that MoveFileEx does with MOVEFILE_COPY_ALLOWED.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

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

// A new file beside `target` (in its folder), created exclusively under a name of this
// process: its descriptor and name, or -1 with errno set.
int create_beside(const compat_fs_syscalls& sys, const std::string& target, std::string& name) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = folder + ".morvik-move." + std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1));
    const int fd = sys.open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// A file copied to another file system, with its mode and times, and its source removed.
// 0 or the Linux errno. The copy is written whole and synced before it takes the target's name:
// a target that may be replaced is replaced by a rename of a new file beside it, so a failure
// leaves the old target as it was; otherwise the target is created exclusively. What the copy
// made never survives a failure before the source goes.
int copy_across(const std::string& from, const std::string& to, const struct stat& sb, bool replace) {
  const compat_fs_syscalls& sys = compat_fs_sys();
  const int in = sys.open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (in < 0) return errno;
  std::string made = to;
  const int out = replace ? create_beside(sys, to, made) : sys.open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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
  if (error == 0 && sys.fsync(out) != 0) error = errno;
  if (sys.close(in) != 0 && error == 0) error = errno;
  if (sys.close(out) != 0 && error == 0) error = errno;
  if (error == 0 && replace && sys.rename(made.c_str(), to.c_str()) != 0) error = errno;
  if (error != 0) {
    sys.unlink(made.c_str());
    return error;
  }
  // The target now holds the source's content; a source that cannot be removed is reported,
  // and a target that was new goes again, so that the move did nothing.
  if (sys.unlink(from.c_str()) != 0) {
    error = errno;
    if (!replace) sys.unlink(to.c_str());
  }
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
    error = copy_across(source, target, sb, (flags & COMPAT_FS_MOVE_REPLACE) != 0);
  }
  return error;
}
